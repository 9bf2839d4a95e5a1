/*
 * Checks reminders from the schedule down to the text shown, then the store entry that can
 * remember them. A schedule is worked out from items, day counts and the current time; a plan
 * built from it hands out what is due and records it in a ShownReminders, which later rescheduling
 * consults so that nothing is shown twice. That memory turns into text and back, which is how it
 * outlives a restart. The time is passed in by each test, so no result depends on the real clock.
 * The last test covers the store's extra entries, including what happens to them beside a refused
 * write and a second open copy.
 */
#include "domain/errors.h"
#include "domain/reminders.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tolvik;
using tolvik::test::at;
using namespace Qt::StringLiterals;

namespace {

// Due on the given date: passed a year before, every 12 months.
ItemPtr dueOn(const QString& id, DateTime due, const QString& employeeId = u"e1"_s,
              const QString& title = u"Периодический медосмотр"_s) {
    // The due date is not stored but follows from passedAt plus periodMonths: for 15.03.2026 the
    // item is passed on 15.03.2025. Do not ask for 29 February, since the year before has no such
    // day.
    auto i = std::make_shared<ControlItem>();
    i->id = id;
    i->employeeId = employeeId;
    i->title = title;
    i->passedAt = DateTime{due.year - 1, due.month, due.day};
    i->periodMonths = 12;
    return i;
}

QStringList days(const std::vector<Reminder>& schedule) {
    // Writes each reminder as "date item/daysBefore", for example "09.02.2026 near/1", so one list
    // comparison checks the days, the order and the day counts together.
    QStringList out;
    for (const Reminder& r : schedule)
        out << formatDate(reminderMoment(r.day)) + u" "_s + r.itemId + u"/"_s + QString::number(r.daysBefore);
    return out;
}

std::vector<Reminder> dueNow(const std::vector<ItemPtr>& items, const QList<int>& notifyDays, const DateTime& now) {
    // Plan and memory are both new here, so nothing is held back as already shown and the result
    // depends only on the arguments.
    ReminderPlan plan;
    ShownReminders shown;
    plan.reschedule(items, notifyDays, true, now, shown);
    return plan.takeDue(now, shown);
}

// Only e1 has a name of its own; any other id gives the second name, which is enough for the two
// employees used below.
const NameOf kNames = [](const QString& id) {
    return id == u"e1"_s ? u"Иванов Иван Иванович"_s : u"Петрова Анна Сергеевна"_s;
};

} // namespace

TEST(ReminderSchedule, DaysBeforeEachDueDateFromTodayOn) {
    // A separate writable copy, so the period can be set to 0, which leaves the item without a due
    // date.
    auto oneTime = std::make_shared<ControlItem>(*dueOn(u"once"_s, at(2026, 3, 20)));
    oneTime->periodMonths = 0;
    const std::vector<ItemPtr> items{
        dueOn(u"far"_s, at(2026, 3, 15)),  // all three ahead
        dueOn(u"near"_s, at(2026, 2, 10)), // 30 days before is past, 7 is today
        dueOn(u"past"_s, at(2026, 1, 31)), // overdue: nothing, whatever the day counts
        dueOn(u"today"_s, at(2026, 2, 3)), // due today: 1 day before was yesterday
        oneTime,                           // never due
    };
    // The second 7 and the -3 must add nothing. For near, due 10.02, 7 days before is 03.02: today
    // still counts although 18:00 is past the reminder hour. For far, due 15.03, 30 days before is
    // 13.02. The result is ordered by day, not by item.
    const auto schedule = reminderSchedule(items, {30, 7, 1, 7, -3}, true, at(2026, 2, 3, 18));
    EXPECT_EQ(days(schedule), (QStringList{u"03.02.2026 near/7"_s, u"09.02.2026 near/1"_s, u"13.02.2026 far/30"_s,
                                           u"08.03.2026 far/7"_s, u"14.03.2026 far/1"_s}));
    // A schedule entry holds a day only; reminderMoment turns it into nine o'clock of that day.
    EXPECT_EQ(reminderMoment(schedule.front().day), at(2026, 2, 3, 9));

    // With the flag off the schedule is empty, whatever the items and day counts.
    EXPECT_TRUE(reminderSchedule(items, {30, 7, 1}, false, at(2026, 2, 3)).empty());
    // A day count of 0 reminds on the due date itself.
    EXPECT_EQ(days(reminderSchedule(items, {0}, true, at(2026, 2, 3))),
              (QStringList{u"03.02.2026 today/0"_s, u"10.02.2026 near/0"_s, u"15.03.2026 far/0"_s}));
}

