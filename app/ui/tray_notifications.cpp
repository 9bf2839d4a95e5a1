#include "ui/tray_notifications.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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

} // namespace

TrayNotifications::TrayNotifications(QObject* parent)
    : QObject(parent) {}

TrayNotifications::~TrayNotifications() = default;

bool TrayNotifications::available() {
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

void TrayNotifications::show(const QString& title, const QString& text) {
    if (!available())
        return;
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

} // namespace tolvik
