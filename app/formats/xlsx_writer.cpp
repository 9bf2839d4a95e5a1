/*
 * Turns sheets of typed cells into an Excel workbook with libxlsxwriter and hands the finished
 * bytes to a QIODevice. writeWorkbook builds the book in a temporary folder: it creates the
 * formats once, has writeSheet lay out each sheet through writeRow, closes the book and only then
 * copies the file to the device, so a failure while building leaves the device untouched. A
 * sheet's rows are either held in memory or made one by one by a callback, and the two paths
 * differ only in how widths are found and rows fetched. Library errors pass through check and
 * surface as IoError.
 */
#include "formats/xlsx_writer.h"

#include "domain/errors.h"
#include "formats/save_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace tolvik::xlsx {

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype kMaxCellText = 32767;
// In Excel's column width units, about one digit each; the cap applies after the padding is added.
constexpr double kMaxColumnWidth = 60;

IoError writeFailed(const char* what) {
    return IoError(u"Не удалось составить книгу Excel: "_s + QString::fromUtf8(what) + u'.');
}

// libxlsxwriter opens its temporary files and, built with mingw-w64, the workbook itself with the C library's
// narrow-character calls. On Windows those read the path in the system's code page, which a user folder such as
// «C:\users\Иван» may not fit; the short (8.3) form of the folder is plain ASCII.
QByteArray nativeTempDir(const QString& dir) {
#ifdef Q_OS_WIN
    const std::wstring wide = QDir::toNativeSeparators(dir).toStdWString();
    std::array<wchar_t, 1024> shortPath{};
    const DWORD n = GetShortPathNameW(wide.c_str(), shortPath.data(), DWORD(shortPath.size()));
    // On success the call returns the length without the terminator, on failure 0, and for a
    // buffer too small the size it needs. The upper bound therefore rejects a path that was not
    // copied, and the long path in the local code page is used instead.
    if (n > 0 && n < shortPath.size())
        return QString::fromWCharArray(shortPath.data(), int(n)).toLocal8Bit();
    return QDir::toNativeSeparators(dir).toLocal8Bit();
#else
    return QFile::encodeName(dir);
#endif
}

QString sheetName(const QString& name, int index) {
    QString clean;
    for (QChar c : name)
        if (!QStringView(u"[]:*?/\\").contains(c) && c.unicode() >= 0x20)
            clean += c;
    clean = clean.trimmed().left(31);
    // An apostrophe at an end turns all of them into spaces, which the last trim removes at the
    // ends: «'A'» becomes «A».
    if (clean.startsWith(u'\'') || clean.endsWith(u'\''))
        clean.replace(u'\'', u' ');
    return clean.trimmed().isEmpty() ? u"Лист"_s + QString::number(index + 1) : clean.trimmed();
}

lxw_color_t rgb(unsigned value) {
    return lxw_color_t(value);
}

// The formats belong to the workbook and are freed with it, so these pointers must not be used
// after workbook_close. Both arrays are indexed by the numeric value of DueStatus, which has to
// stay within 0 to 2.
struct Formats {
    lxw_format* header;
    lxw_format* date;
    lxw_format* number;
    std::array<lxw_format*, 3> text{}, dateStatus{};

    explicit Formats(lxw_workbook* book) {
        header = workbook_add_format(book);
        format_set_bold(header);
        format_set_bg_color(header, rgb(0xEEEEEE));
        format_set_bottom(header, LXW_BORDER_THIN);
        format_set_text_wrap(header);
        format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
        date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        number = workbook_add_format(book);
        for (const DueStatus s : {DueStatus::overdue, DueStatus::soon, DueStatus::ok}) {
            const size_t i = size_t(s);
            text[i] = workbook_add_format(book);
            format_set_bg_color(text[i], rgb(statusFillRgb(s)));
            dateStatus[i] = workbook_add_format(book);
            format_set_num_format(dateStatus[i], "dd.mm.yyyy");
            format_set_bg_color(dateStatus[i], rgb(statusFillRgb(s)));
        }
    }
};

// Excel's own date cells start on 1 January 1900; earlier dates (a typing slip kept as it was entered) are
// written as their text.
bool spreadsheetDate(const DateTime& d) {
    return d.year >= 1900 && d.year <= 9999;
}

QString dateText(const DateTime& d) {
    return formatDate(d);
}

void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw writeFailed(lxw_strerror(error));
}

