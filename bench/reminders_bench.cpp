// The reminder schedule is rebuilt on every change of the store: it must stay far below what a save costs.
#include "dataset.h"

#include "domain/reminders.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

AppStore& large() {
    static QTemporaryDir dir;
    static AppStore* store = [] {
        auto* s = new AppStore(dir.path());
        s->load();
        bench::fillLargeOrganisation(*s);
        return s;
    }();
    return *store;
}

// What the running program does after every edit: today's reminders and the day of the next one.
void ReminderPlanOfLargeOrganisation(benchmark::State& state) {
    const AppStore* store = &large();
    const DateTime now = DateTime::currentLocal();
    const ShownReminders shown;
    ReminderPlan plan;
    for (auto _ : state) {
        plan.reschedule(store->items(), {30, 7, 1}, true, now, shown);
        benchmark::DoNotOptimize(plan.nextMoment());
    }
    state.counters["items"] = double(store->items().size());
    state.counters["today"] = double(plan.today().size());
}
BENCHMARK(ReminderPlanOfLargeOrganisation)->Unit(benchmark::kMillisecond);

// The whole schedule at once, for comparison.
void ReminderScheduleOfLargeOrganisation(benchmark::State& state) {
    const AppStore* store = &large();
    const DateTime now = DateTime::currentLocal();
    size_t count = 0;
    for (auto _ : state) {
        const auto schedule = reminderSchedule(store->items(), {30, 7, 1}, true, now);
        count = schedule.size();
        benchmark::DoNotOptimize(schedule.data());
    }
    state.counters["items"] = double(store->items().size());
    state.counters["reminders"] = double(count);
}
BENCHMARK(ReminderScheduleOfLargeOrganisation)->Unit(benchmark::kMillisecond);

} // namespace

// Nothing here needs a Qt application object.
BENCHMARK_MAIN();
