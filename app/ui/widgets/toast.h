#pragma once

#include <QString>

class QWidget;

namespace tolvik {

// The transient message: one line at the bottom of `anchor`'s window for 4 seconds; a new one replaces the old.
void showToast(QWidget* anchor, const QString& text);

inline constexpr int kToastMilliseconds = 4000;

} // namespace tolvik
