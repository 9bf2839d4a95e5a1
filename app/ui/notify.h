#pragma once

#include "domain/models.h"
#include "domain/reminders.h"
#include "ui/app_entry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace tolvik {

class AppStore;

namespace platform {
class Notifications;
}

// Reminders while the program runs: one timer to the next reminder, today's reminders whose 9:00 has passed
// shown once, and the shown ones remembered in the record file. Follows every change of the store.
// Lives as a child of the store, so it never outlives the data it reads.
class TOLVIK_APP_EXPORT ReminderRuntime : public QObject {
    Q_OBJECT
public:
    // `notifications` may be null (nothing is shown); `onClicked` runs when the user clicks a reminder.
    ReminderRuntime(AppStore& store, platform::Notifications* notifications, std::function<void()> onClicked);

    void reschedule(const std::vector<ItemPtr>& items, NameOf nameOf, const QList<int>& notifyDays, bool enabled);
    // Reschedules from the store's own lists and settings.
    void rescheduleFromStore();
    // Shows what is due by the store's clock and sets the timer to the next reminder.
    void wake();

    const ReminderPlan& plan() const { return m_plan; }
    const ShownReminders& shown() const { return m_shown; }
    const QTimer& timer() const { return m_timer; }

    // The record file's entry with the shown reminders.
    static const QString kShownKey;
    // The longest the timer waits before looking at the clock again: timers stand still while the computer
    // sleeps, and the clock can be set while they run.
    static constexpr int kMaxWaitMs = 10 * 60 * 1000;

private:
    void _plan(const DateTime& now);
    void _remember(const DateTime& now);

    AppStore& m_store;
    platform::Notifications* m_notifications;
    std::vector<ItemPtr> m_items;
    NameOf m_nameOf;
    QList<int> m_notifyDays;
    ReminderPlan m_plan;
    ShownReminders m_shown;
    DateTime m_plannedAt;
    bool m_enabled = false;
    QTimer m_timer;
};

// The reminder facade the screens call.
class TOLVIK_APP_EXPORT Notifier {
public:
    // Starts the reminders of `store` for the rest of its life; `window` is brought to the front on the home
    // screen, filtered to the next 30 days, when the user clicks a reminder. Cannot fail.
    static void init(AppStore& store, platform::Notifications* notifications, QWidget* window);
    // The store's own changes already reschedule; this call replaces the schedule with the given lists. `nameOf`
    // is kept to name people in the reminders until the next change of the store, so it must not refer to a screen
    // that can go away before the store.
    static void rescheduleAll(const std::vector<ItemPtr>& items, const std::function<QString(const QString&)>& nameOf,
                              const QList<int>& notifyDays, bool enabled);
    static ReminderRuntime* runtime();
};

// Brings the window of `root` to the front and shows the home screen with the requirements of the next 30
// days, unless a dialog is open over it (its unsaved input stays).
TOLVIK_APP_EXPORT void showSoonOnHome(QWidget* root);

} // namespace tolvik
