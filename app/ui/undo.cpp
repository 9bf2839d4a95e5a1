#include "ui/undo.h"

#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QPointer>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {

void offerUndo(QWidget* anchor, AppStore& store, Deletion deletion, const QString& text) {
    // The message outlives the screen that deleted (a closed sheet, a page taken off) and may end only when
    // the window goes, after the store: hence the guards.
    QPointer<AppStore> guard(&store);
    QPointer<QWidget> window(anchor->window());
    auto shared = std::make_shared<Deletion>(std::move(deletion));
    showToast(
        anchor, text, u"Отменить"_s,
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

Dialog* askToDeleteItem(QWidget* parent, AppStore& store, const ItemPtr& item) {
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
