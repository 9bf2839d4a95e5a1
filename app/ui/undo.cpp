#include "ui/undo.h"

#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

// The window's property holding the number of the offer its message shows; none while the message says
// something else or has ended.
constexpr char kOfferProperty[] = "tolvikUndoOffer";

// The message with «Отменить», marked on the window as the offer Ctrl+Z takes.
void offer(QWidget* anchor, const QString& text, std::function<void()> undo, std::function<void()> gone) {
    QPointer<QWidget> window(anchor->window());
    static quint64 offers = 0;
    const quint64 number = ++offers;
    // The message ends once, however: the offer is withdrawn then, unless a later one has taken its place.
    const auto withdraw = [window, number] {
        if (window && window->property(kOfferProperty).toULongLong() == number)
            window->setProperty(kOfferProperty, QVariant());
    };
    showToast(
        anchor, text, u"Отменить"_s,
        [undo = std::move(undo), withdraw] {
            withdraw();
            undo();
        },
        [gone = std::move(gone), withdraw] {
            withdraw();
            if (gone)
                gone();
        });
    if (window) // after showToast: the message it replaces withdraws its own offer there
        window->setProperty(kOfferProperty, number);
}

} // namespace

void offerUndo(QWidget* anchor, AppStore& store, Deletion deletion, const QString& text) {
    // The message outlives the screen that deleted (a closed sheet, a page taken off) and may end only when
    // the window goes, after the store: hence the guards.
    QPointer<AppStore> guard(&store);
    QPointer<QWidget> window(anchor->window());
    auto shared = std::make_shared<Deletion>(std::move(deletion));
    offer(
        anchor, text,
        [guard, window, shared] {
            if (!guard)
                return;
            const bool ok =
                window ? guarded(window, u"Не удалось отменить удаление: "_s, [&] { guard->restore(*shared); }) : false;
            if (!ok)
                guard->purge(*shared);
        },
        [guard, shared] {
            if (guard)
                guard->purge(*shared);
        });
}

void offerUndo(QWidget* anchor, const QString& text, std::function<void()> undo) {
    offer(anchor, text, std::move(undo), nullptr);
}

bool undoLastDeletion(QWidget* anchor) {
    if (!anchor->window()->property(kOfferProperty).isValid())
        return false;
    return pressToastAction(anchor);
}

Dialog* askToDeleteItem(QWidget* parent, AppStore& store, const ItemPtr& item) {
    if (store.viewOnly())
        return nullptr;
    auto* dialog = new Dialog(parent, u"Удалить «"_s + item->title + u"»?"_s);
    dialog->addText(u"Требование удалится вместе с прикреплёнными документами и историей изменений."_s);
    dialog->addCancel();
    dialog->addMain(u"Удалить"_s, true);
    QPointer<QWidget> anchor(parent);
    const QString id = item->id;
    QObject::connect(dialog, &Modal::finished, parent, [anchor, &store, id](bool accepted) {
        Deletion deletion;
        if (accepted && anchor && guarded(anchor, u"Не удалось удалить: "_s, [&] { deletion = store.deleteItem(id, AppStore::AttachedFiles::keepUntilPurge); }))
            offerUndo(anchor, store, std::move(deletion), u"Требование удалено"_s);
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
