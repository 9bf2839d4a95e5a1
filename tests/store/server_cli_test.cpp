// tolvik with its data on a PostgreSQL server (the test run's throwaway cluster, TOLVIK_TEST_SERVER).
#include "cli/cli_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <libpq-fe.h>

using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

bool runSql(const QString& conninfo, const QString& sql) {
    PGconn* db = PQconnectdb(conninfo.toUtf8().constData());
    bool ok = PQstatus(db) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(db, sql.toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(db);
    return ok;
}

TEST(ServerCli, TheSameCommandsOnTheServerAndWhatARoleMayDo) {
    const QString cluster = qEnvironmentVariable("TOLVIK_TEST_SERVER");
    if (cluster.isEmpty())
        GTEST_SKIP() << "TOLVIK_TEST_SERVER is not set: no test server was started";
    const QString db = u"tolvik_cli_%1"_s.arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(runSql(cluster, u"CREATE DATABASE "_s + db));
    const QString server = cluster + u" dbname="_s + db;
    TempDir work;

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
    const QString viewer = db + u"_viewer"_s;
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
    runSql(cluster, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db));
}

} // namespace