TEST(ReminderPlan, ShowsTodaysOnceFromNineAndNeverAPastDay) {
    // With a day count of 7, a is to be shown on 08.03 and b on 09.03.
    const std::vector<ItemPtr> items{dueOn(u"a"_s, at(2026, 3, 15)), dueOn(u"b"_s, at(2026, 3, 16))};
    ReminderPlan plan;
    ShownReminders shown;
    plan.reschedule(items, {7}, true, at(2026, 3, 8, 6), shown);
    // One minute before nine nothing is handed out, and nothing may be marked as shown either, or
    // the call at nine would come back empty.
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 8, 8, 59), shown).empty());
    EXPECT_EQ(plan.nextMoment(), at(2026, 3, 8, 9));

    // takeDue both returns the reminder and records it in shown. The call at 17:00 the same day is
    // therefore empty, and the next moment moves on to b's day.
    const auto due = plan.takeDue(at(2026, 3, 8, 9), shown);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].itemId, u"a"_s);
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 8, 17), shown).empty());
    EXPECT_EQ(plan.nextMoment(), at(2026, 3, 9, 9));

    // The computer slept through the 9th: b's reminder is for a past day now and is not shown late.
    EXPECT_FALSE(plan.plannedFor(at(2026, 3, 10, 11)));
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 10, 11), shown).empty());
    // Planning anew on the 10th must not bring b back: both reminder days, the 8th and the 9th,
    // are over, so no next moment is left.
    plan.reschedule(items, {7}, true, at(2026, 3, 10, 11), shown);
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 10, 11), shown).empty());
    EXPECT_EQ(plan.nextMoment(), std::nullopt);

    // The memory is empty here and the time lies before both reminders, so only the switched-off
    // flag can explain the missing moment.
    plan.reschedule(items, {7}, false, at(2026, 3, 8, 6), ShownReminders());
    EXPECT_EQ(plan.nextMoment(), std::nullopt);
}

TEST(ReminderPlan, ClockSetBackDoesNotRepeatAndMissesNothing) {
    // a falls on 08.03 and b on 10.03, which leaves room to move the clock around a's day without
    // reaching b's.
    const std::vector<ItemPtr> items{dueOn(u"a"_s, at(2026, 3, 15)), dueOn(u"b"_s, at(2026, 3, 17))};
    ReminderPlan plan;
    ShownReminders shown;
    // The plan is first made at ten, after the reminder hour: today's reminder is still due at
    // once.
    plan.reschedule(items, {7}, true, at(2026, 3, 8, 10), shown);
    ASSERT_EQ(plan.takeDue(at(2026, 3, 8, 10), shown).size(), 1u);

    // Back to the day before: a's reminder lies ahead again but was shown; b's still comes on its day.
    plan.reschedule(items, {7}, true, at(2026, 3, 7, 12), shown);
    // Without the memory this would be 08.03 at nine, which is ahead of the clock again.
    EXPECT_EQ(plan.nextMoment(), at(2026, 3, 10, 9));
    // Half an hour earlier than the first showing, yet on the same day: what counts is the
    // remembered key, not the time at which it was shown.
    plan.reschedule(items, {7}, true, at(2026, 3, 8, 9, 30), shown);
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 8, 9, 30), shown).empty());
    plan.reschedule(items, {7}, true, at(2026, 3, 10, 9), shown);
    ASSERT_EQ(plan.takeDue(at(2026, 3, 10, 9), shown).size(), 1u);

    // The same holds after a restart, through what was remembered.
    ShownReminders restored = ShownReminders::parse(shown.serialize());
    // By now both a and b are remembered, so nothing is due and nothing lies ahead either.
    plan.reschedule(items, {7}, true, at(2026, 3, 8, 9, 30), restored);
    EXPECT_TRUE(plan.takeDue(at(2026, 3, 8, 9, 30), restored).empty());
    EXPECT_EQ(plan.nextMoment(), std::nullopt);
}

TEST(ShownReminders, SurviveTheirTextAndForgetOldDays) {
    ShownReminders shown;
    // A key is the day number of the due date, the day count and the item id. This id contains the
    // field separator, the line separator, a percent sign and a Cyrillic letter, so it comes back
    // only if the text form escapes them.
    const ReminderKey odd{dayNumber(at(2026, 3, 15)), 7, u"a;b\nв%"_s};
    const ReminderKey old{dayNumber(at(2025, 12, 1)), 1, u"old"_s};        // shown on 30.11.2025
    const ReminderKey recent{dayNumber(at(2026, 1, 20)), 30, u"recent"_s}; // shown on 21.12.2025
    shown.insert(odd);
    shown.insert(old);
    shown.insert(recent);

    // Lines that cannot be read are skipped without losing the ones before them: one with no
    // fields, one with month 13, one with empty fields. Three keys went in and three come out.
    ShownReminders read = ShownReminders::parse(shown.serialize() + "garbage\n2026-13-01;7;x\n;;\n");
    EXPECT_EQ(read.size(), 3u);
    EXPECT_TRUE(read.contains(odd));

    // 62 days back from 20.02.2026 is 20.12.2025. The showing of recent on 21.12.2025 is one day
    // inside that limit, that of old on 30.11.2025 is well outside it.
    read.prune(dayNumber(at(2026, 2, 20)), 62);
    EXPECT_TRUE(read.contains(odd) && read.contains(recent));
    EXPECT_FALSE(read.contains(old));
}

