#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace tolvik {

// What the release endpoint announces for this platform.
struct UpdateInfo {
    QString version;
    QString url;
    QString notes;
    QString fileLabel;

    bool operator==(const UpdateInfo&) const = default;
};

// Where and how long to ask. Production uses defaultEndpoint(); tests point it at a local server.
struct UpdateEndpoint {
    QUrl base;
    int timeoutMs = 15'000;
    // Plain http is accepted only for a loopback address, and only when a test asks for it.
    bool allowLoopbackHttp = false;
};

// The update check: one GET of "/api/tolvik/version", asked only when the user presses the button.
class Updates {
public:
    static const QString& currentVersion(); // 1.1.2
    static UpdateEndpoint defaultEndpoint();

    // Asks the endpoint and calls `done` once with the answer, or with nothing when anything went wrong
    // (network, time limit, status, encoding, shape); the cause is not reported. `done` is not called when
    // `context` is destroyed first. Needs a running event loop.
    static void latest(QObject* context, std::function<void(std::optional<UpdateInfo>)> done,
                       const UpdateEndpoint& endpoint = defaultEndpoint());

    // True when `version` is newer than the running version; numeric parts, the first three count.
    static bool isNewer(QStringView version);

    // The answer read from a response body: strict UTF-8, a JSON object, the "windows" overrides applied.
    static std::optional<UpdateInfo> _fromBody(const QByteArray& body);

    // Responses are small; anything longer is refused rather than read into memory.
    static constexpr qint64 kMaxBody = 1 << 20;
};

} // namespace tolvik
