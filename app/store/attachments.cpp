#include "store/attachments.h"

#include "domain/errors.h"
#include "store/record_file.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// Names and ids arrive from the file picker, from the stored document and from backups. Any of them could
// be crafted, so a part that is joined into a path must stay one plain entry of its folder on every system:
// no separator of either kind, no drive ("C:x" is relative to the current folder of drive C on Windows), no
// NUL (which cuts the path short in the system calls) and nothing that Windows reads as "." or "..", which
// includes names made only of dots and spaces because it strips those from the end of a name.
bool isPlainEntry(const QString& part) {
    if (part.isEmpty() || part.contains(u'/') || part.contains(u'\\') || part.contains(QChar(0)))
        return false;
    if (part.size() >= 2 && part.at(1) == u':' && part.at(0).isLetter())
        return false;
    bool onlyDotsAndSpaces = true;
    for (const QChar c : part) {
        if (c != u'.' && c != u' ') {
            onlyDotsAndSpaces = false;
            break;
        }
    }
    return !onlyDotsAndSpaces && !QDir::isAbsolutePath(part);
}

// The refused text is shown to the user; a NUL would end the message early in some places.
QString shown(const QString& part) {
    QString text = part;
    return text.replace(QChar(0), QChar::ReplacementCharacter);
}

// The requirement's folder without touching the disk.
QString folderOf(const QString& dataDir, const ControlItem& item) {
    if (!isPlainEntry(item.id))
        throw IoError(u"Недопустимый идентификатор требования «"_s + shown(item.id) + u"»."_s);
    return dataDir + u"/files/"_s + item.id;
}

QString fileIn(const QString& folder, const QString& name) {
    if (!isPlainEntry(name))
        throw IoError(u"Недопустимое имя файла «"_s + shown(name) + u"»."_s);
    return folder + u'/' + name;
}

// "scan.pdf" -> "scan (2).pdf"; the extension starts at the last dot unless that dot leads the name, so
// ".profile" keeps its dot in the stem and "archive.tar.gz" numbers before ".gz".
QString numbered(const QString& name, int counter) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot >= 1 ? name.left(dot) : name;
    const QString ext = dot >= 1 ? name.mid(dot) : QString();
    return stem + u" ("_s + QString::number(counter) + u')' + ext;
}

// The store's file when it keeps the scans itself (a server), else null: the folder is then all there is.
RecordFile* keeperOf(AppStore& store) {
    RecordFile* file = store.recordFile();
    return file && file->keepsFiles() ? file : nullptr;
}

