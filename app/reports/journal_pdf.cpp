#include "reports/journal_pdf.h"
#include "reports/save_io.h"

#include "core/store.h"

#include <QHash>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik {

const QString& statusText(DueStatus status) {
    static const QString overdue = u"просрочено"_s, soon = u"скоро"_s, ok = u"в порядке"_s;
    switch (status) {
    case DueStatus::overdue:
        return overdue;
    case DueStatus::soon:
        return soon;
    case DueStatus::ok:
        break;
    }
    return ok;
}

QString reportOrgLine(const QString& org, const PeopleFilter& filter) {
    QStringList parts;
    if (!org.isEmpty())
        parts << org;
    if (!filter.department.isEmpty())
        parts << u"Подразделение: "_s + filter.department;
    return parts.join(u" · "_s);
}

pdf::Theme JournalPdf::pdfTheme() {
    return pdf::loadTheme();
}

QByteArray JournalPdf::pdfBytes(const AppStore& store) {
    return pdfBytes(store, store.now());
}

QString JournalPdf::fileName(const DateTime& now) {
    return outputFileName(OutputKind::journalPdf, now);
}

QString JournalPdf::exportPdf(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    const DateTime now = store.now();
    const QString name = fileName(now);
    return save(name, pdfBytes(store, now, filter), outputMimeType(OutputKind::journalPdf));
}

QByteArray JournalPdf::pdfBytes(const AppStore& store, const DateTime& now, const PeopleFilter& filter) {
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 28;
    frame.title = store.org().isEmpty() ? u"Журнал сроков"_s : u"Журнал сроков — "_s + store.org();
    frame.orgLine = reportOrgLine(QString(), filter); // the organisation is in the title
    frame.subLine = u"Сформирован "_s + formatDate(now) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Данные вводятся вручную: перед проверкой сверьте сроки с документами."_s;
    pdf::Document doc(pdfTheme(), frame, u"Журнал сроков"_s);

    pdf::Table& table = doc.addTable(
        {pdf::Column::flexible(3), pdf::Column::flexible(2), pdf::Column::flexible(3), pdf::Column::flexible(1.4),
         pdf::Column::flexible(1.7), pdf::Column::flexible(1.4), pdf::Column::flexible(1.6)},
        {u"Сотрудник"_s, u"Должность"_s, u"Требование"_s, u"Прошёл"_s, u"Периодичность"_s, u"Срок"_s, u"Статус"_s},
        QMarginsF(4, 3, 4, 3));

    // The first employee with the id wins, as everywhere else.
    QHash<QString, const Employee*> byId;
    byId.reserve(qsizetype(store.employees().size()));
    for (const EmployeePtr& e : store.employees())
        if (!byId.contains(e->id))
            byId.insert(e->id, e.get());

    // Dates and period labels repeat thousands of times in a large journal; one string each is shared.
    std::unordered_map<int, QString> periods;
    QHash<qint64, QString> dates;
    auto date = [&](const DateTime& d) -> const QString& {
        const qint64 key = dayNumber(d);
        auto it = dates.find(key);
        if (it == dates.end())
            it = dates.insert(key, formatDate(d));
        return *it;
    };
    const QString dash = u"—"_s;

    const std::vector<ItemPtr> items = coveredItems(store.sortedItems(), store.employees(), filter);
    table.reserveRows(int(items.size()));
    int overdue = 0;
    for (const ItemPtr& item : items) {
        const Employee* person = byId.value(item->employeeId);
        auto period = periods.find(item->periodMonths);
        if (period == periods.end())
            period = periods.emplace(item->periodMonths, periodLabel(item->periodMonths)).first;
        const auto due = item->dueAt();
        const DueStatus status = item->status(now);
        if (status == DueStatus::overdue)
            ++overdue;
        table.addRow({person ? person->name : dash, person ? person->position : QString(), item->title,
                      date(item->passedAt), period->second, due ? date(*due) : dash, statusText(status)});
    }

    doc.addSpace(10);
    doc.addText(u"Всего записей: "_s + QString::number(items.size()) + u". Просрочено: "_s + QString::number(overdue) +
                    u"."_s,
                pdf::TextStyle{9});
    return doc.toPdf();
}

} // namespace tolvik
