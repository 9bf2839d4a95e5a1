#include "ui/notify.h"

#include "store/store.h"
#include "support/fake_notifications.h"
#include "support/store_records.h"
#include "support/temp_dir.h"
#include "ui/app_context.h"
#include "ui/lirva_app.h"
#include "ui/pages/home_page.h"
#include "ui/shell.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

// Compared by value: a class constant of the application library has no address a test could import on Windows.
constexpr int kMaxWaitMs = ReminderRuntime::kMaxWaitMs;

// The program's reminders over a data folder, with a clock the test sets and notifications it records.
struct Reminders : ::testing::Test {
    test::TempDir dir;
    DateTime clock{2026, 2, 1, 10};
    test::FakeNotifications notes;
    std::unique_ptr<AppStore> store;
    QString itemId;

    void SetUp() override { start(); }

    // A start of the program: load the data, then start the reminders.
    void start() {
        store.reset();
        store = std::make_unique<AppStore>(dir.path(), [this] { return clock; });
        store->load();
        Notifier::init(*store, &notes, nullptr);
    }
    ReminderRuntime& runtime() { return *Notifier::runtime(); }

    // One employee with a requirement due on `due`.
    ItemPtr addDue(DateTime due, const QString& name = u"Иванов Иван Иванович"_s,
                   const QString& title = u"Периодический медосмотр"_s) {
        EmployeePtr e = store->employees().empty() || name != store->employees().front()->name
                            ? store->addEmployee(name, u"Слесарь"_s)
                            : store->employees().front();
        ControlItem item;
        item.id = newId();
        item.employeeId = e->id;
        item.kind = u"medosmotr"_s;
        item.title = title;
        item.passedAt = DateTime{due.year - 1, due.month, due.day};
        item.periodMonths = 12;
        return store->saveItem(item);
    }
    // The timer runs out: the clock stands at `now`.
    void wakeAt(DateTime now) {
        clock = now;
        runtime().wake();
    }
    std::optional<DateTime> next() { return runtime().plan().nextMoment(); }
    // The whole schedule by the store's data and settings now, as the runtime plans it day by day.
    QStringList planned() {
        QStringList out;
        for (const Reminder& r : reminderSchedule(store->items(), store->notifyDays(), store->notifications(), clock))
            out << formatDate(reminderMoment(r.day)) + u"/"_s + QString::number(r.daysBefore);
        return out;
    }
};

} // namespace

TEST_F(Reminders, ThirtySevenAndOneDaysBeforeAtNine) {
    addDue(DateTime{2026, 3, 15});
    EXPECT_EQ(planned(), (QStringList{u"13.02.2026/30"_s, u"08.03.2026/7"_s, u"14.03.2026/1"_s}));
    EXPECT_EQ(next(), (DateTime{2026, 2, 13, 9}));
    EXPECT_EQ(notes.asked, 0); // edits with nothing to show do not ask the system
    // Far ahead the timer only waits its longest and looks at the clock again.
    EXPECT_TRUE(runtime().timer().isActive());
    EXPECT_EQ(runtime().timer().interval(), kMaxWaitMs);

    wakeAt(DateTime{2026, 3, 8, 8, 55});
    EXPECT_TRUE(notes.shown.empty());
    EXPECT_EQ(runtime().timer().interval(), 5 * 60 * 1000);
    wakeAt(DateTime{2026, 3, 8, 9, 0});
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].title, u"Срок через 7 дн."_s);
    EXPECT_EQ(notes.shown[0].text, u"Периодический медосмотр — Иванов Иван Иванович: срок 15.03.2026 (через 7 дн.)"_s);
    // An early or repeated wake-up on the same day shows nothing more.
    wakeAt(DateTime{2026, 3, 8, 9, 1});
    EXPECT_EQ(notes.shown.size(), 1u);
}

TEST_F(Reminders, SwitchingOffClearsAndOnShowsTodaysStill) {
    addDue(DateTime{2026, 3, 15});
    clock = DateTime{2026, 3, 8, 8};
    store->setNotifications(false);
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_FALSE(runtime().timer().isActive());
    wakeAt(DateTime{2026, 3, 8, 9, 30});
    EXPECT_TRUE(notes.shown.empty());

    // Switched on at 14:00: today's reminder was not shown yet, so it comes now.
    clock = DateTime{2026, 3, 8, 14};
    store->setNotifications(true);
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_TRUE(notes.shown[0].text.contains(u"через 7 дн."_s));
}

