#pragma once

// What the host, its four plug-in libraries and the application library agree on. The host loads each plug-in
// and calls its one registration function with the registrar for the plug-in's fixed name; the plug-in hands
// over the service it provides. The application library later looks the services up through the registry the
// host gave it, and falls back to its own facilities where a plug-in is missing.
//
// The three sides are separate libraries, so nothing here throws across them: a service reports a failure as a
// Russian sentence it returns (empty means success), and the caller on the application's side turns that into
// its own error. Everything runs on the UI thread.

#include <QString>
#include <QUrl>

#include <memory>

namespace tolvik::plugins {

// The fixed names under which the host registers the plug-ins, in the order it registers them.
inline constexpr const char* timeZoneName = "time_zone";
inline constexpr const char* printingName = "printing";
inline constexpr const char* shareName = "share";
inline constexpr const char* urlLauncherName = "url_launcher";

class TimeZoneService {
public:
    virtual ~TimeZoneService() = default;
    // The system's time zone as an IANA identifier ("Europe/Moscow"); empty when the system does not say.
    virtual QString ianaId() = 0;
};

class PrintService {
public:
    virtual ~PrintService() = default;
    // Hands a PDF file to the system's printing.
    virtual QString printPdf(const QString& path) = 0;
};

class ShareService {
public:
    virtual ~ShareService() = default;
    // Shows the file, selected where the file manager can do that, so the user can attach or move it.
    virtual QString showFile(const QString& path) = 0;
};

class UrlLauncherService {
public:
    virtual ~UrlLauncherService() = default;
    // Web and mail addresses only: an address that came from outside must not start local programs.
    virtual QString openUrl(const QUrl& url) = 0;
    // Opens an existing file with the system's default program for its type.
    virtual QString openFile(const QString& path) = 0;
};

// Handed to one registration function and valid only during that call. The host owns what is registered and
// keeps the plug-in library loaded for as long as it holds it.
class Registrar {
public:
    virtual ~Registrar() = default;
    virtual QString pluginName() const = 0;
    virtual void addTimeZone(std::unique_ptr<TimeZoneService> service) = 0;
    virtual void addPrinting(std::unique_ptr<PrintService> service) = 0;
    virtual void addShare(std::unique_ptr<ShareService> service) = 0;
    virtual void addUrlLauncher(std::unique_ptr<UrlLauncherService> service) = 0;
};

// What the application library sees: the services registered so far, null where none is.
class Registry {
public:
    virtual ~Registry() = default;
    virtual TimeZoneService* timeZone() const = 0;
    virtual PrintService* printing() const = 0;
    virtual ShareService* share() const = 0;
    virtual UrlLauncherService* urlLauncher() const = 0;
};

// Every plug-in library exports one of these, as extern "C", under the name its role fixes.
using RegisterFunction = void (*)(Registrar* registrar);

} // namespace tolvik::plugins

// Plug-ins are built as shared libraries that export exactly their registration function.
#if defined(_WIN32)
#define TOLVIK_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TOLVIK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
