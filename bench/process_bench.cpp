// Whole processes on a stored organisation of 1,000, 10,000 and 100,000 people (six requirements each): `tolvik
// list`, `tolvik export journal` and the desktop program from its start to the home screen drawn. Each figure is
// the wall time from starting the process; `peakMiB` is the process's own high-water mark (as /usr/bin/time gives it),
// and the journal's `xList` its peak as a multiple of `tolvik list`'s on the same data in the same run.
// Linux only: the processes are started with posix_spawn under /usr/bin/time (Debian's `time`).
#include "dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// A stored organisation of `people`, made once per size; the store that made it is closed, so the processes
// measured here open it as a user's would.
struct Organisation {
    QTemporaryDir dir;
    QString data() const { return dir.filePath(u"data"_s); }
    explicit Organisation(int people) {
        AppStore store(data());
        store.load();
        bench::fillLargeOrganisation(store, people);
        // Written out before anything is measured: the system flushing the new file meanwhile would slow the
        // processes measured by a third now and then.
        ::sync();
    }
    static Organisation& get(int people) {
        static std::map<int, std::unique_ptr<Organisation>> made;
        auto& one = made[people];
        if (!one) {
            made.clear(); // one organisation on disk at a time
            one = std::make_unique<Organisation>(people);
        }
        return *one;
    }
};

struct Run {
    double seconds = -1; // until the process ended, or wrote `until` on its standard output
    double peakMiB = 0;
    bool ok = false;
};

// Starts `program` with `args` and the extra environment `env`, reads its standard output, and returns the time
// until it ended (or, when `until` is given, until a line with it appeared) and its peak memory. The program runs
// under /usr/bin/time, which reports the peak: a process started straight from this one would inherit this one's
// peak (Linux keeps the high-water mark across exec, and posix_spawn shares this process's memory until then).
Run runProcess(const std::string& measured, const std::vector<std::string>& measuredArgs,
               const std::vector<std::string>& env, const std::string& until = {}) {
    QTemporaryDir scratch;
    const std::string peakFile = scratch.filePath(u"peak"_s).toStdString();
    const std::string program = "/usr/bin/time";
    std::vector<std::string> args{"-f", "%M", "-o", peakFile, measured};
    args.insert(args.end(), measuredArgs.begin(), measuredArgs.end());
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    Run run;
    std::string seen;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (!until.empty() && run.seconds < 0) {
            seen.append(buffer, size_t(n));
            if (seen.find(until) != std::string::npos)
                run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (run.seconds < 0 && until.empty())
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile peak(QString::fromStdString(peakFile));
    bool read = peak.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    run.peakMiB = lines.last().toDouble(&read) / 1024.0; // kilobytes, after any line of the program's own
    run.ok = read && run.seconds >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::map<int, double>& listPeaks() {
    static std::map<int, double> peaks;
    return peaks;
}

void report(benchmark::State& state, const Run& run) {
    if (!run.ok) {
        state.SkipWithError("the process failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peakMiB"] = run.peakMiB;
}

void CliList(benchmark::State& state) {
    const Organisation& org = Organisation::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(TOLVIK_CLI, {"list", "--data-dir", org.data().toStdString()}, {});
        report(state, run);
        listPeaks()[int(state.range(0))] = run.peakMiB;
    }
}
BENCHMARK(CliList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void CliJournal(benchmark::State& state) {
    const Organisation& org = Organisation::get(int(state.range(0)));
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
    const Organisation& org = Organisation::get(int(state.range(0)));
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