// The copy in the folder holds the same bytes as the one the store keeps.
bool sameAsStored(const QString& path, const RecordFile::StoredFile& stored) {
    QFile file(path);
    if (file.size() != stored.size || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result() == stored.sha256;
}

// Adds the picked files; `files` also stores each when it keeps files, and then the add is whole or leaves nothing.
QStringList addFiles(const QString& dataDir, RecordFile* files, ControlItem& item, platform::FilePicker& picker) {
    const std::vector<platform::PickedFile> picked = picker.pickFiles(QString(), QStringList(), true);
    QStringList added;
    if (picked.empty())
        return added;
    const bool keeps = files && files->keepsFiles();
    if (keeps) {
        // Every file is measured before the first is copied: a pick of ten scans with one too big adds none.
        for (const platform::PickedFile& file : picked)
            if (file.uri.isLocalFile())
                if (const QString problem =
                        Attachments::sizeProblem(file.name, QFileInfo(file.uri.toLocalFile()).size());
                    !problem.isEmpty())
                    throw IoError(problem);
    }
    const QString folder = Attachments::dir(dataDir, item);
    QString copied; // in the folder, not yet listed
    try {
        for (const platform::PickedFile& file : picked) {
            if (!file.uri.isLocalFile())
                continue;
            const QString source = file.uri.toLocalFile();
            QString candidate = file.name;
            QString target = fileIn(folder, candidate);
            // A name the requirement lists is taken even when its copy is not here; one the store keeps for the
            // requirement too (another user's, or one whose removal is not final yet).
            const auto taken = [&] {
                return QFileInfo::exists(target) || item.files.contains(candidate) ||
                       (keeps && files->storedFile(item.id, candidate));
            };
            for (int counter = 2; taken(); ++counter) {
                candidate = numbered(file.name, counter);
                target = fileIn(folder, candidate);
            }
            if (!QFileInfo(source).isFile())
                throw IoError(u"Файл «"_s + file.name + u"» не найден."_s);
            if (!QFile::copy(source, target))
                throw IoError(u"Не удалось скопировать файл «"_s + file.name + u"» в папку вложений."_s);
            if (keeps) {
                copied = target;
                // What was copied is what is sent: the picked file may have changed since it was measured.
                QFile copy(target);
                if (!copy.open(QIODevice::ReadOnly))
                    throw IoError(u"Не удалось прочитать файл «"_s + file.name + u"»."_s);
                const QByteArray bytes = copy.readAll();
                copy.close();
                if (const QString problem = Attachments::sizeProblem(file.name, bytes.size()); !problem.isEmpty())
                    throw IoError(problem);
                files->putFile(item.id, item.employeeId, candidate, bytes);
                copied.clear();
            }
            item.files.append(candidate);
            added.append(candidate);
        }
    } catch (...) {
        if (keeps) {
            if (!copied.isEmpty())
                QFile::remove(copied);
            for (const QString& name : added) {
                QFile::remove(fileIn(folder, name));
                item.files.removeOne(name);
            }
            try {
                if (!added.isEmpty())
                    files->dropFiles(item.id, added);
            } catch (const Error&) {
                // Kept on the server under names no requirement lists: nobody sees them, and the next add numbers
                // past them.
            }
        }
        throw;
    }
    return added;
}

} // namespace

QString Attachments::dir(const QString& dataDir, const ControlItem& item) {
    const QString folder = folderOf(dataDir, item);
    if (!QDir().mkpath(folder))
        throw IoError(u"Не удалось создать папку «"_s + QDir::toNativeSeparators(folder) + u"»."_s);
    return folder;
}

QString Attachments::pathOf(const QString& dataDir, const ControlItem& item, const QString& name) {
    // The name is checked before the folder is created, so a refused name leaves no trace on the disk.
    fileIn(folderOf(dataDir, item), name);
    return fileIn(dir(dataDir, item), name);
}

QStringList Attachments::add(const QString& dataDir, ControlItem& item, platform::FilePicker& picker) {
    return addFiles(dataDir, nullptr, item, picker);
}

qint64 Attachments::sizeOf(const QString& dataDir, const ControlItem& item, const QString& name) {
    try {
        const QFileInfo info(pathOf(dataDir, item, name));
        return info.isFile() ? info.size() : 0;
    } catch (const Error&) {
        return 0;
    }
}

QString Attachments::sizeLabel(qint64 bytes) {
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = 1024 * 1024;
    if (bytes <= 0)
        return QString();
    if (bytes < kKb)
        return QString::number(bytes) + u" Б"_s;
    if (bytes < kMb)
        return QString::number((bytes + kKb / 2) / kKb) + u" КБ"_s;
    // Whole megabytes and the rounded tenths of the remainder, so that no product can overflow.
    const qint64 tenths = bytes / kMb * 10 + (bytes % kMb * 10 + kMb / 2) / kMb;
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u" МБ"_s;
}

void Attachments::open(const QString& dataDir, const ControlItem& item, const QString& name,
                       platform::Launcher& launcher) {
    const QString path = pathOf(dataDir, item, name);
    if (!QFileInfo(path).isFile())
        return;
    launcher.openFile(path);
}

void Attachments::remove(const QString& dataDir, ControlItem& item, const QString& name) {
    // A name or id that would point elsewhere is only dropped from the list: deleting is the one thing
    // here that must never reach outside the folder. The folder is not created just to delete from it.
    try {
        QFile::remove(fileIn(folderOf(dataDir, item), name));
    } catch (const IoError&) {
    }
    item.files.removeOne(name);
}

