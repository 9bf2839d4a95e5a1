// Import, the two text exports and the command line at the scale of a large organisation.
#include "dataset.h"

#include "formats/importer.h"
#include "formats/xlsx_reader.h"
#include "formats/calendar.h"
#include "formats/export.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

struct Large {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    QString csvText;     // the whole organisation as an import file: one row per requirement
    QByteArray workbook; // the same as the program's list workbook, whose first five columns are the import's

    Large() {
        store = std::make_unique<AppStore>(dir.filePath(u"data"_s), [] { return DateTime{2026, 12, 15, 10, 30}; });
        store->load();
        bench::fillLargeOrganisation(*store);

        QHash<QString, const Employee*> byId;
        for (const auto& e : store->employees())
            byId.insert(e->id, e.get());
        csvText = u"ФИО;Должность;Требование;Дата;Периодичность\n"_s;
        for (const auto& i : store->items()) {
            const Employee* e = byId.value(i->employeeId);
            csvText += e->name + u';' + e->position + u';' + i->title + u';' + formatDate(i->passedAt) + u';' +
                       periodLabel(i->periodMonths) + u'\n';
        }
        workbook = Exporter::xlsxBytes(*store, DateTime{2026, 12, 15, 10, 30});
        // The command line is going to open the same folder.
        store.reset();
        store = std::make_unique<AppStore>(dir.filePath(u"data"_s), [] { return DateTime{2026, 12, 15, 10, 30}; });
        store->load();
    }
    static Large& get() {
        static Large large;
        return large;
    }
};

void ImportCsv60k(benchmark::State& state) {
    const QString& text = Large::get().csvText;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = std::make_unique<AppStore>(dir->path());
        store->load();
        state.ResumeTiming();
        const ImportResult r = importCsv(*store, text); // parse, match, create, one save
        benchmark::DoNotOptimize(r.newItems);
        state.PauseTiming();
        if (r.newItems != 60'000 || r.newEmployees != 10'000)
            state.SkipWithError("unexpected import result");
        peak = bench::peakMemoryMiB();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = 60'000;
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
    state.counters["peakMiB"] = peak;
}
BENCHMARK(ImportCsv60k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same organisation from a workbook: unzip, parse the sheet as it is inflated, the cells (shared strings,
// date cells) into rows, then the import's own rules and its one save.
void ImportXlsx60k(benchmark::State& state) {
    const QByteArray& book = Large::get().workbook;
    double before = bench::peakMemoryMiB(), peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = std::make_unique<AppStore>(dir->path());
        store->load();
        state.ResumeTiming();
        const ImportResult r = importRows(*store, importRowsFromBytes(book));
        benchmark::DoNotOptimize(r.newItems);
        state.PauseTiming();
        if (r.newItems != 60'000 || r.newEmployees != 10'000 || !r.problems.isEmpty())
            state.SkipWithError("unexpected import result");
        peak = bench::peakMemoryMiB();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = 60'000;
    state.counters["fileMB"] = double(book.size()) / 1e6;
    state.counters["peakMiB"] = peak;
    state.counters["peakBeforeMiB"] = before;
}
BENCHMARK(ImportXlsx60k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone: the rows of the 60,000-row sheet.
void ReadXlsx60k(benchmark::State& state) {
    const QByteArray& book = Large::get().workbook;
    size_t rows = 0;
    for (auto _ : state) {
        rows = XlsxReader(book).rows(0).size();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != 60'001)
        state.SkipWithError("unexpected row count");
}
BENCHMARK(ReadXlsx60k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes the program hands to saveBytes, built in memory.
void ExportBytes(benchmark::State& state, QByteArray (*build)(const AppStore&)) {
    const AppStore& store = *Large::get().store;
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = build(store);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["MB"] = double(size) / 1e6;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}
BENCHMARK_CAPTURE(ExportBytes, csv, static_cast<QByteArray (*)(const AppStore&)>(&Exporter::csvBytes))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ExportBytes, ics, &CalendarExport::bytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportBytes, xlsx, [](const AppStore& store) { return Exporter::xlsxBytes(store, store.now()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// `tolvik export <kind>` as a separate process: start, load the 16 MB store, build, write the file.
void CliExport(benchmark::State& state, const QString& kind) {
    Large& large = Large::get();
    const QString data = large.dir.filePath(u"data"_s);
    const QString out = large.dir.filePath(u"out."_s + kind);
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral(TOLVIK_CLI), {u"export"_s, kind, u"--data-dir"_s, data, u"-o"_s, out});
        if (!p.waitForFinished(120'000) || p.exitCode() != 0)
            state.SkipWithError("tolvik failed");
    }
}
BENCHMARK_CAPTURE(CliExport, csv, u"csv"_s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CliExport, ics, u"ics"_s)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