// Writes one row up to the header's width: cells beyond `columns` are dropped, and a shorter row
// leaves the rest of its columns unwritten.
void writeRow(lxw_worksheet* ws, const Formats& formats, lxw_row_t r, const std::vector<Cell>& row, int columns) {
    for (int c = 0; c < columns && size_t(c) < row.size(); ++c) {
        const Cell& cell = row[size_t(c)];
        const lxw_col_t col = lxw_col_t(c);
        lxw_format* fill = cell.status ? formats.text[size_t(*cell.status)] : nullptr;
        switch (cell.kind) {
        case Cell::Kind::empty:
            // Only a blank cell that carries a status is written, so that its fill shows.
            if (fill)
                check(worksheet_write_blank(ws, r, col, fill));
            break;
        case Cell::Kind::text: {
            // The cut is made before the conversion to UTF-8, because the limit counts characters
            // and a Cyrillic letter takes two bytes. The library returns an error for a longer
            // string, and check would then abandon the whole workbook.
            const QByteArray text = cell.text.left(kMaxCellText).toUtf8();
            check(worksheet_write_string(ws, r, col, text.constData(), fill));
            break;
        }
        case Cell::Kind::number:
            check(worksheet_write_number(ws, r, col, cell.number, formats.number));
            break;
        case Cell::Kind::date: {
            if (!spreadsheetDate(cell.date)) {
                const QByteArray text = dateText(cell.date).toUtf8();
                check(worksheet_write_string(ws, r, col, text.constData(), fill));
                break;
            }
            lxw_datetime dt{cell.date.year, cell.date.month, cell.date.day, 0, 0, 0};
            check(worksheet_write_datetime(ws, r, col, &dt,
                                           cell.status ? formats.dateStatus[size_t(*cell.status)] : formats.date));
            break;
        }
        }
    }
}

// The workbook is written in libxlsxwriter's constant-memory mode, row after row in order: the widths, the header,
// the rows, then the notes.
void writeSheet(lxw_workbook* book, const Formats& formats, const Sheet& sheet, int index) {
    // In constant-memory mode a row cannot be revisited once a later one has started, so
    // everything about a row must be known when it is written.
    const QByteArray name = sheetName(sheet.name, index).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(book, name.constData());
    if (!ws)
        throw writeFailed("лист не добавлен");
    const int columns = int(sheet.header.size());
    std::vector<double> widths(size_t(columns), 0);
    for (int c = 0; c < columns; ++c)
        widths[size_t(c)] = double(sheet.header[c].size()) * 1.2;
    // Made rows exist one at a time, so their widths come from the caller in contentWidths;
    // measuring them here would mean making each row twice. Rows already in memory are measured
    // directly.
    if (sheet.makeRow) {
        for (size_t c = 0; c < widths.size() && c < sheet.contentWidths.size(); ++c)
            widths[c] = std::max(widths[c], sheet.contentWidths[c]);
    } else {
        for (const std::vector<Cell>& row : sheet.rows)
            for (size_t c = 0; c < widths.size() && c < row.size(); ++c)
                widths[c] = std::max(widths[c], cellWidth(row[c]));
    }
    // Two units of padding are added before the cap: a 13-letter header gives 15.6 and a column of
    // 17.6, while anything from 58 up gives 60.
    for (int c = 0; c < columns; ++c)
        check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::min(widths[size_t(c)] + 2, kMaxColumnWidth),
                                   nullptr));
    for (int c = 0; c < columns; ++c) {
        const QByteArray text = sheet.header[c].toUtf8();
        check(worksheet_write_string(ws, 0, lxw_col_t(c), text.constData(), formats.header));
    }
    lxw_row_t r = 1;
    if (sheet.makeRow) {
        // One vector serves all made rows and is emptied before each call, so the sheet is never
        // held whole.
        std::vector<Cell> row;
        for (size_t i = 0; i < sheet.madeRows; ++i) {
            row.clear();
            sheet.makeRow(i, row);
            writeRow(ws, formats, r++, row, columns);
        }
    } else {
        for (const std::vector<Cell>& row : sheet.rows)
            writeRow(ws, formats, r++, row, columns);
    }
    // Without columns the last column index would be -1. The filter covers the header and the data
    // only: after three rows r is 4 and the range ends at row 3, counted from 0.
    if (columns > 0) {
        worksheet_freeze_panes(ws, 1, 0);
        check(worksheet_autofilter(ws, 0, 0, std::max<lxw_row_t>(r - 1, 0), lxw_col_t(columns - 1)));
    }
    // Leaves one empty row between the data and the notes, which keeps the notes apart from the
    // filtered table.
    ++r;
    for (const QString& note : sheet.notes) {
        const QByteArray text = note.left(kMaxCellText).toUtf8();
        check(worksheet_write_string(ws, r++, 0, text.constData(), nullptr));
    }
}

} // namespace

