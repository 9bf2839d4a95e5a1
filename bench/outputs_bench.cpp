// The files a large organisation is written to, as whole processes on a stored organisation of 1,000, 10,000 and
// 100,000 people (six requirements each): `tolvik list` as the anchor, then `export list-xlsx`, `export referrals`
// (everyone whose examination falls due by the end of 2030, a page each), `export journal` and `backup save`. Each
// figure is the wall time of the process; `peakMiB` its own high-water mark (/usr/bin/time), `xList` that peak as a
// multiple of `tolvik list`'s on the same data in the same run; referrals and the journal also say their milliseconds
// per page and per row. TOLVIK_BENCH_BEFORE names another build of `tolvik` to measure beside this one (an older one).
// Linux only, like processes.h; the pages are counted with `pdfinfo` (poppler-utils).
#include "processes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace tolvik;
using namespace Qt::StringLiterals;

using namespace tolvik::bench;

namespace {

// The build measured: this one, or the one TOLVIK_BENCH_BEFORE names (an older build, measured on the same data
// right after this one's figure at each size, under the same name with «Before»).
std::string program(bool before) {
    if (before)
        return std::getenv("TOLVIK_BENCH_BEFORE");
    return TOLVIK_CLI;
}

// `tolvik list`'s peak per size and build, as measured last in this run.
std::map<std::pair<int, bool>, double>& listPeak() {
    static std::map<std::pair<int, bool>, double> peaks;
    return peaks;
}

int pdfPages(const QString& path) {
    QProcess info;
    info.start(u"pdfinfo"_s, {path});
    info.waitForFinished(-1);
    const auto match = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void OutputsList(benchmark::State& state, bool before) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(program(before), {"list", "--data-dir", org.data().toStdString()}, {});
        report(state, run);
        listPeak()[{int(state.range(0)), before}] = run.peakMiB;
    }
}

// `words` after the program's name, with `{out}` standing for the output file's path: referrals also count their
// milliseconds per PDF page, the journal per row (six rows per person).
void output(benchmark::State& state, bool before, const std::vector<std::string>& words, const QString& file) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const QString out = org.dir.filePath(file);
    std::vector<std::string> args;
    for (const std::string& w : words)
        args.push_back(w == "{out}" ? out.toStdString() : w);
    args.insert(args.end(), {"--data-dir", org.data().toStdString()});
    for (auto _ : state) {
        QFile::remove(out);
        const Run run = runProcess(program(before), args, {});
        report(state, run);
        if (!run.ok)
            continue;
        if (const double list = listPeak()[{int(state.range(0)), before}]; list > 0)
            state.counters["xList"] = run.peakMiB / list;
        state.counters["outMB"] = double(QFileInfo(out).size()) / 1e6;
        if (words[1] == "referrals") {
            const int pages = pdfPages(out);
            state.counters["pages"] = pages;
            state.counters["msPerPage"] = pages > 0 ? run.seconds * 1000 / pages : 0;
        } else if (words[1] == "journal") {
            const double rows = 6.0 * double(state.range(0));
            state.counters["msPerRow"] = run.seconds * 1000 / rows;
        }
    }
    QFile::remove(out);
}

void OutputsListXlsx(benchmark::State& state, bool before) {
    output(state, before, {"export", "list-xlsx", "-o", "{out}"}, u"list.xlsx"_s);
}
void OutputsReferrals(benchmark::State& state, bool before) {
    output(state, before, {"export", "referrals", "--from", "01.01.2000", "--to", "31.12.2030", "-o", "{out}"},
           u"referrals.pdf"_s);
}
void OutputsJournal(benchmark::State& state, bool before) {
    output(state, before, {"export", "journal", "-o", "{out}"}, u"journal.pdf"_s);
}
void OutputsBackup(benchmark::State& state, bool before) {
    output(state, before, {"backup", "save", "{out}"}, u"backup.json"_s);
}

// The anchor runs first at every size: the others' `xList` divide by it. Google Benchmark runs the benchmarks in the
// order they are registered, and StoredOrganisation keeps one organisation at a time, so the sizes come one after
// the other, each with all of its benchmarks.
void registerAll() {
    const char* other = std::getenv("TOLVIK_BENCH_BEFORE");
    const bool withBefore = other && *other;
    using Bench = void (*)(benchmark::State&, bool);
    const std::pair<const char*, Bench> benches[] = {{"OutputsList", OutputsList},
                                                     {"OutputsListXlsx", OutputsListXlsx},
                                                     {"OutputsReferrals", OutputsReferrals},
                                                     {"OutputsJournal", OutputsJournal},
                                                     {"OutputsBackup", OutputsBackup}};
    for (const int people : {1'000, 10'000, 100'000})
        for (const auto& [name, fn] : benches)
            for (const bool before : {false, true}) {
                if (before && !withBefore)
                    continue;
                const std::string shown = std::string(name) + (before ? "Before" : "");
                benchmark::RegisterBenchmark(shown.c_str(), fn, before)
                    ->Arg(people)
                    ->Iterations(fn == OutputsList ? 3 : 1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAll();
    return bench::runBenchmarks(argc, argv);
}
