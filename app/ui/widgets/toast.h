#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tolvik {

// The transient message: one line at the bottom of `anchor`'s window for 4 seconds; a new one replaces the old.
void showToast(QWidget* anchor, const QString& text);
// The same with a button («Открыть папку», «Отменить»): pressing it hides the message and runs `action`.
// `gone` runs once when the message ends without the button pressed: timed out, replaced by another message,
// or destroyed with its window.
void showToast(QWidget* anchor, const QString& text, const QString& actionText, std::function<void()> action,
               std::function<void()> gone = nullptr);
// Presses the button of the message showing in `anchor`'s window, as a click would; false when none shows.
bool pressToastAction(QWidget* anchor);
// A message that ends in a file's path, `lead` then `path`, on one line: a path too long for the message is cut
// in its middle («C:\Users\…\Толвик\plan.pdf») and shown whole in the tooltip. `actionText` and `action` as above
// (none when `actionText` is empty).
void showPathToast(QWidget* anchor, const QString& lead, const QString& path, const QString& actionText = QString(),
                   std::function<void()> action = nullptr);

inline constexpr int kToastMilliseconds = 4000;
// A message with a button stays longer: the user has to read it and then reach for the button.
inline constexpr int kToastActionMilliseconds = 8000;

} // namespace tolvik
