#include "support/outputs.h"

#include "formats/backup.h"
#include "reports/admission.h"
#include "formats/calendar.h"
#include "formats/export.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/plan.h"
#include "support/store_records.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik::test {

namespace {
void writeAll(QIODevice& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size())
        throw IoError(u"Не удалось записать файл."_s);
}
} // namespace

void addPeopleForOutputs(AppStore& store) {
    for (int n = 0; n < 12; ++n) {
        const EmployeePtr e = addPerson(store, u"Сотрудник Номер %1"_s.arg(n), u"Слесарь"_s);
        addItem(store, e->id, u"Периодический медосмотр"_s, DateTime::localDate(2024, 1 + n % 12, 10), 12);
        addItem(store, e->id, u"Обучение по охране труда"_s, DateTime::localDate(2022, 3, 1 + n), 36);
    }
}

std::vector<OutputUnderTest> outputsOf(const AppStore& store, const DateTime& now) {
    return {
        {u"tolvik.csv"_s, [&store, now](QIODevice& f) { Exporter::writeCsv(store, now, f); }},
        {u"tolvik-calendar.ics"_s, [&store](QIODevice& f) { CalendarExport::write(store, f); }},
        {u"tolvik.pdf"_s, [&store, now](QIODevice& f) { JournalPdf::writePdf(store, now, f); }},
        {u"tolvik-plan.pdf"_s, [&store, now](QIODevice& f) { writeAll(f, Plan::pdfBytes(store, now)); }},
        {u"tolvik-list.pdf"_s, [&store, now](QIODevice& f) { writeAll(f, Admission::pdfBytes(store, now)); }},
        {u"tolvik.xlsx"_s, [&store, now](QIODevice& f) { writeAll(f, Exporter::xlsxBytes(store, now)); }},
        {u"tolvik-matrix.xlsx"_s,
         [&store, now](QIODevice& f) { writeAll(f, Matrix::xlsxBytes(Matrix::build(store, now))); }},
        {u"tolvik-backup.json"_s, [&store](QIODevice& f) { writeAll(f, Backup::toJson(store)); }},
    };
}

bool isWhole(const OutputUnderTest& output, const QByteArray& bytes, const QByteArray& earlier) {
    if (output.fileName.endsWith(u".pdf"_s))
        return bytes.trimmed().endsWith("%%EOF");
    if (output.fileName.endsWith(u".xlsx"_s)) // a zip ends in its central directory's end record
        return bytes.size() > 22 && bytes.mid(bytes.size() - 22, 4) == QByteArray("PK\x05\x06", 4);
    return bytes == earlier;
}

FailingDevice::FailingDevice(qint64 limit)
    : m_limit(limit) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FailingDevice::writeData(const char* data, qint64 len) {
    const qint64 room = m_limit - m_taken.size();
    if (room < len)
        m_refused = true;
    if (room <= 0)
        return -1;
    const qint64 n = std::min(len, room);
    m_taken.append(data, n);
    return n;
}

} // namespace tolvik::test
