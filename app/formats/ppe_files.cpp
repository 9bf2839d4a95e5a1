#include "formats/ppe_files.h"

#include "domain/text.h"
#include "formats/export.h"
#include "formats/importer.h"
#include "formats/xlsx_reader.h"
#include "formats/xlsx_writer.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

enum NormColumn { position, department, name, point, kind, unit, quantity, period, note, columnCount };

// The words a header cell may hold for each column, compared lower-cased with runs of spaces as one: the file's own
// header first, then what people title such a column themselves.
const std::array<QStringList, columnCount>& headerWords() {
    static const std::array<QStringList, columnCount> words{{
        {u"должность"_s, u"профессия (должность)"_s, u"профессия, должность"_s, u"профессия"_s},
        {u"подразделение"_s, u"структурное подразделение"_s},
        {u"наименование сиз"_s, u"наименование"_s, u"сиз"_s},
        {u"пункт норм"_s, u"пункт"_s, u"пункт норм выдачи"_s},
        {u"вид"_s, u"вид сиз"_s},
        {u"ед. изм."_s, u"ед.изм."_s, u"единица измерения"_s, u"ед. изм"_s},
        {u"количество"_s, u"кол-во"_s, u"количество на период"_s},
        {u"срок носки, мес."_s, u"срок носки"_s, u"срок носки, мес"_s, u"срок"_s, u"периодичность выдачи"_s},
        {u"примечание"_s},
    }};
    return words;
}

std::optional<NormColumn> columnOf(const QString& cell) {
    const QString key = lowerCased(trimmed(cell)).simplified();
    for (int c = 0; c < columnCount; ++c)
        if (headerWords()[size_t(c)].contains(key))
            return NormColumn(c);
    return std::nullopt;
}

QString kindChoices() {
    QStringList labels;
    for (const PpeKind k : kPpeKinds)
        labels << ppeKindLabel(k);
    return labels.join(u", "_s);
}

QString periodCell(int months) {
    return months == kUntilWornOut ? ppeWearLabel(kUntilWornOut) : QString::number(months);
}

// One item's cells in the order of ppeNormsHeader().
QStringList normCells(const PpeNormSet& set, const PpeNormItem& item) {
    return {set.position,
            set.department,
            item.name,
            item.point,
            ppeKindLabel(item.kind),
            item.unit,
            QString::number(item.quantity),
            periodCell(item.periodMonths),
            item.note};
}

std::vector<QStringList> rowsOf(const QByteArray& bytes, bool xlsx) {
    if (xlsx) {
        const XlsxReader reader(bytes);
        return reader.rows(reader.defaultSheet());
    }
    return splitImportRows(decodeImportBytes(bytes), FirstRow::header);
}

QString periodText(const DateTime& from, const DateTime& to) {
    return fileDate(from) + u'-' + fileDate(to);
}

} // namespace

const QStringList& ppeNormsHeader() {
    static const QStringList header{u"Должность"_s, u"Подразделение"_s, u"Наименование СИЗ"_s, u"Пункт норм"_s,
                                    u"Вид"_s,       u"Ед. изм."_s,      u"Количество"_s,       u"Срок носки, мес."_s,
                                    u"Примечание"_s};
    return header;
}

std::vector<PpeNormSet> readPpeNorms(const QByteArray& bytes, bool xlsx) {
    const std::vector<QStringList> rows = rowsOf(bytes, xlsx);
    if (rows.empty())
        throw FormatError(u"В файле нет норм выдачи СИЗ."_s);
    std::array<int, columnCount> at;
    at.fill(-1);
    const QStringList& header = rows.front();
    for (int c = 0; c < header.size(); ++c)
        if (const auto column = columnOf(header[c]); column && at[*column] < 0)
            at[*column] = c;
    QStringList missing;
    for (const NormColumn required : {position, name, kind, period})
        if (at[required] < 0)
            missing << u'«' + ppeNormsHeader()[required] + u'»';
    if (!missing.isEmpty())
        throw FormatError(u"В первой строке нет заголовков столбцов "_s + missing.join(u", "_s) +
                          u". Нужна таблица со столбцами: "_s + ppeNormsHeader().join(u", "_s) + u'.');

    std::vector<PpeNormSet> sets;
    QHash<QString, size_t> setIndex;
    for (size_t r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        // Texts fit to keep: a line break stays in a note alone.
        const auto cell = [&](NormColumn column) {
            return at[column] < 0 ? QString() : trimmed(withoutControls(cells.value(at[column]), column == note));
        };
        const auto fail = [&](NormColumn column, const QString& what) {
            return FormatError(u"Строка "_s + QString::number(r + 1) + u", столбец «"_s + ppeNormsHeader()[column] +
                               u"»: "_s + what + u'.');
        };
        PpeNormItem item;
        const QString positionText = cell(position);
        if (positionText.isEmpty())
            throw fail(position, u"не указана должность"_s);
        item.name = cell(name);
        if (item.name.isEmpty())
            throw fail(name, u"не указано наименование СИЗ"_s);
        item.point = cell(point);
        const QString kindText = cell(kind);
        const auto kindValue = ppeKindFromText(kindText);
        if (!kindValue)
            throw fail(kind, (kindText.isEmpty() ? u"вид не указан"_s : u"неизвестный вид «"_s + kindText + u"»"_s) +
                                 u" — допустимы: "_s + kindChoices());
        item.kind = *kindValue;
        if (const QString unitText = cell(unit); !unitText.isEmpty())
            item.unit = unitText;
        if (const QString quantityText = cell(quantity); !quantityText.isEmpty()) {
            bool ok = false;
            item.quantity = quantityText.toInt(&ok);
            if (!ok || item.quantity < 1 || item.quantity > 100000)
                throw fail(quantity, u"количество «"_s + quantityText + u"» — не целое число от 1 до 100000"_s);
        }
        const QString periodValue = cell(period);
        const auto months = ppeWearFromText(periodValue);
        if (!months)
            throw fail(period,
                       (periodValue.isEmpty() ? u"срок не указан"_s : u"срок «"_s + periodValue + u"» не читается"_s) +
                           u" — нужно число месяцев или «до износа»"_s);
        item.periodMonths = *months;
        item.note = cell(note);

        const QString departmentText = cell(department);
        const QString key = normalizedName(positionText) + u'\n' + normalizedName(departmentText);
        auto found = setIndex.constFind(key);
        if (found == setIndex.cend()) {
            found = setIndex.insert(key, sets.size());
            sets.push_back(PpeNormSet{{}, positionText, departmentText, {}});
        }
        sets[*found].items.push_back(std::move(item));
    }
    if (sets.empty())
        throw FormatError(u"В файле нет норм выдачи СИЗ: под заголовком нет ни одной строки."_s);
    return sets;
}

