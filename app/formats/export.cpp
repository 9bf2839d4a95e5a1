/*
 * Writes the requirements as a semicolon-separated list and as a workbook, with the same eight
 * columns in both. The two paths share their steps: items come sorted and filtered, an employee is
 * looked up by id, and the status is worked out from the due date and the time passed in. The list
 * is written in a single pass; the workbook takes two, the first measuring column widths and the
 * second making rows when the workbook writer asks for them.
 */
#include "formats/export.h"

#include "formats/save_io.h"
#include "formats/utf8_writer.h"
#include "formats/xlsx_writer.h"
#include "store/store.h"

#include <QHash>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// A spreadsheet takes a cell that starts with one of these for a formula, which can run commands or open
// addresses: "=HYPERLINK(…)", "=cmd|' /C calc'!A0", "@SUM(A1)", "+1+1".
bool startsLikeFormula(QStringView text) {
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

} // namespace

void Exporter::_appendCsvLine(QString& out, const QString* cells, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += u';';
        out += _csvCell(cells[i]);
    }
    out += u'\n';
}

// Decides in one pass over the text and writes in a second. The apostrophe goes inside the opening
// quote, so that it is part of the cell: =A1;"x" becomes "'=A1;""x""". A cell with line breaks
// alone is not quoted, as they turn into spaces, two for a CR LF.
QString Exporter::_csvCell(QStringView text) {
    const bool formula = startsLikeFormula(text);
    bool quote = false, breaks = false;
    for (QChar c : text) {
        if (c == u';' || c == u'"')
            quote = true;
        else if (c == u'\n' || c == u'\r')
            breaks = true;
    }
    if (!quote && !breaks && !formula)
        return text.toString();
    QString out;
    out.reserve(text.size() + 3);
    if (quote)
        out += u'"';
    if (formula)
        out += u'\''; // the usual mark of a text cell: the spreadsheet shows the text instead of running it
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r')
            out += u' ';
        else if (c == u'"')
            out += u"\"\"";
        else
            out += c;
    }
    if (quote)
        out += u'"';
    return out;
}

QByteArray Exporter::csvBytes(const AppStore& store) {
    return csvBytes(store, store.now());
}

namespace {

// Must agree with the test for an early return in _csvCell: a character handled there but missing
// here would be written unchanged. It spares plain cells the string that _csvCell makes.
bool needsCsvWork(QStringView text) {
    if (startsLikeFormula(text))
        return true;
    for (QChar c : text)
        if (c == u';' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    return false;
}

void appendCell(Utf8Writer& out, QStringView text) {
    if (needsCsvWork(text))
        out.append(Exporter::_csvCell(text));
    else
        out.append(text);
}

QByteArray cellBytes(QStringView text) {
    // One UTF-16 unit takes at most three bytes in UTF-8.
    Utf8Writer out(text.size() * 3 + 2);
    appendCell(out, text);
    return out.take();
}

void writeCsvRows(const AppStore& store, const DateTime& now, const PeopleFilter& filter, Utf8Writer& out) {
    // Each employee's cells are encoded once, not once per requirement.
    struct PersonCells {
        QByteArray name, position;
    };
    QHash<QString, PersonCells> people;
    people.reserve(qsizetype(store.employees().size()));
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id)) // the first one of an id counts
            people.insert(e->id, PersonCells{cellBytes(e->name), cellBytes(e->position)});
    // A requirement that passes the filter but whose employee is not in the store still gets a
    // row, with a dash for the name; the calendar leaves such a requirement out.
    const PersonCells nobody{cellBytes(u"—"), QByteArray()};
    std::unordered_map<int, QByteArray> periods;
    const QByteArray overdue = cellBytes(statusText(DueStatus::overdue)), soon = cellBytes(statusText(DueStatus::soon)),
                     ok = cellBytes(statusText(DueStatus::ok));

    // The UTF-8 byte order mark has to be the very first bytes, or a spreadsheet may read the
    // Cyrillic text in another encoding.
    out.append("\xEF\xBB\xBF", 3);
    bool first = true;
    for (QStringView cell : {u"Сотрудник", u"Должность", u"Требование", u"Прошёл", u"Периодичность", u"Следующий срок",
                             u"Статус", u"Заметка"}) {
        if (!first)
            out.append(';');
        first = false;
        appendCell(out, cell);
    }
    out.append('\n');
    for (const ItemPtr& item : coveredItems(store.sortedItems(), store.employees(), filter)) {
        const auto person = people.constFind(item->employeeId);
        const PersonCells& p = person == people.cend() ? nobody : *person;
        out.append(p.name);
        out.append(';');
        out.append(p.position);
        out.append(';');
        appendCell(out, item->title);
        out.append(';');
        out.appendDate(item->passedAt);
        out.append(';');
        // Period texts repeat, so a number of months is worded and encoded once, at the first row
        // that has it.
        auto period = periods.find(item->periodMonths);
        if (period == periods.end())
            period = periods.emplace(item->periodMonths, cellBytes(periodLabel(item->periodMonths))).first;
        out.append(period->second);
        out.append(';');
        const auto due = item->dueAt();
        // Without a due date the cell stays empty, but its separator is still written so that the
        // later columns keep their places.
        if (due)
            out.appendDate(*due);
        out.append(';');
        switch (statusForDays(due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt)) {
        case DueStatus::overdue:
            out.append(overdue);
            break;
        case DueStatus::soon:
            out.append(soon);
            break;
        case DueStatus::ok:
            out.append(ok);
            break;
        }
        out.append(';');
        appendCell(out, item->note);
        out.append('\n');
    }
    out.flush();
}

} // namespace

