#pragma once

#include "domain/models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace tolvik {

// The hour of the local day at which reminders are shown.
inline constexpr int kReminderHour = 9;

// The moment a reminder of day `day` is shown, as local calendar fields.
DateTime reminderMoment(qint64 day);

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

// The reminders of one day of the program's run: those of today not yet shown, and the day of the next one.
// Planning keeps only these, not the whole schedule, so that replanning after every edit stays cheap with tens
// of thousands of requirements; a new day or a clock set back needs a new plan (see plannedFor).
// Holds no clock and no timer of its own, so every decision can be checked with any "now".
class ReminderPlan {
public:
    void reschedule(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, bool enabled, const DateTime& now,
                    const ShownReminders& shown);
    void clear();

    // Whether this plan holds the reminders of the day of `now`.
    bool plannedFor(const DateTime& now) const { return m_today == dayNumber(now); }

    // Whether takeDue(now) has something to show.
    bool hasDue(const DateTime& now) const {
        return plannedFor(now) && !m_due.empty() && now >= reminderMoment(m_today);
    }
    // Today's reminders not yet shown, from 9:00 on; they are added to `shown`. Nothing when the plan is for
    // another day: reminders of a day already past are never shown.
    std::vector<Reminder> takeDue(const DateTime& now, ShownReminders& shown);

    // The local moment of the next reminder still to show: today's 9:00 while some of today's wait, else 9:00 on
    // the next day that has reminders.
    std::optional<DateTime> nextMoment() const;

    const std::vector<Reminder>& today() const { return m_due; }

private:
    qint64 m_today = std::numeric_limits<qint64>::min();
    std::vector<Reminder> m_due;  // today's, not yet shown
    std::optional<qint64> m_next; // the first later day with a reminder not yet shown
};

} // namespace tolvik
