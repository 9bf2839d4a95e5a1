// Opens web and mail addresses and files with the system's default program. Qt hands them to the system's
// own opener (the shell on Windows, xdg-open on Linux) as one argument, never through a command interpreter.
#include "platform/registrar.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

class DefaultProgramLauncher final : public tolvik::plugins::UrlLauncherService {
public:
    QString openUrl(const QUrl& url) override {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"https"_s && scheme != u"http"_s && scheme != u"mailto"_s))
            return u"Адрес «"_s + url.toDisplayString() + u"» не открыт: открываются только веб-адреса и почта."_s;
        if (!QDesktopServices::openUrl(url))
            return u"Система не смогла открыть адрес «"_s + url.toDisplayString() + u"»."_s;
        return {};
    }

    QString openFile(const QString& path) override {
        const QFileInfo file(path);
        if (!file.isFile())
            return u"Файл «"_s + QDir::toNativeSeparators(path) + u"» не найден."_s;
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
            return u"Система не смогла открыть файл программой по умолчанию."_s;
        return {};
    }
};

} // namespace

TOLVIK_PLUGIN_EXPORT void tolvikRegisterUrlLauncherPlugin(tolvik::plugins::Registrar* registrar) {
    registrar->addUrlLauncher(std::make_unique<DefaultProgramLauncher>());
}
