#pragma once

#include "domain/models.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace tolvik {

class AppStore;

// What one import did, for the result dialog and the command line.
struct ImportResult {
    int newEmployees = 0;
    int foundEmployees = 0; // rows whose person was already known when the row was reached
    int newItems = 0;
    QStringList problems; // one text per unusable row, in row order
    int futureDates = 0;  // requirements taken with a date passed after today
    // Requirements added although the person already had one of the same kind and title passed on the same day
    // (before the import or earlier in it): taken all the same, and counted in newItems too.
    int repeatedItems = 0;

    QString summary() const;
};

// Imports staff rows (pasted from a spreadsheet or read from a CSV file) into the store: columns are name,
// position, requirement title, date passed, period. People are matched by their normalised name; new people
// and requirements are appended (and empty positions of people found filled in) with one saveImported(). Bad rows
// become problem texts, never errors; only a failed save throws (StoreError).
ImportResult importCsv(AppStore& store, QStringView text);
// The same for rows from any source (a text split by splitImportRows, a workbook's sheet): the first row may be
// the header, every other row goes through the same rules.
ImportResult importRows(AppStore& store, const std::vector<QStringList>& rows);
// The same with the question whether the first row is the header already answered (as importCsv answers it
// while it splits the text).
ImportResult importRows(AppStore& store, const std::vector<QStringList>& rows, bool header);

// What a list file hands an import as it is read: `begin` before the first row, with whether that row is the
// header when the reading knows it (else the import decides from the first two rows, as importRows(store, rows)
// does), and `row` for each row. `begin` comes again when the file is read anew from its start; the rows before
// it are then forgotten.
struct ImportRows {
    std::function<void(std::optional<bool> header)> begin;
    std::function<void(QStringList& cells)> row;
};
// The same import for rows handed over one at a time by `read`: the store still gets all of them in one
// saveImported(). What `read` throws goes through, with the store unchanged.
ImportResult importRows(AppStore& store, const std::function<void(const ImportRows&)>& read);

// A list file (a CSV text or a workbook, known by its content) read row by row as the import goes, never whole:
// a text is decoded and split piece by piece (`piece` bytes at a time), a workbook's sheet is inflated and parsed
// in chunks. The device, open at the file's start and able to seek (a text that is not UTF-8 is read again as
// Windows-1251), must outlive this.
class ImportFile {
public:
    // Opens a workbook (read into memory, as it is packed) and finds `sheet` (as importRowsFromBytes): throws
    // FormatError.
    explicit ImportFile(QIODevice& device, QStringView sheet = {}, qsizetype piece = 1 << 20);
    ~ImportFile();
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;

    bool isWorkbook() const;
    // Hands the rows over as importRows(store, rows) reads them from importRowsFromBytes. Throws FormatError,
    // IoError.
    void read(const ImportRows& rows) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
ImportResult importRows(AppStore& store, const ImportFile& file);

// The fields a column of a staff list can fill, in the order of the original layout's five columns first.
enum class ImportField {
    name,
    position,
    title,
    date,
    period,
    department,
    personnelNumber,
    snils,
    birthDate,
    sex,
    hireDate,
    harmfulFactors,
    height,
    clothingSize,
    shoeSize,
    headSize,
    respiratorSize,
    gloveSize,
    none,
};
// A field's name as the program's own lists and forms head the column («Сотрудник», «Прошёл», «СНИЛС»); empty
// for none.
QString importFieldName(ImportField field);

// The rows an import would take and how it would read them, to show before it runs: whether the first row is
// the header, and the field each column fills (one for each column up to the last filled cell of any row; none
// where the column is left out).
struct ImportPreview {
    std::vector<QStringList> rows; // the header, when there is one, first
    bool header = false;
    std::vector<ImportField> columns;

    // The rows that are not the header.
    qsizetype dataRows() const { return qsizetype(rows.size()) - (header ? 1 : 0); }
};
// A text as importCsv reads it.
ImportPreview previewImport(QStringView text);
// Rows (a workbook's sheet) as importRows(store, rows) reads them.
ImportPreview previewImport(std::vector<QStringList> rows);

// How a text's first row is taken when it is split: as a staff list's header when it reads as one (its words
// name columns, or it has a word where the next row has a date), or as a header in any case (a register's
// export, whose reader insists on one). A header's delimiter holds for the whole text.
enum class FirstRow { maybeHeader, header };
// The rows of a text, each a list of trimmed cells (";", "," or tab between them: the header's for the whole
// text, else each row's own, the one of its first line), blank lines left out. CSV quoting: a quoted cell may
// go on over several lines; an apostrophe in front of = + - @ (how a list guards a text against formulas) is
// dropped.
std::vector<QStringList> splitImportRows(QStringView text, FirstRow firstRow = FirstRow::maybeHeader);
// The rows of a list file: a workbook (.xlsx, .xlsm; known by its content, not its name) read from `sheet`, its
// number from 1 or its name (the first visible sheet when empty), else a text as decodeImportBytes reads it
// and splitImportRows splits it. Throws FormatError for a workbook that cannot be read or has no such sheet.
std::vector<QStringList> importRowsFromBytes(const QByteArray& bytes, QStringView sheet = {},
                                             FirstRow firstRow = FirstRow::maybeHeader);
// Longest text of one imported cell; a row with a longer one is a problem row.
inline constexpr qsizetype kMaxImportCell = 1000;

// "13.11.2025", "13/11/25", "13-11-2025" or "2025-11-13" as the local midnight of that day.
std::optional<DateTime> parseDate(QStringView text);
// A date typed by hand: what parseDate reads, and the digits alone as "ддммгггг" or "ддммгг".
std::optional<DateTime> parseTypedDate(QStringView text);
// Why a text is no date: it is not written the way a date is, or it is written so but names a day the calendar
// does not have ("31.02.1985").
enum class DateFault { shape, noSuchDay };
// parseDate and parseTypedDate that say, when they read no date, which of the two it was.
std::optional<DateTime> parseDate(QStringView text, DateFault& fault);
std::optional<DateTime> parseTypedDate(QStringView text, DateFault& fault);
// "12", "6 мес", "3 года", "5 лет", "бессрочно" as months; anything unreadable is 12.
int parsePeriod(QStringView text);

// The text of an import file: UTF-8 with malformed sequences replaced by U+FFFD and one leading byte order
// mark removed; a file that is not UTF-8 but reads as Windows-1251 is decoded as that.
QString decodeImportBytes(const QByteArray& bytes);
// Reads a whole import file as it is stored. Throws IoError.
QByteArray readImportBytes(const QString& path);
// Reads and decodes a whole import file. Throws IoError.
QString readImportFile(const QString& path);

// The steps of the import, exposed for their tests.
QChar _detectDelimiter(QStringView line);
// One row from the start of `line`, split at the delimiter of its first line.
QStringList _splitRow(QStringView line);
std::optional<DateTime> _safeDate(int year, int month, int day);
QString _kindByTitle(QStringView title);

} // namespace tolvik
