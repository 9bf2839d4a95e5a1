#pragma once

// The host's plug-ins as the application uses them: behind the platform interfaces, with the application's own
// facilities standing in for a plug-in that is missing.

#include "platform/platform.h"
#include "platform/registrar.h"
#include "ui/app_entry.h"

#include <QString>

// The host hands over its registry before it asks for the view; the registry outlives the view.
extern "C" TOLVIK_APP_EXPORT void lirvaSetPluginRegistry(tolvik::plugins::Registry* registry);

namespace tolvik {

// The registry the host handed over, or null (tests, or a host without plug-ins).
plugins::Registry* pluginRegistry();

// `fallback` with its launcher and share sheet replaced by ones that go through the plug-ins. The plug-ins are
// looked up on every call, since the host registers them after the view is built; where one is missing, the
// fallback's facility does the work and a line goes to the debug output once.
class PluginPlatform {
public:
    explicit PluginPlatform(platform::Platform fallback);
    PluginPlatform(const PluginPlatform&) = delete;
    PluginPlatform& operator=(const PluginPlatform&) = delete;
    ~PluginPlatform();

    platform::Platform platform() const;

private:
    class Launcher;
    class Share;
    platform::Platform m_fallback;
    std::unique_ptr<Launcher> m_launcher;
    std::unique_ptr<Share> m_share;
};

// The system's time zone (IANA identifier) from the plug-in, or as Qt sees it.
QString systemTimeZoneId();

// Hands a PDF file to the system's printing. Throws IoError when there is no printing plug-in or it fails.
void printPdf(const QString& path);

} // namespace tolvik