TEST_F(Reminders, EditImportAndRestoreMoveTheSchedule) {
    ItemPtr item = addDue(DateTime{2026, 3, 15});
    // The requirement sheet saves an edited copy.
    item = test::editItem(*store, item, [](ControlItem& x) { x.passedAt = DateTime{2025, 4, 15}; });
    EXPECT_EQ(planned(), (QStringList{u"16.03.2026/30"_s, u"08.04.2026/7"_s, u"14.04.2026/1"_s}));
    EXPECT_EQ(next(), (DateTime{2026, 3, 16, 9}));

    // A restore replaces the lists.
    std::vector<Employee> people;
    for (const auto& e : store->employees())
        people.push_back(*e);
    store->replaceAll(people, {}, {}, QString());
    EXPECT_EQ(next(), std::nullopt);

    // A setting of the days, and the settings screen's own call, which names people itself.
    store->saveImported(RecordBatch{{}, {*item}});
    EXPECT_EQ(next(), (DateTime{2026, 3, 16, 9}));
    store->setNotifyDays({14});
    EXPECT_EQ(next(), (DateTime{2026, 4, 1, 9}));
    Notifier::rescheduleAll(
        store->items(), [](const QString&) { return u"Сотрудник"_s; }, {7}, true);
    wakeAt(DateTime{2026, 4, 8, 9});
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].text, u"Периодический медосмотр — Сотрудник: срок 15.04.2026 (через 7 дн.)"_s);
}

TEST_F(Reminders, RestartAfterNineShowsTodaysOnceEvenWithTheClockSetBack) {
    addDue(DateTime{2026, 3, 15});
    clock = DateTime{2026, 3, 8, 11};
    start();
    ASSERT_EQ(notes.shown.size(), 1u);
    start();
    EXPECT_EQ(notes.shown.size(), 1u);

    // The clock goes back a day and forward again: the reminder of the 8th is not repeated.
    clock = DateTime{2026, 3, 7, 11};
    start();
    EXPECT_EQ(next(), (DateTime{2026, 3, 14, 9}));
    wakeAt(DateTime{2026, 3, 8, 9});
    EXPECT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(runtime().timer().interval(), kMaxWaitMs);
}

TEST_F(Reminders, SimultaneousRemindersAreOneNotification) {
    addDue(DateTime{2026, 3, 15});
    addDue(DateTime{2026, 3, 15}, u"Петрова Анна Сергеевна"_s, u"Обучение по охране труда"_s);
    addDue(DateTime{2026, 3, 15}, u"Сидоров Пётр Алексеевич"_s, u"Выдача СИЗ"_s);
    wakeAt(DateTime{2026, 3, 8, 9});
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].title, u"Сроки через 7 дн.: 3 требования"_s);
    EXPECT_EQ(notes.shown[0].text.count(u'\n'), 2);
    EXPECT_TRUE(notes.shown[0].text.contains(u"Выдача СИЗ — Сидоров Пётр Алексеевич: срок 15.03.2026"_s));
}

TEST_F(Reminders, PastDatesAndMissingTrayShowNothing) {
    clock = DateTime{2026, 3, 20, 12};
    addDue(DateTime{2026, 3, 15}); // overdue
    addDue(DateTime{2026, 3, 20}); // due today: the day before has passed
    EXPECT_TRUE(planned().isEmpty());
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_FALSE(runtime().timer().isActive());

    // Without a tray nothing is shown and today's reminder waits for one.
    notes.present = false;
    addDue(DateTime{2026, 3, 27});
    EXPECT_TRUE(notes.shown.empty());
    EXPECT_EQ(runtime().timer().interval(), kMaxWaitMs);
    notes.present = true;
    wakeAt(DateTime{2026, 3, 20, 12, 10});
    EXPECT_EQ(notes.shown.size(), 1u);
}

TEST_F(Reminders, ClickOpensTheNextThirtyDaysOnHome) {
    store->completeOnboarding();
    AppContext context{*store, {}, {}, {}, {}};
    QWidget window;
    auto* app = new LirvaApp(context, &window);
    Notifier::init(*store, &notes, &window);
    Shell* shell = app->shell();
    ASSERT_NE(shell, nullptr);
    shell->select(2);
    shell->openHelp();
    ASSERT_EQ(shell->depth(), 1);

    notes.click();
    EXPECT_EQ(shell->depth(), 0);
    EXPECT_EQ(shell->current(), 0);
    EXPECT_EQ(shell->home()->filter(), HomePage::Filter::soon);
    EXPECT_TRUE(window.isVisible());
    delete app; // the screens go before the store, as in the program
}

// A dismissed person is in the archive: no reminders of his deadlines until he is brought back.
TEST_F(Reminders, TheDismissedHaveNoReminders) {
    addDue(DateTime{2026, 3, 15});
    const EmployeePtr person = store->employees().front();
    test::editEmployee(*store, person, [](Employee& e) { e.dismissalDate = DateTime::localDate(2026, 1, 31); });
    EXPECT_EQ(next(), std::nullopt);
    wakeAt(DateTime{2026, 3, 8, 9});
    EXPECT_TRUE(notes.shown.empty());
    test::editEmployee(*store, store->employee(person->id), [](Employee& e) { e.dismissalDate.reset(); });
    EXPECT_EQ(next(), (DateTime{2026, 3, 14, 9}));
}
