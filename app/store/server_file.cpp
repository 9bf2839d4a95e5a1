#include "store/server_file.h"

#include "store/attachments.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Named apart from the SQLite file's helpers: both files are compiled together in unity builds.
namespace tolvik::pgstore {

// The layout of the tables this program writes; an older one is brought up to date by initServer, a newer one refused.
// Layout 2 added the attached files.
constexpr int kLayout = 2;
// Places are handed out in blocks, one number of the server's sequence each: a block holds this many places,
// kPlaceStep apart, so copies writing at the same time never take the same one.
constexpr qint64 kBlockPlaces = 1024;
constexpr qint64 kBlockSpan = kBlockPlaces * kPlaceStep;

const char* const kTables[] = {"employees", "items", "changes", "sessions", "ppe_norms", "ppe_issues", "ppe_returns"};
// Tables whose records belong to one person: their rows carry the person's id for row-level security.
constexpr bool kOfPerson[] = {false, true, true, false, false, true, true};
static_assert(std::size(kTables) == std::size(kRecordTables) && std::size(kOfPerson) == std::size(kRecordTables));

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// What went wrong, in words for the user, from the server's error code; the screens put their own prefix in front.
QString reasonOf(PGconn* db, const PGresult* r) {
    if (PQstatus(db) != CONNECTION_OK)
        return u"нет связи с сервером"_s;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code(state ? state : "");
    if (code == "42501")
        return u"у вашей роли на сервере нет права на это действие"_s;
    if (code == "3F000" || code == "42P01")
        return u"на сервере нет данных Толвика: их создаёт команда «tolvik server init»"_s;
    if (code == "53100")
        return u"на сервере нет места"_s;
    if (code == "23514") {
        const char* constraint = r ? PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME) : nullptr;
        if (constraint && std::strcmp(constraint, "files_size_limit") == 0)
            return u"сервер не принимает файлы больше %1"_s.arg(Attachments::limitLabel());
    }
    if (code.startsWith("08"))
        return u"нет связи с сервером"_s;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return u"ошибка сервера (%1: %2)"_s.arg(QString::fromLatin1(code),
                                            QString::fromUtf8(primary ? primary : PQerrorMessage(db)).trimmed());
}

bool conflicting(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // Another copy took the same place first, or the server gave up one of two transactions waiting for each other.
    return state && (std::strcmp(state, "23505") == 0 || std::strcmp(state, "40001") == 0 ||
                     std::strcmp(state, "40P01") == 0);
}

// The keywords of a connection string, as libpq reads it; empty with `error` set when it does not read.
std::map<QByteArray, QByteArray> keywords(const QString& conninfo, QString* error) {
    std::map<QByteArray, QByteArray> out;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        if (error)
            *error = QString::fromUtf8(message ? message : "").trimmed();
        PQfreemem(message);
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            out[o->keyword] = o->val;
    PQconninfoFree(options);
    return out;
}

// A number of `bytes` bytes, high byte first, as COPY's binary form writes it.
qint64 readBig(const char* data, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | quint8(data[i]);
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1) // negative
        v |= ~quint64(0) << (bytes * 8);
    return qint64(v);
}

