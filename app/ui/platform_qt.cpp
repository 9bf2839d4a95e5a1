/*
 * Implements the platform interfaces for the desktop on top of Qt: file and folder dialogs,
 * standard folders, opening files and addresses, showing a file in its folder, and the clipboard.
 * The open and save dialogs share one remembered folder, taken from memory first and then from the
 * INI file, and updated after a successful choice. Saving runs the dialog, writes the bytes
 * through writeWhole and only then remembers the folder. Failed writes and launches are thrown as
 * IoError with a Russian message, while a cancelled dialog comes back as an empty result.
 */
#include "ui/platform_qt.h"

#include "domain/errors.h"
#include "store/store.h"
#include "formats/save_io.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// "Файлы (*.csv *.CSV *.txt *.TXT)": the widget-based dialog on Linux matches patterns case-sensitively, and a
// file exported from a spreadsheet on Windows often ends in capitals.
QString nameFilter(const QStringList& extensions) {
    // For {"csv", "TXT"} the list becomes *.csv, *.CSV, *.txt, *.TXT.
    QStringList patterns;
    for (const QString& ext : extensions) {
        patterns << u"*."_s + ext.toLower();
        // An extension without letters has the same upper and lower form and is added once.
        if (ext.toUpper() != ext.toLower())
            patterns << u"*."_s + ext.toUpper();
    }
    // The same extension may come in both cases: {"csv", "CSV"} gives four patterns before this
    // line and two after it.
    patterns.removeDuplicates();
    return u"Файлы ("_s + patterns.join(u' ') + u')';
}

// Qt keeps paths with forward slashes; messages and explorer's command line get the system's own
// separators.
QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

const QString kLastFolderKey = u"dialogs/lastFolder"_s;

} // namespace

QString programSettingsFile() {
    const QString dataDir = qEnvironmentVariable("TOLVIK_DATA_DIR");
    if (!dataDir.isEmpty())
        return QDir(dataDir).filePath(u"window.ini"_s);
    // The QSettings object is built only to ask where its INI file would be. The path is made from
    // the organization and application names, so both have to be set before this is called.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

QString savedServer(const QString& settingsFile) {
    // A missing file or key yields an empty string, the same value as when no server is chosen.
    return QSettings(settingsFile, QSettings::IniFormat).value(u"server/connection"_s).toString();
}

void saveServer(const QString& settingsFile, const QString& conninfo) {
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    QSettings settings(settingsFile, QSettings::IniFormat);
    // A string of blanks counts as empty: the key is removed rather than stored blank.
    if (conninfo.trimmed().isEmpty())
        settings.remove(u"server/connection"_s);
    else
        settings.setValue(u"server/connection"_s, conninfo.trimmed());
    settings.sync();
}

QString QtFilePicker::startFolder() const {
    QString last = m_lastFolder;
    // The settings are read only until this picker has remembered a folder of its own; after that
    // m_lastFolder wins, even over a value written to the file since.
    if (last.isEmpty() && !m_settingsFile.isEmpty())
        last = QSettings(m_settingsFile, QSettings::IniFormat).value(kLastFolderKey).toString();
    // A folder since removed or a drive no longer attached is passed over.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Documents may be unknown or not exist on disk, and then the home folder is used.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void QtFilePicker::_remember(const QString& chosenFile) {
    // Keeps the folder, not the file: /a/b/c.csv leaves /a/b.
    m_lastFolder = QFileInfo(chosenFile).absolutePath();
    if (m_settingsFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_settingsFile).absolutePath());
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    settings.setValue(kLastFolderKey, m_lastFolder);
    settings.sync();
}

std::vector<platform::PickedFile> QtFilePicker::pickFiles(const QString& title, const QStringList& extensions,
                                                          bool multiple) {
    const QString caption = !title.isEmpty() ? title : multiple ? u"Выберите файлы"_s : u"Выберите файл"_s;
    const QString filter = extensions.isEmpty() ? QString() : nameFilter(extensions);
    const QString start = startFolder();
    // The single-file dialog returns one path, empty when cancelled; it is wrapped in a list so
    // that both modes go through the same loop below.
    const QStringList paths = multiple ? QFileDialog::getOpenFileNames(m_parent, caption, start, filter)
                                       : QStringList{QFileDialog::getOpenFileName(m_parent, caption, start, filter)};
    std::vector<platform::PickedFile> files;
    for (const QString& path : paths) {
        // Drops the empty path of a cancelled single choice, so cancelling gives an empty vector
        // and leaves the remembered folder alone.
        if (!path.isEmpty())
            files.push_back({QFileInfo(path).fileName(), QUrl::fromLocalFile(path)});
    }
    if (!files.empty())
        _remember(files.front().uri.toLocalFile());
    return files;
}

