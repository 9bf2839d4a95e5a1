#pragma once

#include "platform/notifications.h"
#include "ui/app_entry.h"

#include <QObject>
#include <QSet>

class QSystemTrayIcon;

namespace tolvik {

// Notifications as messages of a tray icon (Windows, and Linux desktops with a tray); on Linux desktops without
// a tray, through the freedesktop notification service on the session bus. The tray icon appears with the first
// reminder and stays while the program runs, so a click on the message or on the icon brings the window back.
class TOLVIK_APP_EXPORT DesktopNotifications : public QObject, public platform::Notifications {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);
    ~DesktopNotifications() override;

    bool available() override;
    void show(const QString& title, const QString& text) override;

private slots:
    void _onBusAction(uint id, const QString& action);

private:
    static bool _trayAvailable();
    bool _busAvailable();
    void _showOnBus(const QString& title, const QString& text);

    QSystemTrayIcon* m_tray = nullptr;
    bool m_listening = false;
    QSet<uint> m_busIds; // notifications of this program on the bus, to tell our clicks from others'
};

} // namespace tolvik
