#pragma once

#include <QString>

#include <functional>

namespace tolvik::platform {

// The system's notification facility: a tray icon's message on the desktop. Where the system has none,
// available() is false and nothing is shown; nothing fails either way.
class Notifications {
public:
    virtual ~Notifications() = default;
    virtual bool available() = 0;
    virtual void show(const QString& title, const QString& text) = 0;

    // Called on the UI thread when the user clicks a notification that was shown.
    void setOnClicked(std::function<void()> onClicked) { m_onClicked = std::move(onClicked); }

protected:
    void clicked() {
        if (m_onClicked)
            m_onClicked();
    }

private:
    std::function<void()> m_onClicked;
};

} // namespace tolvik::platform
