// lirva: prepares the process, creates the main window with the application library's view inside, registers
// the plug-ins and runs the event loop until the window is closed.
#include "arguments.h"
#include "engine_project.h"
#include "host_window.h"
#include "window_metrics.h"
#include "window_state.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#if defined(Q_OS_WIN)
#include "win32/win32_host.h"
#endif

using namespace Qt::StringLiterals;
using namespace tolvik::host;

namespace {

// For the start-up tests only: once the window shows its first frame, save a picture of it to this file and
// close the window the way a user would.
void screenshotAndCloseIfAsked(HostWindow& window) {
    const QString path = qEnvironmentVariable("LIRVA_TEST_SCREENSHOT");
    if (path.isEmpty())
        return;
    QObject::connect(&window, &HostWindow::firstFrameShown, &window, [&window, path] {
        QTimer::singleShot(500, &window, [&window, path] {
            window.grab().save(path, "PNG");
            window.close();
        });
    });
}

// For the start-up benchmark only: once the window shows its first frame, say so on standard output and close.
void reportFirstFrameIfAsked(HostWindow& window) {
    if (qEnvironmentVariableIsEmpty("LIRVA_BENCH_FIRST_FRAME"))
        return;
    QObject::connect(&window, &HostWindow::firstFrameShown, &window, [&window] {
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        window.close();
    });
}

} // namespace

int main(int argc, char** argv) {
#if defined(Q_OS_WIN)
    win32::attachConsole();
    const bool comReady = win32::initializeCom();
    std::vector<std::string> arguments = argumentsFromCommandLine(win32::commandLine());
#else
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
#endif

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(u"Tolvik"_s);
    QApplication::setOrganizationName(u"Tolvik"_s);
    QApplication::setApplicationVersion(u"1.1.2"_s);
    QGuiApplication::setDesktopFileName(u"tolvik"_s);
    // Installed from the package the icon is in the icon theme; on Windows the window takes resource 101.
    QApplication::setWindowIcon(QIcon::fromTheme(u"tolvik"_s));
    // The window's own close decides when the program ends, not the last window of any kind.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString executableDir = QCoreApplication::applicationDirPath();
    int exitCode = 0;
    {
        HostWindow window(projectBeside(executableDir, u"data"_s, std::move(arguments)), executableDir);
        // Where the user left it, or the first place; always within a screen that is there now.
        const QString stateFile = windowStateFile();
        const std::optional<WindowState> saved = readWindowState(stateFile);
        const WindowRect place = placedOnScreen(saved ? saved->rect : mainWindowLogicalRect);
        window.rememberStateIn(stateFile);
        if (!window.create(u"Толвик"_s, place, saved && saved->maximized)) {
            exitCode = 1;
        } else {
            window.setQuitOnClose(true);
            screenshotAndCloseIfAsked(window);
            reportFirstFrameIfAsked(window);
            exitCode = QApplication::exec() == 0 ? 0 : 1;
        }
    }
#if defined(Q_OS_WIN)
    if (comReady)
        win32::uninitializeCom();
#endif
    return exitCode;
}
