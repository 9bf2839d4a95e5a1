#pragma once

// The main window's place between runs: its normal rectangle (as the window is placed: the frame's corner, and
// the outer size on Windows, the content's size elsewhere, in logical pixels) and whether it was maximised.

#include "window_metrics.h"

#include <QString>

#include <optional>

namespace tolvik::host {

struct WindowState {
    WindowRect rect;
    bool maximized = false;
};

// Where the state is kept: beside the data when TOLVIK_DATA_DIR names the data folder (portable use and tests
// leave nothing elsewhere), else in the user's settings folder.
QString windowStateFile();

// Nothing when there is no file or it holds no usable rectangle.
std::optional<WindowState> readWindowState(const QString& file);
// Best effort: a window placement is not worth an error message.
void writeWindowState(const QString& file, const WindowState& state);

// The rectangle fitted into the free area of the screen it lies on (mostly), or of the primary screen when it
// lies on none.
WindowRect placedOnScreen(const WindowRect& wanted);

} // namespace tolvik::host
