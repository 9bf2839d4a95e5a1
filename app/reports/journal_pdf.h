#pragma once

#include "domain/models.h"
#include "domain/people.h"
#include "reports/pdf_layout.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvik {

class AppStore;

// The printable journal of every requirement of every employee, in deadline order ("Журнал сроков").
class JournalPdf {
public:
    // Roboto Regular and Bold from the library's resources, read anew for every document.
    static pdf::Theme pdfTheme();
    // The journal as of one clock reading of the store.
    static QByteArray pdfBytes(const AppStore& store);
    // Of the people `filter` covers; a chosen department is named under the title.
    static QByteArray pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    // "tolvik-" + date + ".pdf"
    static QString fileName(const DateTime& now);
    // Builds the journal and hands it to `save`; returns the saved file's path.
    static QString exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});
    // Writes the journal page by page into a new file in `dir` (as saveInto names it); returns its path.
    static QString exportPdfInto(const AppStore& store, const QString& dir, const PeopleFilter& filter = {});
    // The journal written into `device` page by page as it is made. Throws IoError.
    static void writePdf(const AppStore& store, const DateTime& now, QIODevice& device,
                         const PeopleFilter& filter = {});
};

// For callers that only want the bytes, such as the command line.
inline QByteArray journalPdf(const AppStore& store, const DateTime& now) {
    return JournalPdf::pdfBytes(store, now);
}

// The line under a report's title: the organisation's name and, when the report is of one department, which; when
// the user sees only some departments (`limitedTo`, see AppStore::visibleDepartments) and chose none, those.
QString reportOrgLine(const QString& org, const PeopleFilter& filter, const QStringList& limitedTo = {});


} // namespace tolvik
