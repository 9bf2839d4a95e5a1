#pragma once

// What the host does on Windows beyond what Qt does for it. Win32 and the standard library only: this file and
// its sources are checked with the mingw-w64 cross compiler on any machine.

#include "../window_metrics.h"

#include <string>
#include <vector>

namespace tolvik::host::win32 {

// Attaches to the console of the parent process (started from a command prompt, diagnostics go there). Without
// one, and only under a debugger, a new console is allocated and the standard streams are reopened on it.
void attachConsole();

// The thread that runs the window is a single-threaded COM apartment; Qt's own OLE set-up joins it.
bool initializeCom();
void uninitializeCom();

// The process's command line split by the system's rules, the program path first; empty when it cannot be split.
std::vector<std::u16string> commandLine();

// Places the still hidden window: `logical` scaled by the DPI of the monitor nearest to its origin and
// truncated, the outer frame included. `window` is the HWND.
void placeWindow(void* window, const WindowRect& logical);

// The window's normal rectangle (where it returns from maximised or minimised) in the logical pixels of
// placeWindow, and whether it is maximised now: what the next start should restore.
struct Placement {
    WindowRect logical;
    bool maximized = false;
};
Placement normalPlacement(void* window);

// The window's client area in physical screen pixels: what Qt calls the window's geometry.
WindowRect clientArea(void* window);

// Gives the window the program's icon (resource 101) in the sizes the title bar and the task switcher use.
void applyIcon(void* window);

// Sets the title bar dark or light after the current user's "AppsUseLightTheme"; unchanged when unreadable.
void applyTitleBarTheme(void* window);

enum class HostMessage { other, colorizationChanged, fontChange };

// Which of the top-level window's messages (a MSG*) the host acts on itself.
HostMessage classify(const void* message);

} // namespace tolvik::host::win32
