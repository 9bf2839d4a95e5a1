#pragma once

// What the program asks of the system it runs on. The Qt implementations live in ui/; tests use fakes.
// Every operation runs on the UI thread; failures throw tolvik::IoError with a Russian message.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace tolvik::platform {

struct PickedFile {
    QString name; // file name as the user sees it
    QUrl uri;     // where it is; only file: URLs can be read
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Lets the user choose existing files. An empty title lets the picker title itself; empty extensions
    // (without dots: "csv") allow any file. An empty result means the user cancelled.
    virtual std::vector<PickedFile> pickFiles(const QString& title, const QStringList& extensions, bool multiple) = 0;
    // Lets the user choose where to save and writes `bytes` there (overwriting is confirmed by the dialog).
    // Returns the chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                            const QStringList& extensions, const QByteArray& bytes) = 0;
    // Lets the user choose a folder, starting in `start`. Nothing when the user cancelled.
    virtual std::optional<QString> pickFolder(const QString& title, const QString& start) = 0;
};

class Folders {
public:
    virtual ~Folders() = default;
    virtual QString supportDir() = 0;   // per-user application data folder, the same on every run
    virtual QString tempDir() = 0;      // the system's temporary folder
    virtual QString documentsDir() = 0; // the user's documents folder
};

// Opens files and addresses with the system's default program; never through a command interpreter.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual void openFile(const QString& path) = 0;
    virtual void openUrl(const QUrl& url) = 0;
};

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual void shareFile(const QString& path, const QString& mimeType, const QString& subject) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// Starting the program when the user logs in, so that its reminders come without opening it by hand.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual bool enabled() = 0;
    // Throws IoError when the system's list of programs to start could not be changed.
    virtual void setEnabled(bool on) = 0;
};

// The facilities handed to screens and flows; none is owned here.
struct Platform {
    FilePicker* picker = nullptr;
    Folders* folders = nullptr;
    Launcher* launcher = nullptr;
    ShareSheet* share = nullptr;
    Clipboard* clipboard = nullptr;
    Autostart* autostart = nullptr;
};

} // namespace tolvik::platform
