// tolvik with its data on a PostgreSQL server (the test run's throwaway cluster, TOLVIK_TEST_SERVER).
#include "cli/cli_support.h"
#include "store/attachments.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/fake_platform.h"
#include "support/store_records.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <optional>

#include <gtest/gtest.h>
#include <libpq-fe.h>

using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

// Runs one statement on the server as the cluster's superuser: the first value it gives ("" for none), or nothing
// when it fails.
std::optional<QByteArray> query(const QString& conninfo, const QString& sql) {
    PGconn* db = PQconnectdb(conninfo.toUtf8().constData());
    std::optional<QByteArray> out;
    if (PQstatus(db) == CONNECTION_OK) {
        PGresult* r = PQexec(db, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            out = PQntuples(r) > 0 && PQnfields(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray("");
        PQclear(r);
    }
    PQfinish(db);
    return out;
}

bool runSql(const QString& conninfo, const QString& sql) {
    return query(conninfo, sql).has_value();
}

// The test cluster, and a database of the test's own on it (`server`), dropped afterwards with any other it made.
class ServerCli : public ::testing::Test {
protected:
    void SetUp() override {
        cluster = qEnvironmentVariable("TOLVIK_TEST_SERVER");
        if (cluster.isEmpty())
            GTEST_SKIP() << "TOLVIK_TEST_SERVER is not set: no test server was started";
        server = database(u"main"_s);
    }
    void TearDown() override {
        for (const QString& db : made)
            runSql(cluster, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db));
    }
    // A new database on the cluster; its connection string.
    QString database(const QString& what) {
        const QString db = u"tolvik_cli_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(what);
        EXPECT_TRUE(runSql(cluster, u"CREATE DATABASE "_s + db));
        made << db;
        return cluster + u" dbname="_s + db;
    }

    QString cluster, server;
    QStringList made;
    TempDir work;
};

TEST_F(ServerCli, TheSameCommandsOnTheServerAndWhatARoleMayDo) {

    Outcome r = runTolvik({u"server"_s, u"init"_s, u"--server"_s, server}, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(u"Данные Толвика созданы"_s)) << r.out.toStdString();
    r = runTolvik({u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"), u"--server"_s, server},
                  work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"новых сотрудников: 2, требований: 2\n"_s);
    // What the local file gives, line for line; the server also comes from the environment.
    qputenv("TOLVIK_SERVER", server.toUtf8());
    r = runTolvik({u"list"_s, u"--date"_s, u"17.10.2025"_s}, work.path());
    qunsetenv("TOLVIK_SERVER");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"Сидоров Пётр\tПериодический медосмотр «с допуском» — №2\t13.11.2024\t1 год\t13.11.2025\t27\tскоро\n"
                     u"Ёлкина Дарья Игоревна\tВыдача СИЗ\t01.02.2025\t1 год\t01.02.2026\t107\tв порядке\n"_s);

    // A password is never taken on the command line; a viewer reads and may not write.
    r = runTolvik({u"list"_s, u"--server"_s, server + u" password=secret"_s}, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"pgpass"_s)) << r.err.toStdString();
    const QString viewer = u"tolvik_cli_%1_viewer"_s.arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(runSql(server, u"CREATE ROLE %1 NOLOGIN"_s.arg(viewer)));
    r = runTolvik({u"server"_s, u"grant"_s, viewer, u"--access"_s, u"viewer"_s, u"--server"_s, server}, work.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString asViewer = server + u" options='-c role=%1'"_s.arg(viewer);
    r = runTolvik({u"list"_s, u"--server"_s, asViewer}, work.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(u'\n'), 2);
    r = runTolvik({u"org"_s, u"set"_s, u"--name"_s, u"Другое"_s, u"--server"_s, asViewer}, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"нет права изменять данные"_s)) << r.err.toStdString();
    r = runTolvik({u"server"_s, u"grant"_s, u"nobody_at_all"_s, u"--access"_s, u"editor"_s, u"--server"_s, server},
                  work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"нет роли «nobody_at_all»"_s)) << r.err.toStdString();

    // A data folder moved to an empty database, whole; a database with data in it is left as it is.
    const QString folder = work.file(u"data"_s);
    const QString pushed = database(u"push"_s);
    r = runTolvik({u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"), u"--data-dir"_s, folder},
                  work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(runTolvik({u"server"_s, u"init"_s, u"--server"_s, pushed}, work.path()).code, 0);
    r = runTolvik({u"server"_s, u"push"_s, u"--data-dir"_s, folder, u"--server"_s, pushed}, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"сотрудников: 2, требований: 2"_s)) << r.out.toStdString();
    const Outcome here = runTolvik({u"list"_s, u"--data-dir"_s, folder, u"--date"_s, u"17.10.2025"_s}, work.path());
    const Outcome there = runTolvik({u"list"_s, u"--server"_s, pushed, u"--date"_s, u"17.10.2025"_s}, work.path());
    EXPECT_EQ(there.out, here.out) << there.err.toStdString();
    r = runTolvik({u"server"_s, u"push"_s, u"--data-dir"_s, folder, u"--server"_s, server}, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"только в пустую базу"_s)) << r.err.toStdString();
}

} // namespace

