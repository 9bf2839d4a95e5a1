#pragma once

#include "domain/errors.h"
#include "domain/models.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <vector>

namespace tolvik {

// The files the program makes for people and other programs.
enum class OutputKind {
    listCsv,
    journalPdf,
    planPdf,
    admissionPdf,
    calendar,
    listXlsx,
    matrixXlsx,
    matrixPdf,
    // Named by more than the day (briefingJournalFileName, medicalListFileName): outputFileName has no name for them.
    briefingJournalPdf,
    briefingJournalCsv,
    medicalListPdf,
    medicalListCsv,
};

// "tolvik-2025-03-07.csv", "tolvik-plan-2025-03-07.pdf" and so on, for the given day; empty for the kinds named
// by more than the day.
QString outputFileName(OutputKind kind, const DateTime& today);
// ".csv", ".pdf", ".xlsx" or ".ics".
QString outputExtension(OutputKind kind);
QString outputMimeType(OutputKind kind);

// Hands finished bytes to the user (the program's saveBytes): file name, bytes, MIME type -> the saved file's path.
using SaveBytes = std::function<QString(const QString& fileName, const QByteArray& bytes, const QString& mimeType)>;

// How every output is handed over: `bytes` to `save` under `fileName` with the MIME type of its kind. Returns the
// saved file's path.
QString saveOutput(const SaveBytes& save, const QString& fileName, OutputKind kind, const QByteArray& bytes);
// The same under the name of its kind for the day `now` (outputFileName).
QString saveOutput(const SaveBytes& save, OutputKind kind, const DateTime& now, const QByteArray& bytes);

// The bytes `write` puts into a device, for the callers that want an output whole. Throws what `write` throws.
QByteArray bytesWritten(const std::function<void(QIODevice&)>& write);

class AppStore;

// Where the chosen output folder is kept beside the data; absent until the user picks one.
inline constexpr char16_t kOutputDirKey[] = u"tolvik.outputDir";

// The folder reports go to: the one chosen in the settings, else «Толвик» in the user's documents. Reports
// outlive a reboot and stay the user's own, which the system's temporary folder guarantees neither of.
QString outputFolder(const AppStore& store, platform::Folders& folders);
void setOutputFolder(AppStore& store, const QString& dir);

// `fileName` in `dir` when that is free, else the first free of «name (2).ext», «name (3).ext»…
QString freeFileName(const QString& dir, const QString& fileName);

// The absolute path in `dir` (made when missing) a new output named `fileName` goes to: freeFileName in it.
// Throws IoError when the folder cannot be made.
QString freeOutputPath(const QString& dir, const QString& fileName);

// Writes `bytes` whole and flushed into `dir` (made when missing) under `fileName`, or under the next free
// variant of it so that an earlier report of the same day is never replaced. Returns the file's path.
// Throws IoError.
QString saveBytes(const QString& dir, const QString& fileName, const QByteArray& bytes);

// The same with the content written by `write` straight into the file as it is made, for outputs too large to
// hold in memory. Throws IoError (or what `write` throws); nothing is left of a file that failed.
QString saveInto(const QString& dir, const QString& fileName, const std::function<void(QIODevice&)>& write);

// saveBytes into the given folder, for the exporters.
SaveBytes saveBytesInto(const QString& dir);

// saveInto under the name of the output's kind for the day `now`, for the outputs written as they are made.
QString saveOutputInto(const QString& dir, OutputKind kind, const DateTime& now,
                       const std::function<void(QIODevice&)>& write);

// The failure to write the file at `path`: its name always, and the cause when one shows — no folder, a folder
// only for reading, a (nearly) full disk («…: на диске нет места.»).
IoError fileWriteError(const QString& path);
// That cause alone, as the end of a sentence («: на диске нет места»), or empty when none shows.
QString writeFailureCause(const QString& path);

// Refuses (IoError) a target that exists and is not a plain file (a folder, a device such as /dev/full, a named
// pipe: the finished file would take its place) and, when `dataDir` is given, any path inside the data folder,
// where an output file could replace the data itself. Symbolic links are followed to what they name.
void checkOutputTarget(const QString& path, const QString& dataDir = QString());

// Writes `bytes` to `path` through a temporary file that replaces the target only once it is complete and
// flushed, so a failed write never leaves half a file. Refuses a target that is not a plain file, as
// checkOutputTarget does. Throws IoError.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// The same, with the content written by `write` as it is made. Throws IoError (or what `write` throws).
void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& write);

// Several files that belong together (the parts of one register file): all written beside their targets, flushed
// and checked, then put in place together; a failure on the way leaves every target as it was. Throws IoError.
struct FileToWrite {
    QString path;
    std::function<void(QIODevice&)> write;
};
void writeFilesTogether(const std::vector<FileToWrite>& files);

// Runs `write` on `device` and makes sure every byte went through, the last buffered ones included: a write that
// failed on the way, even one the writer did not look at, throws fileWriteError(path).
void writeWhole(QIODevice& device, const QString& path, const std::function<void(QIODevice&)>& write);

} // namespace tolvik
