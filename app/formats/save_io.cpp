/*
 * Names output files, picks the folder they go to and writes them so that a target is replaced
 * only by a complete file. A save takes a free path in the folder, checks the target, and fills a
 * temporary file beside it through a device that remembers failed writes; the data is flushed to
 * the disk before the commit. saveInto, saveBytes and writeFileAtomically all end in
 * writeFilesTogether, while saveOutput only hands finished bytes to the caller's function. Lost
 * writes surface as IoError, with a cause found by looking at the folder and the disk afterwards.
 */
#include "formats/save_io.h"

#include "domain/errors.h"
#include "store/record_file.h"
#include "store/store.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <memory>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace tolvik {

QString outputFileName(OutputKind kind, const DateTime& today) {
    QString prefix;
    // There is no default on purpose of the result: a kind without a case here would keep an empty
    // prefix and be named by its date and extension alone.
    switch (kind) {
    case OutputKind::listCsv:
    case OutputKind::journalPdf:
    case OutputKind::listXlsx:
        prefix = u"tolvik-"_s;
        break;
    case OutputKind::planPdf:
        prefix = u"tolvik-plan-"_s;
        break;
    case OutputKind::admissionPdf:
        prefix = u"tolvik-list-"_s;
        break;
    case OutputKind::calendar:
        prefix = u"tolvik-calendar-"_s;
        break;
    case OutputKind::matrixXlsx:
    case OutputKind::matrixPdf:
        prefix = u"tolvik-matrix-"_s;
        break;
    case OutputKind::briefingJournalPdf:
    case OutputKind::briefingJournalCsv:
    case OutputKind::medicalListPdf:
    case OutputKind::medicalListCsv:
        return {};
    }
    return prefix + fileDate(today) + outputExtension(kind);
}

QString outputExtension(OutputKind kind) {
    switch (kind) {
    case OutputKind::listCsv:
    case OutputKind::briefingJournalCsv:
    case OutputKind::medicalListCsv:
        return u".csv"_s;
    case OutputKind::calendar:
        return u".ics"_s;
    case OutputKind::listXlsx:
    case OutputKind::matrixXlsx:
        return u".xlsx"_s;
    // Whatever is not listed counts as a PDF, so a new kind of another format needs its own case
    // here and in outputMimeType.
    default:
        return u".pdf"_s;
    }
}

QString outputMimeType(OutputKind kind) {
    switch (kind) {
    case OutputKind::listCsv:
    case OutputKind::briefingJournalCsv:
    case OutputKind::medicalListCsv:
        return u"text/csv"_s;
    case OutputKind::calendar:
        return u"text/calendar"_s;
    case OutputKind::listXlsx:
    case OutputKind::matrixXlsx:
        return u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
    default:
        return u"application/pdf"_s;
    }
}

QString saveOutput(const SaveBytes& save, const QString& fileName, OutputKind kind, const QByteArray& bytes) {
    return save(fileName, bytes, outputMimeType(kind));
}

QString saveOutput(const SaveBytes& save, OutputKind kind, const DateTime& now, const QByteArray& bytes) {
    return saveOutput(save, outputFileName(kind, now), kind, bytes);
}

QByteArray bytesWritten(const std::function<void(QIODevice&)>& write) {
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the array is complete as soon as `write`
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return bytes;
}

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Where the path really leads: symbolic links resolved, as far as the path exists.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // A new output does not exist yet and has no canonical path, so its folder is resolved and the
    // name put back: with /link leading to /data, /link/a.csv becomes /data/a.csv. When the folder
    // is missing too, only the cleaned absolute path is left to compare.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + u'/' + info.fileName();
}

} // namespace

namespace {
// Why nothing can be made in the folder `dir` (made when missing), as the end of a sentence, or empty.
QString folderCause(const QString& dir) {
    QFileInfo folder(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));
    // Climbs to the nearest folder that exists, because that is where the missing ones would have
    // to be made: for /a/b/c with only /a present, /a is the one examined. The last condition
    // stops the loop when a path no longer gets shorter.
    while (!folder.exists() && !folder.isRoot() && folder.absolutePath() != folder.absoluteFilePath())
        folder = QFileInfo(folder.absolutePath());
    if (!folder.exists())
        return QString();
    if (!folder.isDir())
        return u": «"_s + shown(folder.absoluteFilePath()) + u"» — файл, а не папка"_s;
    if (!folder.isWritable())
        return u": папка «"_s + shown(folder.absoluteFilePath()) + u"» доступна только для чтения"_s;
    if (diskNearlyFull(folder.absoluteFilePath()))
        return u": на диске нет места"_s;
    return QString();
}
} // namespace

