// A large organisation's list imported by `tolvik import` as a whole process, into an empty data folder: the CSV
// `tolvik export csv` writes of a stored organisation of 1,000, 10,000 and 100,000 people (six requirements each),
// the workbook openpyxl writes of that CSV (inline strings, as openpyxl writes them) and the one LibreOffice makes
// of that workbook (shared strings; left out when LibreOffice is not installed). `peakMiB` is the process's own
// high-water mark, `xList` a multiple of `tolvik list`'s peak on the data the CSV's import made, `xCsv` and
// `xCsvPeak` multiples of the CSV import's time and peak in the same run. The peer is openpyxl's read-only reader
// going through every row of the same workbooks. Linux only (the processes run under /usr/bin/time).
//
// TOLVIK_BENCH_BEFORE=PATH also measures the imports of another build of `tolvik` (an earlier one, for figures
// before a change) on the same files, as `Before*`; its `xCsv` and `xCsvPeak` are against its own CSV import.
#include "processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace tolvik;
using namespace tolvik::bench;
using namespace Qt::StringLiterals;

namespace {

const char* const kPython = "/usr/bin/python3";
const char* const kOffice = "/usr/bin/soffice";

std::string before() {
    const char* other = std::getenv("TOLVIK_BENCH_BEFORE");
    return other && *other ? std::string(other) : std::string();
}

// The CSV read with Python's csv module and written row by row by openpyxl's write-only workbook.
const char* const kWriteBook = R"(
import csv, sys
from openpyxl import Workbook
book = Workbook(write_only=True)
sheet = book.create_sheet("Сотрудники")
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    for row in csv.reader(f, delimiter=";"):
        sheet.append(row)
book.save(sys.argv[2])
)";

// The peer: every cell of every row through openpyxl's read-only reader.
const char* const kReadBook = R"(
import sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1], read_only=True)
cells = 0
for row in book.worksheets[0].iter_rows(values_only=True):
    cells += len(row)
print(cells)
)";

// The files of one size, made once per run; the workbooks only when a benchmark of this run reads them (making them
// takes minutes at 100,000 people).
struct Files {
    QTemporaryDir dir;
    std::string csv, imported;
    double listPeak = 0;

    explicit Files(int people) {
        const StoredOrganisation& org = StoredOrganisation::get(people);
        csv = dir.filePath(u"staff.csv"_s).toStdString();
        if (!runProcess(TOLVIK_CLI, {"export", "csv", "-o", csv, "--data-dir", org.data().toStdString()}, {}).ok) {
            csv.clear();
            return;
        }
        // The data the import makes, for `tolvik list`'s peak beside the imports'.
        imported = dir.filePath(u"imported"_s).toStdString();
        if (!runProcess(TOLVIK_CLI, {"import", csv, "--data-dir", imported}, {}).ok)
            imported.clear();
        ::sync();
    }

    const std::string& inlineBook() {
        makeBooks();
        return m_inlineBook;
    }
    const std::string& sharedBook() {
        makeBooks();
        return m_sharedBook;
    }

    static Files& get(int people) {
        static std::map<int, std::unique_ptr<Files>> made;
        auto& one = made[people];
        if (!one)
            one = std::make_unique<Files>(people);
        return *one;
    }

private:
    std::string m_inlineBook, m_sharedBook;
    bool m_booksMade = false;

    void makeBooks() {
        if (std::exchange(m_booksMade, true) || csv.empty())
            return;
        std::string& inlineBook = m_inlineBook;
        std::string& sharedBook = m_sharedBook;
        inlineBook = dir.filePath(u"staff.xlsx"_s).toStdString();
        if (!runProcess(kPython, {"-c", kWriteBook, csv, inlineBook}, {}).ok)
            inlineBook.clear();
        if (!inlineBook.empty() && QFile::exists(QString::fromLatin1(kOffice))) {
            // LibreOffice writes every text once, in the shared strings, and cells that point at them.
            const std::string out = dir.filePath(u"office"_s).toStdString();
            const std::string profile = "file://" + dir.filePath(u"office-profile"_s).toStdString();
            if (runProcess(kOffice,
                           {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "xlsx", "--outdir", out,
                            inlineBook},
                           {})
                    .ok)
                sharedBook = out + "/staff.xlsx";
            if (!QFile::exists(QString::fromStdString(sharedBook)))
                sharedBook.clear();
        }
        ::sync();
    }
};

