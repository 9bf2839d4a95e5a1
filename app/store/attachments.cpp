#include "store/attachments.h"

#include "domain/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const std::vector<platform::PickedFile> picked = picker.pickFiles(QString(), QStringList(), true);
    QStringList added;
    if (picked.empty())
        return added;
    const QString folder = dir(dataDir, item);
    for (const platform::PickedFile& file : picked) {
        if (!file.uri.isLocalFile())
            continue;
        const QString source = file.uri.toLocalFile();
        QString candidate = file.name;
        QString target = fileIn(folder, candidate);
        for (int counter = 2; QFileInfo::exists(target); ++counter) {
            candidate = numbered(file.name, counter);
            target = fileIn(folder, candidate);
        }
        if (!QFileInfo(source).isFile())
            throw IoError(u"Файл «"_s + file.name + u"» не найден."_s);
        if (!QFile::copy(source, target))
            throw IoError(u"Не удалось скопировать файл «"_s + file.name + u"» в папку вложений."_s);
        item.files.append(candidate);
        added.append(candidate);
    }
    return added;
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

} // namespace tolvik
