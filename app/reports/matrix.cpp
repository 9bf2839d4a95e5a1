/*
 * Builds a grid of employees against the kinds of requirements they have, and writes it as a
 * workbook or a PDF. build settles the columns first and then gives each row one cell per column,
 * so a cell's index is its only link to its column. Both writers walk the cells in that order and
 * rely on the rows being sorted by department. The export functions read the clock once and use it
 * for the statuses and the file name alike.
 */
#include "reports/matrix.h"

#include "store/store.h"
#include "domain/text.h"
#include "reports/journal_pdf.h"
#include "reports/pdf_layout.h"
#include "formats/xlsx_writer.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

// Trimming makes names that differ only in outer spaces one department, and a blank name the same
// as none.
QString matrixDepartment(const Employee& employee) {
    return employee.department.trimmed();
}

QString MatrixCell::text() const {
    if (!item)
        return QString();
    return due ? formatDate(*due) : noPeriodText();
}

// The item is checked first because the status of an empty cell means nothing. Only the item shown
// in a cell is judged, not the others counted there.
bool MatrixRow::hasStatus(DueStatus status) const {
    return std::any_of(cells.cbegin(), cells.cend(),
                       [status](const MatrixCell& c) { return c.item && c.status == status; });
}

namespace {

// The users' own requirements all share the kind "custom", so the normalised title tells them
// apart; titles that normalise alike share a column.
QString columnKey(const ControlItem& item) {
    return item.kind == u"custom" ? u"custom:"_s + normalizedName(item.title) : item.kind;
}

const QString kNoDepartment = u"Без подразделения"_s;

// Names in alphabetical order whatever the system's locale: code units, with Ё among the Е (in code units it
// comes before А).
QString sortKey(const QString& name) {
    // Used for comparison only: "Ёлкин" is sorted as "Елкин", while the outputs print the name
    // unchanged.
    QString key = name;
    key.replace(u'Ё', u'Е').replace(u'ё', u'е');
    return key;
}

} // namespace

QStringList Matrix::departments(const AppStore& store) {
    QStringList out;
    for (const EmployeePtr& e : store.employees()) {
        const QString d = matrixDepartment(*e);
        if (!d.isEmpty() && !out.contains(d))
            out << d;
    }
    std::sort(out.begin(), out.end(), nameLess);
    return out;
}

