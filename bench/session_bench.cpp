// Recording a training session for many people at once, at 1,000, 10,000 and 100,000 people (six requirements
// each): 12 % of the staff pass a programme whose requirement nobody has yet, so every participant gets a new one.
// `SessionAddProcess` is `tolvik session add` as a whole process on a fresh copy of the stored organisation, with
// `tolvik list` on the same data beside it (`xList`: the session's time as a multiple of the list's — both read the
// whole store); `SessionAddInStore` is the desktop program's save, `AppStore::addSession` on a loaded store.
// TOLVIK_BENCH_CLI names another build of `tolvik` to measure (an older one, for a before-and-after).
#include "processes.h"

#include "domain/programs.h"
#include "domain/rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

using namespace tolvik;
using namespace tolvik::bench;
using namespace Qt::StringLiterals;

namespace {

// A programme whose requirement kind the generated staff never has.
const TrainingProgram& freshProgram() {
    QSet<QString> had;
    for (size_t k = 0; k < 7 && k < presets().size(); ++k)
        had.insert(presets()[k].kind);
    for (const TrainingProgram& p : trainingPrograms())
        if (!had.contains(p.itemKind) && p.registryId > 0)
            return p;
    return trainingPrograms().front();
}

QStringList participantIds(const QString& data, int people) {
    AppStore store(data);
    store.load();
    QStringList ids;
    const size_t count = size_t(people) * 12 / 100;
    for (size_t n = 0; n < store.employees().size() && size_t(ids.size()) < count; ++n)
        ids << store.employees()[n]->id;
    return ids;
}

// `copy` made again from the stored organisation, so every run records the session on the same data.
bool freshCopy(const StoredOrganisation& org, const QString& copy) {
    QDir(copy).removeRecursively();
    return QProcess::execute(u"cp"_s, {u"-a"_s, org.data(), copy}) == 0;
}

std::map<int, double>& listSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

void SessionList(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(cliProgram(TOLVIK_CLI), {"list", "--data-dir", org.data().toStdString()}, {});
        report(state, run);
        listSeconds()[int(state.range(0))] = run.seconds;
    }
}
BENCHMARK(SessionList)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SessionAddProcess(benchmark::State& state) {
    const int people = int(state.range(0));
    const StoredOrganisation& org = StoredOrganisation::get(people);
    const QStringList ids = participantIds(org.data(), people);
    std::vector<std::string> args{"session",    "add",       "--date",
                                  "10.12.2026", "--program", freshProgram().key.toStdString(),
                                  "--protocol", "77",        "--data-dir"};
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(u"data"_s);
    args.push_back(copy.toStdString());
    args.push_back("--passed");
    for (const QString& id : ids)
        args.push_back(id.toStdString());
    for (auto _ : state) {
        if (!freshCopy(org, copy)) {
            state.SkipWithError("the data could not be copied");
            break;
        }
        const Run run = runProcess(cliProgram(TOLVIK_CLI), args, {});
        report(state, run);
        state.counters["participants"] = double(ids.size());
        if (const auto list = listSeconds().find(people); list != listSeconds().end() && list->second > 0)
            state.counters["xList"] = run.seconds / list->second;
    }
}
BENCHMARK(SessionAddProcess)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SessionAddInStore(benchmark::State& state) {
    const int people = int(state.range(0));
    const StoredOrganisation& org = StoredOrganisation::get(people);
    const QStringList ids = participantIds(org.data(), people);
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(u"data"_s);
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshCopy(org, copy)) {
            state.SkipWithError("the data could not be copied");
            break;
        }
        auto store = std::make_unique<AppStore>(copy);
        store->load();
        TrainingSession s;
        s.date = DateTime{2026, 12, 10};
        s.program = freshProgram().key;
        s.protocolNumber = u"77"_s;
        for (const QString& id : ids)
            s.participants.push_back(SessionParticipant{id, {}, {}, true, {}, {}, {}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->addSession(s));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["participants"] = double(ids.size());
}
BENCHMARK(SessionAddInStore)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
