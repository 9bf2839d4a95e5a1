#pragma once

#include "engine_project.h"
#include "plugin_host.h"
#include "window_metrics.h"
#include "window_state.h"

#include <QLibrary>
#include <QMainWindow>

namespace tolvik::host {

// The main window: holds the application library's view as its only content and the plug-ins it registered.
// Qt moves, sizes and rescales the window and hands the keyboard focus on; on Windows the title bar follows
// the system theme.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project, QString pluginDir);
    // Destroys the view first, which shuts the application down, then the plug-ins' services.
    ~HostWindow() override;

    // Loads the application library, has it build its view inside the window and registers the plug-ins;
    // then shows the window once its content has been laid out. False (nothing shown) when the library or its
    // view cannot be created.
    // `logicalRect` is in the convention of WindowState; the window opens maximised when asked to, returning to
    // that rectangle when restored.
    bool create(const QString& title, const WindowRect& logicalRect, bool maximized = false);
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
    // The window's place is written to this file when the window is closed.
    void rememberStateIn(const QString& file) { m_stateFile = file; }
    // The current place, normal rectangle and maximised state, as WindowState keeps it.
    WindowState state() const;

    const PluginHost& plugins() const { return m_plugins; }

signals:
    // The window is on screen with its content painted.
    void firstFrameShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _destroyView();
    void _reloadSystemFonts();

    EngineProject m_project;
    QString m_pluginDir;
    QLibrary m_library;
    PluginHost m_plugins;
    QWidget* m_view = nullptr;
    bool m_quitOnClose = false;
    bool m_startMaximized = false;
    QString m_stateFile;
    bool m_shown = false;
};

} // namespace tolvik::host
