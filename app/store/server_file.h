#pragma once

// The store on a PostgreSQL server, shared by several specialists: the same records and entries as the SQLite file,
// each row with the number of the change that last wrote it, so that an edit made over an older state is refused
// instead of undoing another user's.

#include "domain/errors.h"
#include "store/record_file.h"
#include "store/store_export.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace tolvik {

// A write refused because another user changed or removed, since this copy read them, records it would change.
// Nothing of it is written.
class ConflictError : public StoreError {
public:
    using StoreError::StoreError;
    // The rows another user changed or removed (the first few), and the settings among them.
    std::vector<std::pair<RecordTable, qint64>> rows;
    QStringList entries;
    // What the store holds of those records once it has read the server again, a line each, for the user.
    QStringList current;
};

// The first line of what a user is told about a refused write.
inline const QString kConflictText = QStringLiteral("Запись изменил другой пользователь");

// Why the connection string the user gave cannot be used, empty when it can. It must read as libpq's, and it may not
// hold a password: passwords stay in libpq's password file (pgpass), its service file or the system's sign-in.
TOLVIK_CORE_EXPORT QString serverProblem(const QString& conninfo);
// The server and database the string names, for the user: «сервер db.example.ru, база tolvik».
TOLVIK_CORE_EXPORT QString serverName(const QString& conninfo);
// The server the user chose: `given` (the command line) when set, else TOLVIK_SERVER; empty for the local file.
TOLVIK_CORE_EXPORT QString chosenServer(const QString& given = {});

// What the connected role may do with the shared data.
enum class ServerAccess { read, write, administer };

// Opens the shared store. Throws StoreError when the server cannot be reached, refuses the role, holds no data of
// Толвик yet (see initServer) or holds a newer layout than this program knows.
TOLVIK_CORE_EXPORT std::unique_ptr<RecordFile> openServerFile(const QString& conninfo);
// What the role of an open server file may do; read for any other file.
TOLVIK_CORE_EXPORT ServerAccess serverAccess(const RecordFile& file);

// A file of the data folder attached to a requirement, to be stored on the server.
struct FileToSend {
    QString itemId;
    QString employeeId;
    QString name;
    QString path;
};
// Stores `files` with the next write to the open server file `file`, in its transaction: a file that cannot be read
// or is over kMaxAttachmentBytes fails the write, and nothing of it is stored. Each is read only when it is sent. One
// the requirement already has on the server is replaced. False (and nothing kept) for any other record file.
TOLVIK_CORE_EXPORT bool sendWithNextWrite(RecordFile& file, std::vector<FileToSend> files);

// Creates the tables of the shared store in the database (schema "tolvik") and the three group roles tolvik_admin,
// tolvik_editor and tolvik_viewer with their rights, or brings an older layout up to date. Needs a role that may
// create schemas and roles. Returns what was done, for the user. Throws StoreError.
TOLVIK_CORE_EXPORT QString initServer(const QString& conninfo);
// Makes `role` (an existing login role of the server) a member of the group role of `access`; a viewer may be limited
// to `departments` (empty: all of them; given again, they replace the earlier ones). Throws StoreError.
TOLVIK_CORE_EXPORT void grantServerRole(const QString& conninfo, const QString& role, ServerAccess access,
                                        const QStringList& departments);

} // namespace tolvik
