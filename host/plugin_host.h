#pragma once

#include "platform/registrar.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tolvik::host {

// One plug-in library beside the executable and the function it exports.
struct PluginEntry {
    const char* name;     // the fixed name its registrar carries
    const char* library;  // file name without the platform's suffix
    const char* function; // the exported registration function
};

// The four plug-ins in the order they are registered: the time zone first, since the application asks for it
// when it schedules reminders, then printing, sharing and opening addresses and files.
const std::vector<PluginEntry>& pluginRegistrationOrder();

// Holds the services the plug-ins registered and the libraries their code lives in. The libraries are never
// unloaded: the services are destroyed with this object, and the process ends soon after.
class PluginHost final : public plugins::Registry {
public:
    using DebugLine = std::function<void(const QString&)>;

    PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost() override;

    // Loads each plug-in from `dir` and calls its registration function, in order. A plug-in that cannot be
    // loaded or lacks its function writes one line to `debugLine`; the others are registered all the same.
    void registerAll(const QString& dir, const DebugLine& debugLine);

    // The names of the plug-ins whose registration function ran, in the order it ran.
    const QStringList& registered() const { return m_registered; }

    plugins::TimeZoneService* timeZone() const override { return m_timeZone.get(); }
    plugins::PrintService* printing() const override { return m_printing.get(); }
    plugins::ShareService* share() const override { return m_share.get(); }
    plugins::UrlLauncherService* urlLauncher() const override { return m_urlLauncher.get(); }

private:
    class NamedRegistrar;

    QStringList m_registered;
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    std::unique_ptr<plugins::TimeZoneService> m_timeZone;
    std::unique_ptr<plugins::PrintService> m_printing;
    std::unique_ptr<plugins::ShareService> m_share;
    std::unique_ptr<plugins::UrlLauncherService> m_urlLauncher;
};

} // namespace tolvik::host
