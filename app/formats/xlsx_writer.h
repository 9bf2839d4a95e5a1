#pragma once

// Workbooks the program writes (libxlsxwriter): each sheet a table with a bold, frozen header row and an
// autofilter over it, columns as wide as their texts, dates as real date cells shown «дд.мм.гггг», numbers as
// numbers, and cells of a requirement's status filled with its colour.

#include "domain/models.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvik::xlsx {

struct Cell {
    enum class Kind { empty, text, number, date };
    Kind kind = Kind::empty;
    QString text;
    double number = 0;
    DateTime date;
    std::optional<DueStatus> status; // fills the cell with the status colour

    static Cell ofText(QString t, std::optional<DueStatus> s = std::nullopt) {
        return Cell{Kind::text, std::move(t), 0, {}, s};
    }
    static Cell ofNumber(double n) { return Cell{Kind::number, {}, n, {}, std::nullopt}; }
    static Cell ofDate(const DateTime& d, std::optional<DueStatus> s = std::nullopt) {
        return Cell{Kind::date, {}, 0, d, s};
    }
};

// Makes row `index` of a sheet into `cells` (empty when it starts) when the writer comes to it.
using RowMaker = std::function<void(size_t index, std::vector<Cell>& cells)>;

struct Sheet {
    QString name; // cut to 31 characters and cleaned of the characters Excel refuses in a sheet name
    QStringList header;
    std::vector<std::vector<Cell>> rows; // a row may have fewer cells than the header
    // Lines under the table after an empty row, outside its filter and widths: what the table is of (a period, the
    // organisation).
    QStringList notes = {};
    // A sheet too large to hold whole (the list of a large organisation): `madeRows` rows made one at a time by
    // `makeRow` as they are written, instead of `rows`. A workbook names its column widths before its rows, so such
    // a sheet brings them measured from its data: `contentWidths`, the widest cell of each column as cellWidth
    // measures it (the header is measured here).
    RowMaker makeRow = {};
    size_t madeRows = 0;
    std::vector<double> contentWidths = {};
};

// What a cell asks of its column's width, in Excel's character widths; a text cell's is textWidth.
double cellWidth(const Cell& cell);
double textWidth(QStringView text);

// The workbook of the sheets, in order, as bytes. Throws IoError when it cannot be written.
QByteArray workbookBytes(const std::vector<Sheet>& sheets);
// The same written to `device`; the rows go out to a temporary file as they are made, so a sheet of `makeRow` is
// never held whole. Throws IoError.
void writeWorkbook(const std::vector<Sheet>& sheets, QIODevice& device);

// The fill of a status cell, as RGB: the screen's status colour at a fifth of its strength on white.
unsigned statusFillRgb(DueStatus status);

// One participant of a training session, as the participants' workbook lists them.
struct ParticipantRow {
    QString name;
    QString position;
    QString department;
    QString result;         // «сдал», «не сдал»
    QString registryNumber; // the number the ministry's register gave, when known
};

// The participants of one session: № | ФИО | Должность | Подразделение | Результат | Номер в реестре, with the
// session's title as the sheet name.
QByteArray participantsWorkbook(const QString& sessionTitle, const std::vector<ParticipantRow>& rows);

} // namespace tolvik::xlsx