// One connection to the server. Every query goes through exec, which throws StoreError with the reason.
class Connection {
public:
    explicit Connection(const QString& conninfo)
        : m_conninfo(conninfo.toUtf8()) {
        if (const QString problem = serverProblem(conninfo); !problem.isEmpty())
            throw StoreError(problem);
        connect();
    }
    ~Connection() { PQfinish(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* get() const { return m_db; }

    // Runs `sql` with text parameters (a null QByteArray is SQL's null); `binary` marks parameters sent as bytes, and
    // `binaryResult` asks for the values as bytes too.
    Result exec(const QByteArray& sql, const std::vector<QByteArray>& params = {}, unsigned binary = 0,
                bool binaryResult = false) {
        ensureConnected();
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (size_t i = 0; i < params.size(); ++i) {
            values.push_back(params[i].isNull() ? nullptr : params[i].constData());
            lengths.push_back(int(params[i].size()));
            formats.push_back((binary >> i) & 1 ? 1 : 0);
        }
        Result r(PQexecParams(m_db, sql.constData(), int(params.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), binaryResult ? 1 : 0));
        check(r.get());
        return r;
    }

    // Sends `data` to a COPY … FROM STDIN statement.
    void copyIn(const char* sql, const QByteArray& data) {
        ensureConnected();
        Result r(PQexec(m_db, sql));
        if (PQresultStatus(r.get()) != PGRES_COPY_IN)
            fail(r.get());
        if (PQputCopyData(m_db, data.constData(), int(data.size())) != 1 || PQputCopyEnd(m_db, nullptr) != 1)
            fail(nullptr);
        Result end(PQgetResult(m_db));
        check(end.get());
        while (Result more{PQgetResult(m_db)}) // the protocol ends each command with a null result
            ;
    }

    // Runs a COPY … TO STDOUT (FORMAT binary) statement and hands each row's message (its header taken off the
    // first) to `row`, which says whether it reads.
    template <class Row> void copyOut(const char* sql, Row row) {
        ensureConnected();
        Result r(PQexec(m_db, sql));
        if (PQresultStatus(r.get()) != PGRES_COPY_OUT)
            fail(r.get());
        static constexpr char kSignature[] = "PGCOPY\n\377\r\n"; // and a zero byte: 11 bytes
        bool first = true, readable = true, ended = false;
        char* data = nullptr;
        int size = 0;
        while ((size = PQgetCopyData(m_db, &data, 0)) >= 0) {
            const char* at = data;
            qsizetype left = size;
            if (first) {
                // The signature, the flags and the length of an extension, then the extension.
                first = false;
                readable = left >= 19 && std::memcmp(at, kSignature, 11) == 0;
                const qint64 skip = readable ? 19 + readBig(at + 15, 4) : 0;
                readable = readable && skip <= left;
                at += skip, left -= skip;
            }
            if (readable && left == 2 && readBig(at, 2) == -1)
                ended = true;
            else if (readable && left > 0)
                readable = row(at, left);
            PQfreemem(data);
        }
        // The statement's own result follows its data, and the protocol ends each command with a null result.
        Result end(PQgetResult(m_db));
        while (Result more{PQgetResult(m_db)})
            ;
        if (size == -2)
            fail(nullptr);
        check(end.get());
        if (!readable || !ended)
            throw StoreError(u"ошибка сервера: строки таблицы пришли в непонятном виде"_s);
    }

    // Throws when the last statement failed; a write that another copy got in first throws ConflictError.
    void check(const PGresult* r) {
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        fail(r);
    }

    [[noreturn]] void fail(const PGresult* r) {
        if (conflicting(r))
            throw ConflictError(kConflictText);
        throw StoreError(reasonOf(m_db, r));
    }

    // Ends a transaction that failed, whatever state it is in; a lost connection is made again on the next query.
    void rollbackQuietly() {
        if (PQstatus(m_db) == CONNECTION_OK)
            PQclear(PQexec(m_db, "ROLLBACK"));
    }

private:
    void connect() {
        // The string the user gave comes last but one, so it can name the program differently; the encoding is
        // always the one the records are in.
        const char* const keys[] = {"application_name", "dbname", "client_encoding", nullptr};
        const char* const values[] = {"tolvik", m_conninfo.constData(), "UTF8", nullptr};
        m_db = PQconnectdbParams(keys, values, 1);
        // The server's notices (a table already there, a role already granted) are for its log, not the user's
        // terminal.
        PQsetNoticeProcessor(m_db, [](void*, const char*) {}, nullptr);
        if (PQstatus(m_db) != CONNECTION_OK) {
            const QString why = QString::fromUtf8(PQerrorMessage(m_db)).trimmed();
            PQfinish(m_db);
            m_db = nullptr;
            throw StoreError(u"не удалось подключиться к серверу (%1): %2"_s.arg(
                serverName(QString::fromUtf8(m_conninfo)), why));
        }
    }
    void ensureConnected() {
        // Reading what waits on the socket shows a connection the server has closed (restarted, ended by an
        // administrator) before a statement is sent over it.
        if (PQstatus(m_db) == CONNECTION_OK && PQconsumeInput(m_db) && PQstatus(m_db) == CONNECTION_OK)
            return;
        // A lost connection is made again; what it was doing is gone with it (the server rolled it back).
        PQreset(m_db);
        PQsetNoticeProcessor(m_db, [](void*, const char*) {}, nullptr);
        if (PQstatus(m_db) != CONNECTION_OK)
            throw StoreError(u"нет связи с сервером (%1)"_s.arg(serverName(QString::fromUtf8(m_conninfo))));
        ++m_resets;
        if (!m_afterConnect.isEmpty())
            check(Result(PQexec(m_db, m_afterConnect.constData())).get());
    }

public:
    // Run after the connection is made again (the notifications to listen to).
    void setAfterConnect(const QByteArray& sql) { m_afterConnect = sql; }
    // How many times the connection was made again: what was announced meanwhile was not heard.
    int resets() const { return m_resets; }

private:
    QByteArray m_afterConnect;
    int m_resets = 0;

    QByteArray m_conninfo;
    PGconn* m_db = nullptr;
};

QByteArray number(qint64 n) {
    return QByteArray::number(n);
}

// An array of texts as SQL reads it: {"a","b"}.
QByteArray textArray(const QStringList& values) {
    QByteArray out = "{";
    for (const QString& v : values) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (const char c : v.toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

QByteArray numberArray(const std::vector<qint64>& values) {
    QByteArray out = "{";
    for (const qint64 v : values) {
        if (out.size() > 1)
            out += ',';
        out += number(v);
    }
    return out + '}';
}

// A text as a field of COPY's text format.
void appendCopyField(QByteArray& out, const QByteArray& text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// The statements that make layout 1. A row's id, its person's id and a person's department and SNILS are columns
// the server keeps from the row's own JSON: lookups, and the row-level security that limits a viewer to departments,
// go by them. A row whose text has an escaped zero character (which the server's JSON type refuses) has none of them.
QByteArray layoutStatements() {
    QByteArray sql = R"(
CREATE SCHEMA tolvik;
CREATE TABLE tolvik.layout(version integer NOT NULL);
INSERT INTO tolvik.layout VALUES (1);
CREATE TABLE tolvik.state(change bigint NOT NULL);
INSERT INTO tolvik.state VALUES (0);
CREATE SEQUENCE tolvik.place_blocks START 1024;
CREATE TABLE tolvik.entries(key text PRIMARY KEY, value bytea NOT NULL, is_flag boolean NOT NULL,
                            version bigint NOT NULL);
CREATE TABLE tolvik.dropped_entries(key text PRIMARY KEY, version bigint NOT NULL);
CREATE TABLE tolvik.dropped(tbl smallint NOT NULL, place bigint NOT NULL, version bigint NOT NULL,
                            PRIMARY KEY (tbl, place));
CREATE INDEX dropped_by_version ON tolvik.dropped(version);
CREATE TABLE tolvik.viewer_departments(role_name name NOT NULL, department text NOT NULL,
                                       PRIMARY KEY (role_name, department));
CREATE FUNCTION tolvik.json_field(json text, field text) RETURNS text LANGUAGE sql IMMUTABLE AS
  $$ SELECT CASE WHEN strpos(json, '\u0000') = 0 THEN json::jsonb ->> field END $$;
CREATE TABLE tolvik.employees(place bigint PRIMARY KEY, json text NOT NULL, version bigint NOT NULL,
  record_id text GENERATED ALWAYS AS (tolvik.json_field(json, 'id')) STORED,
  department text GENERATED ALWAYS AS (coalesce(tolvik.json_field(json, 'department'), '')) STORED,
  snils_key text GENERATED ALWAYS AS (CASE WHEN tolvik.json_field(json, 'snils') ~ '[^0-9]' THEN '~'
                                      ELSE tolvik.json_field(json, 'snils') END) STORED);
CREATE INDEX employees_by_id ON tolvik.employees(record_id);
CREATE INDEX employees_by_snils ON tolvik.employees(snils_key);
CREATE FUNCTION tolvik.limited() RETURNS boolean LANGUAGE sql STABLE AS
  $$ SELECT EXISTS (SELECT 1 FROM tolvik.viewer_departments WHERE role_name = current_user) $$;
CREATE FUNCTION tolvik.may_see(department text) RETURNS boolean LANGUAGE sql STABLE AS
  $$ SELECT NOT tolvik.limited() OR EXISTS (SELECT 1 FROM tolvik.viewer_departments v
                                            WHERE v.role_name = current_user AND v.department = $1) $$;
CREATE FUNCTION tolvik.may_see_person(employee_id text) RETURNS boolean LANGUAGE sql STABLE AS
  $$ SELECT NOT tolvik.limited() OR EXISTS (SELECT 1 FROM tolvik.employees e
       JOIN tolvik.viewer_departments v ON v.department = e.department AND v.role_name = current_user
       WHERE e.record_id = $1) $$;
ALTER TABLE tolvik.employees ENABLE ROW LEVEL SECURITY;
CREATE POLICY reading ON tolvik.employees FOR SELECT USING (tolvik.may_see(department));
CREATE POLICY writing ON tolvik.employees TO tolvik_editor USING (true) WITH CHECK (true);
)";
    for (size_t t = 1; t < std::size(kTables); ++t) {
        const QByteArray name = kTables[t];
        sql += "CREATE TABLE tolvik." + name + "(place bigint PRIMARY KEY, json text NOT NULL, version bigint NOT NULL";
        if (kOfPerson[t])
            sql += ", employee_id text GENERATED ALWAYS AS (tolvik.json_field(json, 'employeeId')) STORED";
        sql += ");\n";
        if (kOfPerson[t])
            sql += "ALTER TABLE tolvik." + name + " ENABLE ROW LEVEL SECURITY;\n"
                   "CREATE POLICY reading ON tolvik." + name + " FOR SELECT USING (tolvik.may_see_person(employee_id));\n"
                   "CREATE POLICY writing ON tolvik." + name + " TO tolvik_editor USING (true) WITH CHECK (true);\n";
    }
    for (const char* table : kTables)
        sql += "CREATE INDEX " + QByteArray(table) + "_by_version ON tolvik." + table + "(version);\n";
    // The rights of each group: a viewer reads, an editor writes the records, an administrator also says who sees
    // which departments.
    sql += R"(
GRANT USAGE ON SCHEMA tolvik TO tolvik_viewer;
GRANT SELECT ON ALL TABLES IN SCHEMA tolvik TO tolvik_viewer;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tolvik TO tolvik_viewer;
GRANT INSERT, UPDATE, DELETE ON tolvik.entries, tolvik.dropped_entries, tolvik.dropped, tolvik.employees,
  tolvik.items, tolvik.changes, tolvik.sessions, tolvik.ppe_norms, tolvik.ppe_issues, tolvik.ppe_returns
  TO tolvik_editor;
GRANT UPDATE ON tolvik.state TO tolvik_editor;
GRANT USAGE, SELECT, UPDATE ON SEQUENCE tolvik.place_blocks TO tolvik_editor;
GRANT INSERT, UPDATE, DELETE ON tolvik.viewer_departments TO tolvik_admin;
)";
    return sql;
}

// Layout 1 to 2: the attached files, each a row of its own. A row carries its requirement's person, so that a viewer
// limited to departments reads the files of their people only; the size is checked here too, so that no client of
// its own stores more than the program sends. The files are scans, which do not compress: the server does not try.
// A session lists people of every department by name, position and result: a viewer limited to departments reads
// none (their people's dates are in the requirements).
QByteArray filesStatements() {
    return R"(
ALTER TABLE tolvik.sessions ENABLE ROW LEVEL SECURITY;
CREATE POLICY reading ON tolvik.sessions FOR SELECT USING (NOT tolvik.limited());
CREATE POLICY writing ON tolvik.sessions TO tolvik_editor USING (true) WITH CHECK (true);
CREATE TABLE tolvik.files(item_id text NOT NULL, name text NOT NULL, employee_id text NOT NULL, data bytea NOT NULL,
  size bigint GENERATED ALWAYS AS (octet_length(data)) STORED,
  sha256 bytea GENERATED ALWAYS AS (sha256(data)) STORED,
  PRIMARY KEY (item_id, name),
  CONSTRAINT files_size_limit CHECK (octet_length(data) <= )" +
           QByteArray::number(kMaxAttachmentBytes) + R"());
ALTER TABLE tolvik.files ALTER COLUMN data SET STORAGE EXTERNAL;
ALTER TABLE tolvik.files ENABLE ROW LEVEL SECURITY;
CREATE POLICY reading ON tolvik.files FOR SELECT USING (tolvik.may_see_person(employee_id));
CREATE POLICY writing ON tolvik.files TO tolvik_editor USING (true) WITH CHECK (true);
GRANT SELECT ON tolvik.files TO tolvik_viewer;
GRANT INSERT, UPDATE, DELETE ON tolvik.files TO tolvik_editor;
)";
}

// What brings the tables from `layout` to the program's own, the layout recorded last.
QByteArray upgradeStatements(int layout) {
    QByteArray sql;
    if (layout < 2)
        sql += filesStatements();
    return sql + "UPDATE tolvik.layout SET version = " + QByteArray::number(kLayout) + ";\n";
}

// The group roles, made once per server (roles belong to the whole server, not one database).
const char* const kMakeRoles = R"(
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tolvik_viewer') THEN CREATE ROLE tolvik_viewer NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tolvik_editor') THEN CREATE ROLE tolvik_editor NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tolvik_admin') THEN CREATE ROLE tolvik_admin NOLOGIN; END IF;
END $$;
GRANT tolvik_viewer TO tolvik_editor;
GRANT tolvik_editor TO tolvik_admin;
)";

// The layout version of the database: 0 when it has none of Толвик's tables.
int layoutOf(Connection& db) {
    Result r = db.exec("SELECT to_regclass('tolvik.layout') IS NOT NULL");
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0)
        return 0;
    Result v = db.exec("SELECT max(version) FROM tolvik.layout");
    return std::atoi(PQgetvalue(v.get(), 0, 0));
}

