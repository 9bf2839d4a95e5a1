// Record texts through the calendar and the CSV list: whatever a name, position, title or note holds, the
// calendar unfolds and unescapes back to it, and a CSV cell reads back as the text (line breaks as spaces, and an
// apostrophe in front of what a spreadsheet would take for a formula).
#include "fuzz_support.h"

#include "formats/calendar.h"
#include "formats/export.h"

#include <QCoreApplication>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

QString unescapeCalendar(QStringView text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        FUZZ_CHECK(i + 1 < text.size());
        const QChar next = text[++i];
        FUZZ_CHECK(next == u'\\' || next == u';' || next == u',' || next == u'n' || next == u'N');
        out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
    }
    return out;
}

// What a calendar reader gets back for a text: CR LF and LF are one \n; a lone CR is passed through as it is.
QString calendarForm(QString text) {
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}

// One cell read as a spreadsheet reads a semicolon-separated file.
QString readCsvCell(QStringView cell) {
    FUZZ_CHECK(!cell.contains(u'\n') && !cell.contains(u'\r'));
    if (!cell.startsWith(u'"')) {
        FUZZ_CHECK(!cell.contains(u';') && !cell.contains(u'"'));
        return cell.toString();
    }
    FUZZ_CHECK(cell.size() >= 2 && cell.endsWith(u'"'));
    QString out;
    const QStringView inner = cell.sliced(1, cell.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'"') {
            FUZZ_CHECK(i + 1 < inner.size() && inner[i + 1] == u'"');
            ++i;
        }
        out += inner[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four texts separated by zero bytes: name, position, title, note.
    QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    while (parts.size() < 4)
        parts.append(QByteArray());
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << QString::fromUtf8(parts[i]);

    for (const QString& text : texts) {
        QString expected = text;
        expected.replace(u'\r', u' ').replace(u'\n', u' ');
        if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
            expected.prepend(u'\'');
        FUZZ_CHECK(readCsvCell(Exporter::_csvCell(text)) == expected);
    }

    AppStore store(fuzz::dataDir(), [] { return fuzz::kNow; });
    store.setRecordFile(std::make_unique<fuzz::MemoryRecordFile>());
    store.load();
    RecordBatch batch;
    Employee& employee = batch.employees.emplace_back();
    employee.id = u"e1"_s;
    employee.name = texts[0];
    employee.position = texts[1];
    ControlItem& item = batch.items.emplace_back();
    item.id = u"i1"_s;
    item.employeeId = employee.id;
    item.title = texts[2];
    item.note = texts[3];
    item.passedAt = DateTime{2024, 5, 10};
    item.periodMonths = 12;
    store.saveImported(batch);

    const QByteArray calendar = CalendarExport::bytes(store);
    FUZZ_CHECK(QUtf8StringView(calendar).isValidUtf8());
    for (const QByteArray& physical : calendar.split('\n')) {
        FUZZ_CHECK(physical.endsWith('\r') || physical.isEmpty());
        // Folded after at most 70 characters (a continuation: its space and 69).
        FUZZ_CHECK(QString::fromUtf8(physical).toUcs4().size() <= 71);
    }
    QString unfolded = QString::fromUtf8(calendar);
    unfolded.replace(u"\r\n "_s, QString());
    QString summary, description;
    for (const QString& line : unfolded.split(u"\r\n"_s)) {
        FUZZ_CHECK(!line.contains(u'\n'));
        if (line.startsWith(u"SUMMARY:"))
            summary = line.sliced(8);
        else if (line.startsWith(u"DESCRIPTION:Должность") ||
                 (description.isEmpty() && line.startsWith(u"DESCRIPTION:Период")))
            description = line.sliced(12);
    }
    FUZZ_CHECK(unescapeCalendar(summary) == calendarForm(texts[2] + u": "_s + texts[0]));
    const QString readDescription = unescapeCalendar(description);
    if (!texts[1].isEmpty())
        FUZZ_CHECK(readDescription.startsWith(calendarForm(u"Должность: "_s + texts[1] + u"\n"_s)));
    if (!texts[3].isEmpty())
        FUZZ_CHECK(readDescription.endsWith(calendarForm(u"\nЗаметка: "_s + texts[3])));

    (void)Exporter::csvBytes(store, fuzz::kNow);
    return 0;
}
