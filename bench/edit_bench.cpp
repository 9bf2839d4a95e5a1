// One edit of a stored organisation at 1,000, 10,000 and 100,000 people (six requirements each), next to the
// cheapest durable write SQLite can make on this disk: one UPDATE of one row of a 100,000-row table in WAL mode
// with synchronous=FULL, committed. Every edit figure is also given as a multiple of that anchor, measured in the
// same run, and with the bytes the edit handed to write().
#include "dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

using namespace tolvik;

namespace {

// Bytes this process has passed to write() so far (Linux; 0 elsewhere).
double writtenBytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toDouble();
    return 0;
}

class Anchor {
public:
    Anchor() {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("anchor.sqlite3")));
        sqlite3_open(path.constData(), &m_db);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
             "CREATE TABLE rows(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
             "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
             "INSERT INTO rows SELECT i, printf('%0200d', i) FROM n; COMMIT;");
        sqlite3_prepare_v2(m_db, "UPDATE rows SET body = printf('%0200d', ?1) WHERE id = ?2", -1, &m_update, nullptr);
    }
    ~Anchor() {
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }
    void updateOne() {
        ++m_counter;
        sqlite3_bind_int64(m_update, 1, m_counter);
        sqlite3_bind_int64(m_update, 2, 1 + m_counter % 100000);
        sqlite3_step(m_update);
        sqlite3_reset(m_update);
    }
    // Seconds per update, as the median of a few runs of 20.
    double secondsPerUpdate() {
        std::vector<double> runs;
        for (int r = 0; r < 5; ++r) {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < 20; ++k)
                updateOne();
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20);
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }
    static Anchor& get() {
        static Anchor anchor;
        return anchor;
    }

private:
    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    QTemporaryDir m_dir;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_update = nullptr;
    qint64 m_counter = 0;
};

void AnchorUpdateOneRow(benchmark::State& state) {
    Anchor& anchor = Anchor::get();
    const double before = writtenBytes();
    for (auto _ : state)
        anchor.updateOne();
    state.counters["bytesPerEdit"] = (writtenBytes() - before) / double(state.iterations());
}
BENCHMARK(AnchorUpdateOneRow)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stored organisation of `people`, made once per size.
struct Organisation {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    explicit Organisation(int people) {
        store = std::make_unique<AppStore>(dir.path());
        store->load();
        bench::fillLargeOrganisation(*store, people);
    }
    static Organisation& get(int people) {
        static std::map<int, std::unique_ptr<Organisation>> made;
        auto& one = made[people];
        if (!one) {
            made.clear(); // one organisation in memory at a time
            one = std::make_unique<Organisation>(people);
        }
        return *one;
    }
};

// Runs `edit` once per iteration on the organisation of state.range(0) people and reports, beside the time, the
// bytes written per edit, the multiple of the anchor and the peak memory.
template <typename Edit> void measureEdits(benchmark::State& state, Edit edit) {
    AppStore& store = *Organisation::get(int(state.range(0))).store;
    const double anchor = Anchor::get().secondsPerUpdate();
    const double before = writtenBytes();
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        edit(store, ++n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["bytesPerEdit"] = (writtenBytes() - before) / double(state.iterations());
    state.counters["xAnchor"] = seconds / double(state.iterations()) / anchor;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}

void AddOneEmployee(benchmark::State& state) {
    measureEdits(state, [](AppStore& store, int n) {
        store.addEmployee(QStringLiteral("Новиков Олег %1").arg(n), QStringLiteral("Кладовщик"));
    });
}
BENCHMARK(AddOneEmployee)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One requirement edited as its sheet saves it: its row and its change-log entry.
void EditOneItem(benchmark::State& state) {
    std::optional<ControlItem> item;
    measureEdits(state, [&item](AppStore& store, int n) {
        if (!item)
            item = *store.items()[store.items().size() / 2];
        item->note = QString::number(n);
        store.saveItem(*item);
    });
}
BENCHMARK(EditOneItem)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
