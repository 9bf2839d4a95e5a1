// The files a large organisation is written to, as whole processes on a stored organisation of 1,000, 10,000 and
// 100,000 people (six requirements each): `tolvik list` as the anchor, then `export list-xlsx`, `export referrals`
// (every examination due up to the end of 2030, one page per person), `export journal` and `backup save`. Each figure
// is the wall time of the process; `peakMiB` its own high-water mark (/usr/bin/time), `xList` that peak as a multiple
// of `tolvik list`'s on the same data in the same run; referrals and the journal also say their milliseconds per page
// and per row. TOLVIK_BENCH_CLI names another build of `tolvik` to measure (an older one, for a before-and-after).
// Linux only, like processes.h; the pages are counted with `pdfinfo` (poppler-utils).
#include "processes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvik;
using namespace Qt::StringLiterals;

using namespace tolvik::bench;

namespace {

std::string program() {
    if (const char* other = std::getenv("TOLVIK_BENCH_CLI"); other && *other)
        return other;
    return TOLVIK_CLI;
}

int pdfPages(const QString& path) {
    QProcess info;
    info.start(u"pdfinfo"_s, {path});
    info.waitForFinished(-1);
    const auto match = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void xList(benchmark::State& state, const Run& run) {
    if (const auto list = listPeaks().find(int(state.range(0))); list != listPeaks().end() && list->second > 0)
        state.counters["xList"] = run.peakMiB / list->second;
}

void OutputsList(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(program(), {"list", "--data-dir", org.data().toStdString()}, {});
        report(state, run);
        listPeaks()[int(state.range(0))] = run.peakMiB;
    }
}

// `words` after the program's name, with `{out}` standing for the output file's path: referrals also count their
// milliseconds per PDF page, the journal per row (six rows per person).
void output(benchmark::State& state, const std::vector<std::string>& words, const QString& file) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const QString out = org.dir.filePath(file);
    std::vector<std::string> args;
    for (const std::string& w : words)
        args.push_back(w == "{out}" ? out.toStdString() : w);
    args.insert(args.end(), {"--data-dir", org.data().toStdString()});
    for (auto _ : state) {
        QFile::remove(out);
        const Run run = runProcess(program(), args, {});
        report(state, run);
        xList(state, run);
        if (!run.ok)
            continue;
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

void OutputsListXlsx(benchmark::State& state) {
    output(state, {"export", "list-xlsx", "-o", "{out}"}, u"list.xlsx"_s);
}
void OutputsReferrals(benchmark::State& state) {
    output(state, {"export", "referrals", "--from", "01.01.2000", "--to", "31.12.2030", "-o", "{out}"},
           u"referrals.pdf"_s);
}
void OutputsJournal(benchmark::State& state) {
    output(state, {"export", "journal", "-o", "{out}"}, u"journal.pdf"_s);
}
void OutputsBackup(benchmark::State& state) {
    output(state, {"backup", "save", "{out}"}, u"backup.json"_s);
}

// The anchor runs first at every size: the others' `xList` divide by it. Google Benchmark runs the sizes of one
// benchmark before the next, and StoredOrganisation keeps one organisation at a time, so each size is its own
// benchmark family here.
void registerAll() {
    for (const int people : {1'000, 10'000, 100'000})
        for (const auto& [name, fn] :
             std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"OutputsList", OutputsList},
                                                                              {"OutputsListXlsx", OutputsListXlsx},
                                                                              {"OutputsReferrals", OutputsReferrals},
                                                                              {"OutputsJournal", OutputsJournal},
                                                                              {"OutputsBackup", OutputsBackup}})
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(people)
                ->Iterations(std::string(name) == "OutputsList" ? 3 : 1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAll();
    return bench::runBenchmarks(argc, argv);
}
