#include "ui/pages/psycho_notice.h"

#include "domain/rules.h"
#include "store/store.h"
#include "ui/app_context.h"
#include "ui/undo.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

// Where the day the user put the notice off is kept: beside the data, never in a backup.
const QString kPutOffKey = u"psychoNoticePutOff"_s;

bool putOff(const AppStore& store) {
    const QDate day = QDate::fromString(QString::fromUtf8(store.extra(kPutOffKey)), Qt::ISODate);
    return day.isValid() && store.now().date() < day.addMonths(1);
}

// Gives each requirement period 0 through the store's usual save (each logs its change); returns the periods they
// had, by id, for the undo. Stops at the first failed write (`ok` false then), with what was done so far.
std::vector<std::pair<QString, int>> makeOneTime(AppStore& store, const std::vector<ItemPtr>& items, QWidget* anchor,
                                                 bool* ok) {
    std::vector<std::pair<QString, int>> done;
    *ok = guarded(anchor, u"Не удалось сохранить: "_s, [&] {
        for (const ItemPtr& item : items) {
            const ItemPtr stored = store.item(item->id);
            if (!stored || stored->periodMonths == 0)
                continue;
            ControlItem edit = *stored;
            edit.periodMonths = 0;
            store.saveItem(edit);
            done.emplace_back(edit.id, stored->periodMonths);
        }
    });
    return done;
}

} // namespace

std::vector<ItemPtr> periodicPsychoItems(const AppStore& store) {
    const DateTime now = store.now();
    const RuleEntry* rule = ruleFor(u"psycho", now.date());
    std::vector<ItemPtr> out;
    if (!rule || rule->months > 0)
        return out;
    const EmployeeFinder people(store.employees());
    for (const ItemPtr& item : store.items()) {
        if (item->kind != u"psycho" || item->periodMonths <= 0)
            continue;
        const Employee* e = people.find(item->employeeId);
        if (e && !e->dismissed(now))
            out.push_back(item);
    }
    return out;
}

Dialog* offerPsychoNotice(QWidget* anchor, AppContext& context) {
    AppStore& store = context.store;
    if (putOff(store))
        return nullptr;
    std::vector<ItemPtr> items = periodicPsychoItems(store);
    if (items.empty())
        return nullptr;

    auto* dialog = new Dialog(anchor, u"Психиатрическое освидетельствование без периодичности"_s);
    dialog->setObjectName(u"psychoNotice"_s);
    dialog->addText(u"С 01.09.2022 психиатрическое освидетельствование не проходят периодически (приказ Минздрава "
                    u"России № 342н): его проходят при приёме на работу и по направлению после медосмотра. Требования, "
                    u"заведённые раньше, сохранили прежнюю периодичность и ждут повторного освидетельствования:"_s);

    // The people, in a list of its own that scrolls when they are many.
    auto* list = new QWidget;
    list->setObjectName(u"psychoPeople"_s);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const EmployeeFinder people(store.employees());
    for (const ItemPtr& item : items) {
        const Employee* e = people.find(item->employeeId);
        auto* row = makeLabel(e->name + u" — срок "_s + formatDate(addMonths(item->passedAt, item->periodMonths)),
                              u"body"_s, list);
        row->setObjectName(u"psychoPerson"_s);
        row->setWordWrap(true);
        rows->addWidget(row);
    }
    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setMaximumHeight(std::min(220, int(items.size()) * 26 + 8));
    dialog->body()->addWidget(scroll);

    dialog->addText(u"«Сделать без периодичности» уберёт у этих требований срок: дата прохождения останется, "
                    u"просрочки не будет. Каждое изменение попадёт в историю требования, всё сразу можно отменить."_s);
    dialog->addCancel(u"Не сейчас"_s)->setObjectName(u"psychoLater"_s);
    dialog->addMain(u"Сделать без периодичности"_s)->setObjectName(u"psychoApply"_s);

    QPointer<QWidget> guard(anchor);
    AppStore* s = &store;
    QObject::connect(dialog, &Modal::finished, dialog, [guard, s, items = std::move(items)](bool accepted) {
        if (!guard)
            return;
        if (!accepted) {
            guarded(guard, u"Не удалось сохранить: "_s,
                    [s] { s->setExtra(kPutOffKey, s->now().date().toString(Qt::ISODate).toUtf8()); });
            return;
        }
        bool ok = false;
        const auto done = makeOneTime(*s, items, guard, &ok);
        if (!ok || done.empty())
            return; // a failed write has said so; what was done stays, each in its requirement's history
        QPointer<AppStore> store(s);
        offerUndo(guard, u"Требования без периодичности: %1"_s.arg(done.size()), [store, guard, done] {
            if (!store || !guard)
                return;
            // Each goes back to its period unless it has been given another since.
            guarded(guard, u"Не удалось отменить: "_s, [&] {
                for (const auto& [id, months] : done) {
                    const ItemPtr stored = store->item(id);
                    if (!stored || stored->periodMonths != 0)
                        continue;
                    ControlItem edit = *stored;
                    edit.periodMonths = months;
                    store->saveItem(edit);
                }
            });
        });
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
