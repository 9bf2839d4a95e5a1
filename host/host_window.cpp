#include "host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#if defined(Q_OS_WIN)
#include "win32/win32_host.h"
#endif

using namespace Qt::StringLiterals;

namespace tolvik::host {

namespace {

using CreateView = QWidget* (*)(QWidget* parent);
using SetRegistry = void (*)(plugins::Registry* registry);

void debugLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

HostWindow::HostWindow(EngineProject project, QString pluginDir)
    : m_project(std::move(project))
    , m_pluginDir(std::move(pluginDir))
    , m_library(m_project.appLibrary) {
    setObjectName(u"hostWindow"_s);
}

HostWindow::~HostWindow() {
    _destroyView();
}

bool HostWindow::create(const QString& title, const WindowRect& logicalRect, bool maximized) {
    _destroyView();
    setWindowTitle(title);

    // The library stays loaded until the process ends: its code runs until the view is gone, and Qt keeps
    // pointers into loaded libraries (meta-objects, resources) that must not dangle. Every symbol is bound at
    // load, so a library that does not fit this build fails here, before a window exists, and not in the
    // middle of the user's work.
    m_library.setLoadHints(QLibrary::PreventUnloadHint | QLibrary::ResolveAllSymbolsHint);
    const auto create = reinterpret_cast<CreateView>(m_library.resolve(m_project.entryPointOrDefault().toLatin1()));
    if (!create) {
        debugLine(u"lirva: "_s + m_library.errorString());
        return false;
    }
    // Handed over before the view exists, so that the library can keep it; the plug-ins are registered after
    // the view, and the library looks their services up when it needs them.
    if (const auto setRegistry = reinterpret_cast<SetRegistry>(m_library.resolve("lirvaSetPluginRegistry")))
        setRegistry(&m_plugins);
    else
        debugLine(u"lirva: the application library takes no plug-ins; it uses its own facilities"_s);

    m_view = create(this);
    if (!m_view) {
        debugLine(u"lirva: the application library could not create its view"_s);
        return false;
    }
    m_plugins.registerAll(m_pluginDir, debugLine);

    setCentralWidget(m_view);
    m_view->setFocus();

#if defined(Q_OS_WIN)
    // On Windows' own platform (not the offscreen one the tests may choose) the native window exists from here
    // on, still hidden: placed in physical pixels by the monitor's DPI, as the window's outer size, and given the
    // themed title bar before it is first seen.
    if (QGuiApplication::platformName() == u"windows"_s) {
        const auto hwnd = reinterpret_cast<void*>(winId());
        win32::placeWindow(hwnd, logicalRect);
        // Qt keeps its own idea of the geometry and applies it when the window is shown (its size hint, for a
        // window never resized through Qt): it is told the placement, back in its device-independent pixels.
        const WindowRect client = win32::clientArea(hwnd);
        const qreal ratio = devicePixelRatioF();
        setGeometry(QRect(QPoint(qRound(client.x / ratio), qRound(client.y / ratio)),
                          QSize(qRound(client.width / ratio), qRound(client.height / ratio))));
        win32::applyTitleBarTheme(hwnd);
        win32::applyIcon(hwnd);
    } else
#endif
    {
        move(logicalRect.x, logicalRect.y);
        resize(logicalRect.width, logicalRect.height);
    }
    if (QLayout* layout = this->layout())
        layout->activate();

    // Shown from the event loop, after the layout and polish requests the view posted while it was built: the
    // first picture on screen is the whole content, never an empty frame.
    m_startMaximized = maximized;
    QTimer::singleShot(0, this, [this] {
        if (!m_view)
            return;
        if (m_startMaximized)
            showMaximized();
        else
            showNormal();
    });
    return true;
}

void HostWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (!m_shown) {
        m_shown = true;
        // Queued, so that listeners see the frame that is being painted now already on screen.
        QMetaObject::invokeMethod(this, &HostWindow::firstFrameShown, Qt::QueuedConnection);
    }
}

WindowState HostWindow::state() const {
#if defined(Q_OS_WIN)
    // Windows knows the outer rectangle exactly, as placeWindow set it.
    if (QGuiApplication::platformName() == u"windows"_s) {
        const win32::Placement placement = win32::normalPlacement(reinterpret_cast<void*>(winId()));
        return {placement.logical, placement.maximized};
    }
#endif
    // Elsewhere the window is placed by its frame's corner and its content's size.
    const QRect inner = geometry(), outer = frameGeometry();
    const bool maximized = isMaximized() || isFullScreen();
    QRect normal = maximized ? normalGeometry() : inner;
    if (!normal.isValid())
        normal = inner;
    return {{normal.x() - (inner.x() - outer.x()), normal.y() - (inner.y() - outer.y()), normal.width(),
             normal.height()},
            maximized};
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (!event->isAccepted() || !m_quitOnClose)
        return;
    if (!m_stateFile.isEmpty())
        writeWindowState(m_stateFile, state());
    // Every event loop ends, the main one and any a dialog of the application is still waiting in; the view,
    // and with it the application, is destroyed with the window once they have all returned, so no code of
    // the library is left running on a destroyed screen.
    QCoreApplication::exit(0);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#if defined(Q_OS_WIN)
    if (eventType == "windows_generic_MSG") {
        switch (win32::classify(message)) {
        case win32::HostMessage::colorizationChanged:
            win32::applyTitleBarTheme(reinterpret_cast<void*>(winId()));
            break;
        case win32::HostMessage::fontChange:
            _reloadSystemFonts();
            break;
        case win32::HostMessage::other:
            break;
        }
    }
#endif
    return QMainWindow::nativeEvent(eventType, message, result);
}

void HostWindow::_reloadSystemFonts() {
    // Fonts were installed or removed. Qt picks fallbacks when it lays text out, so every widget is told that
    // the fonts changed: layouts and cached metrics are rebuilt and the text is drawn again.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

void HostWindow::_destroyView() {
    if (!m_view)
        return;
    QWidget* view = m_view;
    m_view = nullptr;
    if (centralWidget() == view)
        takeCentralWidget();
    delete view;
}

} // namespace tolvik::host
