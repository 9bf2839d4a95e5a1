#include "domain/reminders.h"

#include <QDate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

constexpr qint64 kJulianDayOfEpoch = 2440588; // 1 January 1970
constexpr int kListedInGroup = 3;

bool beforeInSchedule(const Reminder& a, const Reminder& b) {
    if (a.day != b.day)
        return a.day < b.day;
    if (a.daysBefore != b.daysBefore)
        return a.daysBefore < b.daysBefore;
    return a.itemId < b.itemId;
}

QString whenText(int daysBefore) {
    return daysBefore == 0 ? u"сегодня"_s : u"через %1 дн."_s.arg(daysBefore);
}

// Calls visit(day, daysBefore, item, due) for every reminder from `today` on, in no particular order.
template <class Visit>
void forEachReminder(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, qint64 today, Visit visit) {
    QList<int> days;
    for (int d : notifyDays)
        if (d >= 0 && !days.contains(d))
            days.append(d);
    for (const ItemPtr& item : items) {
        if (item->periodMonths <= 0)
            continue;
        const DateTime due = *item->dueAt();
        const qint64 dueDay = dayNumber(due);
        if (dueDay < today)
            continue;
        for (int d : days)
            if (dueDay - d >= today)
                visit(dueDay - d, d, *item, due);
    }
}

} // namespace

DateTime reminderMoment(qint64 day) {
    DateTime dt = DateTime::fromDate(QDate::fromJulianDay(day + kJulianDayOfEpoch));
    dt.hour = kReminderHour;
    return dt;
}

std::vector<Reminder> reminderSchedule(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, bool enabled,
                                       const DateTime& now) {
    std::vector<Reminder> out;
    if (!enabled)
        return out;
    forEachReminder(items, notifyDays, dayNumber(now),
                    [&](qint64 day, int d, const ControlItem& item, const DateTime& due) {
                        out.push_back(Reminder{day, d, due, item.id, item.employeeId, item.title});
                    });
    std::sort(out.begin(), out.end(), beforeInSchedule);
    return out;
}

void ShownReminders::prune(qint64 today, int keepDays) {
    std::erase_if(m_keys, [&](const ReminderKey& k) { return std::get<0>(k) - std::get<1>(k) < today - keepDays; });
}

QByteArray ShownReminders::serialize() const {
    // One line per reminder: due date, day count, requirement id (percent-encoded, so any id fits on a line).
    QByteArray out;
    for (const auto& [dueDay, daysBefore, itemId] : m_keys) {
        out += fileDate(reminderMoment(dueDay)).toLatin1();
        out += ';';
        out += QByteArray::number(daysBefore);
        out += ';';
        out += itemId.toUtf8().toPercentEncoding();
        out += '\n';
    }
    return out;
}

ShownReminders ShownReminders::parse(const QByteArray& bytes) {
    ShownReminders shown;
    for (const QByteArray& line : bytes.split('\n')) {
        const QList<QByteArray> parts = line.split(';');
        if (parts.size() != 3)
            continue;
        const QDate due = QDate::fromString(QString::fromLatin1(parts[0]), Qt::ISODate);
        bool ok = false;
        const int daysBefore = parts[1].toInt(&ok);
        if (!due.isValid() || !ok || parts[2].isEmpty())
            continue;
        shown.insert({due.toJulianDay() - kJulianDayOfEpoch, daysBefore,
                      QString::fromUtf8(QByteArray::fromPercentEncoding(parts[2]))});
    }
    return shown;
}

QString reminderLine(const Reminder& r, const NameOf& nameOf) {
    return r.title + u" — "_s + nameOf(r.employeeId) + u": срок "_s + formatDate(r.due) + u" ("_s +
           whenText(r.daysBefore) + u")"_s;
}

ReminderNotice reminderNotice(std::vector<Reminder> due, const NameOf& nameOf) {
    std::sort(due.begin(), due.end(), [](const Reminder& a, const Reminder& b) {
        return std::tie(a.daysBefore, a.due, a.title, a.itemId) < std::tie(b.daysBefore, b.due, b.title, b.itemId);
    });
    if (due.size() == 1)
        return {u"Срок "_s + whenText(due.front().daysBefore), reminderLine(due.front(), nameOf)};

    const bool sameDays = due.front().daysBefore == due.back().daysBefore;
    const auto n = qint64(due.size());
    const QString count =
        QString::number(n) + u" "_s + pluralForm(n, u"требование"_s, u"требования"_s, u"требований"_s);
    ReminderNotice notice;
    notice.title =
        sameDays ? u"Сроки "_s + whenText(due.front().daysBefore) + u": "_s + count : u"Подходят сроки: "_s + count;
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, kListedInGroup); ++i)
        lines << reminderLine(due[size_t(i)], nameOf);
    if (n > kListedInGroup)
        lines << u"и ещё %1"_s.arg(n - kListedInGroup);
    notice.text = lines.join(u'\n');
    return notice;
}

void ReminderPlan::clear() {
    m_today = std::numeric_limits<qint64>::min();
    m_due.clear();
    m_next.reset();
}

void ReminderPlan::reschedule(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, bool enabled,
                              const DateTime& now, const ShownReminders& shown) {
    clear();
    if (!enabled)
        return;
    m_today = dayNumber(now);
    // Only today's reminders and later ones that could be the next are built, and only those are looked up
    // among the shown ones.
    forEachReminder(items, notifyDays, m_today, [&](qint64 day, int d, const ControlItem& item, const DateTime& due) {
        if (day != m_today && m_next && day > *m_next)
            return;
        Reminder r{day, d, due, item.id, item.employeeId, item.title};
        if (shown.contains(r.key()))
            return;
        if (day == m_today)
            m_due.push_back(std::move(r));
        else
            m_next = day;
    });
    std::sort(m_due.begin(), m_due.end(), beforeInSchedule);
}

std::vector<Reminder> ReminderPlan::takeDue(const DateTime& now, ShownReminders& shown) {
    if (!plannedFor(now) || now < reminderMoment(m_today))
        return {};
    std::vector<Reminder> due;
    for (Reminder& r : m_due) {
        // A reminder shown since planning (by the clock set back and forth) stays shown once.
        if (shown.contains(r.key()))
            continue;
        shown.insert(r.key());
        due.push_back(std::move(r));
    }
    m_due.clear();
    return due;
}

std::optional<DateTime> ReminderPlan::nextMoment() const {
    if (!m_due.empty())
        return reminderMoment(m_today);
    if (m_next)
        return reminderMoment(*m_next);
    return std::nullopt;
}

} // namespace tolvik