QString writeFailureCause(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // Unlike folderCause, which climbs past missing folders, a missing folder is itself the cause
    // here: by the time of writing it had to be there.
    if (!QFileInfo(folder).exists())
        return u": папки «"_s + shown(folder) + u"» нет"_s;
    return folderCause(folder);
}

IoError fileWriteError(const QString& path) {
    return IoError(u"Не удалось записать файл «"_s + QFileInfo(path).fileName() + u"»"_s + writeFailureCause(path) +
                   u"."_s);
}

void checkOutputTarget(const QString& path, const QString& dataDir) {
    const QFileInfo info(path);
    // A target that does not exist yet passes; the data folder below is checked only when the
    // caller names one.
    if (info.exists() && !info.isFile())
        throw IoError(u"«"_s + shown(path) +
                      u"» — не обычный файл (папка, устройство или канал); укажите путь к файлу."_s);
    if (dataDir.isEmpty())
        return;
    const QString data = resolved(dataDir);
    const QString target = resolved(path);
#if defined(Q_OS_WIN)
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // The slash is part of the comparison so that /data2/a.csv is not taken for a file inside
    // /data; the folder itself is matched by the first half.
    if (target.compare(data, cs) == 0 || target.startsWith(data + u'/', cs))
        throw IoError(u"«"_s + shown(path) + u"» — в папке данных Толвика; сохраните файл в другую папку."_s);
}

namespace {

// Passes every write on to the device underneath and remembers the first one that did not go through whole.
// Some writers never look at what a write returned (QPdfWriter's engine goes on to the end of the document), so
// the failure is taken from here, not from them.
class CheckedDevice : public QIODevice {
public:
    explicit CheckedDevice(QIODevice& target)
        : m_target(target) {
        // Unbuffered, so this device holds back no bytes of its own and a failure underneath is
        // noticed during the write that caused it.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        // After the first failure nothing more is passed on, so later bytes cannot land in the
        // target behind a gap.
        if (m_failed)
            return -1;
        // A short write counts as a failure too: 100 bytes offered and 60 taken sets the flag for
        // good.
        if (m_target.write(data, len) != len) {
            m_failed = true;
            return -1;
        }
        return len;
    }

private:
    QIODevice& m_target;
    bool m_failed = false;
};

} // namespace

void writeWhole(QIODevice& device, const QString& path, const std::function<void(QIODevice&)>& write) {
    CheckedDevice checked(device);
    try {
        write(checked);
    } catch (const Error&) {
        // Only when the device itself failed is the writer's error replaced by one naming the file
        // and the cause; otherwise the writer's own error goes on unchanged.
        if (checked.failed())
            throw fileWriteError(path); // the writer's own words know nothing of the disk
        throw;
    }
    // The last bytes a buffered file holds reach the disk only now: a full disk shows here, not earlier.
    auto* file = qobject_cast<QFileDevice*>(&device);
    // The flag is asked even though `write` returned normally, since a writer may ignore a failed
    // write. A device that is not a file, such as a QBuffer, has no flush or file error to check,
    // so the flag alone decides for it.
    if (checked.failed() || (file && (!file->flush() || file->error() != QFileDevice::NoError)))
        throw fileWriteError(path);
#if defined(Q_OS_UNIX)
    // Space a file system hands out only when the data goes to the disk (delayed allocation, network shares)
    // can still run out here; QSaveFile::commit() syncs too, but does not say when that fails.
    if (file && file->handle() >= 0 && ::fsync(file->handle()) != 0 && errno != EINVAL && errno != EROFS)
        throw fileWriteError(path);
#endif
}