TEST(ReminderNotice, OneOrSeveralAtTheSameMoment) {
    const auto a = dueOn(u"a"_s, at(2026, 3, 15));
    const auto b = dueOn(u"b"_s, at(2026, 3, 15), u"e2"_s, u"Обучение по охране труда"_s);
    const auto c = dueOn(u"c"_s, at(2026, 3, 15), u"e2"_s, u"Вводный инструктаж"_s);
    const auto d = dueOn(u"d"_s, at(2026, 3, 9), u"e1"_s, u"Выдача СИЗ"_s);
    const DateTime now = at(2026, 3, 8, 9);
    // Seven days before 15.03 is today, so a, b and c are due. For d the day was 02.03, already
    // past, so three reminders come out of four items.
    const auto sevenDays = dueNow({a, b, c, d}, {7}, now);

    const ReminderNotice one = reminderNotice({sevenDays[0]}, kNames);
    EXPECT_EQ(one.title, u"Срок через 7 дн."_s);
    EXPECT_EQ(one.text, u"Периодический медосмотр — Иванов Иван Иванович: срок 15.03.2026 (через 7 дн.)"_s);

    const ReminderNotice three = reminderNotice(sevenDays, kNames);
    EXPECT_EQ(three.title, u"Сроки через 7 дн.: 3 требования"_s);
    EXPECT_EQ(three.text.split(u'\n').size(), 3);
    EXPECT_TRUE(three.text.contains(u"Вводный инструктаж — Петрова Анна Сергеевна: срок 15.03.2026"_s));

    // Different day counts at the same moment: the nearest due date first, the rest counted.
    std::vector<ItemPtr> five{a, b, c, d, dueOn(u"e"_s, at(2026, 3, 15), u"e1"_s, u"Пожарный минимум"_s)};
    // Now d comes in through the day count 1 and the other four through 7, which makes five. The
    // text names three and counts the remaining two, hence four lines.
    const ReminderNotice mixed = reminderNotice(dueNow(five, {7, 1}, now), kNames);
    EXPECT_EQ(mixed.title, u"Подходят сроки: 5 требований"_s);
    const QStringList lines = mixed.text.split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], u"Выдача СИЗ — Иванов Иван Иванович: срок 09.03.2026 (через 1 дн.)"_s);
    EXPECT_EQ(lines[3], u"и ещё 2"_s);
}

TEST(StoreExtra, WrittenAloneKeptAcrossRestartsWithoutNotifying) {
    test::TempDir dir;
    auto store = std::make_unique<AppStore>(dir.path(), [] { return at(2026, 3, 8, 9); });
    store->load();
    {
        // A change of the data kept in memory only, its write refused: writing the extra entry must not store it.
        sqlite3* db = nullptr;
        // A second connection to the store's own data file, used to make one particular write
        // fail.
        ASSERT_EQ(sqlite3_open(QDir(dir.path()).filePath(u"tolvik.sqlite3"_s).toUtf8().constData(), &db), SQLITE_OK);
        // The trigger rejects only the row that setOrg writes. The call throws, but the new name
        // stays in memory, as the check at the end of this block shows.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'lirva.org' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_THROW(store->setOrg(u"ООО Ромашка"_s), StoreError);
        // The trigger has to go before the next write. Otherwise the name could be absent from the
        // file merely because it was refused again.
        ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(store->org(), u"ООО Ромашка"_s);
    }
    // Created after the refused change, so it counts signals from setExtra alone.
    QSignalSpy spy(store.get(), &AppStore::changed);
    store->setExtra(u"tolvik.shownReminders"_s, "2026-03-15;7;a\n");
    EXPECT_EQ(spy.count(), 0);
    // The organisation is kept under this key, so setExtra refuses it rather than overwrite the
    // store's own data.
    EXPECT_THROW(store->setExtra(u"lirva.org"_s, "x"), StoreError);

    // The first store must be gone before the next one opens, because a copy opened beside it
    // could not write. The empty organisation read afterwards shows that setExtra saved its own
    // entry and not the pending name.
    store.reset();
    store = std::make_unique<AppStore>(dir.path());
    store->load();
    EXPECT_EQ(store->extra(u"tolvik.shownReminders"_s), QByteArray("2026-03-15;7;a\n"));
    EXPECT_TRUE(store->org().isEmpty());
    EXPECT_TRUE(store->extra(u"lirva.data.v1"_s).isEmpty());

    // A second copy on the same data may read it but not write it.
    AppStore second(dir.path());
    second.load();
    EXPECT_EQ(second.extra(u"tolvik.shownReminders"_s), QByteArray("2026-03-15;7;a\n"));
    EXPECT_THROW(second.setExtra(u"tolvik.shownReminders"_s, ""), StoreError);
}
