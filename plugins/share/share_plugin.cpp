// The desktop has no share sheet: the file is shown selected in the system's file manager, from where the user
// attaches it to a message or moves it on.
#include "platform/registrar.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#if defined(TOLVIK_HAVE_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#endif

using namespace Qt::StringLiterals;

namespace {

#if defined(TOLVIK_HAVE_DBUS)
// The freedesktop file-manager interface selects the file in a window of the user's file manager.
bool showItemOverDBus(const QFileInfo& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

class FileManagerShare final : public tolvik::plugins::ShareService {
public:
    QString showFile(const QString& path) override {
        const QFileInfo file(path);
        if (!file.exists())
            return u"Файл «"_s + QDir::toNativeSeparators(path) + u"» не найден."_s;
        bool shown = false;
#if defined(Q_OS_WIN)
        // The system's own explorer by its full path: a bare "explorer.exe" would be looked up in the current
        // folder first. "/select," and the path are separate arguments, the form explorer parses reliably.
        const QString explorer = QDir(qEnvironmentVariable("SystemRoot", u"C:\\Windows"_s)).filePath(u"explorer.exe"_s);
        shown = QProcess::startDetached(explorer, {u"/select,"_s, QDir::toNativeSeparators(file.absoluteFilePath())});
#elif defined(Q_OS_MACOS)
        shown = QProcess::startDetached(u"/usr/bin/open"_s, {u"-R"_s, file.absoluteFilePath()});
#else
#if defined(TOLVIK_HAVE_DBUS)
        shown = showItemOverDBus(file);
#endif
        // Without that interface the containing folder opens, with the file in it.
        if (!shown)
            shown = QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
#endif
        if (!shown)
            return u"Не удалось показать файл «"_s + file.fileName() + u"» в папке."_s;
        return {};
    }
};

} // namespace

TOLVIK_PLUGIN_EXPORT void tolvikRegisterSharePlugin(tolvik::plugins::Registrar* registrar) {
    registrar->addShare(std::make_unique<FileManagerShare>());
}