void Attachments::removeAll(const QString& dataDir, ControlItem& item) {
    const QStringList names = item.files;
    for (const QString& name : names)
        remove(dataDir, item, name);
    try {
        const QString folder = folderOf(dataDir, item);
        const QFileInfo info(folder);
        // A link planted in place of the folder is removed itself; following it would empty its target.
        if (info.isSymLink() || info.isJunction()) {
            if (!QDir().rmdir(folder))
                QFile::remove(folder);
        } else if (info.isDir())
            QDir(folder).removeRecursively();
    } catch (const IoError&) {
    }
}

QString Attachments::existingPath(const QString& dataDir, const ControlItem& item, const QString& name) {
    try {
        const QString path = fileIn(folderOf(dataDir, item), name);
        return QFileInfo(path).isFile() ? path : QString();
    } catch (const IoError&) {
        return {};
    }
}

QString Attachments::sizeProblem(const QString& what, qint64 bytes) {
    if (bytes <= kMaxAttachmentBytes)
        return {};
    return u"Файл «%1» (%2) больше %3 — сервер не принимает файлы такого размера. Уменьшите его (например, "
           u"отсканируйте с меньшим разрешением или разделите на части) и прикрепите снова."_s.arg(
               shown(what), sizeLabel(bytes), limitLabel());
}

QString Attachments::limitLabel() {
    return QString::number(kMaxAttachmentBytes / (1024 * 1024)) + u" МБ"_s;
}

QStringList Attachments::add(AppStore& store, ControlItem& item, platform::FilePicker& picker) {
    return addFiles(store.dataDir(), store.recordFile(), item, picker);
}

qint64 Attachments::sizeOf(AppStore& store, const ControlItem& item, const QString& name) {
    if (const QString path = existingPath(store.dataDir(), item, name); !path.isEmpty())
        return QFileInfo(path).size();
    RecordFile* files = keeperOf(store);
    if (!files)
        return 0;
    try {
        const auto stored = files->storedFile(item.id, name);
        return stored ? stored->size : 0;
    } catch (const Error&) {
        return 0;
    }
}

void Attachments::open(AppStore& store, const ControlItem& item, const QString& name, platform::Launcher& launcher) {
    RecordFile* files = keeperOf(store);
    if (!files)
        return open(store.dataDir(), item, name, launcher);
    const QString path = pathOf(store.dataDir(), item, name);
    const bool here = QFileInfo(path).isFile();
    std::optional<RecordFile::StoredFile> stored;
    try {
        stored = files->storedFile(item.id, name);
    } catch (const StoreError&) {
        if (!here)
            throw;
        // The server is out of reach: the copy fetched earlier is what there is.
    }
    if (stored && !(here && sameAsStored(path, *stored))) {
        const std::optional<QByteArray> bytes = files->fetchFile(item.id, name);
        if (bytes) {
            // Written aside and put in place: a copy cut short is never opened as the document.
            QSaveFile cache(path);
            if (!cache.open(QIODevice::WriteOnly) || cache.write(*bytes) != bytes->size() || !cache.commit())
                throw IoError(u"не удалось сохранить его в папку вложений ("_s + cache.errorString() + u")."_s);
        }
    }
    if (!QFileInfo(path).isFile())
        throw IoError(u"файла нет ни на сервере, ни на этом компьютере."_s);
    launcher.openFile(path);
}

void Attachments::remove(AppStore& store, ControlItem& item, const QString& name) {
    remove(store.dataDir(), item, name);
    if (RecordFile* files = keeperOf(store))
        files->dropFiles(item.id, {name});
}

void Attachments::removeAll(AppStore& store, ControlItem& item) {
    const QStringList names = item.files;
    removeAll(store.dataDir(), item);
    if (RecordFile* files = keeperOf(store); files && !names.isEmpty())
        files->dropFiles(item.id, names);
}

} // namespace tolvik
