#include "store/record_file.h"

#include "domain/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// What went wrong, in words for the user; the screens put their own prefix in front.
QString reason(sqlite3* db, int rc) {
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return u"на диске нет места"_s;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return u"файл данных доступен только для чтения"_s;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"файл данных занят другой программой"_s;
    case SQLITE_CANTOPEN:
        return u"не удаётся открыть файл данных"_s;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return u"файл данных повреждён"_s;
    case SQLITE_IOERR:
        return u"ошибка записи на диск"_s;
    case SQLITE_NOMEM:
        return u"не хватает памяти"_s;
    default:
        return u"ошибка базы данных (%1: %2)"_s.arg(rc).arg(
            QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    }
}

// The layout version kept in PRAGMA user_version: 0 is the single stored document, 1 adds the record tables.
constexpr int kSchemaVersion = 1;

// One table per kind of record. The place in its list is the row id: rows come back in list order without a sort
// or a second index, and an edit finds its row by it.
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS employees(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS items(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS changes(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ppe_norms(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ppe_issues(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ppe_returns(place INTEGER PRIMARY KEY, json TEXT NOT NULL)",
};
const char* const kTableNames[] = {"employees", "items",      "changes",    "sessions",
                                   "ppe_norms", "ppe_issues", "ppe_returns"};
// Tables a file of layout version 1 may lack: added by the first save of a version that knows them.
constexpr RecordTable kLaterTables[] = {RecordTable::sessions, RecordTable::ppeNorms, RecordTable::ppeIssues,
                                        RecordTable::ppeReturns};
const char* const kSelectRows[] = {
    "SELECT place, json FROM employees ORDER BY place",   "SELECT place, json FROM items ORDER BY place",
    "SELECT place, json FROM changes ORDER BY place",     "SELECT place, json FROM sessions ORDER BY place",
    "SELECT place, json FROM ppe_norms ORDER BY place",   "SELECT place, json FROM ppe_issues ORDER BY place",
    "SELECT place, json FROM ppe_returns ORDER BY place",
};
const char* const kPutRow[] = {
    "INSERT OR REPLACE INTO employees(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO items(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO changes(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO sessions(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO ppe_norms(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO ppe_issues(place, json) VALUES(?, ?)",
    "INSERT OR REPLACE INTO ppe_returns(place, json) VALUES(?, ?)",
};
const char* const kDeleteRow[] = {
    "DELETE FROM employees WHERE place = ?",   "DELETE FROM items WHERE place = ?",
    "DELETE FROM changes WHERE place = ?",     "DELETE FROM sessions WHERE place = ?",
    "DELETE FROM ppe_norms WHERE place = ?",   "DELETE FROM ppe_issues WHERE place = ?",
    "DELETE FROM ppe_returns WHERE place = ?",
};
const char* const kDeleteAllRows[] = {"DELETE FROM employees",  "DELETE FROM items",     "DELETE FROM changes",
                                      "DELETE FROM sessions",   "DELETE FROM ppe_norms", "DELETE FROM ppe_issues",
                                      "DELETE FROM ppe_returns"};

// People looked up by id or SNILS without reading the whole table: indexes on what SQLite's own JSON functions find
// in the row. A row that is no JSON has no key (json_extract would fail on it, and with it every write of the
// table). A SNILS with anything but digits in it is indexed under one mark, so that the few such rows are read and
// compared by their digits. The expressions are the same text in the index and in the lookup: SQLite uses an index
// on an expression only for that expression. Versions that do not look up rows keep the indexes up to date on every
// write like any other and read the file as before.
const char* const kCreateLookups[] = {
    "CREATE INDEX IF NOT EXISTS employees_by_id ON employees("
    "CASE WHEN json_valid(json) THEN json_extract(json, '$.id') END)",
    "CREATE INDEX IF NOT EXISTS employees_by_snils ON employees("
    "CASE WHEN json_valid(json) THEN CASE WHEN json_extract(json, '$.snils') GLOB '*[^0-9]*' THEN '~' "
    "ELSE json_extract(json, '$.snils') END END)",
};
const char* const kFindRows[] = {
    "SELECT place, json FROM employees WHERE "
    "(CASE WHEN json_valid(json) THEN json_extract(json, '$.id') END) = ? ORDER BY place",
    "SELECT place, json FROM employees WHERE "
    "(CASE WHEN json_valid(json) THEN CASE WHEN json_extract(json, '$.snils') GLOB '*[^0-9]*' THEN '~' "
    "ELSE json_extract(json, '$.snils') END END) = ? ORDER BY place",
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
        : m_db(db) {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            throw StoreError(reason(db, rc));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteRecordFile final : public RecordFile {
public:
    explicit SqliteRecordFile(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        try {
            open(path, false);
        } catch (const StoreError&) {
            // A read-only disk, a folder without rights or a full disk: what is there can still be read, and every
            // save will say why it cannot be made.
            const QFileInfo file(path);
            const QString folder = file.absolutePath();
            const int rc = m_lastError & 0xff;
            const bool folderReadOnly = !QFileInfo(folder).isWritable();
            if (!file.isFile() || (!folderReadOnly && rc != SQLITE_FULL && rc != SQLITE_IOERR && rc != SQLITE_CANTOPEN))
                throw;
            open(path, true);
            m_readOnlyReason = folderReadOnly ? u"папка данных доступна только для чтения"_s
                               : rc == SQLITE_FULL || diskNearlyFull(folder) ? reason(nullptr, SQLITE_FULL)
                                                                             : reason(nullptr, rc);
        }
    }

    ~SqliteRecordFile() override { sqlite3_close(m_db); }

    FileEntries readAll() override {
        FileEntries out;
        // Values are read straight into their own buffers: the stored document runs to megabytes, and
        // selecting it as a column would first assemble it in a buffer of SQLite's own.
        Statement st(m_db, "SELECT key, is_flag, rowid FROM prefs");
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const auto* key = static_cast<const char*>(sqlite3_column_blob(st.get(), 0));
            const QString name = QString::fromUtf8(key, sqlite3_column_bytes(st.get(), 0));
            const QByteArray data = value(sqlite3_column_int64(st.get(), 2));
            if (sqlite3_column_int(st.get(), 1) != 0)
                out[name] = data.startsWith('1');
            else
                out[name] = data;
        }
        if (rc != SQLITE_DONE)
            throw StoreError(reason(m_db, rc));
        return out;
    }

    void readRows(RecordTable table, const RowReader& row) override {
        if (m_schemaVersion < 1 || !m_hasTable[int(table)])
            return; // a file of the single-document layout opened for reading only, or one older than the table
        Statement st(m_db, kSelectRows[int(table)]);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            // The text as stored, without a copy, followed by a zero byte: the reader parses it in place.
            const auto* json = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
            row(sqlite3_column_int64(st.get(), 0), QByteArrayView(json, sqlite3_column_bytes(st.get(), 1)));
        }
        if (rc != SQLITE_DONE)
            throw StoreError(reason(m_db, rc));
    }

    bool prepareLookups(RecordTable table) override {
        if (table != RecordTable::employees || m_readOnly || m_schemaVersion < 1)
            return false;
        if (m_lookups)
            return true;
        {
            // Once made, only read: no write transaction on every command.
            Statement st(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'employees' "
                               "AND name IN ('employees_by_id', 'employees_by_snils')");
            if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_int(st.get(), 0) == 2)
                return m_lookups = true;
        }
        // Made once, by the first copy that looks a person up; a file that cannot take them (a full disk, an SQLite
        // without JSON functions) is read whole as before.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        for (const char* sql : kCreateLookups)
            if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        m_lookups = true;
        return true;
    }

    bool findRows(RecordTable table, RowKey key, const QStringList& values, const RowReader& row) override {
        if (table != RecordTable::employees || !m_lookups)
            return false;
        // Each value on its own, which the index answers; a row found under two values is called once.
        std::map<qint64, QByteArray> found;
        Statement st(m_db, kFindRows[int(key)]);
        for (const QString& value : values) {
            const QByteArray v = value.toUtf8();
            sqlite3_bind_text(st.get(), 1, v.constData(), int(v.size()), SQLITE_STATIC);
            int rc;
            while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
                const auto* json = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
                found.try_emplace(sqlite3_column_int64(st.get(), 0), json, sqlite3_column_bytes(st.get(), 1));
            }
            sqlite3_reset(st.get());
            if (rc != SQLITE_DONE)
                throw StoreError(reason(m_db, rc));
        }
        for (const auto& [place, json] : found)
            row(place, QByteArrayView(json.constData(), json.size())); // QByteArray keeps its zero byte after the text
        return true;
    }

    void readTogether(const std::function<void()>& body) override {
        if (sqlite3_get_autocommit(m_db) == 0)
            return body();
        exec("BEGIN");
        try {
            body();
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        exec("COMMIT");
    }

    void write(const RecordWrite& change) override {
        try {
            writeOnce(change);
        } catch (const StoreError&) {
            if ((m_lastError & 0xff) != SQLITE_FULL)
                throw;
            // The log of earlier saves may be what fills the disk: fold it into the file, cut it to nothing
            // and try once more. If the disk is full all the same, the first error stands.
            if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
                throw;
            writeOnce(change);
        }
    }

    bool readOnly() const override { return m_readOnly; }
    QString readOnlyReason() const override { return m_readOnlyReason; }
    bool pullsRows() const override { return true; }

private:
    void open(const QString& path, bool readOnly) {
        m_readOnly = readOnly;
        m_lastError = SQLITE_OK;
        const QString wal = path + u"-wal"_s;
        int rc;
        if (!readOnly) {
            const QByteArray file = path.toUtf8(); // SQLite takes UTF-8 file names everywhere
            rc = sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        } else {
            // Without its log beside it (or with an empty one, as a failed start on a full disk leaves), the file
            // holds every save: the log is folded in and removed when the last connection closes. In a folder that
            // cannot be written SQLite can then read it only as "immutable". A log with saves in it is read
            // through its index file.
            QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
            if (QFileInfo(wal).size() == 0)
                uri += "?immutable=1";
            rc = sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        }
        if (rc != SQLITE_OK) {
            m_lastError = rc;
            const QString why = reason(m_db, rc);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw StoreError(u"Не удалось открыть файл данных «%1»: %2"_s.arg(QDir::toNativeSeparators(path), why));
        }
        sqlite3_busy_timeout(m_db, 5000);
        try {
            checkSchema();
            if (readOnly)
                return;
            // Records are rows of a few hundred bytes and an edit rewrites the pages of its rows only: small pages
            // keep that write small. (Files made when the whole document was one value keep their 64 KiB pages.)
            // WAL with synchronous=FULL makes every commit durable: after a crash or power loss the file holds
            // either the state before or after the interrupted save.
            exec("PRAGMA page_size=4096");
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            exec("PRAGMA journal_size_limit=67108864");
            exec("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value BLOB NOT NULL, "
                 "is_flag INTEGER NOT NULL)");
            upgradeSchema();
            for (const RecordTable later : kLaterTables) {
                exec(kCreateTables[int(later)]);
                m_hasTable[int(later)] = true;
            }
        } catch (const StoreError& e) {
            if (m_lastError == SQLITE_OK)
                m_lastError = sqlite3_extended_errcode(m_db); // a statement that could not even be prepared
            sqlite3_close(m_db);
            m_db = nullptr;
            QString why = e.message();
            if (readOnly && QFileInfo::exists(wal) && !QFileInfo::exists(path + u"-shm"_s))
                why = u"рядом с ним остался журнал последних сохранений «%1», а прочитать его в папке, доступной "
                      u"только для чтения, нельзя без файла «%2». Разрешите запись в папку данных (или скопируйте "
                      u"её целиком туда, где можно писать) и запустите Толвик снова: журнал будет перенесён в файл "
                      u"данных"_s.arg(QFileInfo(wal).fileName(), QFileInfo(path).fileName() + u"-shm"_s);
            throw StoreError(u"Не удалось открыть файл данных «%1»: %2"_s.arg(QDir::toNativeSeparators(path), why));
        }
    }

    // Saves rely on the program's own table: "key" as the primary key is what makes a save replace the entries
    // instead of adding a whole copy of them, and a trigger could change or refuse what is written. A file of
    // another layout is refused before anything is written to it. A new, empty file has no table yet.
    void checkSchema() {
        {
            Statement st(m_db, "PRAGMA user_version");
            if (sqlite3_step(st.get()) == SQLITE_ROW)
                m_schemaVersion = sqlite3_column_int(st.get(), 0);
        }
        if (m_schemaVersion > kSchemaVersion)
            throw StoreError(u"он записан более новой версией Толвика; обновите Толвик"_s);
        bool table = false;
        {
            Statement st(m_db, "SELECT type FROM sqlite_master WHERE name = 'prefs' OR "
                               "(tbl_name = 'prefs' AND type = 'trigger')");
            int rc;
            while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
                const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
                if (!type || std::strcmp(type, "table") != 0 || table)
                    foreignLayout();
                table = true;
            }
            if (rc != SQLITE_DONE)
                fail(rc);
        }
        if (!table) {
            if (m_schemaVersion > 0)
                foreignLayout();
            return;
        }
        static constexpr Column kPrefs[] = {
            {"key", "TEXT", 0, 1}, {"value", "BLOB", 1, 0}, {"is_flag", "INTEGER", 1, 0}};
        checkColumns("prefs", kPrefs);
        if (m_schemaVersion < 1)
            return;
        static constexpr Column kRecords[] = {{"place", "INTEGER", 0, 1}, {"json", "TEXT", 1, 0}};
        for (const RecordTable table : kRecordTables) {
            const bool later =
                std::find(std::begin(kLaterTables), std::end(kLaterTables), table) != std::end(kLaterTables);
            m_hasTable[int(table)] = !later || tableExists(kTableNames[int(table)]);
            if (m_hasTable[int(table)])
                checkColumns(kTableNames[int(table)], kRecords);
        }
    }

    bool tableExists(const char* name) {
        Statement st(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        sqlite3_bind_text(st.get(), 1, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(st.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        return rc == SQLITE_ROW;
    }

    struct Column {
        const char* name;
        const char* type;
        int notNull;
        int key;
    };

    template <size_t N> void checkColumns(const char* table, const Column (&columns)[N]) {
        Statement st(m_db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
        sqlite3_bind_text(st.get(), 1, table, -1, SQLITE_STATIC);
        size_t n = 0;
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const auto text = [&st](int column) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), column));
                return QByteArray(t ? t : "");
            };
            if (n == N || text(0) != columns[n].name || text(1).toUpper() != columns[n].type ||
                sqlite3_column_int(st.get(), 2) != columns[n].notNull ||
                sqlite3_column_int(st.get(), 3) != columns[n].key)
                foreignLayout();
            ++n;
        }
        if (rc != SQLITE_DONE)
            fail(rc);
        if (n != N)
            foreignLayout();
    }

    [[noreturn]] static void foreignLayout() {
        throw StoreError(u"в нём не таблица Толвика (файл создан другой программой или изменён вручную)"_s);
    }

    void writeOnce(const RecordWrite& change) {
        m_lastError = SQLITE_OK;
        exec("BEGIN IMMEDIATE");
        try {
            if (change.replaceRows)
                for (const char* sql : kDeleteAllRows)
                    exec(sql);
            if (!change.dropRows.empty()) {
                std::unique_ptr<Statement> drop[std::size(kRecordTables)];
                for (const auto& [table, place] : change.dropRows) {
                    auto& st = drop[int(table)];
                    if (!st)
                        st = std::make_unique<Statement>(m_db, kDeleteRow[int(table)]);
                    sqlite3_bind_int64(st->get(), 1, place);
                    step(st->get());
                }
            }
            if (change.madeRows || !change.rows.empty()) {
                std::unique_ptr<Statement> put[std::size(kRecordTables)];
                const auto putRow = [&](RecordTable table, qint64 place, QByteArrayView json) {
                    auto& st = put[int(table)];
                    if (!st)
                        st = std::make_unique<Statement>(m_db, kPutRow[int(table)]);
                    sqlite3_bind_int64(st->get(), 1, place);
                    sqlite3_bind_text(st->get(), 2, json.data(), int(json.size()), SQLITE_STATIC);
                    step(st->get());
                };
                if (change.madeRows)
                    change.madeRows(putRow);
                for (const RecordWrite::Row& row : change.rows)
                    putRow(row.table, row.place, row.json);
            }
            if (!change.dropEntries.isEmpty()) {
                Statement st(m_db, "DELETE FROM prefs WHERE key = ?");
                for (const QString& key : change.dropEntries) {
                    const QByteArray k = key.toUtf8();
                    sqlite3_bind_text(st.get(), 1, k.constData(), int(k.size()), SQLITE_STATIC);
                    step(st.get());
                }
            }
            Statement st(m_db, "INSERT OR REPLACE INTO prefs(key, value, is_flag) VALUES(?, ?, ?)");
            for (const auto& [key, value] : change.entries) {
                const QByteArray k = key.toUtf8();
                const bool isFlag = std::holds_alternative<bool>(value);
                const QByteArray v =
                    isFlag ? QByteArray(std::get<bool>(value) ? "1" : "0") : std::get<QByteArray>(value);
                sqlite3_bind_text(st.get(), 1, k.constData(), int(k.size()), SQLITE_STATIC);
                sqlite3_bind_blob64(st.get(), 2, v.constData(), sqlite3_uint64(v.size()), SQLITE_STATIC);
                sqlite3_bind_int(st.get(), 3, isFlag ? 1 : 0);
                const int rc = sqlite3_step(st.get());
                if (rc != SQLITE_DONE)
                    fail(rc);
                sqlite3_reset(st.get());
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // The value of one row, read while the statement that found it keeps the read transaction open.
    QByteArray value(sqlite3_int64 rowid) {
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(m_db, "main", "prefs", "value", rowid, 0, &blob) != SQLITE_OK) {
            // Not text or bytes (a number put there by another program): read it as SQLite shows it.
            sqlite3_blob_close(blob);
            Statement st(m_db, "SELECT value FROM prefs WHERE rowid = ?");
            sqlite3_bind_int64(st.get(), 1, rowid);
            const int rc = sqlite3_step(st.get());
            if (rc != SQLITE_ROW)
                throw StoreError(reason(m_db, rc));
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                              sqlite3_column_bytes(st.get(), 0));
        }
        QByteArray bytes(sqlite3_blob_bytes(blob), Qt::Uninitialized);
        const int rc = sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), 0);
        sqlite3_blob_close(blob);
        if (rc != SQLITE_OK)
            throw StoreError(reason(m_db, rc));
        return bytes;
    }

    // Runs a statement that returns no rows, and resets it for the next binding.
    void step(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            fail(rc);
    }

    // Version 1 adds the record tables; a file of version 0 keeps the whole document as one entry, which the
    // store moves into them (and removes) in one transaction of its own.
    void upgradeSchema() {
        if (m_schemaVersion >= kSchemaVersion)
            return;
        exec("BEGIN IMMEDIATE");
        try {
            for (const char* sql : kCreateTables)
                exec(sql);
            exec("PRAGMA user_version=1");
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        m_schemaVersion = kSchemaVersion;
    }

    void exec(const char* sql) {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    [[noreturn]] void fail(int rc) {
        m_lastError = rc;
        throw StoreError(reason(m_db, rc));
    }

    sqlite3* m_db = nullptr;
    int m_schemaVersion = 0;
    bool m_hasTable[std::size(kRecordTables)] = {true, true, true, true, true, true, true};
    int m_lastError = SQLITE_OK;
    bool m_readOnly = false;
    bool m_lookups = false; // the indexes findRows uses are there
    QString m_readOnlyReason;
};

} // namespace

void RecordFile::writeWhole(const RecordWrite& change) {
    if (!change.madeRows || pullsRows())
        return write(change);
    RecordWrite whole;
    whole.entries = change.entries;
    whole.dropEntries = change.dropEntries;
    whole.replaceRows = change.replaceRows;
    whole.dropRows = change.dropRows;
    change.madeRows([&whole](RecordTable table, qint64 place, QByteArrayView json) {
        whole.rows.push_back({table, place, json.toByteArray()});
    });
    whole.rows.insert(whole.rows.end(), change.rows.begin(), change.rows.end());
    write(whole);
}

std::unique_ptr<RecordFile> openRecordFile(const QString& filePath) {
    return std::make_unique<SqliteRecordFile>(filePath);
}

bool diskNearlyFull(const QString& folder) {
    const QStorageInfo disk(folder);
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 16 * 1024 * 1024;
}

} // namespace tolvik
