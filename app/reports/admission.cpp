/*
 * Builds the admission sheet from the store. rows() joins the covered employees with their
 * requirements and keeps the overdue ones, and AdmissionRow turns that into a decision and a
 * reason. pdfBytes() lays the rows out as a table with totals, and exportPdf() passes the bytes on
 * to be saved. One `now` runs through a whole export, so all rows are judged at the same moment.
 */
#include "reports/admission.h"

#include "store/store.h"
#include "domain/text.h"
#include "reports/pdf_layout.h"
#include "formats/save_io.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

QString AdmissionRow::decision() const {
    // Tested first because allowed() is also false for an employee with no requirements, who would
    // otherwise read as refused.
    if (itemCount == 0)
        return u"НЕТ ДАННЫХ"_s;
    return allowed() ? u"ДОПУЩЕН"_s : u"НЕ ДОПУЩЕН"_s;
}

QString AdmissionRow::reason() const {
    if (itemCount == 0)
        return u"требования не заведены"_s;
    QStringList parts;
    for (const ItemPtr& item : overdueItems) {
        const auto due = item->dueAt(); // an overdue requirement always has one
        parts << item->title + u" (срок "_s + (due ? formatDate(*due) : QString()) + u")"_s;
    }
    // Entries look like "title (срок date)" and are separated by "; ". With nothing overdue the
    // list is empty and so is the text, which is the admitted case.
    return parts.join(u"; "_s);
}

std::vector<AdmissionRow> Admission::rows(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    // Each employee's requirements in their own order (earliest due first), gathered in one pass.
    const auto byEmployee = store.itemsByEmployee();
    std::vector<EmployeePtr> sorted = coveredEmployees(store.employees(), filter);
    // Stable, so employees whose names compare equal keep the order coveredEmployees() gave them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });

    std::vector<AdmissionRow> result;
    result.reserve(sorted.size());
    for (const EmployeePtr& person : sorted) {
        AdmissionRow row{person, {}, 0};
        // An employee without an entry still gets a row; itemCount stays 0 and the decision reads
        // "НЕТ ДАННЫХ".
        if (const auto it = byEmployee.find(person->id); it != byEmployee.end()) {
            row.itemCount = int(it->second.size());
            for (const ItemPtr& item : it->second)
                if (item->status(now) == DueStatus::overdue)
                    row.overdueItems.push_back(item);
        }
        result.push_back(std::move(row));
    }
    return result;
}

QString Admission::fileName(const DateTime& now) {
    return outputFileName(OutputKind::admissionPdf, now);
}

QByteArray Admission::pdfBytes(const AppStore& store) {
    return pdfBytes(store, store.now());
}

QString Admission::exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    // The clock is read once, so the file name and the sheet's contents cannot fall on different
    // dates when an export runs over midnight.
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::admissionPdf, now, pdfBytes(store, now, filter));
}

QByteArray Admission::pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Portrait;
    frame.margin = 30;
    frame.title = u"Лист допуска к работе"_s;
    frame.orgLine = reportOrgLine(store.org(), filter, store.visibleDepartments());
    frame.subLine = u"на "_s + formatDate(now) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Сведения вводятся вручную. Решение о допуске принимает уполномоченное лицо."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, u"Лист допуска"_s);

    const std::vector<AdmissionRow> list = rows(store, now, filter);
    // addRow() below fills these five columns by position, so columns, headings and cells have to
    // change together.
    pdf::Table& table = doc.addTable({pdf::Column::numberColumn(22), pdf::Column::flexible(3), pdf::Column::flexible(2),
                                      pdf::Column::flexible(1.6), pdf::Column::flexible(3.6)},
                                     {u"№"_s, u"Сотрудник"_s, u"Должность"_s, u"Решение"_s, u"Что просрочено"_s},
                                     QMarginsF(4, 4, 4, 4));
    table.reserveRows(int(list.size()));
    int number = 0, allowed = 0, refused = 0;
    for (const AdmissionRow& row : list) {
        // Employees without requirements go into neither count, so the two need not add up to the
        // total: of 10 people, 6 admitted and 3 refused leave 1 without data.
        if (row.allowed())
            ++allowed;
        else if (row.itemCount >= 1)
            ++refused;
        table.addRow({QString::number(++number), row.person->name, row.person->position, row.decision(), row.reason()});
    }
    doc.addSpace(10);
    doc.addText(u"Всего сотрудников: "_s + QString::number(list.size()) + u". Допущено: "_s + QString::number(allowed) +
                    u". Не допущено: "_s + QString::number(refused) + u"."_s,
                pdf::TextStyle{9});
    doc.addSignature(u"Ответственный за допуск"_s);
    return doc.toPdf();
}

} // namespace tolvik
