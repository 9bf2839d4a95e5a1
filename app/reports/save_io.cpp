#include "reports/save_io.h"

#include "core/errors.h"
#include "core/preferences.h"
#include "core/store.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tolvik {

QString outputFileName(OutputKind kind, const DateTime& today) {
    const QString date = fileDate(today);
    switch (kind) {
    case OutputKind::listCsv:
        return u"tolvik-"_s + date + u".csv"_s;
    case OutputKind::journalPdf:
        return u"tolvik-"_s + date + u".pdf"_s;
    case OutputKind::planPdf:
        return u"tolvik-plan-"_s + date + u".pdf"_s;
    case OutputKind::admissionPdf:
        return u"tolvik-list-"_s + date + u".pdf"_s;
    case OutputKind::calendar:
        return u"tolvik-calendar-"_s + date + u".ics"_s;
    case OutputKind::listXlsx:
        return u"tolvik-"_s + date + u".xlsx"_s;
    case OutputKind::matrixXlsx:
        return u"tolvik-matrix-"_s + date + u".xlsx"_s;
    case OutputKind::matrixPdf:
        return u"tolvik-matrix-"_s + date + u".pdf"_s;
    }
    return {};
}

QString outputMimeType(OutputKind kind) {
    switch (kind) {
    case OutputKind::listCsv:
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

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Where the path really leads: symbolic links resolved, as far as the path exists.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + u'/' + info.fileName();
}

} // namespace

IoError fileWriteError(const QString& path) {
    const QFileInfo info(path);
    if (diskNearlyFull(info.absolutePath()))
        return IoError(u"Не удалось записать файл «"_s + info.fileName() + u"»: на диске нет места."_s);
    return IoError(u"Не удалось записать файл «"_s + info.fileName() + u"»."_s);
}

void checkOutputTarget(const QString& path, const QString& dataDir) {
    const QFileInfo info(path);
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
    if (target.compare(data, cs) == 0 || target.startsWith(data + u'/', cs))
        throw IoError(u"«"_s + shown(path) + u"» — в папке данных Толвика; сохраните файл в другую папку."_s);
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& write) {
    checkOutputTarget(path);
    const QString name = QFileInfo(path).fileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(u"Не удалось создать файл «"_s + name + u"»."_s);
    try {
        write(file);
    } catch (...) {
        file.cancelWriting(); // the previous file, if any, stays as it was
        throw;
    }
    // commit() flushes the data to disk before the temporary file takes the target's place.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw fileWriteError(path);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, [&](QIODevice& file) {
        if (file.write(bytes) != bytes.size())
            throw fileWriteError(path);
    });
}

QString outputFolder(const AppStore& store, platform::Folders& folders) {
    const QString chosen = QString::fromUtf8(store.extra(QString::fromUtf16(kOutputDirKey)));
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
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + u" ("_s + QString::number(n) + u")"_s + suffix;
        if (!QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
    }
}

namespace {
// The path in `dir` (made when missing) a new output file named `fileName` goes to.
QString newFileIn(const QString& dir, const QString& fileName) {
    if (dir.isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw IoError(u"Не удалось создать папку «"_s + QDir::toNativeSeparators(dir) + u"»."_s);
    return QDir(dir).filePath(freeFileName(dir, fileName));
}
} // namespace

QString saveInto(const QString& dir, const QString& fileName, const std::function<void(QIODevice&)>& write) {
    const QString path = newFileIn(dir, fileName);
    writeFileAtomically(path, write);
    return path;
}

QString saveBytes(const QString& dir, const QString& fileName, const QByteArray& bytes) {
    const QString path = newFileIn(dir, fileName);
    writeFileAtomically(path, bytes);
    return path;
}

SaveBytes saveBytesInto(const QString& dir) {
    return [dir](const QString& fileName, const QByteArray& bytes, const QString&) {
        return saveBytes(dir, fileName, bytes);
    };
}

} // namespace tolvik