void writeFilesTogether(const std::vector<FileToWrite>& files) {
    // All targets are checked before the first temporary file is made, so one refused path stops
    // the whole set before any writing. No data folder is passed here; a caller that wants that
    // check makes it beforehand.
    for (const FileToWrite& f : files)
        checkOutputTarget(f.path);
    // Every file is written whole beside its target first; only when all of them are, do they take their
    // places one right after the other, so that a failure on the way leaves every earlier file as it was.
    std::vector<std::unique_ptr<QSaveFile>> aside;
    // Marks every temporary file made so far as not to be committed, which leaves its target
    // untouched.
    auto cancel = [&] {
        for (const auto& file : aside)
            file->cancelWriting();
    };
    for (const FileToWrite& f : files) {
        auto file = std::make_unique<QSaveFile>(f.path);
        if (!file->open(QIODevice::WriteOnly)) {
            cancel();
            throw IoError(u"Не удалось создать файл «"_s + QFileInfo(f.path).fileName() + u"»"_s +
                          writeFailureCause(f.path) + u'.');
        }
        // The file joins the list before it is written, so that cancel() covers it as well when
        // its own content fails.
        aside.push_back(std::move(file));
        try {
            writeWhole(*aside.back(), f.path, f.write);
        } catch (...) {
            // Caught whatever its type, because `write` comes from the caller and may throw
            // something other than an IoError; it is passed on after the cleanup.
            cancel();
            throw;
        }
    }
    for (size_t n = 0; n < aside.size(); ++n)
        if (!aside[n]->commit()) {
            for (size_t rest = n + 1; rest < aside.size(); ++rest)
                aside[rest]->cancelWriting();
            throw fileWriteError(files[n].path);
        }
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& write) {
    writeFilesTogether({{path, write}});
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, [&](QIODevice& file) {
        if (file.write(bytes) != bytes.size())
            throw fileWriteError(path);
    });
}

QString outputFolder(const AppStore& store, platform::Folders& folders) {
    const QString chosen = QString::fromUtf8(store.extra(QString::fromUtf16(kOutputDirKey)));
    // An empty value counts as no choice made and leads to the default folder.
    if (!chosen.isEmpty())
        return chosen;
    return QDir(folders.documentsDir()).filePath(u"Толвик"_s);
}

void setOutputFolder(AppStore& store, const QString& dir) {
    store.setExtra(QString::fromUtf16(kOutputDirKey), QDir::cleanPath(dir).toUtf8());
}

QString freeFileName(const QString& dir, const QString& fileName) {
    const QDir folder(dir);
    if (!QFileInfo::exists(folder.filePath(fileName)))
        return fileName;
    // The number goes before the last dot: "report.csv" becomes "report (2).csv". A dot in first
    // place starts no extension, so ".csv" becomes ".csv (2)".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    // Counting starts at 2 because the plain name stands for the first file; the first gap is
    // taken, so a deleted "(2)" is used again before "(4)".
    for (int n = 2;; ++n) {
        const QString candidate = stem + u" ("_s + QString::number(n) + u")"_s + suffix;
        if (!QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
    }
}

QString freeOutputPath(const QString& dir, const QString& fileName) {
    // An empty path is refused first, since QDir would take it for the current folder. The closing
    // isDir check makes sure that what stands at the path is a folder.
    if (dir.isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw IoError(u"Не удалось создать папку «"_s + QDir::toNativeSeparators(dir) + u"»"_s + folderCause(dir) +
                      u"."_s);
    return QDir(QDir(dir).absolutePath()).filePath(freeFileName(dir, fileName));
}

QString saveInto(const QString& dir, const QString& fileName, const std::function<void(QIODevice&)>& write) {
    const QString path = freeOutputPath(dir, fileName);
    writeFileAtomically(path, write);
    return path;
}

QString saveBytes(const QString& dir, const QString& fileName, const QByteArray& bytes) {
    const QString path = freeOutputPath(dir, fileName);
    writeFileAtomically(path, bytes);
    return path;
}

SaveBytes saveBytesInto(const QString& dir) {
    // `dir` is captured by value, so the returned function stays usable after the caller's string
    // is gone. The MIME type plays no part, as the file name already carries the extension.
    return [dir](const QString& fileName, const QByteArray& bytes, const QString&) {
        return saveBytes(dir, fileName, bytes);
    };
}

QString saveOutputInto(const QString& dir, OutputKind kind, const DateTime& now,
                       const std::function<void(QIODevice&)>& write) {
    // `kind` must be one that outputFileName has a name for; it returns an empty name for the
    // briefing journal and medical list kinds.
    return saveInto(dir, outputFileName(kind, now), write);
}

} // namespace tolvik
