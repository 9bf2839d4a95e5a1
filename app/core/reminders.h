#pragma once

#include "core/models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace tolvik {

// The hour of the local day at which reminders are shown.
inline constexpr int kReminderHour = 9;

// One reminder: `daysBefore` days before the due date of one requirement, at 9:00 local time on `day`.
struct Reminder {
    qint64 day = 0; // dayNumber of the day it is shown
    int daysBefore = 0;
    DateTime due;
    QString itemId;
    QString employeeId;
    QString title;

    // What identifies a reminder across runs and edits: the same requirement, due date and day count.
    // Moving the due date makes a new reminder; the one already shown for the old date stays remembered.
    auto key() const { return std::make_tuple(dayNumber(due), daysBefore, itemId); }
};

using ReminderKey = std::tuple<qint64, int, QString>;
using NameOf = std::function<QString(const QString& employeeId)>;

// Every reminder of `items` from the day of `now` on (today's included, whatever the hour), ordered by day,
// then most urgent first. Empty when `enabled` is false. Negative day counts and repeats in `notifyDays` are
// ignored; requirements without a due date have no reminders.
std::vector<Reminder> reminderSchedule(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, bool enabled,
                                       const DateTime& now);

// The reminders already shown, remembered between runs so that a restart, a clock set back or a second wake-up
// on the same day never shows one twice.
class ShownReminders {
public:
    bool contains(const ReminderKey& key) const { return m_keys.count(key) > 0; }
    void insert(const ReminderKey& key) { m_keys.insert(key); }
    size_t size() const { return m_keys.size(); }

    // Forgets the reminders of days more than `keepDays` before `today`. They are kept for a while so that a
    // clock set back by a few weeks still does not repeat them.
    void prune(qint64 today, int keepDays = 62);

    QByteArray serialize() const;
    // Reads what serialize() wrote; unreadable lines are skipped (at worst a reminder shows once more).
    static ShownReminders parse(const QByteArray& bytes);

private:
    std::set<ReminderKey> m_keys;
};

// One system notification.
struct ReminderNotice {
    QString title;
    QString text;
};

// "Периодический медосмотр — Иванов Иван Иванович: срок 15.03.2026 (через 7 дн.)"
QString reminderLine(const Reminder& reminder, const NameOf& nameOf);
// Reminders shown at the same moment become one notice; `due` must not be empty.
ReminderNotice reminderNotice(std::vector<Reminder> due, const NameOf& nameOf);

// The reminders of one run of the program: which are waiting and which are due to be shown at a given moment.
// Holds no clock and no timer of its own, so every decision can be checked with any "now".
class ReminderPlan {
public:
    // Replaces the schedule. Requirements and names are read again when reminders become due.
    void reschedule(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, bool enabled, const DateTime& now);
    void clear() { m_schedule.clear(); }

    // The reminders of the day of `now` whose 9:00 has passed and which are not in `shown`; they are added to
    // it. Reminders of earlier days are dropped unshown: a reminder is never shown for a day already past.
    std::vector<Reminder> takeDue(const DateTime& now, ShownReminders& shown);

    // The local moment of the next reminder still waiting after `now`, not counting those in `shown`.
    std::optional<DateTime> nextMoment(const DateTime& now, const ShownReminders& shown) const;

    const std::vector<Reminder>& schedule() const { return m_schedule; }

private:
    std::vector<Reminder> m_schedule; // ordered by day
};

// The moment a reminder of day `day` is shown, as local calendar fields.
DateTime reminderMoment(qint64 day);

} // namespace tolvik
