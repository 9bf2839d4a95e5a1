// One edit from the command line as a whole process, on a stored organisation of 1,000, 10,000 and 100,000 people
// (six requirements each): `tolvik employee set` of one person named by id (a field that changes on every run, so
// each run writes), the same person named by full name, `tolvik employee dismiss` and `restore`; beside them the
// peer, the `sqlite3` program updating one row of a copy of the same store file by its key. Each figure is the wall
// time from starting the process and its own peak memory (`peakMiB`); `xSqlite` is the multiple of the peer's time
// at the same size in the same run.
// TOLVIK_BENCH_CLI, when set, names another build of tolvik to measure (an earlier one, for a figure before a change).
// Linux only: the processes are started with posix_spawn under /usr/bin/time (Debian's `time`).
#include "processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace tolvik;
using namespace Qt::StringLiterals;

using namespace tolvik::bench;

namespace {

std::map<int, double>& peerSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

// The person in the middle of the stored list: their id, full name and row.
struct Person {
    std::string id, name;
    long long place = 0;
};

Person middlePerson(const StoredOrganisation& org) {
    Person person;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(org.data()).filePath(u"tolvik.sqlite3"_s));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT place, json_extract(json, '$.id'), json_extract(json, '$.name') FROM employees "
                           "ORDER BY place LIMIT 1 OFFSET (SELECT count(*) / 2 FROM employees)",
                           -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) {
            person.place = sqlite3_column_int64(st, 0);
            person.id = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            person.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return person;
}

// The run as the iteration's figures; its time added to `total` for the multiple of the peer's.
void reportEdit(benchmark::State& state, const Run& run, double& total) {
    report(state, run);
    total += run.seconds;
}

// The mean time of the runs as a multiple of the peer's mean at the same size.
void comparePeer(benchmark::State& state, double total) {
    if (const auto peer = peerSeconds().find(int(state.range(0))); peer != peerSeconds().end() && state.iterations())
        state.counters["xSqlite"] = total / double(state.iterations()) / peer->second;
}

// The peer: one row of a copy of the same file changed by the sqlite3 program, committed as it commits.
void SqliteUpdateOneRow(benchmark::State& state) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const Person person = middlePerson(org);
    const QString copy = org.dir.filePath(u"peer.sqlite3"_s);
    QFile::remove(copy);
    QFile::copy(QDir(org.data()).filePath(u"tolvik.sqlite3"_s), copy);
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        const std::string sql = "UPDATE employees SET json = json_set(json, '$.department', 'Склад " +
                                std::to_string(++n) + "') WHERE place = " + std::to_string(person.place);
        const Run run = runProcess("sqlite3", {copy.toStdString(), sql}, {});
        report(state, run);
        total += run.seconds;
    }
    peerSeconds()[int(state.range(0))] = total / double(state.iterations());
}
BENCHMARK(SqliteUpdateOneRow)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// `tolvik employee set` of the person in the middle, by id or (with `byName`) by full name.
void setOne(benchmark::State& state, bool byName) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const Person person = middlePerson(org);
    const std::string data = org.data().toStdString();
    const std::string named = byName ? person.name : person.id;
    // The first edit of a file makes its lookups once; that one is not what is measured here.
    runProcess(cliProgram(TOLVIK_CLI), {"employee", "set", person.id, "--department", "Склад", "--data-dir", data}, {});
    int n = 0;
    double total = 0;
    for (auto _ : state)
        reportEdit(
            state,
            runProcess(cliProgram(TOLVIK_CLI),
                       {"employee", "set", named, "--department", "Склад " + std::to_string(++n), "--data-dir", data},
                       {}),
            total);
    comparePeer(state, total);
}

void CliEmployeeSet(benchmark::State& state) {
    setOne(state, false);
}
BENCHMARK(CliEmployeeSet)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void CliEmployeeSetByName(benchmark::State& state) {
    setOne(state, true);
}
BENCHMARK(CliEmployeeSetByName)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// `dismiss` measured, then `restore` brings the person back unmeasured; or the other way round.
void dismissal(benchmark::State& state, bool measureDismiss) {
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    const Person person = middlePerson(org);
    const std::string data = org.data().toStdString();
    const std::vector<std::string> dismiss{"employee", "dismiss", person.id, "--data-dir", data};
    const std::vector<std::string> restore{"employee", "restore", person.id, "--data-dir", data};
    runProcess(cliProgram(TOLVIK_CLI), {"employee", "set", person.id, "--department", "Склад", "--data-dir", data}, {});
    double total = 0;
    for (auto _ : state) {
        if (measureDismiss) {
            reportEdit(state, runProcess(cliProgram(TOLVIK_CLI), dismiss, {}), total);
            runProcess(cliProgram(TOLVIK_CLI), restore, {});
        } else {
            runProcess(cliProgram(TOLVIK_CLI), dismiss, {});
            reportEdit(state, runProcess(cliProgram(TOLVIK_CLI), restore, {}), total);
        }
    }
    comparePeer(state, total);
}

void CliEmployeeDismiss(benchmark::State& state) {
    dismissal(state, true);
}
BENCHMARK(CliEmployeeDismiss)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void CliEmployeeRestore(benchmark::State& state) {
    dismissal(state, false);
}
BENCHMARK(CliEmployeeRestore)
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
