#include "reports/plan.h"

#include "store/store.h"
#include "reports/pdf_layout.h"
#include "formats/save_io.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

const QString& Plan::monthName(int month) {
    static const QString names[12] = {u"Январь"_s,   u"Февраль"_s, u"Март"_s,   u"Апрель"_s,
                                      u"Май"_s,      u"Июнь"_s,    u"Июль"_s,   u"Август"_s,
                                      u"Сентябрь"_s, u"Октябрь"_s, u"Ноябрь"_s, u"Декабрь"_s};
    return names[std::clamp(month, 1, 12) - 1];
}

std::vector<PlanGroup> Plan::groups(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    // Each employee's requirements in their own order, gathered in one pass over all of them.
    const auto byEmployee = store.itemsByEmployee();
    std::vector<PlanEntry> entries;
    for (const EmployeePtr& person : coveredEmployees(store.employees(), filter)) {
        const auto it = byEmployee.find(person->id);
        if (it == byEmployee.end())
            continue;
        for (const ItemPtr& item : it->second) {
            if (item->kind != u"medosmotr")
                continue;
            if (const auto due = item->dueAt())
                entries.push_back(PlanEntry{person, item, *due});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
        return dayNumber(a.dueDate) < dayNumber(b.dueDate);
    });

    const qint64 today = dayNumber(now);
    const DateTime monthStart = DateTime::localDate(now.year, now.month, 1);
    std::vector<PlanGroup> result;

    PlanGroup overdue{u"Просрочено"_s, {}};
    auto next = entries.begin();
    for (; next != entries.end() && dayNumber(next->dueDate) < today; ++next)
        overdue.entries.push_back(*next);
    if (!overdue.entries.empty())
        result.push_back(std::move(overdue));

    for (int k = 0; k <= 12; ++k) {
        const DateTime start = addMonths(monthStart, k);
        const qint64 end = dayNumber(addMonths(monthStart, k + 1));
        PlanGroup group{monthName(start.month) + u' ' + QString::asprintf("%04d", start.year), {}};
        // Sorted entries: the window's entries follow one another; due dates before the window are overdue
        // and already taken.
        for (; next != entries.end() && dayNumber(next->dueDate) < end; ++next)
            group.entries.push_back(*next);
        if (!group.entries.empty())
            result.push_back(std::move(group));
    }
    return result;
}

int Plan::totalEntries(const std::vector<PlanGroup>& groups) {
    int total = 0;
    for (const PlanGroup& g : groups)
        total += int(g.entries.size());
    return total;
}

QString Plan::fileName(const DateTime& now) {
    return outputFileName(OutputKind::planPdf, now);
}

QByteArray Plan::pdfBytes(const AppStore& store) {
    return pdfBytes(store, store.now());
}

QString Plan::exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    const DateTime now = store.now();
    return saveOutput(save, OutputKind::planPdf, now, pdfBytes(store, now, filter));
}

QByteArray Plan::pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    const DateTime monthStart = DateTime::localDate(now.year, now.month, 1);
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Portrait;
    frame.margin = 30;
    frame.title = u"План периодических медосмотров"_s;
    frame.orgLine = reportOrgLine(store.org(), filter, store.visibleDepartments());
    frame.subLine =
        u"с "_s + formatDate(now) + u" по "_s + formatDate(addMonths(monthStart, 12)) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Сроки рассчитаны по данным приложения. Даты уточняйте по заключениям медкомиссии."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, u"План медосмотров"_s);

    const std::vector<PlanGroup> list = groups(store, now, filter);
    if (list.empty()) {
        doc.addText(u"Медосмотры не заведены. Добавьте требование «Периодический медосмотр» сотруднику."_s,
                    pdf::TextStyle{10});
    } else {
        int overdue = 0;
        for (const PlanGroup& group : list) {
            const bool isOverdue = group.label == u"Просрочено";
            if (isOverdue)
                overdue = int(group.entries.size());
            doc.addSpace(10);
            doc.addText(group.label, pdf::TextStyle{11, true, isOverdue ? pdf::kAlertColor : pdf::kTextColor}, true);
            doc.addSpace(4);
            pdf::Table& table = doc.addTable(
                {pdf::Column::numberColumn(22), pdf::Column::flexible(3), pdf::Column::flexible(2),
                 pdf::Column::flexible(1.4), pdf::Column::flexible(1.4)},
                {u"№"_s, u"Сотрудник"_s, u"Должность"_s, u"Срок"_s, u"Дата прохождения"_s}, QMarginsF(4, 3, 4, 3));
            table.reserveRows(int(group.entries.size()));
            int number = 0;
            for (const PlanEntry& e : group.entries)
                table.addRow({QString::number(++number), e.person->name, e.person->position, formatDate(e.dueDate),
                              formatDate(e.requirement->passedAt)});
        }
        doc.addSpace(10);
        doc.addText(u"Всего запланировано: "_s + QString::number(totalEntries(list)) + u", из них просрочено: "_s +
                        QString::number(overdue) + u"."_s,
                    pdf::TextStyle{9});
    }
    doc.addSignature(u"Ответственный за медосмотры"_s);
    return doc.toPdf();
}

} // namespace tolvik
