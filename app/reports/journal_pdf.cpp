/*
 * Lays the deadline journal out as a landscape PDF: a heading, a table with one row per item, and
 * a line of totals. The public entry points all lead to writePdf and differ in where the bytes go:
 * into memory, to a save function or into a file in a directory. Rows are sorted and filtered
 * first, and their cell texts are made only when the document asks for them. reportOrgLine also
 * serves the briefing journal.
 */
#include "reports/journal_pdf.h"
#include "formats/save_io.h"

#include "store/store.h"

#include <QHash>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik {

// A chosen department takes precedence over the list of visible ones. Empty parts are left out
// along with their separator, so with nothing to name the line is empty.
QString reportOrgLine(const QString& org, const PeopleFilter& filter, const QStringList& limitedTo) {
    QStringList parts;
    if (!org.isEmpty())
        parts << org;
    if (!filter.department.isEmpty())
        parts << u"Подразделение: "_s + filter.department;
    else if (!limitedTo.isEmpty())
        parts << (limitedTo.size() == 1 ? u"Подразделение: "_s : u"Подразделения: "_s) + limitedTo.join(u", "_s);
    return parts.join(u" · "_s);
}

pdf::Theme JournalPdf::pdfTheme() {
    return pdf::loadTheme();
}

QByteArray JournalPdf::pdfBytes(const AppStore& store) {
    return pdfBytes(store, store.now());
}

QString JournalPdf::fileName(const DateTime& now) {
    return outputFileName(OutputKind::journalPdf, now);
}

QString JournalPdf::exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    // The clock is read once, so the date in the file name and the statuses inside the journal
    // agree.
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::journalPdf, now, pdfBytes(store, now, filter));
}

QByteArray JournalPdf::pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    return bytesWritten([&](QIODevice& device) { writePdf(store, now, device, filter); });
}

QString JournalPdf::exportPdfInto(const AppStore& store, const QString& dir, const PeopleFilter& filter) {
    const DateTime now = store.now();
    // The table is written straight into the file instead of being collected in a byte array
    // first.
    return saveOutputInto(dir, OutputKind::journalPdf, now,
                          [&](QIODevice& file) { writePdf(store, now, file, filter); });
}

void JournalPdf::writePdf(const AppStore& store, const DateTime& now, QIODevice& device, const PeopleFilter& filter) {
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 28;
    frame.title = store.org().isEmpty() ? u"Журнал сроков"_s : u"Журнал сроков — "_s + store.org();
    frame.orgLine = reportOrgLine(QString(), filter, store.visibleDepartments()); // the organisation is in the title
    frame.subLine = u"Сформирован "_s + formatDate(now) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Данные вводятся вручную: перед проверкой сверьте сроки с документами."_s;
    pdf::Document doc(pdfTheme(), frame, u"Журнал сроков"_s);

    pdf::Table& table = doc.addTable(
        {pdf::Column::flexible(3), pdf::Column::flexible(2), pdf::Column::flexible(3), pdf::Column::flexible(1.4),
         pdf::Column::flexible(1.7), pdf::Column::flexible(1.4), pdf::Column::flexible(1.6)},
        {u"Сотрудник"_s, u"Должность"_s, u"Требование"_s, u"Прошёл"_s, u"Периодичность"_s, u"Срок"_s, u"Статус"_s},
        QMarginsF(4, 3, 4, 3));

    // Dates and period labels repeat thousands of times in a large journal; one string each is shared.
    std::unordered_map<int, QString> periods;
    QHash<qint64, QString> dates;
    // Returns a reference into the hash, which a later insertion may invalidate, so the caller has
    // to copy it at once, as the cell assignments below do.
    auto date = [&](const DateTime& d) -> const QString& {
        const qint64 key = dayNumber(d);
        auto it = dates.find(key);
        if (it == dates.end())
            it = dates.insert(key, formatDate(d));
        return *it;
    };
    const QString dash = u"—"_s;

    // The rows are made as the pages need them, so the journal of a large organisation is never held whole.
    std::vector<DueRow> rows = store.sortedRows();
    // Filtering has to come before the overdue count and madeRows, since both describe the rows
    // that remain.
    keepCovered(rows, store.employees(), filter);
    int overdue = 0;
    // Each comparison adds 1 or 0. The total is taken up front, as it cannot rely on rows that are
    // made later.
    for (const DueRow& row : rows)
        overdue += row.item->status(now) == DueStatus::overdue;
    table.madeRows = int(rows.size());
    // Captures the locals by reference, so the rows, both caches and the dash must live until
    // writePdf at the end has run.
    table.makeRow = [&](int index, QString* cells) {
        const auto& [item, person] = rows[size_t(index)];
        auto period = periods.find(item->periodMonths);
        if (period == periods.end())
            period = periods.emplace(item->periodMonths, periodLabel(item->periodMonths)).first;
        const auto due = item->dueAt();
        // An item without a person shows a dash for the name, and its position cell is not written
        // at all.
        cells[0] = person ? person->name : dash;
        if (person)
            cells[1] = person->position;
        cells[2] = item->title;
        cells[3] = date(item->passedAt);
        cells[4] = period->second;
        cells[5] = due ? date(*due) : dash;
        cells[6] = statusText(item->status(now));
    };

    doc.addSpace(10);
    doc.addText(u"Всего записей: "_s + QString::number(rows.size()) + u". Просрочено: "_s + QString::number(overdue) +
                    u"."_s,
                pdf::TextStyle{9});
    // The rows are asked for during this call, which is why it comes last, while everything
    // makeRow refers to still exists.
    doc.writePdf(device);
}

} // namespace tolvik
