#pragma once

// Reads the cells of an Excel workbook (.xlsx, .xlsm) as texts, row after row, for the import and for any other
// list that arrives as a spreadsheet. The archive is opened with minizip over the bytes in memory (packed, a tenth
// or less of the sheet) and every part is parsed with QXmlStreamReader; a sheet is inflated and parsed in chunks,
// so a large sheet never sits whole in memory. Every refusal is a FormatError with one Russian sentence, thrown before
// any row reaches the caller's store.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace tolvik {

struct WorkbookSheet {
    QString name;
    bool hidden = false; // "hidden" or "veryHidden": still readable when asked for by name or number
};

// What a workbook may cost at most: bytes inflated from all its parts together, counted as they are inflated;
// how many times larger than its packed bytes a part may grow once it is past its first kWorkbookRatioGrace bytes
// (a zip bomb stops here, however small its declared sizes: real sheets pack some 10 to 30 times); rows with any
// text in one sheet (Excel's own limit); columns kept per row (cells further right are ignored); parts in the
// archive.
inline constexpr qint64 kMaxWorkbookUnpacked = qint64(4) << 30;
inline constexpr int kMaxWorkbookRatio = 200;
inline constexpr qint64 kWorkbookRatioGrace = qint64(16) << 20;
inline constexpr int kMaxWorkbookRows = 1048576;
inline constexpr int kMaxWorkbookColumns = 256;
inline constexpr int kMaxWorkbookParts = 10000;

// The limits one reader keeps (the ones above unless a test asks for smaller) and the bytes it inflates at a time.
struct WorkbookLimits {
    qint64 unpacked = kMaxWorkbookUnpacked;
    int ratio = kMaxWorkbookRatio;
    qint64 ratioGrace = kWorkbookRatioGrace;
    int chunk = 256 * 1024;
};

// True for the names the reader takes: «….xlsx» and «….xlsm», in any case.
bool isWorkbookName(QStringView fileName);
// True when the bytes start as a zip archive (every workbook) or a compound document (a workbook with a password,
// an old .xls) does; a CSV file never does.
bool looksLikeWorkbook(const QByteArray& bytes);

class XlsxReader {
public:
    // Opens the archive and reads the list of sheets. Throws FormatError.
    explicit XlsxReader(QByteArray bytes, WorkbookLimits limits = {});
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    const std::vector<WorkbookSheet>& sheets() const;
    // The sheet an import reads unless told otherwise: the first one that is not hidden.
    int defaultSheet() const;
    // A sheet by its number from 1 in the workbook's order (hidden sheets counted) or by its name (case and
    // surrounding spaces ignored); -1 when there is none.
    int findSheet(QStringView numberOrName) const;
    bool date1904() const;

    // Every row of the sheet with any text, top to bottom: the cells' texts from the first column on, the
    // value of a merged range repeated in each of its cells, and the columns left of the leftmost filled one
    // dropped (a table that starts at column B reads as one that starts at A). Numbers read as Excel shows
    // them in its general format, date cells as «дд.мм.гггг». Throws FormatError.
    std::vector<QStringList> rows(int sheet) const;

    // The same rows handed to `row` one at a time, without the sheet in memory. The file lists merged ranges after
    // the cells, and only its end shows whether a table starts right of column A or whether its rows were out of
    // order: such a sheet is read a second time, as rows() reads it, and `restart` is called before its rows are
    // handed again from the first (what `row` was given before is to be forgotten). Throws FormatError.
    void readRows(int sheet, const std::function<void(QStringList& cells)>& row,
                  const std::function<void()>& restart) const;

    // The same rows as they are read, with their row numbers in the sheet (from 1), before merged ranges and
    // empty columns are known. Throws FormatError (or what `row` throws).
    void forEachRow(int sheet, const std::function<void(int rowNumber, QStringList& cells)>& row) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The text of a date cell: `serial` days in the workbook's date system (the 1900 one with Excel's 29 February
// 1900, or the 1904 one) as «дд.мм.гггг»; an empty text when the number is no date Excel would show.
QString _workbookDateText(double serial, bool date1904);
// Whether a number format shows a date: a built-in date format or a format code with day, month or year parts.
bool _isDateFormat(int numFmtId, QStringView formatCode);
// "AB12" -> 27 (columns from 0); -1 when the reference has no column letters.
int _columnOfReference(QStringView reference);

} // namespace tolvik
