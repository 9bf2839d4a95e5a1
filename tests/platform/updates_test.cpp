/*
 * Tests the update check against an HTTP server living in the same thread. A test sets the raw
 * response, then check() starts the request and runs an event loop that drives both client and
 * server until the callback fires. The callback gets the update's details, or nothing when the
 * answer is refused or late. Version comparison is tested apart, without the network.
 */
#include "platform/updates.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// A real HTTP server on 127.0.0.1 that answers every request with the response set by the test (raw bytes),
// or not at all.
class LocalServer : public QObject {
public:
    QByteArray response; // empty: never answer
    QByteArray lastRequest;
    int connections = 0;

    LocalServer() {
        // Port 0 lets the system pick a free port, which endpoint() reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                // Each connection gathers its own request, as the headers may arrive in several
                // pieces. The buffer lives as long as its socket, which is deleted after it
                // disconnects.
                auto* request = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    // A blank line ends the headers. With an empty response the socket stays open
                    // and silent, so the client has to give up by itself.
                    if (!request->contains("\r\n\r\n") || response.isEmpty())
                        return;
                    lastRequest = *request;
                    socket->write(response);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    UpdateEndpoint endpoint(int timeoutMs = 5000) const {
        return UpdateEndpoint{QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort())), timeoutMs, true};
    }

    static QByteArray reply(int status, const QByteArray& body, const char* reason = "OK") {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    QTcpServer server;
};

struct Outcome {
    bool called = false;
    std::optional<UpdateInfo> info;
};

// Makes the asynchronous call a blocking one. `called` tells a callback without a result from no
// callback at all.
Outcome check(const UpdateEndpoint& endpoint, QObject* context = nullptr) {
    Outcome out;
    QEventLoop loop;
    Updates::latest(
        context,
        [&](std::optional<UpdateInfo> info) {
            out.called = true;
            out.info = std::move(info);
            loop.quit();
        },
        endpoint);
    // Keeps a lost callback from hanging the test; the delay must stay longer than the endpoint's
    // own time limit.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    // The callback may already have run inside latest(). Its quit() would then have had no effect
    // on a loop not yet started, and exec() would wait for the timer.
    if (!out.called)
        loop.exec();
    return out;
}

} // namespace