std::vector<PpeNormSet> readPpeNorms(const QString& path) {
    return readPpeNorms(readImportBytes(path), isWorkbookName(path));
}

QByteArray ppeNormsCsv(const std::vector<PpeNormPtr>& norms) {
    QString out;
    Exporter::_appendCsvLine(out, ppeNormsHeader().constData(), ppeNormsHeader().size());
    for (const PpeNormPtr& set : norms)
        for (const PpeNormItem& item : set->items) {
            const QStringList cells = normCells(*set, item);
            Exporter::_appendCsvLine(out, cells.constData(), cells.size());
        }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QByteArray ppeNormsXlsx(const std::vector<PpeNormPtr>& norms) {
    xlsx::Sheet sheet{u"Нормы СИЗ"_s, ppeNormsHeader(), {}};
    for (const PpeNormPtr& set : norms)
        for (const PpeNormItem& item : set->items) {
            using xlsx::Cell;
            sheet.rows.push_back({Cell::ofText(set->position), Cell::ofText(set->department), Cell::ofText(item.name),
                                  Cell::ofText(item.point), Cell::ofText(ppeKindLabel(item.kind)),
                                  Cell::ofText(item.unit), Cell::ofNumber(item.quantity),
                                  item.periodMonths == kUntilWornOut ? Cell::ofText(periodCell(kUntilWornOut))
                                                                     : Cell::ofNumber(item.periodMonths),
                                  Cell::ofText(item.note)});
        }
    return xlsx::workbookBytes({sheet});
}

QString ppeNormsFileName(const DateTime& now, bool xlsx) {
    return u"tolvik-ppe-norms-"_s + fileDate(now) + (xlsx ? u".xlsx"_s : u".csv"_s);
}

std::vector<PpeNeedTotal> ppeNeedTotals(const std::vector<PpeNeedLine>& lines) {
    std::vector<PpeNeedTotal> totals;
    for (const PpeNeedLine& line : lines) {
        auto it =
            std::find_if(totals.begin(), totals.end(), [&](const PpeNeedTotal& t) { return t.unit == line.unit; });
        if (it == totals.end())
            it = totals.insert(totals.end(), PpeNeedTotal{line.unit});
        it->quantity += line.quantity;
        it->notIssued += line.notIssued;
    }
    return totals;
}

QByteArray ppeNeedXlsx(const std::vector<PpeNeedLine>& lines, const DateTime& from, const DateTime& to,
                       const Organisation& org) {
    using xlsx::Cell;
    xlsx::Sheet sheet{u"Потребность в СИЗ"_s,
                      {u"Наименование СИЗ"_s, u"Вид"_s, u"Размер"_s, u"Ед. изм."_s, u"Количество"_s,
                       u"Из них не выдано"_s, u"Работников"_s},
                      {}};
    sheet.rows.reserve(lines.size() + 2);
    for (const PpeNeedLine& line : lines)
        sheet.rows.push_back({Cell::ofText(line.item), Cell::ofText(ppeKindLabel(line.kind)), Cell::ofText(line.size),
                              Cell::ofText(line.unit), Cell::ofNumber(line.quantity), Cell::ofNumber(line.notIssued),
                              Cell::ofNumber(line.people)});
    for (const PpeNeedTotal& total : ppeNeedTotals(lines))
        sheet.rows.push_back({Cell::ofText(u"Итого"_s), Cell{}, Cell{}, Cell::ofText(total.unit),
                              Cell::ofNumber(total.quantity), Cell::ofNumber(total.notIssued)});
    sheet.notes << u"Потребность в СИЗ с "_s + formatDate(from) + u" по "_s + formatDate(to);
    if (!org.name.isEmpty())
        sheet.notes << org.name;
    return xlsx::workbookBytes({sheet});
}

QString ppeNeedFileName(const DateTime& from, const DateTime& to, bool xlsx) {
    return u"tolvik-ppe-need-"_s + periodText(from, to) + (xlsx ? u".xlsx"_s : u".pdf"_s);
}

} // namespace tolvik
