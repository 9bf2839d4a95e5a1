#pragma once

// The platform facilities as Qt provides them on the desktop.

#include "platform/platform.h"
#include "ui/app_entry.h"
#include "ui/autostart.h"

#include <QCoreApplication>

#include <QPointer>

class QWidget;

namespace tolvik {

// The program's settings file (INI), where the host keeps the window's place: in the data folder that
// TOLVIK_DATA_DIR names, or the user's own settings of the program.
TOLVIK_APP_EXPORT QString programSettingsFile();
// The server chosen in the settings («Подключение к серверу»): a libpq connection string without a password; empty for
// the data folder's own file. Saving an empty one goes back to it.
TOLVIK_APP_EXPORT QString savedServer(const QString& settingsFile);
TOLVIK_APP_EXPORT void saveServer(const QString& settingsFile, const QString& conninfo);

// Dialogs are modal to `parent` (the main window) while it exists. Files are never saved into `dataDir`.
// The open and save dialogs start in the folder of the file last chosen, which `settingsFile` keeps from one start
// to the next (without one, for this run only); before any, in the user's Documents.
class TOLVIK_APP_EXPORT QtFilePicker : public platform::FilePicker {
public:
    explicit QtFilePicker(QWidget* parent = nullptr, QString dataDir = QString(), QString settingsFile = QString())
        : m_parent(parent)
        , m_dataDir(std::move(dataDir))
        , m_settingsFile(std::move(settingsFile)) {}
    std::vector<platform::PickedFile> pickFiles(const QString& title, const QStringList& extensions,
                                                bool multiple) override;
    std::optional<QString> saveFile(const QString& title, const QString& proposedName, const QStringList& extensions,
                                    const QByteArray& bytes) override;
    std::optional<QString> pickFolder(const QString& title, const QString& start) override;

    // Writes the bytes whole or not at all (the previous file stays when anything fails). Refuses a target that is
    // not a plain file, and any inside `dataDir` (when given), where the file could replace the data itself.
    // Throws IoError.
    static void writeWhole(const QString& path, const QByteArray& bytes, const QString& dataDir = QString());

    // The folder the next open or save dialog starts in: the last one used while it exists, else Documents.
    QString startFolder() const;

private:
    void _remember(const QString& chosenFile);

    QPointer<QWidget> m_parent;
    QString m_dataDir;
    QString m_settingsFile;
    QString m_lastFolder;
};

class TOLVIK_APP_EXPORT QtFolders : public platform::Folders {
public:
    QString supportDir() override;
    QString tempDir() override;
    QString documentsDir() override;
};

class TOLVIK_APP_EXPORT QtLauncher : public platform::Launcher {
public:
    void openFile(const QString& path) override;
    // Only web and mail addresses: an address that came from outside must not start local programs or files.
    void openUrl(const QUrl& url) override;
};

// The desktop has no share sheet: the file is shown in the system's file manager, selected where the
// file manager can do that, so the user can attach or move it from there.
class TOLVIK_APP_EXPORT QtShareSheet : public platform::ShareSheet {
public:
    void shareFile(const QString& path, const QString& mimeType, const QString& subject) override;
};

class TOLVIK_APP_EXPORT QtClipboard : public platform::Clipboard {
public:
    void setText(const QString& text) override;
};

// One of each for the running program.
class TOLVIK_APP_EXPORT QtPlatform {
public:
    explicit QtPlatform(QWidget* dialogParent = nullptr, const QString& dataDir = QString(),
                        const QString& settingsFile = QString())
        : m_picker(dialogParent, dataDir, settingsFile)
        , m_autostart(QCoreApplication::applicationFilePath()) {}
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    platform::Platform platform() { return {&m_picker, &m_folders, &m_launcher, &m_share, &m_clipboard, &m_autostart}; }

private:
    QtFilePicker m_picker;
    QtFolders m_folders;
    QtLauncher m_launcher;
    QtShareSheet m_share;
    QtClipboard m_clipboard;
    SystemAutostart m_autostart;
};

} // namespace tolvik
