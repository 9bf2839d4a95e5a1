/*
 * Fetches the release announcement over HTTP and compares versions. latest() vets the endpoint,
 * starts one GET and leaves the rest to the reply's signals: data gathers in a shared buffer, and
 * breaking the size or time limit aborts the reply, which ends in the same finished handler as a
 * normal reply. That handler passes a complete body to _fromBody, which checks it and builds the
 * UpdateInfo. latest() reports whatever version the server names, even an old one, so callers need
 * isNewer() to compare.
 */
#include "platform/updates.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUtf8StringView>

#include <rapidjson/document.h>

#include <array>
#include <map>
#include <memory>
#include <string_view>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

using Members = std::map<std::string_view, const rapidjson::Value*>;

// The view points into the document's memory, so a Members map must not outlive its
// rapidjson::Document.
std::string_view keyOf(const rapidjson::Value& v) {
    return {v.GetString(), v.GetStringLength()};
}

// The response as this platform sees it: the top-level members, each replaced by a non-empty text of the
// same name inside "windows" when there is such an object.
Members _forPlatform(const rapidjson::Value& root) {
    Members effective;
    for (const auto& m : root.GetObject())
        effective[keyOf(m.name)] = &m.value; // a repeated key: the last one counts, as in most JSON readers
    const auto windows = effective.find("windows");
    if (windows == effective.end() || !windows->second->IsObject())
        return effective;
    // Refers to the document's value, not the map entry, so it stays valid even if an override
    // named "windows" replaces that entry. With version "1.2.0" at the top and
    // {"version":"1.1.9","url":""} inside "windows", the result is 1.1.9 and the top-level url.
    const rapidjson::Value& overrides = *windows->second;
    for (const auto& m : overrides.GetObject())
        if (m.value.IsString() && m.value.GetStringLength() > 0)
            effective[keyOf(m.name)] = &m.value;
    return effective;
}

// Absent or null reads as empty; any other non-text fails the check.
std::optional<QString> textMember(const Members& members, std::string_view key) {
    const auto it = members.find(key);
    if (it == members.end() || it->second->IsNull())
        return QString();
    if (!it->second->IsString())
        return std::nullopt;
    return QString::fromUtf8(it->second->GetString(), qsizetype(it->second->GetStringLength()));
}

bool endpointAllowed(const UpdateEndpoint& endpoint) {
    const QUrl& base = endpoint.base;
    if (!base.isValid() || base.host().isEmpty())
        return false;
    if (base.scheme() == u"https")
        return true;
    // QHostAddress parses numeric addresses only, so the name "localhost" is refused here.
    return endpoint.allowLoopbackHttp && base.scheme() == u"http" && QHostAddress(base.host()).isLoopback();
}

QUrl versionUrl(const QUrl& base) {
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return QUrl(text + u"/api/tolvik/version"_s, QUrl::StrictMode);
}

// A version part: optional sign and decimal digits; anything else is 0. Huge numbers saturate.
qint64 versionPart(QStringView part) {
    qsizetype i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-'))
        negative = part[i++] == u'-';
    if (i == part.size())
        return 0;
    qint64 n = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        // (max - 9) / 10 is the largest n for which n * 10 + 9 still fits. A saturated n stays
        // above it, so further digits leave it at the maximum.
        n = n > (std::numeric_limits<qint64>::max() - 9) / 10 ? std::numeric_limits<qint64>::max()
                                                              : n * 10 + (c - u'0');
    }
    return negative ? -n : n;
}

// Missing parts stay 0 and a fourth is ignored: "1.2" gives 1, 2, 0. A suffix zeroes its whole
// part, so "1.2-beta" gives 1, 0, 0.
std::array<qint64, 3> versionParts(QStringView text) {
    std::array<qint64, 3> out{};
    qsizetype index = 0;
    for (QStringView part : text.tokenize(u'.')) {
        if (index == 3)
            break;
        out[index++] = versionPart(part);
    }
    return out;
}

} // namespace

const QString& Updates::currentVersion() {
    static const QString version = u"1.1.2"_s;
    return version;
}

UpdateEndpoint Updates::defaultEndpoint() {
    // The build refuses anything but an https:// address here.
    return UpdateEndpoint{QUrl(QString::fromUtf8(TOLVIK_UPDATE_BASE)), 15'000, false};
}

bool Updates::isNewer(QStringView version) {
    const auto remote = versionParts(version);
    const auto current = versionParts(currentVersion());
    for (int i = 0; i < 3; ++i)
        if (remote[i] != current[i])
            return remote[i] > current[i];
    return false;
}

std::optional<UpdateInfo> Updates::_fromBody(const QByteArray& body) {
    if (!QUtf8StringView(body).isValidUtf8())
        return std::nullopt;
    rapidjson::Document doc;
    // The iterative parser keeps nesting off the call stack, so a deeply nested body cannot
    // overflow it.
    doc.Parse<rapidjson::kParseIterativeFlag>(body.constData(), size_t(body.size()));
    if (doc.HasParseError() || !doc.IsObject())
        return std::nullopt;
    const Members members = _forPlatform(doc);
    const auto version = textMember(members, "version");
    const auto url = textMember(members, "url");
    const auto notes = textMember(members, "notes");
    const auto date = textMember(members, "date");
    // The date is checked for its type, then dropped; url and notes may be empty.
    if (!version || version->isEmpty() || !url || !notes || !date)
        return std::nullopt;
    return UpdateInfo{*version, *url, *notes, u"Windows (архив)"_s};
}

void Updates::latest(QObject* context, std::function<void(std::optional<UpdateInfo>)> done,
                     const UpdateEndpoint& endpoint) {
    const bool hasContext = context != nullptr;
    const QPointer<QObject> guard(context);
    // A null context means `done` is called unconditionally; the flag tells that case from a
    // context destroyed meanwhile, since both leave the guard null.
    auto finish = [hasContext, guard, done = std::move(done)](const std::optional<UpdateInfo>& info) {
        if (!hasContext || guard)
            done(info);
    };
    if (!endpointAllowed(endpoint)) {
        // Deferred to the event loop, so `done` does not run inside latest() itself.
        QTimer::singleShot(0, [finish] { finish(std::nullopt); });
        return;
    }

    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->get(QNetworkRequest(versionUrl(endpoint.base)));
    // Qt keeps at most this much unread; the rest waits in the socket until we take it.
    reply->setReadBufferSize(64 * 1024);
    auto body = std::make_shared<QByteArray>();

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // Started once and not restarted by progress, so it limits the whole exchange.
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(endpoint.timeoutMs);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        // Reading one byte past the limit is enough to tell an oversized body from one of exactly
        // kMaxBody, also when no Content-Length was sent.
        body->append(reply->read(kMaxBody + 1 - body->size()));
        if (body->size() > kMaxBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, manager, body, finish] {
        const bool ok = reply->error() == QNetworkReply::NoError &&
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (ok)
            body->append(reply->read(kMaxBody + 1 - body->size()));
        // Deferred because this runs inside the reply's own signal.
        reply->deleteLater();
        manager->deleteLater();
        finish(ok && body->size() <= kMaxBody ? _fromBody(*body) : std::nullopt);
    });
}

} // namespace tolvik