void checkLayout(int layout) {
    if (layout > kLayout)
        throw StoreError(u"данные на сервере записаны более новой версией Толвика; обновите Толвик"_s);
    if (layout == 0)
        throw StoreError(u"на сервере нет данных Толвика: их создаёт команда «tolvik server init»"_s);
    if (layout < kLayout)
        throw StoreError(u"данные на сервере записаны прежней версией Толвика: их обновляет команда "
                         u"«tolvik server init»"_s);
}

class ServerRecordFile final : public RecordFile {
public:
    explicit ServerRecordFile(const QString& conninfo)
        : m_db(conninfo)
        , m_location(serverName(conninfo)) {
        checkLayout(layoutOf(m_db));
        Result r = m_db.exec("SELECT pg_has_role('tolvik_admin', 'USAGE'), pg_has_role('tolvik_editor', 'USAGE'), "
                             "has_table_privilege('tolvik.employees', 'UPDATE')");
        const auto flag = [&](int column) { return std::strcmp(PQgetvalue(r.get(), 0, column), "t") == 0; };
        m_access = flag(0) ? ServerAccess::administer : flag(1) || flag(2) ? ServerAccess::write : ServerAccess::read;
        if (m_access == ServerAccess::read)
            m_readOnlyReason = u"у вашей роли на сервере нет права изменять данные"_s;
        Result d = m_db.exec("SELECT department FROM tolvik.viewer_departments WHERE role_name = current_user "
                             "ORDER BY department");
        for (int i = 0; i < PQntuples(d.get()); ++i)
            m_departments << QString::fromUtf8(PQgetvalue(d.get(), i, 0));
        listen();
    }

