/*
 * Routes opening files and addresses, showing files, the time zone lookup and PDF printing through
 * the host's plug-in registry. The host sets one process-wide pointer, and each call asks it for
 * the service afresh. For launching, sharing and printing, a service that is present has the final
 * word: its failure becomes an IoError and no fallback is tried. Without the service, launching
 * and sharing go to the fallback facility, the time zone comes from Qt, and printing throws.
 */
#include "ui/plugin_bridge.h"

#include "domain/errors.h"

#include <QDebug>
#include <QTimeZone>

#include <set>
#include <string>

using namespace Qt::StringLiterals;

namespace {
// Not owned here. It is null until the host calls lirvaSetPluginRegistry, so readers test it
// before use.
tolvik::plugins::Registry* g_registry = nullptr;
} // namespace

extern "C" void lirvaSetPluginRegistry(tolvik::plugins::Registry* registry) {
    g_registry = registry;
}

namespace tolvik {

namespace {

void reportMissing(const char* name) {
    static std::set<std::string> reported;
    // insert() reports true only for a name not seen before, so a missing plug-in is logged once
    // per process however often it is asked for.
    if (reported.insert(name).second)
        qDebug().noquote() << u"app: plug-in %1 is not registered; using the built-in facility"_s.arg(
            QLatin1StringView(name));
}

// Services report failure as text: an empty string is success, anything else becomes the message
// of the IoError.
void throwIfFailed(const QString& failure) {
    if (!failure.isEmpty())
        throw IoError(failure);
}

} // namespace

plugins::Registry* pluginRegistry() {
    return g_registry;
}

class PluginPlatform::Launcher final : public platform::Launcher {
public:
    explicit Launcher(platform::Launcher* fallback)
        : m_fallback(fallback) {}
    void openFile(const QString& path) override {
        if (plugins::UrlLauncherService* service = g_registry ? g_registry->urlLauncher() : nullptr)
            return throwIfFailed(service->openFile(path));
        reportMissing(plugins::urlLauncherName);
        if (!m_fallback)
            throw IoError(u"Открытие файлов недоступно."_s);
        m_fallback->openFile(path);
    }
    void openUrl(const QUrl& url) override {
        if (plugins::UrlLauncherService* service = g_registry ? g_registry->urlLauncher() : nullptr)
            return throwIfFailed(service->openUrl(url));
        reportMissing(plugins::urlLauncherName);
        if (!m_fallback)
            throw IoError(u"Открытие адресов недоступно."_s);
        m_fallback->openUrl(url);
    }

private:
    platform::Launcher* m_fallback;
};

class PluginPlatform::Share final : public platform::ShareSheet {
public:
    explicit Share(platform::ShareSheet* fallback)
        : m_fallback(fallback) {}
    void shareFile(const QString& path, const QString& mimeType, const QString& subject) override {
        // The service takes only the path; the MIME type and subject are passed on to the fallback
        // alone.
        if (plugins::ShareService* service = g_registry ? g_registry->share() : nullptr)
            return throwIfFailed(service->showFile(path));
        reportMissing(plugins::shareName);
        if (!m_fallback)
            throw IoError(u"Передача файлов недоступна."_s);
        m_fallback->shareFile(path, mimeType, subject);
    }

private:
    platform::ShareSheet* m_fallback;
};

PluginPlatform::PluginPlatform(platform::Platform fallback)
    : m_fallback(fallback)
    , m_launcher(std::make_unique<Launcher>(fallback.launcher))
    , m_share(std::make_unique<Share>(fallback.share)) {}

// Defined here because unique_ptr needs the complete Launcher and Share types to delete them, and
// the header only declares them.
PluginPlatform::~PluginPlatform() = default;

platform::Platform PluginPlatform::platform() const {
    // The other facilities pass through unchanged. The two replaced pointers belong to this
    // object, so the result must not be used after it is gone.
    platform::Platform result = m_fallback;
    result.launcher = m_launcher.get();
    result.share = m_share.get();
    return result;
}

QString systemTimeZoneId() {
    if (plugins::TimeZoneService* service = g_registry ? g_registry->timeZone() : nullptr) {
        const QString id = service->ianaId();
        // An empty answer is not a missing plug-in: nothing is logged, and Qt's zone is returned
        // below.
        if (!id.isEmpty())
            return id;
    } else {
        reportMissing(plugins::timeZoneName);
    }
    return QString::fromLatin1(QTimeZone::systemTimeZoneId());
}

void printPdf(const QString& path) {
    plugins::PrintService* service = g_registry ? g_registry->printing() : nullptr;
    if (!service) {
        reportMissing(plugins::printingName);
        throw IoError(u"Печать недоступна: модуль печати не установлен."_s);
    }
    throwIfFailed(service->printPdf(path));
}

} // namespace tolvik
