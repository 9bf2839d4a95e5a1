#pragma once

#include "store/store.h"

#include <functional>

class QWidget;

namespace tolvik {

class Dialog;

// Shows `text` with «Отменить» after a deletion: pressing it puts the records back as they were; when the
// message ends otherwise, their attached files are deleted for good.
void offerUndo(QWidget* anchor, AppStore& store, Deletion deletion, const QString& text);

// Shows `text` with «Отменить» after a change of records: pressing it (or Ctrl+Z while the message shows) runs
// `undo`, which takes the whole change back.
void offerUndo(QWidget* anchor, const QString& text, std::function<void()> undo);

// Ctrl+Z: puts back the last deletion of `anchor`'s window while its message still offers «Отменить», as the
// button does (or takes back the change another offer stands for); false when there is nothing to put back.
bool undoLastDeletion(QWidget* anchor);

// Asks whether to delete the requirement and, when the user agrees, deletes it with the offer to undo. Null when the
// role connected to the server may only look.
Dialog* askToDeleteItem(QWidget* parent, AppStore& store, const ItemPtr& item);

} // namespace tolvik
