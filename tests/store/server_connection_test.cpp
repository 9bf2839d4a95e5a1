// The ground under the server tests: the test cluster (tools/pg-cluster) reached through libpq with the connection
// settings the tests are given and libpq's own password file, here and, cross-built, under Wine.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct ConnectionDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QByteArray testServer() {
    return qgetenv("TOLVIK_TEST_SERVER");
}

Connection connect(const QByteArray& conninfo) {
    return Connection(PQconnectdb(conninfo.constData()));
}

// A conninfo value in single quotes, as libpq reads them.
QByteArray quoted(const QString& value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + bytes + '\'';
}

} // namespace

TEST(ServerConnection, ConnectsWithThePasswordFileAlone) {
    const QByteArray conninfo = testServer();
    ASSERT_FALSE(conninfo.isEmpty()) << "TOLVIK_TEST_SERVER is not set: the test runs inside the server fixture";
    // The settings name no password: the password file holds it.
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(conninfo.constData(), &error),
                                                                         &PQconninfoFree);
    ASSERT_TRUE(options) << error;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        EXPECT_FALSE(qstrcmp(option->keyword, "password") == 0 && option->val) << "a password in " << conninfo.data();

    EXPECT_EQ(PQlibVersion() / 10000, 15);
    const Connection connection = connect(conninfo);
    ASSERT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
    EXPECT_TRUE(PQconnectionUsedPassword(connection.get())) << "the server let the test in without a password";
    EXPECT_EQ(PQserverVersion(connection.get()) / 10000, 15);

    const Result result(PQexec(connection.get(), "SELECT current_user, version()"));
    ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(result.get());
    ASSERT_EQ(PQntuples(result.get()), 1);
    EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), PQuser(connection.get()));
    EXPECT_TRUE(QByteArray(PQgetvalue(result.get(), 0, 1)).startsWith("PostgreSQL 15."))
        << PQgetvalue(result.get(), 0, 1);
}

TEST(ServerConnection, RefusesAWrongOrMissingPassword) {
    const QByteArray conninfo = testServer();
    ASSERT_FALSE(conninfo.isEmpty()) << "TOLVIK_TEST_SERVER is not set: the test runs inside the server fixture";
    // Beside the cluster's own files: libpq on Windows opens a file by its name in the system's 8-bit code page, which
    // a temporary folder under a user's name in Cyrillic (as the Windows run has) does not fit into.
    QTemporaryDir files(QFileInfo(qEnvironmentVariable("PGSERVICEFILE")).absolutePath() + u"/passfiles-XXXXXX"_s);
    ASSERT_TRUE(files.isValid());
    {
        QFile wrong(files.filePath(u"wrong.pgpass"_s));
        ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
        wrong.write("*:*:*:*:not-the-password\n");
        wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a file others may read
    }
    const struct {
        const char* what;
        QString passfile;
        const char* refusal;
    } cases[] = {
        {"another password", files.filePath(u"wrong.pgpass"_s), "password authentication failed"},
        {"no password file", files.filePath(u"missing.pgpass"_s), "no password supplied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Connection connection = connect(conninfo + " passfile=" + quoted(c.passfile));
        EXPECT_EQ(PQstatus(connection.get()), CONNECTION_BAD);
        EXPECT_NE(QByteArray(PQerrorMessage(connection.get())).indexOf(c.refusal), -1)
            << PQerrorMessage(connection.get());
    }
}
