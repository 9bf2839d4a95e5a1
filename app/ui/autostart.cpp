/*
 * Switches the program's start at login on or off and tells which it is. On Windows the state is a
 * value named Tolvik, reached through the win32 helpers; elsewhere it is a desktop entry in the
 * user's autostart folder. Nothing is remembered here: enabled() asks the system each time, so an
 * entry removed by other means counts as off.
 */
#include "ui/autostart.h"

#include "domain/errors.h"
#include "formats/save_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#if defined(Q_OS_WIN)
#include "ui/autostart_win.h"
#endif

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

#if !defined(Q_OS_WIN)
QString entryPath() {
    // XDG_CONFIG_HOME or ~/.config, as the desktops look for it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(u"autostart/tolvik.desktop"_s);
}
#endif

} // namespace

SystemAutostart::SystemAutostart(QString program)
    : m_program(std::move(program)) {}

QByteArray SystemAutostart::desktopEntry(const QString& program) {
    // How a desktop entry's Exec line is quoted: the path in double quotes, with \, ", ` and $ escaped.
    QString quoted = program;
    // The backslash must come first, or those added for the other characters would be doubled as
    // well.
    for (const QChar c : {u'\\', u'"', u'`', u'$'})
        quoted.replace(c, u"\\"_s + c);
    // Backslashes are doubled once more, as the entry's string values have their own escaping: $
    // becomes \$ above and \\$ in the file.
    return (u"[Desktop Entry]\n"
            u"Type=Application\n"
            u"Name=Толвик\n"
            u"Comment=Напоминания о сроках медосмотров, обучения и инструктажей\n"
            u"Exec=\""_s +
            quoted.replace(u"\\"_s, u"\\\\"_s) + u"\"\n"_s + u"Icon=tolvik\n"_s + u"Terminal=false\n"_s +
            u"X-GNOME-Autostart-enabled=true\n"_s)
        .toUtf8();
}

bool SystemAutostart::enabled() {
#if defined(Q_OS_WIN)
    return win32::runValueExists(L"Tolvik");
#else
    return QFile::exists(entryPath());
#endif
}

void SystemAutostart::setEnabled(bool on) {
#if defined(Q_OS_WIN)
    const std::wstring command = L"\"" + QDir::toNativeSeparators(m_program).toStdWString() + L"\"";
    if (!(on ? win32::setRunValue(L"Tolvik", command) : win32::removeRunValue(L"Tolvik")))
        throw IoError(u"Не удалось изменить список программ, запускаемых вместе с Windows."_s);
#else
    const QString path = entryPath();
    // Switching off what is not there succeeds quietly.
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw IoError(u"Не удалось удалить файл «"_s + path + u"»."_s);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw IoError(u"Не удалось создать папку «"_s + folder + u"»."_s);
    writeFileAtomically(path, desktopEntry(m_program));
#endif
}

} // namespace tolvik
