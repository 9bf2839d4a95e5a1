#pragma once

// Protective equipment in files: the employer's norms as a table people edit in a spreadsheet (out and back in),
// and what to buy as a workbook for the purchasing department.

#include "domain/ppe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace tolvik {

// The columns of a norms file, one row per item: «Должность», «Подразделение», «Наименование СИЗ», «Пункт норм»,
// «Вид», «Ед. изм.», «Количество», «Срок носки, мес.», «Примечание». The period is a number of months or «до
// износа».
const QStringList& ppeNormsHeader();

// The norm sets of a file: its rows grouped by position and department (compared as names are; the first row's
// spelling kept), in the order they first appear, without ids. The header row names the columns in any order
// (case aside); «Должность», «Наименование СИЗ», «Вид» and «Срок носки, мес.» are required (neither a kind nor a
// period can be guessed), the others may be left out or empty («шт.», 1). A workbook is read from its first visible sheet, a text as the staff lists are (encoding
// and separator found). Throws FormatError: «Строка N: …» naming the row (the header is row 1, rows without any
// text are not counted) and the column for an unknown kind, a quantity that is not a whole number from 1 to 100000,
// an unreadable period, an item without a name or a position; a file without such a header, or without rows.
std::vector<PpeNormSet> readPpeNorms(const QByteArray& bytes, bool xlsx);
// The same for a file: a workbook when its name ends in .xlsx or .xlsm. Throws IoError when it cannot be read.
std::vector<PpeNormSet> readPpeNorms(const QString& path);

// The sets in that layout, sets and items in their order: «;»-separated with a byte-order mark, as the other
// lists are.
QByteArray ppeNormsCsv(const std::vector<PpeNormPtr>& norms);
// The same as a workbook (sheet «Нормы СИЗ»), the quantity and a period in months as number cells. Throws IoError.
QByteArray ppeNormsXlsx(const std::vector<PpeNormPtr>& norms);
// «tolvik-ppe-norms-2026-03-20.csv» / «….xlsx»
QString ppeNormsFileName(const DateTime& now, bool xlsx);

// What to buy as a workbook (sheet «Потребность в СИЗ»): «Наименование СИЗ», «Вид», «Размер», «Ед. изм.»,
// «Количество», «Из них не выдано», «Работников», the numbers as number cells, then an «Итого» row per unit. The
// period is in the file's name (ppeNeedFileName). Throws IoError.
QByteArray ppeNeedXlsx(const std::vector<PpeNeedLine>& lines, const DateTime& from, const DateTime& to,
                       const Organisation& org);
// «tolvik-ppe-need-2026-01-01-2026-12-31.pdf» / «….xlsx»
QString ppeNeedFileName(const DateTime& from, const DateTime& to, bool xlsx);

// The total of a list of needs per unit, units in the order they first appear: {«шт.», 40, 3}.
struct PpeNeedTotal {
    QString unit;
    int quantity = 0;
    int notIssued = 0;
};
std::vector<PpeNeedTotal> ppeNeedTotals(const std::vector<PpeNeedLine>& lines);

} // namespace tolvik
