/*
 * Loads the plug-in libraries and takes ownership of the services they offer. registerAll walks
 * the table from pluginRegistrationOrder, loads each library and passes its exported function a
 * short-lived NamedRegistrar, which moves services into the host's members. A library that fails
 * to load or lacks the function is skipped, so a service getter may return null. The destructor
 * relies on the plug-in code still being mapped.
 */
#include "plugin_host.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace tolvik::host {

const std::vector<PluginEntry>& pluginRegistrationOrder() {
    static const std::vector<PluginEntry> order{
        {plugins::timeZoneName, "time_zone_plugin", "tolvikRegisterTimeZonePlugin"},
        {plugins::printingName, "printing_plugin", "tolvikRegisterPrintingPlugin"},
        {plugins::shareName, "share_plugin", "tolvikRegisterSharePlugin"},
        {plugins::urlLauncherName, "url_launcher_plugin", "tolvikRegisterUrlLauncherPlugin"},
    };
    return order;
}

class PluginHost::NamedRegistrar final : public plugins::Registrar {
public:
    NamedRegistrar(PluginHost& host, QString name)
        : m_host(host)
        , m_name(std::move(name)) {}
    QString pluginName() const override { return m_name; }
    // Assignment replaces the slot: registering a second service of this kind destroys the earlier
    // one.
    void addTimeZone(std::unique_ptr<plugins::TimeZoneService> service) override {
        m_host.m_timeZone = std::move(service);
    }
    void addPrinting(std::unique_ptr<plugins::PrintService> service) override {
        m_host.m_printing = std::move(service);
    }
    void addShare(std::unique_ptr<plugins::ShareService> service) override { m_host.m_share = std::move(service); }
    void addUrlLauncher(std::unique_ptr<plugins::UrlLauncherService> service) override {
        m_host.m_urlLauncher = std::move(service);
    }

private:
    PluginHost& m_host;
    QString m_name;
};

PluginHost::~PluginHost() {
    // The services' code lives in the libraries: they go first, and the libraries stay mapped.
    m_timeZone.reset();
    m_printing.reset();
    m_share.reset();
    m_urlLauncher.reset();
}

void PluginHost::registerAll(const QString& dir, const DebugLine& debugLine) {
    for (const PluginEntry& entry : pluginRegistrationOrder()) {
        const QString name = QString::fromLatin1(entry.name);
        auto library = std::make_unique<QLibrary>(QDir(dir).filePath(QString::fromLatin1(entry.library)));
        // The hints must be set before load(). Resolving all symbols up front makes a missing
        // symbol fail the load, where the platform supports it, instead of a later call.
        library->setLoadHints(QLibrary::PreventUnloadHint | QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            if (debugLine)
                debugLine(
                    u"lirva: plug-in %1 is missing (%2); going on without it"_s.arg(name, library->errorString()));
            continue;
        }
        const auto registerFunction = reinterpret_cast<plugins::RegisterFunction>(library->resolve(entry.function));
        if (!registerFunction) {
            if (debugLine)
                debugLine(u"lirva: plug-in %1 has no %2; going on without it"_s.arg(
                    name, QString::fromLatin1(entry.function)));
            continue;
        }
        // The registrar is local to this iteration, so a plug-in must not keep the pointer after
        // its function returns.
        NamedRegistrar registrar(*this, name);
        registerFunction(&registrar);
        // Recorded even if the function added nothing, so a listed name does not prove that its
        // service exists.
        m_registered << name;
        m_libraries.push_back(std::move(library));
    }
}

} // namespace tolvik::host
