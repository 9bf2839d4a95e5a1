#include "support/fake_platform.h"

#include "domain/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tolvik::test {

void FakeFilePicker::pickPaths(const QStringList& paths) {
    std::vector<platform::PickedFile> files;
    for (const QString& path : paths)
        files.push_back({QFileInfo(path).fileName(), QUrl::fromLocalFile(path)});
    picks.push_back(std::move(files));
}

std::vector<platform::PickedFile> FakeFilePicker::pickFiles(const QString& title, const QStringList& extensions,
                                                            bool multiple) {
    pickRequests.push_back({title, extensions, multiple});
    if (picks.empty())
        return {};
    std::vector<platform::PickedFile> files = std::move(picks.front());
    picks.pop_front();
    return files;
}

std::optional<QString> FakeFilePicker::saveFile(const QString& title, const QString& proposedName,
                                                const QStringList& extensions, const QByteArray& bytes) {
    saveRequests.push_back({title, proposedName, extensions, bytes});
    if (saves.empty())
        return std::nullopt;
    const std::optional<QString> path = saves.front();
    saves.pop_front();
    if (!path)
        return std::nullopt;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(u"Не удалось записать файл «"_s + QDir::toNativeSeparators(*path) + u"»."_s);
    return path;
}

std::optional<QString> FakeFilePicker::pickFolder(const QString&, const QString&) {
    if (folders.empty())
        return std::nullopt;
    const QString dir = folders.front();
    folders.pop_front();
    return dir;
}

FakeFolders::FakeFolders() {
    QDir(m_root.path()).mkpath(u"support"_s);
    QDir(m_root.path()).mkpath(u"temp"_s);
    QDir(m_root.path()).mkpath(u"documents"_s);
}

QString FakeFolders::documentsDir() {
    return m_root.filePath(u"documents"_s);
}

QString FakeFolders::supportDir() {
    return m_root.filePath(u"support"_s);
}

QString FakeFolders::tempDir() {
    return m_root.filePath(u"temp"_s);
}

void FakeLauncher::openFile(const QString& path) {
    if (failWith)
        throw IoError(*failWith);
    openedFiles.push_back(path);
}

void FakeLauncher::openUrl(const QUrl& url) {
    if (failWith)
        throw IoError(*failWith);
    openedUrls.push_back(url);
}

void FakeShareSheet::shareFile(const QString& path, const QString& mimeType, const QString& subject) {
    if (failWith)
        throw IoError(*failWith);
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    shared.push_back({path, mimeType, subject, bytes});
}

void FakeAutostart::setEnabled(bool value) {
    if (failWith)
        throw IoError(*failWith);
    on = value;
}

} // namespace tolvik::test