TEST(Updates, AnswersOfTheLocalServer) {
    LocalServer server;
    struct Case {
        const char* what;
        QByteArray response;
        // No value means the answer must be refused. Error replies carry a well-formed version, so
        // only the status can be the reason. In the windows override the inner version wins, its
        // empty url falls back to the top one, and notes of the wrong type become empty.
        std::optional<UpdateInfo> expected;
    } cases[] = {
        {"plain answer", LocalServer::reply(200, R"({"version": "1.2.0", "url": "https://x/a.zip", "notes": "Новое"})"),
         UpdateInfo{u"1.2.0"_s, u"https://x/a.zip"_s, u"Новое"_s, u"Windows (архив)"_s}},
        {"windows override", LocalServer::reply(200, R"({"version": "1.1.2", "url": "https://top", "date": "2025-01-01",
                                     "windows": {"version": "1.2.0", "url": "", "notes": 5}})"),
         UpdateInfo{u"1.2.0"_s, u"https://top"_s, u""_s, u"Windows (архив)"_s}},
        {"no url", LocalServer::reply(200, R"({"version": "2", "url": null})"),
         UpdateInfo{u"2"_s, u""_s, u""_s, u"Windows (архив)"_s}},
        {"404", LocalServer::reply(404, R"({"version": "9.9.9"})", "Not Found"), std::nullopt},
        {"500", LocalServer::reply(500, R"({"version": "9.9.9"})", "Internal Server Error"), std::nullopt},
        {"201", LocalServer::reply(201, R"({"version": "9.9.9"})", "Created"), std::nullopt},
        {"bad utf-8", LocalServer::reply(200, "{\"version\": \"9.9.9\", \"notes\": \"\xD0\"}"), std::nullopt},
        {"version as number", LocalServer::reply(200, R"({"version": 12})"), std::nullopt},
        {"date as number", LocalServer::reply(200, R"({"version": "9.9.9", "date": 20250101})"), std::nullopt},
        {"empty version", LocalServer::reply(200, R"({"version": "", "windows": {"version": ""}})"), std::nullopt},
        {"no version", LocalServer::reply(200, R"({"url": "https://x"})"), std::nullopt},
        {"not an object", LocalServer::reply(200, R"(["1.2.0"])"), std::nullopt},
        {"broken json", LocalServer::reply(200, R"({"version": "1.2.0")"), std::nullopt},
    };
    for (const Case& c : cases) {
        server.response = c.response;
        const Outcome out = check(server.endpoint());
        EXPECT_TRUE(out.called) << c.what;
        EXPECT_EQ(out.info, c.expected) << c.what;
    }
    EXPECT_TRUE(server.lastRequest.startsWith("GET /api/tolvik/version HTTP/1.1\r\n"));
}

TEST(Updates, SlowServerTripsTheTimeLimit) {
    LocalServer server; // accepts, never answers
    QElapsedTimer clock;
    clock.start();
    const Outcome out = check(server.endpoint(300));
    EXPECT_TRUE(out.called);
    EXPECT_FALSE(out.info);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(server.connections, 1);
}

TEST(Updates, OversizedBodiesAreRefused) {
    LocalServer server;
    // Valid JSON padded past 1 MiB: with its length announced, and streamed without one.
    const QByteArray big = "{\"version\": \"1.2.0\", \"notes\": \"" + QByteArray(Updates::kMaxBody, 'x') + "\"}";
    // The JSON around the padding takes 33 bytes, so this body is 33 over kMaxBody.
    server.response = LocalServer::reply(200, big);
    EXPECT_FALSE(check(server.endpoint()).info);
    // Without Content-Length the body ends when the connection closes, so its size shows only
    // while it is being read.
    server.response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + big;
    EXPECT_FALSE(check(server.endpoint()).info);
    // Just under the limit still works.
    const QByteArray fits = "{\"version\": \"1.2.0\", \"notes\": \"" + QByteArray(Updates::kMaxBody - 40, 'x') + "\"}";
    // 33 bytes of JSON plus kMaxBody - 40 of padding: 7 below the limit.
    server.response = LocalServer::reply(200, fits);
    EXPECT_TRUE(check(server.endpoint()).info);
}

TEST(Updates, OnlyHttpsLeavesTheMachine) {
    LocalServer server;
    server.response = LocalServer::reply(200, R"({"version": "1.2.0"})");
    UpdateEndpoint plain = server.endpoint();
    plain.allowLoopbackHttp = false;
    const Outcome out = check(plain);
    EXPECT_TRUE(out.called);
    EXPECT_FALSE(out.info);
    // The address is turned down before a connection is even tried.
    EXPECT_EQ(server.connections, 0);

    // The flag lets through loopback only: plain http to another host is refused although it is
    // set.
    EXPECT_FALSE(check(UpdateEndpoint{QUrl(u"http://example.org"_s), 1000, true}).info);
    EXPECT_EQ(Updates::defaultEndpoint().base.scheme(), u"https"_s);
    EXPECT_EQ(Updates::defaultEndpoint().timeoutMs, 15'000);
}

TEST(Updates, NoAnswerAfterTheAskerIsGone) {
    LocalServer server;
    server.response = LocalServer::reply(200, R"({"version": "1.2.0"})");
    auto* page = new QObject;
    bool called = false;
    Updates::latest(
        page, [&](std::optional<UpdateInfo>) { called = true; }, server.endpoint());
    // Deleted before the event loop runs, so an answer could only arrive once the asker is gone.
    delete page;
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(called);
}

// isNewer() takes only the candidate, so these results hold while the version it compares against
// is 1.1.2. Parts compare as numbers (1.1.10 is above 1.1.2), a missing part counts as zero, a
// fourth is ignored, and a huge one does not wrap round to a small value.
TEST(Updates, VersionComparison) {
    const std::pair<QString, bool> cases[] = {
        {u"1.1.3"_s, true},   {u"1.2"_s, true},
        {u"2"_s, true},       {u"1.10"_s, true},
        {u"1.1.2"_s, false},  {u"1.1.2.9"_s, false},
        {u"1.1"_s, false},    {u"1.1.2-beta"_s, false},
        {u"1.1.10"_s, true},  {u"01.001.003"_s, true},
        {u""_s, false},       {u"v2.0"_s, false},
        {u"1.0.99"_s, false}, {u"99999999999999999999999.0"_s, true},
    };
    for (const auto& [version, newer] : cases)
        EXPECT_EQ(Updates::isNewer(version), newer) << version.toStdString();
}