std::optional<QString> QtFilePicker::saveFile(const QString& title, const QString& proposedName,
                                              const QStringList& extensions, const QByteArray& bytes) {
    QFileDialog dialog(m_parent, title.isEmpty() ? u"Сохранить файл"_s : title);
    dialog.setObjectName(u"saveFileDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!extensions.isEmpty()) {
        dialog.setNameFilter(nameFilter(extensions));
        // A name typed without an extension gets the first one: with {"csv", "txt"}, "report" is
        // saved as "report.csv".
        dialog.setDefaultSuffix(extensions.first());
    }
    dialog.setDirectory(startFolder());
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().first();
    // When this throws, the folder is not remembered and the caller gets the IoError; nullopt is
    // left for a dialog closed without a choice.
    writeWhole(path, bytes, m_dataDir);
    _remember(path);
    return path;
}

std::optional<QString> QtFilePicker::pickFolder(const QString& title, const QString& start) {
    const QString dir = QFileDialog::getExistingDirectory(m_parent, title, start);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

void QtFilePicker::writeWhole(const QString& path, const QByteArray& bytes, const QString& dataDir) {
    // Checked before QSaveFile is opened, so a refused target is turned down before any temporary
    // file appears.
    checkOutputTarget(path, dataDir);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file beside the target, and commit() renames it into place.
    // The tests run left to right and stop at the first failure, a short write included; without
    // commit() the temporary file is discarded and the previous target remains.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw IoError(u"Не удалось записать файл «"_s + shownPath(path) + u"»"_s + writeFailureCause(path) + u"."_s);
}

QString QtFolders::supportDir() {
    return defaultDataDir();
}

QString QtFolders::tempDir() {
    return QDir::tempPath();
}

QString QtFolders::documentsDir() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Unlike startFolder, this does not check that the folder exists on disk.
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void QtLauncher::openFile(const QString& path) {
    if (!QFileInfo::exists(path))
        throw IoError(u"Файл «"_s + shownPath(path) + u"» не найден."_s);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw IoError(u"Система не смогла открыть файл программой по умолчанию."_s);
}

void QtLauncher::openUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The check comes before the system is asked: a file: address, or one with no scheme, throws
    // here and does not reach QDesktopServices.
    if (!url.isValid() || (scheme != u"https"_s && scheme != u"http"_s && scheme != u"mailto"_s))
        throw IoError(u"Адрес «"_s + url.toDisplayString() + u"» не открыт: открываются только веб-адреса и почта."_s);
    if (!QDesktopServices::openUrl(url))
        throw IoError(u"Система не смогла открыть адрес «"_s + url.toDisplayString() + u"»."_s);
}

void QtShareSheet::shareFile(const QString& path, const QString& mimeType, const QString& subject) {
    const QFileInfo info(path);
    if (!info.exists())
        throw IoError(u"Файл «"_s + shownPath(path) + u"» не найден."_s);
    bool started = false;
#if defined(Q_OS_WIN)
    // The system's own explorer by its full path: a bare "explorer.exe" would be looked up in the current
    // folder first. "/select," and the path are separate arguments, the form explorer parses reliably.
    const QString explorer = QDir(qEnvironmentVariable("SystemRoot", u"C:\\Windows"_s)).filePath(u"explorer.exe"_s);
    started = QProcess::startDetached(explorer, {u"/select,"_s, shownPath(info.absoluteFilePath())});
#elif defined(Q_OS_MACOS)
    // With -R the file is shown selected in Finder; without it, open would start the file's
    // default program.
    started = QProcess::startDetached(u"/usr/bin/open"_s, {u"-R"_s, info.absoluteFilePath()});
#else
    // Desktop file managers on Linux have no common way to select a file, so the containing folder opens.
    started = QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
#endif
    if (!started)
        throw IoError(u"Не удалось показать файл «"_s + info.fileName() + u"» в папке."_s);
}

void QtClipboard::setText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw IoError(u"Буфер обмена недоступен."_s);
    clipboard->setText(text);
}

} // namespace tolvik
