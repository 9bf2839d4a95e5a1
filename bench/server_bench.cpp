// The store on a PostgreSQL server at 10,000 and 100,000 people (six requirements each): the stored organisation is
// pushed once (`tolvik server init`, `tolvik server push`) into a throwaway cluster of this program's own
// (tools/pg-cluster in a temporary folder, stopped at the end), which commits as a production server does (fsync and
// synchronous_commit on, Debian's 128 MB of shared buffers). Then
//   LocalList / ServerList       `tolvik list` as a whole process on the local folder and on the server (`xLocal`)
//   LocalStart / ServerStart     AppStore::load of everything, as the desktop program starts
//   LocalCliEdit / ServerCliEdit `tolvik employee set` of one person as a whole process
//   TenClients                   ten processes (this program started again as a client) each saving one requirement
//                                of its own people after another, as the desktop's requirement sheet saves it, for
//                                some seconds, taking the others' edits in between as an open copy does; meanwhile
//                                this process holds another open copy. Figures: p50/p99 of one save, p50/p99 from a
//                                writer's commit to the open copy's changed() after taking it in, the refusals met,
//                                and the cluster's CPU time (its processes' utime + stime from /proc) per edit.
// TOLVIK_BENCH_CLIENT_SECONDS and TOLVIK_BENCH_CLIENT_PAUSE_MS change the clients' run (20 s, 0 ms between edits).
// Linux only.
#include "processes.h"

#include "domain/errors.h"
#include "store/server_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

using namespace tolvik;
using namespace tolvik::bench;
using namespace Qt::StringLiterals;