Matrix Matrix::build(const AppStore& store, const DateTime& now, const MatrixFilter& filter) {
    Matrix m;
    // The columns: every kind someone has, the catalogue's first in its order, then the users' own by title.
    QHash<QString, int> columnOf;
    std::vector<MatrixColumn> custom;
    {
        QHash<QString, QString> customTitles;
        QSet<QString> kinds;
        for (const ItemPtr& item : store.items()) {
            if (item->kind == u"custom") {
                // The first title met for a key becomes the column's caption. A blank title gets
                // the caption of the custom preset, so no column stays unnamed.
                const QString key = columnKey(*item);
                if (!customTitles.contains(key))
                    customTitles.insert(key, trimmed(item->title).isEmpty() ? presetByKind(u"custom").title
                                                                            : trimmed(item->title));
            } else {
                kinds.insert(item->kind);
            }
        }
        // Walking the catalogue rather than the set of kinds is what gives its order; the set has
        // none.
        for (const Preset& p : presets())
            if (kinds.contains(p.kind))
                m.columns.push_back({p.kind, p.title});
        // A kind outside the catalogue (written by a newer version) still gets its column.
        QStringList unknown;
        for (const QString& kind : kinds)
            if (std::none_of(m.columns.cbegin(), m.columns.cend(),
                             [&kind](const MatrixColumn& c) { return c.key == kind; }))
                unknown << kind;
        // The names come out of a hash set in no fixed order, so without sorting the columns could
        // change places between runs. The same holds for the custom ones below.
        std::sort(unknown.begin(), unknown.end(), nameLess);
        for (const QString& kind : unknown)
            m.columns.push_back({kind, presetByKind(kind).title});
        for (auto it = customTitles.cbegin(); it != customTitles.cend(); ++it)
            custom.push_back({it.key(), it.value()});
        std::sort(custom.begin(), custom.end(),
                  [](const MatrixColumn& a, const MatrixColumn& b) { return nameLess(a.title, b.title); });
        m.columns.insert(m.columns.end(), custom.begin(), custom.end());
        // The indices are taken once all columns stand; inserting or moving a column after this
        // would send items to the wrong cells.
        for (size_t i = 0; i < m.columns.size(); ++i)
            columnOf.insert(m.columns[i].key, int(i));
    }

    const auto byEmployee = store.itemsByEmployee();
    QSet<QString> seen;
    // Dismissal is judged by the store's clock, the due statuses by the `now` passed in.
    const DateTime today = store.now();
    m.rows.reserve(store.employees().size());
    for (const EmployeePtr& person : store.employees()) {
        if (seen.contains(person->id)) // the first record of an id counts, as everywhere
            continue;
        seen.insert(person->id);
        if (person->dismissed(today)) // the archive stays out of the outputs
            continue;
        const QString department = matrixDepartment(*person);
        // Set before the filters apply, so it tells whether anyone not dismissed has a department,
        // even if the filtered rows show none.
        m.grouped = m.grouped || !department.isEmpty();
        // An unset department lets everyone through, whereas one set to an empty string selects
        // the people without a department.
        if (filter.department && department != *filter.department)
            continue;
        MatrixRow row{person, department, std::vector<MatrixCell>(m.columns.size())};
        if (const auto it = byEmployee.find(person->id); it != byEmployee.end()) {
            for (const ItemPtr& item : it->second) {
                // A missing key would give index 0, so this relies on the column pass above having
                // met the key of every item.
                MatrixCell& cell = row.cells[size_t(columnOf.value(columnKey(*item)))];
                const auto due = item->dueAt();
                // Counts the items that are not shown as well.
                ++cell.count;
                // The most urgent one shows: the earliest due date; one without a due date only when alone.
                if (!cell.item || (due && (!cell.due || dayNumber(*due) < dayNumber(*cell.due)))) {
                    // With items due never, on 10 May and on 3 May, the cell takes the first, then
                    // 10 May, then 3 May. On equal days the earlier item in the list stays.
                    cell.item = item;
                    cell.due = due;
                    cell.status = item->status(now);
                }
            }
        }
        // Needs the filled cells, so it comes after them. A row with one matching cell is kept
        // whole, its other cells included.
        if (filter.status && !row.hasStatus(*filter.status))
            continue;
        m.rows.push_back(std::move(row));
    }
    std::stable_sort(m.rows.begin(), m.rows.end(), [](const MatrixRow& a, const MatrixRow& b) {
        if (a.department != b.department) {
            // Exactly one of the two is empty here or they would be equal; returning true when b
            // is the empty one puts people without a department last.
            if (a.department.isEmpty() || b.department.isEmpty())
                return b.department.isEmpty();
            return nameLess(a.department, b.department);
        }
        return nameLess(sortKey(a.person->name), sortKey(b.person->name));
    });
    return m;
}

QByteArray Matrix::xlsxBytes(const Matrix& m) {
    xlsx::Sheet sheet{u"Матрица"_s, {u"Сотрудник"_s, u"Должность"_s}, {}};
    // The extra column is added to the header here and to each row below under the same condition;
    // the two must stay in step.
    if (m.grouped)
        sheet.header.insert(0, u"Подразделение"_s);
    for (const MatrixColumn& c : m.columns)
        sheet.header << c.title;
    sheet.rows.reserve(m.rows.size());
    for (const MatrixRow& row : m.rows) {
        std::vector<xlsx::Cell> cells;
        cells.reserve(size_t(sheet.header.size()));
        if (m.grouped)
            cells.push_back(xlsx::Cell::ofText(row.department.isEmpty() ? kNoDepartment : row.department));
        cells.push_back(xlsx::Cell::ofText(row.person->name));
        cells.push_back(xlsx::Cell::ofText(row.person->position));
        for (const MatrixCell& c : row.cells) {
            // A blank cell holds the place, so that later cells stay under their own captions.
            if (!c.item)
                cells.emplace_back();
            else if (c.due)
                cells.push_back(xlsx::Cell::ofDate(*c.due, c.status));
            else
                cells.push_back(xlsx::Cell::ofText(c.text(), c.status));
        }
        sheet.rows.push_back(std::move(cells));
    }
    return xlsx::workbookBytes({sheet});
}