// The CSV import's figures per program and size, as measured last in this run.
std::map<std::pair<std::string, int>, Run>& csvRuns() {
    static std::map<std::pair<std::string, int>, Run> runs;
    return runs;
}

void ListImported(benchmark::State& state) {
    Files& files = Files::get(int(state.range(0)));
    for (auto _ : state) {
        const Run run = runProcess(TOLVIK_CLI, {"list", "--data-dir", files.imported}, {});
        report(state, run);
        files.listPeak = run.peakMiB;
    }
}

void measureImport(benchmark::State& state, const std::string& program, const std::string& file, bool isCsv) {
    Files& files = Files::get(int(state.range(0)));
    if (file.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir data;
        const Run run = runProcess(program, {"import", file, "--data-dir", data.filePath(u"data"_s).toStdString()}, {});
        report(state, run);
        if (!run.ok)
            break;
        if (files.listPeak > 0)
            state.counters["xList"] = run.peakMiB / files.listPeak;
        if (isCsv) {
            csvRuns()[{program, int(state.range(0))}] = run;
        } else if (const auto csv = csvRuns().find({program, int(state.range(0))}); csv != csvRuns().end()) {
            state.counters["xCsv"] = run.seconds / csv->second.seconds;
            state.counters["xCsvPeak"] = run.peakMiB / csv->second.peakMiB;
        }
    }
    state.counters["fileMB"] = double(QFile(QString::fromStdString(file)).size()) / 1e6;
}

void ImportCsv(benchmark::State& state) {
    measureImport(state, TOLVIK_CLI, Files::get(int(state.range(0))).csv, true);
}
void ImportInlineWorkbook(benchmark::State& state) {
    measureImport(state, TOLVIK_CLI, Files::get(int(state.range(0))).inlineBook(), false);
}
void ImportSharedWorkbook(benchmark::State& state) {
    measureImport(state, TOLVIK_CLI, Files::get(int(state.range(0))).sharedBook(), false);
}
void BeforeImportCsv(benchmark::State& state) {
    measureImport(state, before(), Files::get(int(state.range(0))).csv, true);
}
void BeforeImportInlineWorkbook(benchmark::State& state) {
    measureImport(state, before(), Files::get(int(state.range(0))).inlineBook(), false);
}
void BeforeImportSharedWorkbook(benchmark::State& state) {
    measureImport(state, before(), Files::get(int(state.range(0))).sharedBook(), false);
}

void openpyxlReads(benchmark::State& state, const std::string& file) {
    if (file.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        const Run run = runProcess(kPython, {"-c", kReadBook, file}, {});
        report(state, run);
        if (const auto csv = csvRuns().find({TOLVIK_CLI, int(state.range(0))}); run.ok && csv != csvRuns().end())
            state.counters["xCsv"] = run.seconds / csv->second.seconds;
    }
}
void OpenpyxlReadInline(benchmark::State& state) {
    openpyxlReads(state, Files::get(int(state.range(0))).inlineBook());
}
void OpenpyxlReadShared(benchmark::State& state) {
    openpyxlReads(state, Files::get(int(state.range(0))).sharedBook());
}

// Each size whole before the next: its files are made once, and the CSV's figures are there for the workbooks'.
void registerSize(int people) {
    const int iterations = people >= 100'000 ? 1 : 3;
    std::vector<std::pair<std::string, void (*)(benchmark::State&)>> list{
        {"ListImported", ListImported},
        {"ImportCsv", ImportCsv},
        {"ImportInlineWorkbook", ImportInlineWorkbook},
        {"ImportSharedWorkbook", ImportSharedWorkbook},
        {"OpenpyxlReadInline", OpenpyxlReadInline},
        {"OpenpyxlReadShared", OpenpyxlReadShared},
    };
    if (!before().empty())
        list.insert(list.end(), {{"BeforeImportCsv", BeforeImportCsv},
                                 {"BeforeImportInlineWorkbook", BeforeImportInlineWorkbook},
                                 {"BeforeImportSharedWorkbook", BeforeImportSharedWorkbook}});
    for (const auto& [name, run] : list)
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Arg(people)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const int people : {1'000, 10'000, 100'000})
        registerSize(people);
    return bench::runBenchmarks(argc, argv);
}
