#pragma once

// Stand-ins for the platform facilities: they answer from queues filled by the test and record every request,
// so a test can drive a flow without dialogs and then check what the flow asked for.

#include "platform/platform.h"

#include <QTemporaryDir>

#include <deque>
#include <optional>
#include <vector>

namespace tolvik::test {

class FakeFilePicker : public platform::FilePicker {
public:
    struct PickRequest {
        QString title;
        QStringList extensions;
        bool multiple = false;
    };
    struct SaveRequest {
        QString title;
        QString proposedName;
        QStringList extensions;
        QByteArray bytes;
    };

    // Answers of the coming pickFiles calls, first to last; with the queue empty the user cancels.
    std::deque<std::vector<platform::PickedFile>> picks;
    // Answers of the coming saveFile calls: the path the user chooses, or nothing for cancel. The bytes are
    // really written there (a path that cannot be written makes saveFile throw IoError, as the real dialog
    // does); with the queue empty the user cancels.
    std::deque<std::optional<QString>> saves;

    std::vector<PickRequest> pickRequests;
    std::vector<SaveRequest> saveRequests;

    // Queues one pick of existing local files, named as the picker would name them.
    void pickPaths(const QStringList& paths);
    // Queues one pick of exactly these entries (odd names, URIs that are not files).
    void pick(std::vector<platform::PickedFile> files) { picks.push_back(std::move(files)); }
    void cancelNext() { picks.emplace_back(); }
    void saveTo(const QString& path) { saves.emplace_back(path); }
    void cancelNextSave() { saves.emplace_back(std::nullopt); }

    std::vector<platform::PickedFile> pickFiles(const QString& title, const QStringList& extensions,
                                                bool multiple) override;
    std::optional<QString> saveFile(const QString& title, const QString& proposedName, const QStringList& extensions,
                                    const QByteArray& bytes) override;
    // Answers of the coming pickFolder calls; with the queue empty the user cancels.
    std::deque<QString> folders;
    std::optional<QString> pickFolder(const QString& title, const QString& start) override;
};

// Three fresh folders, removed with the object.
class FakeFolders : public platform::Folders {
public:
    FakeFolders();
    QString supportDir() override;
    QString tempDir() override;
    QString documentsDir() override;

private:
    QTemporaryDir m_root;
};

class FakeLauncher : public platform::Launcher {
public:
    std::vector<QString> openedFiles;
    std::vector<QUrl> openedUrls;
    // When set, every call throws IoError with this text and records nothing.
    std::optional<QString> failWith;

    void openFile(const QString& path) override;
    void openUrl(const QUrl& url) override;
};

class FakeShareSheet : public platform::ShareSheet {
public:
    struct Shared {
        QString path;
        QString mimeType;
        QString subject;
        QByteArray bytes; // the file's content when it was offered (empty when it could not be read)
    };
    std::vector<Shared> shared;
    std::optional<QString> failWith;

    void shareFile(const QString& path, const QString& mimeType, const QString& subject) override;
};

class FakeClipboard : public platform::Clipboard {
public:
    std::vector<QString> texts; // every text put, the last one is on the clipboard

    QString text() const { return texts.empty() ? QString() : texts.back(); }
    void setText(const QString& text) override { texts.push_back(text); }
};

class FakeAutostart : public platform::Autostart {
public:
    bool on = false;
    std::optional<QString> failWith; // when set, setEnabled throws IoError with this text and changes nothing

    bool enabled() override { return on; }
    void setEnabled(bool value) override;
};

// One of each, ready to hand to a screen or flow.
struct FakePlatform {
    FakeFilePicker picker;
    FakeFolders folders;
    FakeLauncher launcher;
    FakeShareSheet share;
    FakeClipboard clipboard;
    FakeAutostart autostart;

    platform::Platform platform() { return {&picker, &folders, &launcher, &share, &clipboard, &autostart}; }
};

} // namespace tolvik::test
