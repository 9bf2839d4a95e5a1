#pragma once

#include <QByteArray>
#include <QString>

#include <QByteArrayView>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tolvik {

// One named value of the record file: text (kept as UTF-8 bytes, so the stored document goes to and from
// the JSON reader without a detour through QString) or a flag.
using EntryValue = std::variant<QByteArray, bool>;
using FileEntries = std::map<QString, EntryValue>;

// The lists of records, each a table of its own beside the entries. The sessions and protective-equipment
// tables came later: a file without them reads as one without such records, and versions before them leave them alone.
enum class RecordTable { employees, items, changes, sessions, ppeNorms, ppeIssues, ppeReturns };
inline constexpr RecordTable kRecordTables[] = {RecordTable::employees, RecordTable::items,    RecordTable::changes,
                                                RecordTable::sessions,  RecordTable::ppeNorms, RecordTable::ppeIssues,
                                                RecordTable::ppeReturns};

// Rows are placed this far apart, so that a record put back where it was finds a free place between its
// neighbours without moving them.
inline constexpr qint64 kPlaceStep = 1024;

// One write: every part of it is stored in one atomic step, or nothing is.
struct RecordWrite {
    // A record row: its place in its list (rows are read back in the order of their places) and its JSON text.
    struct Row {
        RecordTable table;
        qint64 place;
        QByteArray json;
    };
    FileEntries entries;                                  // set
    QStringList dropEntries;                              // removed
    bool replaceRows = false;                             // every record table emptied before `rows` go in
    std::vector<std::pair<RecordTable, qint64>> dropRows; // removed by place, before `rows` go in
    std::vector<Row> rows;                                // added, or replacing the row at the same place
    // Rows made only while the file writes them, so that a write of many rows never holds all of their texts at once:
    // `madeRows` hands each to the function it is given (the text valid during that call only), in order, before
    // `rows` go in (a later row at the same place replaces it). It may be called more than once (a write tried
    // again), each time from its start with the same rows; what it throws ends the write as a failed one.
    using RowSink = std::function<void(RecordTable table, qint64 place, QByteArrayView json)>;
    std::function<void(const RowSink&)> madeRows{};
};

