#pragma once

#include "core/store.h"

class QWidget;

namespace tolvik {

// Shows `text` with «Отменить» after a deletion: pressing it puts the records back as they were; when the
// message ends otherwise, their attached files are deleted for good.
void offerUndo(QWidget* anchor, AppStore& store, Deletion deletion, const QString& text);

} // namespace tolvik