    ServerAccess access() const { return m_access; }
    QStringList visibleDepartments() const override { return m_departments; }

    FileEntries readAll() override {
        FileEntries out;
        reading([&] {
            // Binary results: the values are bytes, the flag one byte.
            Result r(PQexecParams(m_db.get(), "SELECT key, value, is_flag FROM tolvik.entries", 0, nullptr, nullptr,
                                  nullptr, nullptr, 1));
            m_db.check(r.get());
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                const QString key = QString::fromUtf8(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0));
                const QByteArray value(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1));
                if (*PQgetvalue(r.get(), i, 2) != 0)
                    out[key] = value.startsWith('1');
                else
                    out[key] = value;
            }
        });
        return out;
    }

    void readRows(RecordTable table, const RowReader& row) override {
        reading([&] {
            // Streamed in COPY's binary form: the server sends rows while this copy makes records of those before
            // (a cursor's fetches would take turns with it), and the texts come as they are stored, unescaped.
            const QByteArray sql = "COPY (SELECT place, json FROM tolvik." + QByteArray(kTables[int(table)]) +
                                   " ORDER BY place) TO STDOUT (FORMAT binary)";
            m_db.copyOut(sql.constData(), [&](const char* data, qsizetype size) {
                // A row: the number of fields (2), then each as its length and bytes: the place as 8 bytes, high
                // byte first, and the text, the last of the message.
                if (size < 2 + 4 + 8 + 4 || readBig(data, 2) != 2 || readBig(data + 2, 4) != 8)
                    return false;
                const qint64 place = readBig(data + 6, 8);
                const qint64 length = readBig(data + 14, 4);
                if (length < 0 || 18 + length != size)
                    return false;
                // libpq ends every message with a zero byte, as the reader wants.
                row(place, QByteArrayView(data + 18, length));
                return true;
            });
        });
    }

    bool prepareLookups(RecordTable table) override { return table == RecordTable::employees; }

    bool findRows(RecordTable table, RowKey key, const QStringList& values, const RowReader& row) override {
        if (table != RecordTable::employees)
            return false;
        reading([&] {
            const char* sql = key == RowKey::id
                                  ? "SELECT place, json FROM tolvik.employees WHERE record_id = ANY($1::text[]) "
                                    "ORDER BY place"
                                  : "SELECT place, json FROM tolvik.employees WHERE snils_key = ANY($1::text[]) "
                                    "ORDER BY place";
            Result r = m_db.exec(sql, {textArray(values)});
            for (int i = 0; i < PQntuples(r.get()); ++i)
                row(std::strtoll(PQgetvalue(r.get(), i, 0), nullptr, 10),
                    QByteArrayView(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)));
        });
        return true;
    }

    // The store reads what it keeps in memory together: from then on an edit of it is refused only where another copy
    // wrote the same row since.
    void readTogether(const std::function<void()>& body) override {
        if (m_reading)
            return body();
        reading(body, true);
    }

    void write(const RecordWrite& change) override {
        // The files go with this write, whatever becomes of it.
        const auto sent = qScopeGuard([this] { m_filesToSend.clear(); });
        if (m_access == ServerAccess::read)
            throw StoreError(m_readOnlyReason);
        try {
            writeOnce(change);
        } catch (const StoreError&) {
            m_db.rollbackQuietly();
            // A connection the server closed before the commit was asked for took the whole transaction with it:
            // the change is made again once, over a new connection. Cut during the commit, nobody can tell whether
            // it was saved, and the store reads the data again instead.
            if (m_committing || PQstatus(m_db.get()) == CONNECTION_OK)
                throw;
            writeOnce(change);
        } catch (...) {
            m_db.rollbackQuietly();
            throw;
        }
    }

    bool shared() const override { return true; }

    qint64 newPlace(RecordTable, qint64 last) override {
        // A new block also when this one lies before rows read since (another copy's later block): new rows then
        // still come after every row this copy knows, as they do in a file of its own.
        if (m_blockUsed == kBlockPlaces || m_block * kBlockSpan + (m_blockUsed + 1) * kPlaceStep <= last) {
            Result r = m_db.exec("SELECT nextval('tolvik.place_blocks')");
            m_block = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
            m_blockUsed = 0;
        }
        return m_block * kBlockSpan + ++m_blockUsed * kPlaceStep;
    }

    bool readChanges(const ChangedRow& row, Changes& changes) override {
        // One statement, so one state of the data and one message each way: every copy that is open asks this after
        // each save of any of them. Its rows: the change number now (-1), the rows written since the change last read
        // (their table), the rows removed since (100 + their table), and whether a setting changed (-2).
        static const QByteArray sql = [] {
            QByteArray q = "SELECT -1, change, NULL::text FROM tolvik.state";
            for (size_t t = 0; t < std::size(kTables); ++t)
                q += " UNION ALL SELECT " + number(qint64(t)) + ", place, json FROM tolvik." + QByteArray(kTables[t]) +
                     " WHERE version > $1";
            q += " UNION ALL SELECT 100 + tbl, place, NULL FROM tolvik.dropped WHERE version > $1"
                 " UNION ALL (SELECT -2, 0, NULL FROM tolvik.entries WHERE version > $1 LIMIT 1)"
                 " UNION ALL (SELECT -2, 0, NULL FROM tolvik.dropped_entries WHERE version > $1 LIMIT 1)"
                 " ORDER BY 1, 2";
            return q;
        }();
        Result r = m_db.exec(sql, {number(m_seen)});
        qint64 seen = m_seen;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const int t = std::atoi(PQgetvalue(r.get(), i, 0));
            const qint64 value = std::strtoll(PQgetvalue(r.get(), i, 1), nullptr, 10);
            if (t == -1)
                seen = value;
            else if (t == -2)
                changes.entries = true;
            else if (t >= 0 && t < int(std::size(kRecordTables)))
                row(kRecordTables[t], value, QByteArrayView(PQgetvalue(r.get(), i, 2), PQgetlength(r.get(), i, 2)));
            else if (t >= 100 && t < 100 + int(std::size(kRecordTables)))
                changes.dropped.emplace_back(kRecordTables[t - 100], value);
        }
        m_seen = seen;
        m_mine.clear();
        return true;
    }

    qintptr changeSocket() override { return PQsocket(m_db.get()); }

    bool changesArrived() override {
        if (!PQconsumeInput(m_db.get()) || PQstatus(m_db.get()) != CONNECTION_OK)
            throw StoreError(u"нет связи с сервером"_s);
        // Made again since: whatever was announced in between is read by its change numbers.
        bool any = m_heardResets != m_db.resets();
        m_heardResets = m_db.resets();
        while (PGnotify* n = PQnotifies(m_db.get())) {
            // This copy's own saves come back too: they change nothing it does not already hold.
            const qint64 change = std::strtoll(n->extra, nullptr, 10);
            any = any || std::find(m_mine.begin(), m_mine.end(), change) == m_mine.end();
            PQfreemem(n);
        }
        return any;
    }

    bool reconnect() override {
        try {
            listen();
            return true;
        } catch (const StoreError&) {
            return false;
        }
    }

    void listen() {
        m_db.setAfterConnect("LISTEN tolvik_changes");
        m_db.exec("LISTEN tolvik_changes");
    }

    QString location() const override { return m_location; }
    bool readOnly() const override { return m_access == ServerAccess::read; }
    QString readOnlyReason() const override { return m_readOnlyReason; }

    bool keepsFiles() const override { return true; }

    void putFile(const QString& itemId, const QString& employeeId, const QString& name,
                 const QByteArray& bytes) override {
        if (m_access == ServerAccess::read)
            throw StoreError(m_readOnlyReason);
        try {
            m_db.exec("INSERT INTO tolvik.files(item_id, name, employee_id, data) VALUES ($1, $2, $3, $4)",
                      {itemId.toUtf8(), name.toUtf8(), employeeId.toUtf8(), bytes.isNull() ? QByteArray("") : bytes},
                      0b1000);
        } catch (const ConflictError&) {
            throw StoreError(u"у требования уже есть файл «%1»"_s.arg(name));
        }
    }

    std::optional<StoredFile> storedFile(const QString& itemId, const QString& name) override {
        Result r = m_db.exec("SELECT size, encode(sha256, 'hex') FROM tolvik.files WHERE item_id = $1 AND name = $2",
                             {itemId.toUtf8(), name.toUtf8()});
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        return StoredFile{std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10),
                          QByteArray::fromHex(PQgetvalue(r.get(), 0, 1))};
    }

    std::optional<QByteArray> fetchFile(const QString& itemId, const QString& name) override {
        Result r = m_db.exec("SELECT data FROM tolvik.files WHERE item_id = $1 AND name = $2",
                             {itemId.toUtf8(), name.toUtf8()}, 0, true);
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        return QByteArray(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
    }

    void dropFiles(const QString& itemId, const QStringList& names) override {
        if (m_access == ServerAccess::read)
            throw StoreError(m_readOnlyReason);
        m_db.exec("DELETE FROM tolvik.files WHERE item_id = $1 AND name = ANY($2::text[])",
                  {itemId.toUtf8(), textArray(names)});
    }

    void sendWithNextWrite(std::vector<FileToSend> files) { m_filesToSend = std::move(files); }

private:
    // The files given to sendWithNextWrite, each read from the data folder when it goes: one file's bytes at a time.
    void writeFilesToSend() {
        for (const FileToSend& f : m_filesToSend) {
            QFile file(f.path);
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            if (!file.isOpen() || file.error() != QFileDevice::NoError)
                throw StoreError(
                    u"не удалось прочитать файл «%1»: %2"_s.arg(QDir::toNativeSeparators(f.path), file.errorString()));
            if (const QString problem = Attachments::sizeProblem(f.name, bytes.size()); !problem.isEmpty())
                throw StoreError(problem);
            m_db.exec(
                "INSERT INTO tolvik.files(item_id, name, employee_id, data) VALUES ($1, $2, $3, $4) "
                "ON CONFLICT (item_id, name) DO UPDATE SET employee_id = $3, data = $4",
                {f.itemId.toUtf8(), f.name.toUtf8(), f.employeeId.toUtf8(), bytes.isNull() ? QByteArray("") : bytes},
                0b1000);
        }
    }

    // Runs `body` in one read-only transaction that sees one state of the data; `track` makes that state the one
    // this copy's edits are compared with.
    void reading(const std::function<void()>& body, bool track = false) {
        if (m_reading)
            return body();
        m_db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        m_reading = true;
        try {
            Result r = m_db.exec("SELECT change FROM tolvik.state");
            const qint64 seen = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
            body();
            m_reading = false;
            m_db.exec("COMMIT");
            if (track) {
                m_seen = seen;
                m_mine.clear();
            }
        } catch (...) {
            m_reading = false;
            m_db.rollbackQuietly();
            throw;
        }
    }

    void writeOnce(const RecordWrite& change) {
        m_committing = false;
        // Made again after a lost connection took it with it.
        m_db.exec("CREATE TEMPORARY TABLE IF NOT EXISTS stage(tbl smallint NOT NULL, place bigint NOT NULL, "
                  "json text) ON COMMIT DELETE ROWS");
        m_db.exec("BEGIN");

        // The last row given for each place counts, as when rows are written one after another.
        std::map<std::pair<int, qint64>, const QByteArray*> rows;
        for (const RecordWrite::Row& row : change.rows)
            rows[{int(row.table), row.place}] = &row.json;
        std::set<std::pair<int, qint64>> drops;
        for (const auto& [table, place] : change.dropRows)
            drops.emplace(int(table), place);
        std::set<int> tables;
        QByteArray copy;
        for (const auto& [key, json] : rows) {
            tables.insert(key.first);
            copy += number(key.first) + '\t' + number(key.second) + '\t';
            appendCopyField(copy, *json);
            copy += '\n';
        }
        for (const auto& [table, place] : drops) {
            tables.insert(table);
            copy += number(table) + '\t' + number(place) + "\t\\N\n"; // a removal: no text
        }
        if (!copy.isEmpty())
            m_db.copyIn("COPY stage(tbl, place, json) FROM STDIN", copy);
        // Writers take their turn on the one row of the state: the change numbers are then given in the order the
        // changes are made, and every statement after it sees what the writers before saved. The rows are staged
        // before, so that the turn is held for as few messages as may be.
        Result r = m_db.exec("UPDATE tolvik.state SET change = change + 1 RETURNING change");
        const qint64 version = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
        const QByteArray seen = number(m_seen), mine = numberArray(m_mine), v = number(version);

        if (change.replaceRows) {
            // Everything anew (a restored backup): nothing to compare with, and every other copy reads it all again.
            for (size_t t = 0; t < std::size(kTables); ++t) {
                m_db.exec("INSERT INTO tolvik.dropped(tbl, place, version) SELECT $1::smallint, place, $2::bigint FROM tolvik." +
                              QByteArray(kTables[t]) + " ON CONFLICT (tbl, place) DO UPDATE SET version = $2::bigint",
                          {number(qint64(t)), v});
                m_db.exec(("DELETE FROM tolvik." + QByteArray(kTables[t])).constData());
                tables.insert(int(t));
            }
        } else {
            // The change log is only added to, at places of each copy's own, and trimmed of its oldest entries by
            // whichever copy saves: two copies dropping the same old entry undo nothing of each other's.
            for (const int t : tables)
                if (kRecordTables[t] != RecordTable::changes)
                    refuseIfChanged(t, seen, mine);
        }
        for (const int t : tables) {
            const QByteArray table = "tolvik." + QByteArray(kTables[t]);
            const QByteArray n = number(t);
            m_db.exec("DELETE FROM " + table + " t USING stage s WHERE s.tbl = $1 AND s.json IS NULL AND "
                      "t.place = s.place",
                      {n});
            m_db.exec("INSERT INTO tolvik.dropped(tbl, place, version) SELECT DISTINCT tbl, place, $2::bigint FROM "
                      "stage WHERE tbl = $1 AND json IS NULL ON CONFLICT (tbl, place) DO UPDATE SET version = $2::bigint",
                      {n, v});
            m_db.exec(("UPDATE " + table + " t SET json = s.json, version = $2 FROM stage s WHERE s.tbl = $1 AND "
                       "s.json IS NOT NULL AND t.place = s.place")
                          .constData(),
                      {n, v});
            m_db.exec(("INSERT INTO " + table + "(place, json, version) SELECT s.place, s.json, $2::bigint FROM stage s "
                       "WHERE s.tbl = $1 AND s.json IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + table +
                       " t WHERE t.place = s.place)")
                          .constData(),
                      {n, v});
            m_db.exec("DELETE FROM tolvik.dropped d USING stage s WHERE d.tbl = $1 AND s.tbl = $1 AND "
                      "s.json IS NOT NULL AND d.place = s.place",
                      {n});
        }
        if (change.replaceRows) {
            // Places from here on come after every place written now.
            qint64 last = 0;
            for (const auto& [key, json] : rows)
                last = std::max(last, key.second);
            m_db.exec("SELECT setval('tolvik.place_blocks', greatest((SELECT last_value FROM tolvik.place_blocks), "
                      "$1::bigint))",
                      {number(last / kBlockSpan + 1)});
        }
        writeEntries(change, seen, mine, v);
        writeFilesToSend();
        m_db.exec("SELECT pg_notify('tolvik_changes', $1)", {v});
        m_committing = true;
        m_db.exec("COMMIT");
        m_committing = false;
        m_mine.push_back(version);
    }

    // Throws ConflictError when a row of table `t` this write changes or removes was written or removed by another
    // copy after this one read: its change number is past what was read and is none of this copy's own.
    void refuseIfChanged(int t, const QByteArray& seen, const QByteArray& mine) {
        const QByteArray table = "tolvik." + QByteArray(kTables[t]);
        const QByteArray n = number(t);
        Result changed = m_db.exec(
            "SELECT s.place FROM stage s JOIN " + table + " t ON t.place = s.place WHERE s.tbl = $1 AND "
            "t.version > $2 AND NOT t.version = ANY($3::bigint[]) UNION "
            "SELECT s.place FROM stage s JOIN tolvik.dropped d ON d.tbl = $1 AND d.place = s.place WHERE s.tbl = $1 AND "
            "d.version > $2 AND NOT d.version = ANY($3::bigint[]) AND NOT EXISTS (SELECT 1 FROM " + table +
                " t WHERE t.place = d.place) ORDER BY 1 LIMIT 20",
            {n, seen, mine});
        if (PQntuples(changed.get()) == 0)
            return;
        ConflictError refused(kConflictText);
        for (int i = 0; i < PQntuples(changed.get()); ++i)
            refused.rows.emplace_back(kRecordTables[t], std::strtoll(PQgetvalue(changed.get(), i, 0), nullptr, 10));
        throw refused;
    }

    void writeEntries(const RecordWrite& change, const QByteArray& seen, const QByteArray& mine, const QByteArray& v) {
        if (change.entries.empty() && change.dropEntries.isEmpty())
            return;
        QStringList keys = change.dropEntries;
        for (const auto& [key, value] : change.entries)
            keys << key;
        const QByteArray all = textArray(keys);
        Result changed = m_db.exec("SELECT key FROM tolvik.entries WHERE key = ANY($1::text[]) AND version > $2 AND "
                                   "NOT version = ANY($3::bigint[]) UNION SELECT key FROM tolvik.dropped_entries "
                                   "WHERE key = ANY($1::text[]) AND version > $2 AND NOT version = ANY($3::bigint[])",
                                   {all, seen, mine});
        if (PQntuples(changed.get()) > 0) {
            ConflictError refused(kConflictText);
            for (int i = 0; i < PQntuples(changed.get()); ++i)
                refused.entries << QString::fromUtf8(PQgetvalue(changed.get(), i, 0));
            throw refused;
        }
        if (!change.dropEntries.isEmpty()) {
            const QByteArray dropped = textArray(change.dropEntries);
            m_db.exec("DELETE FROM tolvik.entries WHERE key = ANY($1::text[])", {dropped});
            m_db.exec("INSERT INTO tolvik.dropped_entries(key, version) SELECT unnest($1::text[]), $2::bigint "
                      "ON CONFLICT (key) DO UPDATE SET version = $2::bigint",
                      {dropped, v});
        }
        for (const auto& [key, value] : change.entries) {
            const bool isFlag = std::holds_alternative<bool>(value);
            const QByteArray bytes =
                isFlag ? QByteArray(std::get<bool>(value) ? "1" : "0") : std::get<QByteArray>(value);
            m_db.exec("INSERT INTO tolvik.entries(key, value, is_flag, version) VALUES($1, $2, $3, $4) "
                      "ON CONFLICT (key) DO UPDATE SET value = $2, is_flag = $3, version = $4",
                      {key.toUtf8(), bytes.isNull() ? QByteArray("") : bytes, isFlag ? "t" : "f", v}, 0b10);
            m_db.exec("DELETE FROM tolvik.dropped_entries WHERE key = $1", {key.toUtf8()});
        }
    }

    Connection m_db;
    QString m_location;
    ServerAccess m_access = ServerAccess::read;
    QStringList m_departments;
    QString m_readOnlyReason;
    bool m_reading = false;
    qint64 m_seen = 0;          // the change the records last read are the state after
    std::vector<qint64> m_mine; // the changes this copy saved since
    qint64 m_block = 0;
    qint64 m_blockUsed = kBlockPlaces;
    int m_heardResets = 0;
    bool m_committing = false; // the commit of a write was asked for and not yet answered
    std::vector<FileToSend> m_filesToSend;
};

} // namespace tolvik::pgstore

