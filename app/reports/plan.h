#pragma once

#include "domain/models.h"
#include "reports/journal_pdf.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvik {

class AppStore;

struct PlanEntry {
    EmployeePtr person;
    ItemPtr requirement; // kind "medosmotr"
    DateTime dueDate;
};

struct PlanGroup {
    QString label;                  // "Просрочено", or a month and year such as "Январь 2026"
    std::vector<PlanEntry> entries; // never empty
};

// The plan of periodic medical examinations: the overdue ones first, then the current month and the twelve
// after it, month by month.
class Plan {
public:
    // Of the people `filter` covers.
    static std::vector<PlanGroup> groups(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    static int totalEntries(const std::vector<PlanGroup>& groups);

    static QByteArray pdfBytes(const AppStore& store);
    static QByteArray pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter = {});
    // "tolvik-plan-" + date + ".pdf"
    static QString fileName(const DateTime& now);
    static QString exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});

    // Nominative, capitalised: "Январь" ... "Декабрь"; month 1..12.
    static const QString& monthName(int month);
};

inline QByteArray planPdf(const AppStore& store, const DateTime& now) {
    return Plan::pdfBytes(store, now);
}

} // namespace tolvik
