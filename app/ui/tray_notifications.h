#pragma once

#include "platform/notifications.h"
#include "ui/app_entry.h"

#include <QObject>

class QSystemTrayIcon;

namespace tolvik {

// Notifications as messages of a tray icon. The icon appears with the first reminder and stays while the
// program runs, so a click on the message or on the icon brings the window back.
class TOLVIK_APP_EXPORT TrayNotifications : public QObject, public platform::Notifications {
    Q_OBJECT
public:
    explicit TrayNotifications(QObject* parent = nullptr);
    ~TrayNotifications() override;

    bool available() override;
    void show(const QString& title, const QString& text) override;

private:
    QSystemTrayIcon* m_tray = nullptr;
};

} // namespace tolvik
