#pragma once

#include "platform/notifications.h"

#include <vector>

namespace tolvik::test {

// Records every notification instead of showing it; `present` false stands for a system without a tray.
class FakeNotifications : public platform::Notifications {
public:
    struct Shown {
        QString title;
        QString text;
    };
    std::vector<Shown> shown;
    bool present = true;
    int asked = 0; // calls of available(): each is a round trip to the desktop's services

    bool available() override {
        ++asked;
        return present;
    }
    void show(const QString& title, const QString& text) override { shown.push_back({title, text}); }
    // What the system does when the user clicks the notification.
    void click() { clicked(); }
};

} // namespace tolvik::test
