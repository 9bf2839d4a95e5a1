/*
 * Writes the store's items as a semicolon-separated table, one line per item in the order of
 * sortedItems. Each cell passes through _csvCell, which keeps a record on one line. exportCsv
 * reads the clock once and uses that moment for both the file name and the statuses.
 */
#include "reports/export.h"

#include "core/store.h"
#include "reports/save_io.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tolvik {

// `ok` leaves the switch and takes the final return, so the function has a result for any value.
QString statusText(DueStatus status) {
    switch (status) {
    case DueStatus::overdue:
        return u"просрочено"_s;
    case DueStatus::soon:
        return u"скоро"_s;
    case DueStatus::ok:
        break;
    }
    return u"в порядке"_s;
}

// Only a semicolon or a quote makes the cell quoted, with inner quotes doubled: a;"b" becomes
// "a;""b""". Each line-break character turns into a space, so CR LF gives two.
QString Exporter::_csvCell(QStringView text) {
    bool quote = false, breaks = false;
    for (QChar c : text) {
        if (c == u';' || c == u'"')
            quote = true;
        else if (c == u'\n' || c == u'\r')
            breaks = true;
    }
    if (!quote && !breaks)
        return text.toString();
    QString out;
    out.reserve(text.size() + 2);
    if (quote)
        out += u'"';
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r')
            out += u' ';
        else if (c == u'"')
            out += u"\"\"";
        else
            out += c;
    }
    if (quote)
        out += u'"';
    return out;
}

QByteArray Exporter::csvBytes(const AppStore& store) { return csvBytes(store, store.now()); }

QByteArray Exporter::csvBytes(const AppStore& store, const DateTime& now) {
    QHash<QString, const Employee*> byId;
    byId.reserve(qsizetype(store.employees.size()));
    for (const EmployeePtr& e : store.employees)
        if (!byId.contains(e->id))
            byId.insert(e->id, e.get()); // the first one of an id counts

    const auto sorted = store.sortedItems();
    QString text;
    text.reserve(qsizetype(sorted.size()) * 120 + 128);
    // Becomes the byte-order mark EF BB BF in the UTF-8 output and must stay first.
    text += QChar(0xFEFF);
    const auto row = [&text](std::initializer_list<QStringView> cells) {
        bool first = true;
        for (QStringView cell : cells) {
            if (!first)
                text += u';';
            first = false;
            text += _csvCell(cell);
        }
        text += u'\n';
    };
    row({u"Сотрудник", u"Должность", u"Требование", u"Прошёл", u"Периодичность", u"Следующий срок", u"Статус",
         u"Заметка"});
    static const QString dash = u"—"_s;
    for (const ItemPtr& item : sorted) {
        const Employee* e = byId.value(item->employeeId);
        const auto due = item->dueAt();
        // Eight cells in the order of the header row. The views point at temporary strings that
        // live until this call ends; `row` copies them before that. An item without a known
        // employee stays in the list with a dash for the name.
        row({e ? QStringView(e->name) : QStringView(dash), e ? QStringView(e->position) : QStringView(),
             item->title, formatDate(item->passedAt), periodLabel(item->periodMonths),
             due ? formatDate(*due) : QString(), statusText(item->status(now)), item->note});
    }
    return text.toUtf8();
}

QString Exporter::exportCsv(const AppStore& store, platform::Folders& folders, platform::ShareSheet& share) {
    const DateTime now = store.now();
    const QString name = outputFileName(OutputKind::listCsv, now);
    return saveBytes(name, csvBytes(store, now), outputMimeType(OutputKind::listCsv), folders, share);
}

} // namespace tolvik
