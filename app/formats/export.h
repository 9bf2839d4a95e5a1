#pragma once

#include "domain/models.h"
#include "domain/people.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

namespace tolvik {

class AppStore;

// The full listings of every requirement, in deadline order; of the people a filter covers (by default everyone
// still employed).
class Exporter {
public:
    // The list as the CSV file holds it: byte order mark, ";" between cells, LF after every row.
    // The status is computed at the store's clock.
    static QByteArray csvBytes(const AppStore& store);
    static QByteArray csvBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    // The same bytes written to `device` as they are made, for files too large to hold twice. Throws IoError.
    static void writeCsv(const AppStore& store, const DateTime& now, QIODevice& device,
                         const PeopleFilter& filter = {});
    // Hands the list to `save` (saveBytes) under "tolvik-<date>.csv". Returns the saved file's path.
    static QString exportCsv(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});

    // The same list as a workbook: dates as date cells, the due date and the status filled with its colour.
    static QByteArray xlsxBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    // The same written to `device` row by row as it is made, for an organisation too large to hold it whole.
    // Throws IoError.
    static void writeXlsx(const AppStore& store, const DateTime& now, QIODevice& device,
                          const PeopleFilter& filter = {});
    // Hands the workbook to `save` under "tolvik-<date>.xlsx". Returns the saved file's path.
    static QString exportXlsx(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});

    // One cell: line breaks become spaces; a cell with ";" or a double quote is quoted, quotes doubled; a cell
    // that starts with "=", "+", "-", "@", a tab or a CR gets a leading apostrophe, so a spreadsheet shows it as
    // text instead of running it as a formula.
    static QString _csvCell(QStringView text);
    // `count` cells as one line of such a list, «;» between them, the line break after.
    static void _appendCsvLine(QString& out, const QString* cells, qsizetype count);
};

} // namespace tolvik
