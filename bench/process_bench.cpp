// Whole processes on a stored organisation of 1,000, 10,000 and 100,000 people (six requirements each): `tolvik
// list`, `tolvik export journal` and the desktop program from its start to the home screen drawn. Each figure is
// the wall time from starting the process; `peakMiB` is the process's own high-water mark (as /usr/bin/time gives it),
// and the journal's `xList` its peak as a multiple of `tolvik list`'s on the same data in the same run.
// Linux only: the processes are started with posix_spawn under /usr/bin/time (Debian's `time`).
#include "processes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace tolvik;
using namespace Qt::StringLiterals;

using namespace tolvik::bench;

namespace {

void CliList(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(TOLVIK_CLI, {"list", "--data-dir", org.data().toStdString()}, {});
        report(state, run);
        listPeaks()[int(state.range(0))] = run.peakMiB;
    }
}
BENCHMARK(CliList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void CliJournal(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const std::string out = org.dir.filePath(u"journal.pdf"_s).toStdString();
    for (auto _ : state) {
        const Run run =
            runProcess(TOLVIK_CLI, {"export", "journal", "--data-dir", org.data().toStdString(), "-o", out}, {});
        report(state, run);
        if (const auto list = listPeaks().find(int(state.range(0))); list != listPeaks().end() && list->second > 0)
            state.counters["xList"] = run.peakMiB / list->second;
    }
}
BENCHMARK(CliJournal)->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void LirvaStart(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    QTemporaryDir home; // the window's place and size are kept per user: a fresh one each time
    const std::vector<std::string> env{"TOLVIK_DATA_DIR=" + org.data().toStdString(),
                                       "HOME=" + home.path().toStdString(),
                                       "XDG_CONFIG_HOME=" + home.path().toStdString(),
                                       "TOLVIK_NO_DIALOGS=1",
                                       "LIRVA_BENCH_FIRST_FRAME=1",
                                       "QT_QPA_PLATFORM=offscreen"};
    for (auto _ : state)
        report(state, runProcess(LIRVA_PROGRAM, {}, env, "first frame"));
}
BENCHMARK(LirvaStart)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
