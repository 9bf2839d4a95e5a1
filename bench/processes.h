#pragma once

// Whole processes measured from outside: a stored organisation of a given size on disk, and a program started on it
// under /usr/bin/time for its wall time and its own peak memory. Linux only (posix_spawn, Debian's `time`).
#include "dataset.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tolvik::bench {

// A stored organisation of `people`, made once per size; the store that made it is closed, so the processes
// measured open it as a user's would. One organisation on disk at a time.
struct StoredOrganisation {
    QTemporaryDir dir;
    QString data() const;
    explicit StoredOrganisation(int people);
    static StoredOrganisation& get(int people);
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
// `stdinFile`, when given, is the process's standard input.
Run runProcess(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& until = {}, const std::string& stdinFile = {});

// The `tolvik` to measure: `built` (this build's), or the one TOLVIK_BENCH_CLI names (an older build, for a
// before-and-after on the same data).
std::string cliProgram(const char* built);

// `tolvik list`'s peak per size, as measured last in this run (for the `xList` counters).
std::map<int, double>& listPeaks();

// The run's time and `peakMiB` as the iteration's figures, or the benchmark skipped where the process failed.
void report(benchmark::State& state, const Run& run);

} // namespace tolvik::bench
