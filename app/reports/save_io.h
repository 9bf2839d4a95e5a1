#pragma once

#include "core/errors.h"
#include "core/models.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

namespace tolvik {

// The files the program makes for people and other programs.
enum class OutputKind { listCsv, journalPdf, planPdf, admissionPdf, calendar };

// "tolvik-2025-03-07.csv", "tolvik-plan-2025-03-07.pdf" and so on, for the given day.
QString outputFileName(OutputKind kind, const DateTime& today);
QString outputMimeType(OutputKind kind);

// Hands finished bytes to the user (the program's saveBytes): file name, bytes, MIME type -> the file name.
using SaveBytes = std::function<QString(const QString& fileName, const QByteArray& bytes, const QString& mimeType)>;

// Writes `bytes` whole and flushed under `fileName` into the system's temporary folder (replacing a file of
// that name), then offers the file through the share facility with the name as subject. Returns `fileName`.
// Throws IoError, or whatever the share facility throws; a written file stays when sharing fails.
QString saveBytes(const QString& fileName, const QByteArray& bytes, const QString& mimeType, platform::Folders& folders,
                  platform::ShareSheet& share);

// saveBytes bound to the platform's folders and share facility, for the exporters.
SaveBytes saveBytesWith(platform::Folders& folders, platform::ShareSheet& share);

// The failure to write the file at `path`: its name always, and "на диске нет места" when the disk is (nearly) full.
IoError fileWriteError(const QString& path);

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

} // namespace tolvik