// `department` only words the line under the title; the rows are printed as given, so it should
// name the filter that `m` was built with.
QByteArray Matrix::pdfBytes(const AppStore& store, const Matrix& m, const DateTime& now, const QString& department) {
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 30;
    frame.title = u"Матрица требований"_s;
    frame.orgLine = store.org();
    const QStringList seen = store.visibleDepartments();
    frame.subLine = u"на "_s + formatDate(now) +
                    (!department.isEmpty() ? u" · подразделение «"_s + department + u"»"_s
                     : seen.isEmpty()      ? QString()
                                           : (seen.size() == 1 ? u" · подразделение «"_s : u" · подразделения «"_s) +
                                            seen.join(u"», «"_s) + u"»"_s) +
                    u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Срок в ячейке — ближайший срок требования этого вида. Цвет: красный — просрочено, жёлтый — "
                       u"в ближайшие 30 дней."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, u"Матрица требований"_s);
    // With no rows there is no table to start, so a document with just this message is returned.
    if (m.rows.empty()) {
        doc.addText(u"Нет сотрудников для матрицы."_s, pdf::TextStyle{10});
        return doc.toPdf();
    }

    std::vector<pdf::Column> columns{pdf::Column::numberColumn(22), pdf::Column::flexible(3), pdf::Column::flexible(2)};
    QStringList header{u"№"_s, u"Сотрудник"_s, u"Должность"_s};
    // A date needs some 46 pt; the kinds share what the name and position leave of the landscape page, so that
    // their titles break between words where there is room.
    const qreal body = 842 - 2 * frame.margin;
    // 842 pt is the width of a landscape A4 page; margins of 30 leave 782, and 460 after the
    // number column and 300 for name and position. Eight kinds get 57.5 each, five would get 92
    // and are held to 90, ten would get 46 and are raised to 50. The inner maximum avoids dividing
    // by zero when there are no columns.
    const qreal kindWidth = std::clamp((body - 22 - 300) / qreal(std::max<size_t>(m.columns.size(), 1)), 50.0, 90.0);
    for (const MatrixColumn& c : m.columns) {
        columns.push_back(pdf::Column::fixedWidth(kindWidth));
        header << c.title;
    }
    // Takes the workbook's colours, so both outputs mark a status alike, and adds the full alpha
    // byte that the RGB value lacks.
    const auto fillOf = [](DueStatus s) {
        const unsigned rgb = xlsx::statusFillRgb(s);
        return QColor::fromRgb(QRgb(0xFF000000u | rgb));
    };

    pdf::Table* table = nullptr;
    QString group;
    int number = 0;
    for (size_t r = 0; r < m.rows.size(); ++r) {
        const MatrixRow& row = m.rows[r];
        // The rows are sorted by department, so a changed name means a new group with its own
        // heading and table. The null check starts the first table even when the first department
        // is empty and equals the initial `group`.
        if (!table || (m.grouped && row.department != group)) {
            group = row.department;
            if (m.grouped) {
                doc.addSpace(8);
                doc.addText(group.isEmpty() ? kNoDepartment : group, pdf::TextStyle{11, true}, true);
                doc.addSpace(4);
            }
            table = &doc.addTable(columns, header, QMarginsF(3, 3, 3, 3));
            number = 0;
        }
        table->cells.push_back(QString::number(++number));
        table->cells.push_back(row.person->name);
        table->cells.push_back(row.person->position);
        // `fills` runs parallel to `cells`; resizing adds three colourless entries for number,
        // name and position, so the colours pushed next line up with their cells.
        table->fills.resize(table->cells.size());
        for (const MatrixCell& c : row.cells) {
            table->cells.push_back(c.text());
            // An invalid colour stands for no fill; only overdue and soon cells are tinted.
            table->fills.push_back(c.item && c.status != DueStatus::ok ? fillOf(c.status) : QColor());
        }
    }
    // Counts people, not requirements: someone with three overdue cells adds 1, and someone with
    // both statuses adds to both sums.
    int overdue = 0, soon = 0;
    for (const MatrixRow& row : m.rows) {
        overdue += row.hasStatus(DueStatus::overdue);
        soon += row.hasStatus(DueStatus::soon);
    }
    doc.addSpace(10);
    doc.addText(u"Сотрудников: "_s + QString::number(m.rows.size()) + u", с просроченными требованиями: "_s +
                    QString::number(overdue) + u", со сроком в ближайшие 30 дней: "_s + QString::number(soon) + u"."_s,
                pdf::TextStyle{9});
    return doc.toPdf();
}

QString Matrix::exportXlsx(const AppStore& store, const MatrixFilter& filter, const SaveBytes& save) {
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::matrixXlsx, now, xlsxBytes(build(store, now, filter)));
}

QString Matrix::exportPdf(const AppStore& store, const MatrixFilter& filter, const SaveBytes& save) {
    const DateTime now = store.now();
    // An unset department filter is passed as an empty string, which pdfBytes takes as no
    // department chosen.
    return saveOutput(save, OutputKind::matrixPdf, now,
                      pdfBytes(store, build(store, now, filter), now, filter.department.value_or(QString())));
}

} // namespace tolvik