// Blends a fifth of the status colour with four fifths of white, channel by channel, so dark text
// stays readable on it. For overdue, 0xB3 (179) gives 204 + 35.8, rounded to 240, and the whole
// colour becomes 0xF0D4D2.
unsigned statusFillRgb(DueStatus status) {
    // The screen's status colours (ui/theme.cpp): red, amber and green.
    unsigned color = 0x1F6F4A;
    if (status == DueStatus::overdue)
        color = 0xB3261E;
    else if (status == DueStatus::soon)
        color = 0xB26A00;
    unsigned out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const unsigned channel = (color >> shift) & 0xFF;
        out |= unsigned(255 * 0.8 + channel * 0.2 + 0.5) << shift;
    }
    return out;
}

// Measures by the longest line, since a cell with line breaks needs no more: «ab\nабвгд» has lines
// of 2 and 5 characters and gives 5.5. An empty text gives 0.
double textWidth(QStringView text) {
    // The longest line of the text; Cyrillic letters in Calibri are a little wider than the digits Excel measures.
    qsizetype widest = 0, from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', from);
        widest = std::max(widest, (end < 0 ? text.size() : end) - from);
        if (end < 0)
            break;
        from = end + 1;
    }
    return double(widest) * 1.1;
}

double cellWidth(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::empty:
        return 0;
    case Cell::Kind::number:
        return QString::number(cell.number).size();
    case Cell::Kind::date:
        // The length of a date written as dd.mm.yyyy.
        return 10;
    case Cell::Kind::text:
        break;
    }
    return textWidth(cell.text);
}

void writeWorkbook(const std::vector<Sheet>& sheets, QIODevice& device) {
    QTemporaryDir dir;
    if (!dir.isValid())
        throw writeFailed("нет временной папки");
    // The same file is named twice: `path` for Qt, which reads it back, and `file` in the narrow
    // encoding the library opens.
    const QString path = dir.filePath(u"book.xlsx"_s);
    QByteArray tmp = nativeTempDir(dir.path());
    const QByteArray file = tmp + "/book.xlsx";
    lxw_workbook_options options{};
    // Each row goes to a temporary file once the next one starts: the list of 600,000 requirements held as cells
    // took some 1.5 GB. Strings are then written in their cells instead of the workbook's table of shared strings.
    options.constant_memory = LXW_TRUE;
    // The library gets a bare pointer into `tmp`, so `tmp` must stay alive and unchanged until the
    // book is closed.
    options.tmpdir = tmp.data();
    options.use_zip64 = LXW_FALSE;
    // Closes the book when an exception leaves the function. It is declared after `dir` and `tmp`
    // and so is destroyed before them: the files are closed before the temporary folder is
    // removed.
    struct Closer {
        lxw_workbook* book;
        ~Closer() {
            if (book)
                workbook_close(book);
        }
    } closer{workbook_new_opt(file.constData(), &options)};
    if (!closer.book)
        throw writeFailed("книга не создана");
    const Formats formats(closer.book);
    for (size_t i = 0; i < sheets.size(); ++i)
        writeSheet(closer.book, formats, sheets[i], int(i));
    // workbook_close frees the book even when it returns an error, so the closer gives it up
    // first; otherwise a throw from check would close it twice. The file is assembled in this
    // call, which is why its result is checked.
    lxw_workbook* book = closer.book;
    closer.book = nullptr;
    check(workbook_close(book));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw writeFailed("книга не записана");
    QByteArray chunk;
    // An empty chunk means either the end of the file or a read error, and the check after the
    // loop tells them apart. A short write counts as a failure.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (device.write(chunk) != chunk.size())
            throw IoError(device.errorString());
    if (in.error() != QFileDevice::NoError)
        throw writeFailed("книга не прочитана");
}

QByteArray workbookBytes(const std::vector<Sheet>& sheets) {
    return bytesWritten([&](QIODevice& device) { writeWorkbook(sheets, device); });
}

// Numbers the participants from 1 in the order given. The cells of each row must follow the order
// of the header, and a column added to one must be added to the other, because writeRow drops
// cells beyond the header. An empty list still gives a workbook with its header row.
QByteArray participantsWorkbook(const QString& sessionTitle, const std::vector<ParticipantRow>& rows) {
    Sheet sheet{
        sessionTitle, {u"№"_s, u"ФИО"_s, u"Должность"_s, u"Подразделение"_s, u"Результат"_s, u"Номер в реестре"_s}, {}};
    sheet.rows.reserve(rows.size());
    int number = 0;
    for (const ParticipantRow& p : rows)
        sheet.rows.push_back({Cell::ofNumber(++number), Cell::ofText(p.name), Cell::ofText(p.position),
                              Cell::ofText(p.department), Cell::ofText(p.result), Cell::ofText(p.registryNumber)});
    return workbookBytes({sheet});
}

} // namespace tolvik::xlsx