namespace {

// The number of people on the server, or -1 when it cannot be read.
int peopleOn(const QString& conninfo) {
    const auto n = query(conninfo, u"SELECT count(*) FROM tolvik.employees"_s);
    return n ? n->toInt() : -1;
}

// An import killed part way leaves the server as it was before it or as it is after it, never in between.
TEST_F(ServerCli, AnImportKilledPartWayLeavesNothingOfIt) {
    ASSERT_EQ(runTolvik({u"server"_s, u"init"_s, u"--server"_s, server}, work.path()).code, 0);
    constexpr int kPeople = 20000;
    QByteArray csv = "ФИО;Должность;Требование;Дата;Периодичность\n";
    for (int i = 0; i < kPeople; ++i)
        csv += "Сотрудник Номер " + QByteArray::number(i) + ";Слесарь;Медосмотр;01.02.2025;12\n";
    QFile file(work.file(u"people.csv"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();
    // Killed at several moments: before it reached the server, while it writes, after it committed.
    int before = 0, after = 0;
    for (const int ms : {150, 400, 700, 1000, 1500, 2500}) {
        ASSERT_TRUE(runSql(server, u"TRUNCATE tolvik.employees, tolvik.items, tolvik.changes"_s));
        QProcess import;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TOLVIK_DATA_DIR"_s, work.file(u"data"_s));
        import.setProcessEnvironment(env);
        import.start(QStringLiteral(TOLVIK_CLI), {u"import"_s, file.fileName(), u"--server"_s, server});
        ASSERT_TRUE(import.waitForStarted());
        QThread::msleep(ms);
        import.kill();
        import.waitForFinished();
        const int people = peopleOn(server);
        EXPECT_TRUE(people == 0 || people == kPeople) << "killed after " << ms << " ms: " << people << " people";
        (people == 0 ? before : after) += 1;
    }
    std::printf("killed before the commit: %d, after: %d\n", before, after);
}

} // namespace

namespace {

// A data folder moved to the server takes its scans along, in the same transaction as the records; one over the size
// limit stops it, named, before anything is written, and one listed but gone from the folder is told and left out.
TEST_F(ServerCli, PushTakesTheScansAlongAndRefusesOneOverTheLimit) {
    ASSERT_EQ(runTolvik({u"server"_s, u"init"_s, u"--server"_s, server}, work.path()).code, 0);
    const QString folder = work.file(u"data"_s), picked = work.file(u"picked"_s);
    ASSERT_TRUE(QDir().mkpath(picked));
    QByteArray scan;
    for (int i = 0; i < 100000; ++i)
        scan += char(i % 253);
    const auto write = [](const QString& path, const QByteArray& bytes, qint64 size) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.resize(size);
    };
    ASSERT_TRUE(write(picked + u"/скан.pdf"_s, scan, scan.size()));
    ASSERT_TRUE(write(picked + u"/пропал.pdf"_s, "x", 1));
    ASSERT_TRUE(write(picked + u"/большой.pdf"_s, "x", tolvik::kMaxAttachmentBytes + 1));
    {
        tolvik::AppStore local(folder);
        local.load();
        const auto person = addPerson(local, u"Иванов Иван"_s);
        tolvik::ControlItem item = *addItem(local, person->id, u"Медосмотр"_s, day(2026, 3, 1), 12);
        FakeFilePicker picker;
        picker.pickPaths({picked + u"/скан.pdf"_s, picked + u"/пропал.pdf"_s, picked + u"/большой.pdf"_s});
        ASSERT_EQ(tolvik::Attachments::add(local, item, picker).size(), 3);
        local.saveItem(item);
        ASSERT_TRUE(QFile::remove(tolvik::Attachments::existingPath(folder, item, u"пропал.pdf"_s)));
    }
    const QString pushed = database(u"files"_s);
    ASSERT_EQ(runTolvik({u"server"_s, u"init"_s, u"--server"_s, pushed}, work.path()).code, 0);
    const QStringList push{u"server"_s, u"push"_s, u"--data-dir"_s, folder, u"--server"_s, pushed};
    Outcome r = runTolvik(push, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"Иванов Иван / Медосмотр / большой.pdf (20.0 МБ)"_s)) << r.err.toStdString();
    EXPECT_EQ(query(pushed, u"SELECT (SELECT count(*) FROM tolvik.employees) + (SELECT count(*) FROM tolvik.files)"_s),
              "0");

    QFile::remove(folder + u"/files/"_s + QDir(folder + u"/files"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)[0] +
                  u"/большой.pdf"_s);
    // The records and the files go in one transaction: a file the server refuses keeps the records out too.
    ASSERT_TRUE(runSql(pushed, u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                               u"'refused'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON tolvik.files FOR EACH ROW "
                               u"EXECUTE FUNCTION refuse()"_s));
    r = runTolvik(push, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(query(pushed, u"SELECT count(*) FROM tolvik.employees"_s), "0");
    ASSERT_TRUE(runSql(pushed, u"DROP TRIGGER refuse ON tolvik.files"_s));
    r = runTolvik(push, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"требований: 1, файлов: 1"_s)) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(u"Иванов Иван / Медосмотр / пропал.pdf"_s)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"Иванов Иван / Медосмотр / большой.pdf"_s)) << r.err.toStdString();
    EXPECT_EQ(query(pushed, u"SELECT string_agg(name || ' ' || md5(data), ',') FROM tolvik.files"_s),
              "скан.pdf " + QCryptographicHash::hash(scan, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(query(pushed, u"SELECT json::jsonb -> 'files' FROM tolvik.items"_s), R"(["скан.pdf"])");
}

// `tolvik session add` over thousands of people, its server killed (kill -9 of all its processes, as a crash would)
// at several moments: the session and every participant's new date are on the server after a restart, or none of
// them; and a command that did not get its save through says so instead of reporting success.
TEST_F(ServerCli, ASessionAddWhoseServerIsKilledIsSavedWholeOrNotAtAll) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the test server runs on Linux: it is killed and started again from there";
#endif
    // The folder tools/pg-cluster describes the test run's cluster in: its service file lies there.
    const QString clusterDir = QFileInfo(qEnvironmentVariable("PGSERVICEFILE")).absolutePath();
    ASSERT_TRUE(QFileInfo::exists(clusterDir + u"/cluster"_s)) << clusterDir.toStdString();
    const auto clusterTool = [&](const QString& verb) {
        return QProcess::execute(QStringLiteral(TOLVIK_PG_CLUSTER), {verb, clusterDir});
    };

    // The test cluster answers a commit before its record is written (synchronous_commit = off), and a killed server
    // loses what it had not written yet; here a commit must be as durable as on a real server.
    const QString db = made.front();
    ASSERT_TRUE(runSql(cluster, u"ALTER DATABASE %1 SET synchronous_commit = on"_s.arg(db)));
    ASSERT_EQ(runTolvik({u"server"_s, u"init"_s, u"--server"_s, server}, work.path()).code, 0);
    constexpr int kPeople = 6000;
    QByteArray csv = "ФИО;Должность;Требование;Дата;Периодичность\n";
    QStringList args;
    for (int i = 0; i < kPeople; ++i) {
        csv += "Сотрудник Номер " + QByteArray::number(i) + ";Слесарь;Медосмотр;01.02.2025;12\n";
        args << u"Сотрудник Номер %1"_s.arg(i);
    }
    QFile file(work.file(u"people.csv"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();
    ASSERT_EQ(runTolvik({u"import"_s, file.fileName(), u"--server"_s, server}, work.path()).code, 0);

    // Each run records the session on a day of its own: how many people have that day as their new date tells
    // whether its requirements were written.
    const auto sessionAdd = [&](int run) {
        return QStringList{u"session"_s,   u"add"_s,  u"--date"_s,     u"%1.03.2026"_s.arg(run + 1, 2, 10, QChar(u'0')),
                           u"--program"_s, u"fire"_s, u"--protocol"_s, u"П-%1"_s.arg(run),
                           u"--server"_s,  server,    u"--passed"_s} +
               args;
    };
    const auto sessions = [&] {
        return query(server, u"SELECT count(*) FROM tolvik.sessions"_s).value_or(QByteArray("-1")).toInt();
    };
    const auto datedOn = [&](int run) {
        return query(server, u"SELECT count(*) FROM tolvik.items WHERE json::jsonb ->> 'passedAt' LIKE "
                             u"'2026-03-%1%'"_s.arg(run + 1, 2, 10, QChar(u'0')))
            .value_or(QByteArray("-1"))
            .toInt();
    };

    // Once undisturbed, for how long the whole command takes; the kills fall at parts of that.
    QElapsedTimer timer;
    timer.start();
    const Outcome whole = runTolvik(sessionAdd(0), work.path());
    const qint64 full = timer.elapsed();
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    ASSERT_EQ(sessions(), 1);
    ASSERT_EQ(datedOn(0), kPeople);

    int killedBefore = 0, killedAfter = 0;
    const double parts[] = {0.3, 0.6, 0.8, 0.9, 0.97, 1.3};
    for (int run = 1; run <= int(std::size(parts)); ++run) {
        const int had = sessions();
        QProcess add;
        add.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        add.start(QStringLiteral(TOLVIK_CLI), sessionAdd(run));
        ASSERT_TRUE(add.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(parts[run - 1] * double(full)));
        const bool ended = add.state() == QProcess::NotRunning;
        // Whether the kill falls into its transaction after it wrote something (for the report below).
        const bool writing =
            query(cluster,
                  u"SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND backend_xid IS NOT NULL"_s.arg(db))
                .value_or(QByteArray("0"))
                .toInt() > 0;
        ASSERT_EQ(clusterTool(u"kill"_s), 0);
        ASSERT_TRUE(add.waitForFinished(60000));
        // Started again on the same port, so the next test finds the cluster as the fixture left it.
        ASSERT_EQ(clusterTool(u"restart"_s), 0);

        const int now = sessions(), dated = datedOn(run);
        const bool saved = now == had + 1 && dated == kPeople;
        const bool nothing = now == had && dated == 0;
        const QString said = QString::fromUtf8(add.readAllStandardError());
        EXPECT_TRUE(saved || nothing) << "killed after " << parts[run - 1] << " of its time: sessions " << had << " → "
                                      << now << ", people with the new date " << dated;
        EXPECT_EQ(add.exitStatus(), QProcess::NormalExit) << "killed after " << parts[run - 1];
        if (ended) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(add.exitCode(), 0) << said.toStdString();
        } else if (!saved) {
            // Whatever it was doing when the server went, it tells the user, in words, and fails.
            EXPECT_NE(add.exitCode(), 0) << "killed after " << parts[run - 1];
            EXPECT_TRUE(said.contains(u"сервер"_s)) << said.toStdString();
        }
        (saved ? killedAfter : killedBefore) += 1;
        std::printf("killed after %.2f of its time: %s, %s, exit code %d\n", parts[run - 1],
                    ended     ? "it had ended"
                    : writing ? "in its transaction"
                              : "it was running",
                    saved ? "saved" : "nothing saved", add.exitCode());
    }
    std::printf("the whole command: %lld ms; killed before the commit: %d, after: %d\n", full, killedBefore,
                killedAfter);
    // The cluster is as the other tests expect it.
    EXPECT_EQ(query(cluster, u"SELECT 1"_s).value_or(QByteArray()), "1");
}

} // namespace