QByteArray Exporter::csvBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    Utf8Writer out(qsizetype(store.items().size()) * 200 + 256);
    writeCsvRows(store, now, filter, out);
    return out.take();
}

void Exporter::writeCsv(const AppStore& store, const DateTime& now, QIODevice& device, const PeopleFilter& filter) {
    Utf8Writer out(0, &device);
    writeCsvRows(store, now, filter, out);
}

// Runs writeXlsx on the device that bytesWritten supplies, so both ways give the same workbook.
QByteArray Exporter::xlsxBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    return bytesWritten([&](QIODevice& device) { writeXlsx(store, now, device, filter); });
}

void Exporter::writeXlsx(const AppStore& store, const DateTime& now, QIODevice& device, const PeopleFilter& filter) {
    QHash<QString, const Employee*> people;
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, e.get());
    const std::vector<ItemPtr> items = coveredItems(store.sortedItems(), store.employees(), filter);
    // owners[i] belongs to items[i] and is null when the employee is not found. The pointers are
    // borrowed from the store, which must keep its employees until the workbook is written.
    std::vector<const Employee*> owners;
    owners.reserve(items.size());
    // The widths from the records themselves, before any row is made: dates are ten characters wide, periods and
    // statuses come from a handful of texts.
    std::vector<double> widths(8, 0);
    std::unordered_map<int, double> periodWidths;
    const double dash = xlsx::textWidth(u"—");
    for (const ItemPtr& item : items) {
        const Employee* person = people.value(item->employeeId);
        owners.push_back(person);
        const auto due = item->dueAt();
        auto period = periodWidths.find(item->periodMonths);
        if (period == periodWidths.end())
            period = periodWidths.emplace(item->periodMonths, xlsx::textWidth(periodLabel(item->periodMonths))).first;
        const DueStatus status = statusForDays(due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt);
        // The order matches the headings and the cells in makeRow below, so a new column has to be
        // added in the three places and to the counts of 8. The headings themselves are not
        // measured here.
        const double cells[8] = {person ? xlsx::textWidth(person->name) : dash,
                                 person ? xlsx::textWidth(person->position) : 0,
                                 xlsx::textWidth(item->title),
                                 10,
                                 period->second,
                                 due ? 10.0 : 0.0,
                                 xlsx::textWidth(statusText(status)),
                                 xlsx::textWidth(item->note)};
        for (size_t c = 0; c < 8; ++c)
            widths[c] = std::max(widths[c], cells[c]);
    }
    std::unordered_map<int, QString> periods;
    xlsx::Sheet sheet{u"Сроки"_s,
                      {u"Сотрудник"_s, u"Должность"_s, u"Требование"_s, u"Прошёл"_s, u"Периодичность"_s,
                       u"Следующий срок"_s, u"Статус"_s, u"Заметка"_s},
                      {}};
    // The sheet's own rows stay empty; the writer gets their number, without the heading, and
    // makeRow to fill them, so the finished rows need not be held together.
    sheet.madeRows = items.size();
    sheet.contentWidths = std::move(widths);
    // Captures items, owners, periods and now by reference, so it works only while this function
    // runs; writeWorkbook is called before it returns. The row passed in is overwritten whole,
    // whatever it held before.
    sheet.makeRow = [&](size_t i, std::vector<xlsx::Cell>& row) {
        const ControlItem& item = *items[i];
        const Employee* person = owners[i];
        const auto due = item.dueAt();
        const DueStatus status = statusForDays(due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt);
        auto period = periods.find(item.periodMonths);
        if (period == periods.end())
            period = periods.emplace(item.periodMonths, periodLabel(item.periodMonths)).first;
        // An empty cell stands in for a missing due date to keep the columns in place. Texts are
        // handed over raw, without the apostrophe and replaced line breaks of the list.
        row = {xlsx::Cell::ofText(person ? person->name : u"—"_s),
               xlsx::Cell::ofText(person ? person->position : QString()),
               xlsx::Cell::ofText(item.title),
               xlsx::Cell::ofDate(item.passedAt),
               xlsx::Cell::ofText(period->second),
               due ? xlsx::Cell::ofDate(*due, status) : xlsx::Cell{},
               xlsx::Cell::ofText(statusText(status), status),
               xlsx::Cell::ofText(item.note)};
    };
    xlsx::writeWorkbook({sheet}, device);
}

QString Exporter::exportXlsx(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    // The clock is read once, so the statuses and the date given to saveOutput belong to the same
    // moment, even around midnight.
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::listXlsx, now, xlsxBytes(store, now, filter));
}

QString Exporter::exportCsv(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::listCsv, now, csvBytes(store, now, filter));
}

} // namespace tolvik