// The record file that keeps the user's data between runs: named entries (settings, and the whole document
// as older versions stored it) and the record tables.
class RecordFile {
public:
    virtual ~RecordFile() = default;
    // Every stored entry. Throws StoreError when the store cannot be read.
    virtual FileEntries readAll() = 0;
    // Calls `row` with each row of `table` in the order of their places; the text is followed by a zero byte and
    // valid during the call only.
    // Throws StoreError when the table cannot be read.
    using RowReader = std::function<void(qint64 place, QByteArrayView json)>;
    virtual void readRows(RecordTable table, const RowReader& row) = 0;
    // What a row can be looked up by without reading its whole table (people only: see findRows).
    enum class RowKey { id, snils };
    // Makes the lookups of findRows quick for `table`, once per file; false when this file cannot (it is read
    // only, or its SQLite has no JSON functions): findRows then finds nothing and the table is to be read whole.
    virtual bool prepareLookups(RecordTable table) {
        (void)table;
        return false;
    }
    // Calls `row`, in the order of their places, with each row of `table` whose record has one of `values` under
    // `key`: the text of its id, or the digits of its SNILS. A SNILS stored with anything but digits in it (a
    // dash, a space) is found under the value kSnilsNotDigits, so that whoever compares digits reads those rows too.
    // A row that is no valid JSON is found under no value. False when it cannot look up (see prepareLookups).
    virtual bool findRows(RecordTable table, RowKey key, const QStringList& values, const RowReader& row) {
        (void)table, (void)key, (void)values, (void)row;
        return false;
    }
    static constexpr char16_t kSnilsNotDigits[] = u"~";
    // Runs `body` (readAll and readRows calls) on one state of the store, however others write meanwhile.
    virtual void readTogether(const std::function<void()>& body) { body(); }
    // Throws StoreError; the previous state stays readable. Only a file whose pullsRows() is true is given a
    // `change.madeRows`: writeWhole() gathers those rows into `rows` for any other.
    virtual void write(const RecordWrite& change) = 0;
    // True when write() takes the rows of `madeRows` itself, one at a time while it writes.
    virtual bool pullsRows() const { return false; }
    // Writes `change`, its made rows included: to a file that pulls them as it is; to any other with them gathered
    // into `rows` first.
    void writeWhole(const RecordWrite& change);
    // Writes the given entries in one atomic step.
    void writeAll(const FileEntries& entries) { write(RecordWrite{entries, {}, false, {}, {}}); }
    // True for a store that other copies write at the same time (a server): there is no folder to hold, and a write
    // that failed is never made good by writing everything again — that would undo what the others saved.
    virtual bool shared() const { return false; }
    // The place of a new row of `table`, `last` being the highest this copy knows of. A shared store hands out
    // places no other copy takes.
    virtual qint64 newPlace(RecordTable table, qint64 last) {
        (void)table;
        return last + kPlaceStep;
    }
    // What other copies saved since this one last read everything (readTogether) or its changes (shared stores):
    // `row` is called with each row written since, table by table in the order of places, and `changes` gets the
    // rows removed and whether any entry changed. From then on edits are compared with this newer state. False when
    // the store cannot tell (it is not shared). Throws StoreError.
    struct Changes {
        std::vector<std::pair<RecordTable, qint64>> dropped;
        bool entries = false;
    };
    using ChangedRow = std::function<void(RecordTable table, qint64 place, QByteArrayView json)>;
    virtual bool readChanges(const ChangedRow& row, Changes& changes) {
        (void)row, (void)changes;
        return false;
    }
    // The socket on which a shared store hears of other copies' saves; -1 when it does not.
    virtual qintptr changeSocket() { return -1; }
    // Takes in what arrived on changeSocket(): true when another copy saved since. Throws StoreError when the
    // connection is lost.
    virtual bool changesArrived() { return false; }
    // Makes a lost connection again; true when it is back (and listening).
    virtual bool reconnect() { return true; }
    // Where a shared store keeps the data, in words for the user («сервер db, база tolvik»); empty for a file here.
    virtual QString location() const { return {}; }
    // The departments whose people alone the store hands out to this user (a viewer limited on the server); empty
    // when it hands out everybody.
    virtual QStringList visibleDepartments() const { return {}; }
    // True when the store could only be opened for reading (its folder cannot be written, its disk is full);
    // writeAll then fails.
    virtual bool readOnly() const { return false; }
    // Why saving is off when readOnly(), in words for the user ("на диске нет места").
    virtual QString readOnlyReason() const { return {}; }

    // Attached files (scans). A file here keeps none: they stay in the data folder only. A store that keeps them
    // (a server, so that every specialist sees them) has the data folder's copies only as a cache.
    virtual bool keepsFiles() const { return false; }
    // Stores a file attached to requirement `itemId` of person `employeeId`. Throws StoreError, also when the
    // requirement already has a file of that name.
    virtual void putFile(const QString& itemId, const QString& employeeId, const QString& name,
                         const QByteArray& bytes) {
        (void)itemId, (void)employeeId, (void)name, (void)bytes;
    }
    // What is known of a stored file without reading it; nothing when there is no such file (or it is not one this
    // role may see). Throws StoreError.
    struct StoredFile {
        qint64 size = 0;
        QByteArray sha256;
    };
    virtual std::optional<StoredFile> storedFile(const QString& itemId, const QString& name) {
        (void)itemId, (void)name;
        return std::nullopt;
    }
    // The bytes of a stored file; nothing when there is no such file. Throws StoreError.
    virtual std::optional<QByteArray> fetchFile(const QString& itemId, const QString& name) {
        (void)itemId, (void)name;
        return std::nullopt;
    }
    // Removes the named files of requirement `itemId`; names it does not hold are passed over. Throws StoreError.
    virtual void dropFiles(const QString& itemId, const QStringList& names) { (void)itemId, (void)names; }
};

// The record file as one SQLite file. An existing file that cannot be opened for writing because its folder
// cannot be written or its disk is full is opened for reading only. Throws StoreError when the file cannot be
// opened, or holds a table of another layout than the program's own.
std::unique_ptr<RecordFile> openRecordFile(const QString& filePath);

// True when the disk of `folder` has less room left than a save of a large document takes: a write that failed
// there is told to the user as a full disk.
bool diskNearlyFull(const QString& folder);

} // namespace tolvik
