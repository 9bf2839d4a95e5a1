#pragma once

#include "domain/models.h"
#include "reports/journal_pdf.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvik {

class AppStore;

// One employee's line of the admission sheet, as of the moment of export.
struct AdmissionRow {
    EmployeePtr person;
    std::vector<ItemPtr> overdueItems; // earliest due first
    int itemCount = 0;                 // requirements of every kind

    // Admitted when something is recorded and nothing is overdue.
    bool allowed() const { return overdueItems.empty() && itemCount >= 1; }
    // "НЕТ ДАННЫХ", "ДОПУЩЕН" or "НЕ ДОПУЩЕН".
    QString decision() const;
    // Empty when admitted; otherwise what stands in the way.
    QString reason() const;
};

// The admission-to-work sheet ("Лист допуска к работе"): per employee, whether he may be admitted to work.
class Admission {
public:
    // Of the people `filter` covers.
    static std::vector<AdmissionRow> rows(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});

    static QByteArray pdfBytes(const AppStore& store);
    static QByteArray pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    // "tolvik-list-" + date + ".pdf"
    static QString fileName(const DateTime& now);
    static QString exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});
};

inline QByteArray admissionPdf(const AppStore& store, const DateTime& now) {
    return Admission::pdfBytes(store, now);
}

} // namespace tolvik