namespace tolvik {

using namespace pgstore;

QString serverProblem(const QString& conninfo) {
    if (conninfo.trimmed().isEmpty())
        return u"строка подключения к серверу пуста"_s;
    QString error;
    const auto given = keywords(conninfo, &error);
    if (given.empty() && !error.isEmpty())
        return u"строка подключения к серверу не читается: %1"_s.arg(error);
    if (given.count("password"))
        return u"пароль в строке подключения не принимается: укажите его в файле паролей PostgreSQL (pgpass) "
               u"или входите по учётной записи системы"_s;
    return {};
}

QString serverName(const QString& conninfo) {
    const auto given = keywords(conninfo, nullptr);
    const auto value = [&](const char* key) {
        const auto it = given.find(key);
        return it == given.end() ? QString() : QString::fromUtf8(it->second);
    };
    QString host = value("host");
    if (host.isEmpty())
        host = value("hostaddr");
    if (host.isEmpty())
        host = value("service").isEmpty() ? u"этого компьютера"_s : u"из службы «%1»"_s.arg(value("service"));
    const QString db = value("dbname");
    return db.isEmpty() ? u"сервер %1"_s.arg(host) : u"сервер %1, база %2"_s.arg(host, db);
}

QString chosenServer(const QString& given) {
    if (!given.isEmpty())
        return given;
    return qEnvironmentVariable("TOLVIK_SERVER");
}

std::unique_ptr<RecordFile> openServerFile(const QString& conninfo) {
    return std::make_unique<ServerRecordFile>(conninfo);
}

ServerAccess serverAccess(const RecordFile& file) {
    const auto* server = dynamic_cast<const ServerRecordFile*>(&file);
    return server ? server->access() : ServerAccess::read;
}

bool sendWithNextWrite(RecordFile& file, std::vector<FileToSend> files) {
    auto* server = dynamic_cast<ServerRecordFile*>(&file);
    if (!server)
        return false;
    server->sendWithNextWrite(std::move(files));
    return true;
}

QString initServer(const QString& conninfo) {
    Connection db(conninfo);
    int layout = layoutOf(db);
    const QString upToDate = u"Данные Толвика на сервере уже есть (%1); менять нечего."_s.arg(serverName(conninfo));
    if (layout > kLayout)
        checkLayout(layout);
    if (layout == kLayout)
        return upToDate;
    // Everything in one transaction: a server where it fails part way has nothing of it.
    db.exec("BEGIN");
    try {
        const auto run = [&](const QByteArray& sql) { db.check(Result(PQexec(db.get(), sql.constData())).get()); };
        if (layout == 0) {
            run(kMakeRoles);
            run(layoutStatements());
        } else {
            // Of two administrators upgrading at once, the second waits here and then finds it done.
            db.exec("LOCK TABLE tolvik.layout IN EXCLUSIVE MODE");
            layout = layoutOf(db);
            if (layout >= kLayout) {
                db.exec("COMMIT");
                checkLayout(layout);
                return upToDate;
            }
        }
        run(upgradeStatements(std::max(layout, 1)));
        db.exec("COMMIT");
    } catch (...) {
        db.rollbackQuietly();
        throw;
    }
    if (layout > 0)
        return u"Данные Толвика на сервере обновлены (%1): прикреплённые к требованиям файлы теперь хранятся на "
               u"сервере."_s.arg(serverName(conninfo));
    return u"Данные Толвика созданы (%1): роли tolvik_admin, tolvik_editor и tolvik_viewer."_s.arg(
        serverName(conninfo));
}

void grantServerRole(const QString& conninfo, const QString& role, ServerAccess access,
                     const QStringList& departments) {
    Connection db(conninfo);
    checkLayout(layoutOf(db));
    Result found = db.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {role.toUtf8()});
    if (PQntuples(found.get()) == 0)
        throw StoreError(u"на сервере нет роли «%1»"_s.arg(role));
    const char* group = access == ServerAccess::administer ? "tolvik_admin"
                        : access == ServerAccess::write    ? "tolvik_editor"
                                                           : "tolvik_viewer";
    // The role's name goes into the statement as an identifier quoted by libpq, never as text of its own.
    const QByteArray name = role.toUtf8();
    char* quoted = PQescapeIdentifier(db.get(), name.constData(), size_t(name.size()));
    if (!quoted)
        throw StoreError(reasonOf(db.get(), nullptr));
    const QByteArray identifier(quoted);
    PQfreemem(quoted);
    db.exec("BEGIN");
    try {
        db.exec(("GRANT " + QByteArray(group) + " TO " + identifier).constData());
        db.exec("DELETE FROM tolvik.viewer_departments WHERE role_name = $1", {name});
        if (!departments.isEmpty())
            db.exec("INSERT INTO tolvik.viewer_departments(role_name, department) SELECT $1::name, unnest($2::text[])",
                    {name, textArray(departments)});
        db.exec("COMMIT");
    } catch (...) {
        db.rollbackQuietly();
        throw;
    }
}

} // namespace tolvik
