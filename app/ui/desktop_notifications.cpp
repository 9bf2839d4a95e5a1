#include "ui/desktop_notifications.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#ifdef TOLVIK_WITH_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The program's own icon when it has one; else a plain mark in the colour of requirements in order.
QIcon trayIcon() {
    const QIcon own = QApplication::windowIcon();
    if (!own.isNull())
        return own;
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF1F6F4A));
    p.drawEllipse(4, 4, 56, 56);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(19, 33), QPointF(28, 42), QPointF(45, 23)}));
    return QIcon(pixmap);
}

#ifdef TOLVIK_WITH_DBUS
const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
#endif

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : QObject(parent) {}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::_trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

bool DesktopNotifications::available() {
    return _trayAvailable() || _busAvailable();
}

void DesktopNotifications::show(const QString& title, const QString& text) {
    if (!_trayAvailable()) {
        _showOnBus(title, text);
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(trayIcon(), this);
        m_tray->setToolTip(u"Толвик"_s);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { clicked(); });
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                clicked();
        });
    }
    m_tray->show();
    m_tray->showMessage(title, text, QSystemTrayIcon::Information);
}

#ifdef TOLVIK_WITH_DBUS

bool DesktopNotifications::_busAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

void DesktopNotifications::_showOnBus(const QString& title, const QString& text) {
    if (!_busAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_listening) {
        m_listening =
            bus.connect(kService, kPath, kService, u"ActionInvoked"_s, this, SLOT(_onBusAction(uint, QString)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, u"Notify"_s);
    // Servers that understand markup in the body would read names with "<" or "&" as tags.
    call << u"Толвик"_s << uint(0) << QString() << title << text.toHtmlEscaped()
         << QStringList{u"default"_s, u"Открыть"_s} << QVariantMap{} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            m_busIds.insert(reply.value());
        w->deleteLater();
    });
}

void DesktopNotifications::_onBusAction(uint id, const QString& action) {
    if (action == u"default"_s && m_busIds.contains(id))
        clicked();
}

#else

bool DesktopNotifications::_busAvailable() {
    return false;
}

void DesktopNotifications::_showOnBus(const QString&, const QString&) {}

void DesktopNotifications::_onBusAction(uint, const QString&) {}

#endif

} // namespace tolvik
