// The store at the scale of a large organisation, next to what RapidJSON alone needs for the same document.
#include "dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>


#include <fcntl.h>
#include <unistd.h>

using namespace tolvik;

namespace {

// The benchmarks share one filled store, its temporary directory and a copy of its document.
// `get()` builds them on first use, and each benchmark calls it ahead of its timed loop, so the
// filling is not measured. Members are destroyed in reverse order, so the store goes before the
// directory it works in.
struct Large {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    QByteArray document;

    Large() {
        store = std::make_unique<AppStore>(dir.path());
        store->load();
        bench::fillLargeOrganisation(*store);
        document = store->document();
    }
    static Large& get() {
        static Large large;
        return large;
    }
};

void RapidJsonParse(benchmark::State& state) {
    const QByteArray& doc = Large::get().document;
    for (auto _ : state) {
        // A new document each time, so its allocation and release count towards the parse.
        rapidjson::Document d;
        d.Parse(doc.constData(), size_t(doc.size()));
        benchmark::DoNotOptimize(d.IsObject());
    }
    // Decimal megabytes: 25,000,000 bytes show as 25.
    state.counters["MB"] = double(doc.size()) / 1e6;
}
BENCHMARK(RapidJsonParse)->Unit(benchmark::kMillisecond);

// Replaces the shared store on each iteration and leaves the last loaded one in place for the
// benchmarks that follow; a reference to the old store must not be kept across this.
void Load(benchmark::State& state) {
    Large& large = Large::get();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        large.store.reset(); // release the data lock
        state.ResumeTiming();
        large.store = std::make_unique<AppStore>(large.dir.path());
        large.store->load();
        benchmark::DoNotOptimize(large.store->items().size());
        peak = bench::peakMemoryMiB();
    }
    state.counters["items"] = double(large.store->items().size());
    state.counters["peakMiB"] = peak;
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

void RapidJsonWriteAndSync(benchmark::State& state) {
    Large& large = Large::get();
    rapidjson::Document d;
    // Parsed once, outside the loop, so only serialising, writing and syncing are timed.
    d.Parse(large.document.constData(), size_t(large.document.size()));
    const QByteArray path = QFile::encodeName(large.dir.filePath(QStringLiteral("baseline.json")));
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        d.Accept(w);
        // O_TRUNC empties the previous iteration's file, so each run writes the whole document
        // again.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, buffer.GetString(), buffer.GetSize()));
        ::fsync(fd);
        ::close(fd);
    }
}
BENCHMARK(RapidJsonWriteAndSync)->Unit(benchmark::kMillisecond);

void SortedItems(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.sortedItems().size());
}
BENCHMARK(SortedItems)->Unit(benchmark::kMillisecond);

// One lookup per employee, to set against the single grouped call in `ItemsByEmployee`. One
// iteration is already a full pass over the staff, and the fixed count stops the library from
// repeating it.
void ItemsForEveryEmployee(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    for (auto _ : state)
        for (const auto& e : store.employees())
            benchmark::DoNotOptimize(store.itemsFor(e->id).size());
}
BENCHMARK(ItemsForEveryEmployee)->Unit(benchmark::kMillisecond)->Iterations(1);

void ItemsByEmployee(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.itemsByEmployee().size());
}
BENCHMARK(ItemsByEmployee)->Unit(benchmark::kMillisecond);

void StatusOfEveryItem(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    // Taken once, so all items are judged against the same moment.
    const DateTime now = DateTime::currentLocal();
    for (auto _ : state) {
        int overdue = 0;
        for (const auto& i : store.items())
            overdue += i->status(now) == DueStatus::overdue;
        // Using the sum keeps the status calls from being optimised away.
        benchmark::DoNotOptimize(overdue);
    }
}
BENCHMARK(StatusOfEveryItem)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Exists before the first `Large::get()`, which runs only inside a benchmark.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