namespace {

qint64 monotonicNs() {
    // steady_clock is CLOCK_MONOTONIC on Linux: the same clock in every process of the machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int envNumber(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// One statement on the server; the first value, or nothing when it failed.
std::optional<QByteArray> sqlValue(const QString& conninfo, const QString& sql) {
    PGconn* db = PQconnectdb(conninfo.toUtf8().constData());
    std::optional<QByteArray> out;
    if (PQstatus(db) == CONNECTION_OK) {
        PGresult* r = PQexec(db, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            out = PQntuples(r) > 0 && PQnfields(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray("");
        else
            std::fprintf(stderr, "server_bench: %s\n", PQresultErrorMessage(r));
        PQclear(r);
    } else {
        std::fprintf(stderr, "server_bench: %s\n", PQerrorMessage(db));
    }
    PQfinish(db);
    return out;
}

// The throwaway cluster, started at the first use.
class Cluster {
public:
    Cluster() {
        m_dir = m_scratch.filePath(u"pg"_s);
        if (QProcess::execute(QStringLiteral(TOLVIK_PG_CLUSTER), {u"start"_s, m_dir, u"--stop-with-parent"_s}) != 0)
            return;
        // libpq reads the password there, here and in every process started from here.
        qputenv("PGPASSFILE", QFile::encodeName(m_dir + u"/pgpass"_s));
        QFile info(m_dir + u"/conninfo"_s);
        if (!info.open(QIODevice::ReadOnly))
            return;
        m_conninfo = QString::fromUtf8(info.readAll()).trimmed();
        // The tests' cluster gives up durability for speed; measured here is a server set up as a real one.
        for (const char* setting :
             {"fsync = on", "synchronous_commit = on", "full_page_writes = on", "shared_buffers = '128MB'"})
            sqlValue(m_conninfo, u"ALTER SYSTEM SET "_s + QString::fromLatin1(setting));
        // shared_buffers is read at the start only.
        if (QProcess::execute(QStringLiteral(TOLVIK_PG_CLUSTER), {u"kill"_s, m_dir}) != 0 ||
            QProcess::execute(QStringLiteral(TOLVIK_PG_CLUSTER), {u"restart"_s, m_dir}) != 0)
            m_conninfo.clear();
        std::fprintf(stderr, "server_bench: cluster %s, %s\n", qPrintable(m_conninfo),
                     sqlValue(m_conninfo, u"SHOW shared_buffers"_s).value_or("?").constData());
    }
    ~Cluster() { QProcess::execute(QStringLiteral(TOLVIK_PG_CLUSTER), {u"stop"_s, m_dir}); }

    bool ok() const { return !m_conninfo.isEmpty(); }
    const QString& conninfo() const { return m_conninfo; }

    // CPU seconds the cluster's processes used so far: the server's own, its running children's, and those of the
    // children it has already collected.
    double cpuSeconds() const {
        QFile pidFile(m_dir + u"/cluster/data/postmaster.pid"_s);
        if (!pidFile.open(QIODevice::ReadOnly))
            return -1;
        const long postmaster = pidFile.readLine().trimmed().toLong();
        long long ticks = 0;
        for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool number = false;
            const long pid = entry.toLong(&number);
            if (!number)
                continue;
            QFile stat(u"/proc/%1/stat"_s.arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The fields after the command's name, which may hold spaces: state, ppid, … utime (14), stime, cutime,
            // cstime.
            const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (f.size() < 15)
                continue;
            const long ppid = f[1].toLong();
            if (pid == postmaster)
                ticks += f[11].toLongLong() + f[12].toLongLong() + f[13].toLongLong() + f[14].toLongLong();
            else if (ppid == postmaster)
                ticks += f[11].toLongLong() + f[12].toLongLong();
        }
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    }

    static Cluster& get() {
        static Cluster cluster;
        return cluster;
    }

private:
    QTemporaryDir m_scratch;
    QString m_dir, m_conninfo;
};

// The stored organisation of `people` on the server too: a database of its own, pushed from the local folder.
// One size at a time, as StoredOrganisation keeps it.
struct SharedOrganisation {
    int people = 0;
    QString server;   // its connection string; empty when it could not be made
    QString personId; // a person in the middle of the list
};

const SharedOrganisation& sharedOrganisation(int people) {
    static SharedOrganisation made;
    const StoredOrganisation& org = StoredOrganisation::get(people);
    if (made.people == people)
        return made;
    Cluster& cluster = Cluster::get();
    if (!cluster.ok())
        return made = {};
    if (made.people)
        sqlValue(cluster.conninfo(), u"DROP DATABASE IF EXISTS bench_%1 WITH (FORCE)"_s.arg(made.people));
    made = {};
    const QString db = u"bench_%1"_s.arg(people);
    sqlValue(cluster.conninfo(), u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db));
    if (!sqlValue(cluster.conninfo(), u"CREATE DATABASE "_s + db))
        return made;
    const QString server = cluster.conninfo() + u" dbname="_s + db;
    const std::string cli = cliProgram(TOLVIK_CLI);
    if (!runProcess(cli, {"server", "init", "--server", server.toStdString()}, {}).ok)
        return made;
    const Run push = runProcess(
        cli, {"server", "push", "--data-dir", org.data().toStdString(), "--server", server.toStdString()}, {});
    if (!push.ok)
        return made;
    std::fprintf(stderr, "server_bench: %d people pushed in %.1f s (peak %.0f MiB)\n", people, push.seconds,
                 push.peakMiB);
    sqlValue(server, u"VACUUM ANALYZE"_s);
    made.people = people;
    made.server = server;
    made.personId = QString::fromUtf8(sqlValue(server, u"SELECT record_id FROM tolvik.employees ORDER BY place "
                                                       u"OFFSET (SELECT count(*) / 2 FROM tolvik.employees) LIMIT 1"_s)
                                          .value_or(QByteArray()));
    ::sync();
    return made;
}

std::map<std::string, double>& localSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// The scratch folder a store on the server keeps its local things in (nothing of the records).
QString scratchFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

std::vector<std::string> cliEnvironment() {
    return {"TOLVIK_DATA_DIR=" + scratchFolder().toStdString()};
}

// Figures of a whole process, local then on the server: `xLocal` is the server's mean over the local one's.
void wholeProcess(benchmark::State& state, const char* what, bool onServer, std::vector<std::string> args) {
    const SharedOrganisation& shared = sharedOrganisation(int(state.range(0)));
    if (shared.server.isEmpty()) {
        state.SkipWithError("the server could not be made");
        return;
    }
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    for (std::string& a : args)
        if (a == "PERSON")
            a = shared.personId.toStdString();
    args.insert(args.end(), {onServer ? "--server" : "--data-dir",
                             onServer ? shared.server.toStdString() : org.data().toStdString()});
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        std::vector<std::string> run = args;
        for (std::string& a : run)
            if (a == "N")
                a = "Склад " + std::to_string(++n);
        const Run r = runProcess(cliProgram(TOLVIK_CLI), run, cliEnvironment());
        if (!r.ok) {
            std::string line;
            for (const std::string& a : run)
                line += ' ' + (a.size() > 60 ? a.substr(0, 60) + "…" : a);
            std::fprintf(stderr, "server_bench: failed: tolvik%s\n", line.c_str());
        }
        report(state, r);
        total += r.seconds;
    }
    const std::string key = std::string(what) + std::to_string(state.range(0));
    const double mean = total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (!onServer)
        localSeconds()[key] = mean;
    else if (const auto local = localSeconds().find(key); local != localSeconds().end())
        state.counters["xLocal"] = mean / local->second;
}

void LocalList(benchmark::State& state) {
    wholeProcess(state, "list", false, {"list"});
}
void ServerList(benchmark::State& state) {
    wholeProcess(state, "list", true, {"list"});
}
void LocalCliEdit(benchmark::State& state) {
    wholeProcess(state, "edit", false, {"employee", "set", "PERSON", "--department", "N"});
}
void ServerCliEdit(benchmark::State& state) {
    wholeProcess(state, "edit", true, {"employee", "set", "PERSON", "--department", "N"});
}

// AppStore::load of everything, as the desktop program starts.
void start(benchmark::State& state, bool onServer) {
    const SharedOrganisation& shared = sharedOrganisation(int(state.range(0)));
    if (shared.server.isEmpty()) {
        state.SkipWithError("the server could not be made");
        return;
    }
    const StoredOrganisation& org = StoredOrganisation::get(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto store = std::make_unique<AppStore>(onServer ? scratchFolder() : org.data());
        if (onServer)
            store->setRecordFile(openServerFile(shared.server));
        store->load();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        total += seconds;
        state.counters["items"] = double(store->items().size());
        store.reset();
    }
    const std::string key = "start" + std::to_string(state.range(0));
    const double mean = total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (!onServer)
        localSeconds()[key] = mean;
    else if (const auto local = localSeconds().find(key); local != localSeconds().end())
        state.counters["xLocal"] = mean / local->second;
    state.counters["peakMiB"] = peakMemoryMiB();
}
void LocalStart(benchmark::State& state) {
    start(state, false);
}
void ServerStart(benchmark::State& state) {
    start(state, true);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// One line of a client's log: the note it saved (unique), how long the save took, when it had returned.
struct SavedEdit {
    std::string tag;
    double ms;
    qint64 at;
};

constexpr int kClients = 10;

void TenClients(benchmark::State& state) {
    const SharedOrganisation& shared = sharedOrganisation(int(state.range(0)));
    if (shared.server.isEmpty()) {
        state.SkipWithError("the server could not be made");
        return;
    }
    const int seconds = envNumber("TOLVIK_BENCH_CLIENT_SECONDS", 20);
    const int pauseMs = envNumber("TOLVIK_BENCH_CLIENT_PAUSE_MS", 0);
    for (auto _ : state) {
        // The open copy that watches: when it has taken each edit in.
        AppStore watcher(scratchFolder());
        watcher.setRecordFile(openServerFile(shared.server));
        watcher.load();
        std::unordered_map<std::string, qint64> takenIn;
        int redraws = 0;
        QObject::connect(&watcher, &AppStore::changed, &watcher, [&](const StoreChange& change) {
            const qint64 now = monotonicNs();
            ++redraws;
            for (const QString& id : change.itemIds)
                if (const ItemPtr item = watcher.item(id); item && item->note.startsWith(u"правка "_s))
                    takenIn.emplace(item->note.toStdString(), now);
        });

        QTemporaryDir logs;
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int c = 0; c < kClients; ++c) {
            auto& p = clients.emplace_back(std::make_unique<QProcess>());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {u"--edit-client"_s, shared.server, QString::number(c), QString::number(seconds),
                      QString::number(pauseMs), logs.filePath(QString::number(c))});
        }
        // Every client has read the data before any edits: a start is not an edit.
        bool ready = true;
        for (auto& p : clients) {
            while (ready && !p->canReadLine())
                ready = p->waitForReadyRead(600'000);
            ready = ready && p->readLine().startsWith("ready");
        }
        if (!ready) {
            state.SkipWithError("a client did not start");
            break;
        }
        QCoreApplication::processEvents(); // what the watcher has waiting is not counted
        const double cpuBefore = Cluster::get().cpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        for (auto& p : clients)
            p->write("go\n");
        QEventLoop loop;
        int running = kClients;
        for (auto& p : clients)
            QObject::connect(p.get(), &QProcess::finished, &loop, [&] {
                if (--running == 0)
                    QTimer::singleShot(2000, &loop, &QEventLoop::quit); // the last edits' notifications
            });
        QTimer::singleShot((seconds + 300) * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpuAfter = Cluster::get().cpuSeconds();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());

        std::vector<double> saves, redraw;
        int conflicts = 0, missed = 0;
        std::vector<SavedEdit> all;
        for (int c = 0; c < kClients; ++c) {
            QFile log(logs.filePath(QString::number(c)));
            if (!log.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : log.readAll().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() == 2 && f[0] == "conflicts")
                    conflicts += f[1].toInt();
                if (f.size() == 3)
                    all.push_back({f[0].toStdString(), f[1].toDouble(), f[2].toLongLong()});
            }
        }
        for (const SavedEdit& e : all) {
            saves.push_back(e.ms);
            if (const auto seen = takenIn.find(e.tag); seen != takenIn.end())
                redraw.push_back(double(seen->second - e.at) / 1e6);
            else
                ++missed;
        }
        const double cpu = cpuAfter - cpuBefore;
        state.counters["edits"] = double(saves.size());
        state.counters["saveP50ms"] = percentile(saves, 0.5);
        state.counters["saveP99ms"] = percentile(saves, 0.99);
        state.counters["redrawP50ms"] = percentile(redraw, 0.5);
        state.counters["redrawP99ms"] = percentile(redraw, 0.99);
        state.counters["redraws"] = redraws;
        state.counters["notTakenIn"] = missed;
        state.counters["refused"] = conflicts;
        state.counters["serverCpuS"] = cpu;
        state.counters["serverCpuPerEditMs"] = saves.empty() ? -1 : cpu * 1000 / double(saves.size());
        std::printf("ten clients, %d people, %d s, %d ms between edits: %zu edits (%d refused), save p50 %.2f ms "
                    "p99 %.2f ms; commit to changed() p50 %.1f ms p99 %.1f ms (%d redraws, %d edits not seen); "
                    "server CPU %.2f s = %.2f ms per edit\n",
                    int(state.range(0)), seconds, pauseMs, saves.size(), conflicts, percentile(saves, 0.5),
                    percentile(saves, 0.99), percentile(redraw, 0.5), percentile(redraw, 0.99), redraws, missed, cpu,
                    saves.empty() ? -1.0 : cpu * 1000 / double(saves.size()));
        std::fflush(stdout);
    }
}

// A client: opens the store on the server as the desktop program does, says "ready", and on "go" saves a requirement
// of its own people (every tenth person, from its number on) after another for `seconds`, taking in what the others
// announce between its saves. Writes one line per save (note, milliseconds, monotonic time it returned) to `log`.
int editClient(const QStringList& args) {
    const QString server = args[0];
    const int number = args[1].toInt(), seconds = args[2].toInt(), pauseMs = args[3].toInt();
    QTemporaryDir scratch;
    AppStore store(scratch.path());
    std::vector<QString> mine;
    try {
        store.setRecordFile(openServerFile(server));
        store.load();
        std::set<QString> people;
        for (size_t e = size_t(number); e < store.employees().size(); e += kClients)
            people.insert(store.employees()[e]->id);
        for (const ItemPtr& item : store.items())
            if (people.count(item->employeeId))
                mine.push_back(item->id);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "client %d: %s\n", number, e.what());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (!std::fgets(go, sizeof go, stdin) || mine.empty())
        return 1;
    QByteArray log;
    int conflicts = 0, n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const ItemPtr item = store.item(mine[size_t(n) % mine.size()]);
        if (!item)
            break;
        ControlItem copy = *item;
        copy.note = u"правка %1-%2"_s.arg(number).arg(n);
        const qint64 before = monotonicNs();
        try {
            store.saveItem(copy);
        } catch (const ConflictError&) {
            ++conflicts; // the store has read the server's state again: the same edit is made anew
            continue;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "client %d: %s\n", number, e.what());
            return 1;
        }
        const qint64 after = monotonicNs();
        log += copy.note.toUtf8() + '\t' + QByteArray::number(double(after - before) / 1e6, 'f', 3) + '\t' +
               QByteArray::number(after) + '\n';
        ++n;
        if (pauseMs > 0) {
            QEventLoop wait;
            QTimer::singleShot(pauseMs, &wait, &QEventLoop::quit);
            wait.exec();
        } else {
            QCoreApplication::processEvents();
        }
    }
    log += "conflicts\t" + QByteArray::number(conflicts) + '\n';
    QFile out(args[4]);
    return out.open(QIODevice::WriteOnly) && out.write(log) == log.size() ? 0 : 1;
}

// Size by size, so that each organisation is made and pushed once.
void registerAll() {
    for (const int people : {10'000, 100'000}) {
        for (const auto& [name, fn] : {std::pair{"LocalList", &LocalList}, {"ServerList", &ServerList}})
            benchmark::RegisterBenchmark(name, fn)->Arg(people)->Iterations(3)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        for (const auto& [name, fn] : {std::pair{"LocalStart", &LocalStart}, {"ServerStart", &ServerStart}})
            benchmark::RegisterBenchmark(name, fn)->Arg(people)->Iterations(3)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        for (const auto& [name, fn] : {std::pair{"LocalCliEdit", &LocalCliEdit}, {"ServerCliEdit", &ServerCliEdit}})
            benchmark::RegisterBenchmark(name, fn)->Arg(people)->Iterations(5)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TenClients", &TenClients)
            ->Arg(people)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == u"--edit-client")
        return editClient(args.mid(2));
    registerAll();
    return bench::runBenchmarks(argc, argv);
}
