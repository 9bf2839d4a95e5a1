// The records as rows of the record file: the move from the single stored document, rows that do not
// read, and what one edit writes.
#include "formats/backup.h"
#include "domain/errors.h"
#include "formats/importer.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/memory_record_file.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>

using namespace tolvik;
using tolvik::test::fixedNow;
using namespace Qt::StringLiterals;

namespace {

QString prefsPath(const QString& dir) {
    return QDir(dir).filePath(u"tolvik.sqlite3"_s);
}

// A connection of the test's own to the data file, beside the store's.
class Db {
public:
    explicit Db(const QString& dir) {
        if (sqlite3_open(prefsPath(dir).toUtf8().constData(), &m_db) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(m_db);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Db() { sqlite3_close(m_db); }
    void exec(const QByteArray& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << sql.constData() << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // The first column of every row, as text.
    QStringList column(const QByteArray& sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.constData() << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    int number(const QByteArray& sql) {
        const QStringList values = column(sql);
        return values.isEmpty() ? -1 : values.first().toInt();
    }

private:
    sqlite3* m_db = nullptr;
};

// The data file as versions before the record tables left it: the prefs table alone, the whole document in one
// entry, 64 KiB pages, user_version 0.
void writeOldLayout(const QString& dir, const QByteArray& document, const QByteArray& org = "ООО Ромашка") {
    QDir().mkpath(dir);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(prefsPath(dir).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "PRAGMA page_size=65536; PRAGMA journal_mode=WAL; CREATE TABLE prefs(key TEXT PRIMARY KEY, value "
                 "BLOB NOT NULL, is_flag INTEGER NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO prefs VALUES(?, ?, 0)", -1, &st, nullptr);
    for (const auto& [key, value] : {std::pair{"lirva.data.v1", document}, {"lirva.org", org}}) {
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, value.constData(), int(value.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A document as the program stored it: people, requirements with notes and files, a change log.
QByteArray sampleDocument(int people) {
    test::TempDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    RecordBatch batch;
    for (int n = 0; n < people; ++n) {
        batch.employees.push_back(
            Employee{newId(), u"Сотрудник «%1»"_s.arg(n), u"Слесарь"_s, n % 2 ? u"3.1"_s : QString()});
        for (int k = 0; k < 3; ++k) {
            ControlItem item;
            item.id = newId();
            item.employeeId = batch.employees.back().id;
            item.kind = u"medosmotr"_s;
            item.title = u"Медосмотр %1"_s.arg(k);
            item.passedAt = DateTime{2024, 1 + k, 1 + n % 28, 9, 30};
            item.periodMonths = 12;
            item.note = k == 1 ? u"кабинет 5\nвторой этаж"_s : QString();
            if (k == 2)
                item.files = QStringList{u"скан.pdf"_s};
            batch.items.push_back(item);
        }
    }
    store.saveImported(batch);
    for (int n = 0; n < 5 && n < int(batch.items.size()); ++n) {
        ControlItem edited = batch.items[size_t(n)];
        edited.note = u"исправлено"_s;
        store.saveItem(edited);
    }
    return store.document();
}

struct Layout {
    bool oldEntry;
    int employees, items, changes;
};

Layout layoutOf(const QString& dir) {
    Db db(dir);
    const bool tables = db.number("SELECT count(*) FROM sqlite_master WHERE name = 'employees'") == 1;
    return Layout{db.number("SELECT count(*) FROM prefs WHERE key = 'lirva.data.v1'") == 1,
                  tables ? db.number("SELECT count(*) FROM employees") : 0,
                  tables ? db.number("SELECT count(*) FROM items") : 0,
                  tables ? db.number("SELECT count(*) FROM changes") : 0};
}

} // namespace

// The first start on a folder of the single-document layout moves the document into the tables: the same data,
// the same document, the entry gone, the schema at version 1. A second copy that does not hold the folder reads
// the document as it is and moves nothing.
TEST(StoreRows, TheStoredDocumentMovesIntoTheTables) {
    test::TempDir dir;
    const QByteArray document = sampleDocument(4);
    writeOldLayout(dir.path(), document);

    {
        QLockFile other(QDir(dir.path()).filePath(u"tolvik.lock"_s));
        ASSERT_TRUE(other.tryLock(0));
        AppStore second(dir.path(), &fixedNow);
        second.load();
        EXPECT_EQ(second.document(), document);
        const Layout untouched = layoutOf(dir.path());
        EXPECT_TRUE(untouched.oldEntry);
        EXPECT_EQ(untouched.employees + untouched.items + untouched.changes, 0);
    }

    auto store = std::make_unique<AppStore>(dir.path(), &fixedNow);
    store->load();
    EXPECT_EQ(store->document(), document);
    EXPECT_EQ(store->org(), u"ООО Ромашка"_s);
    EXPECT_FALSE(store->unreadData().has_value());
    const Layout moved = layoutOf(dir.path());
    EXPECT_FALSE(moved.oldEntry);
    EXPECT_EQ(moved.employees, 4);
    EXPECT_EQ(moved.items, 12);
    EXPECT_EQ(moved.changes, 5);
    EXPECT_EQ(Db(dir.path()).number("PRAGMA user_version"), 1);

    store.reset();
    AppStore again(dir.path(), &fixedNow);
    again.load();
    EXPECT_EQ(again.document(), document);
    EXPECT_EQ(again.org(), u"ООО Ромашка"_s);
}

// A newer layout than this program knows is refused before anything is read or written.
TEST(StoreRows, AFileOfANewerVersionIsRefused) {
    test::TempDir dir;
    {
        AppStore store(dir.path(), &fixedNow);
        store.load();
        store.addEmployee(u"Иванов"_s, {});
    }
    Db(dir.path()).exec("PRAGMA user_version=2");
    AppStore store(dir.path(), &fixedNow);
    try {
        store.load();
        FAIL() << "read a file of a newer layout";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().endsWith(u"он записан более новой версией Толвика; обновите Толвик"_s))
            << e.message().toStdString();
    }
}

// The move is one transaction: a start killed at any moment leaves either the document (and no rows) or the rows
// (and no document), and the next start reads the same data either way.
TEST(StoreRows, KillDuringTheMoveLeavesOneLayoutOrTheOther) {
    test::TempDir source;
    const QByteArray document = sampleDocument(3000);
    writeOldLayout(source.path(), document);
    const QByteArray oldFile = [&] {
        QFile f(prefsPath(source.path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(oldFile.isEmpty());

    std::mt19937 random(20261216);
    std::map<bool, int> seen; // layouts found after the kill: old entry or rows
    for (int round = 0; round < 20; ++round) {
        test::TempDir dir;
        {
            QFile f(prefsPath(dir.path()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(oldFile);
        }
        QProcess opener;
        opener.start(QString::fromUtf8(TOLVIK_HELPER_store_opener), {dir.path()});
        ASSERT_TRUE(opener.waitForStarted());
        ASSERT_TRUE(opener.waitForReadyRead(30000)); // "started": the process is up, the store not yet opened
        QThread::msleep(random() % 200);             // the whole start takes about 0.2 s here
        opener.kill();
        opener.waitForFinished();
        // A kill while the lock file was being written leaves it without the owner's details, which a start
        // within the next few seconds takes for a lock being written (and opens the data read-only); this test
        // is about the move.
        QFile::remove(QDir(dir.path()).filePath(u"tolvik.lock"_s));

        const Layout layout = layoutOf(dir.path());
        seen[layout.oldEntry]++;
        if (layout.oldEntry)
            ASSERT_EQ(layout.employees + layout.items + layout.changes, 0) << "round " << round;
        else
            ASSERT_EQ(layout.employees, 3000) << "round " << round;
        AppStore store(dir.path(), &fixedNow);
        ASSERT_NO_THROW(store.load()) << "round " << round;
        ASSERT_EQ(store.document(), document) << "round " << round;
        ASSERT_FALSE(layoutOf(dir.path()).oldEntry) << "round " << round; // moved by this start at the latest
    }
    RecordProperty("keptTheDocument", seen[true]);
    RecordProperty("movedToRows", seen[false]);
}

// A row that does not read is skipped and the rest loads; everything that reads, and the bad rows as they are,
// go into one copy beside the data however often it is opened; the first save drops the bad rows.
TEST(StoreRows, AnUnreadableRowIsSkippedKeptAsideOnceAndDroppedByTheNextSave) {
    test::TempDir dir;
    QString second;
    {
        AppStore store(dir.path(), &fixedNow);
        store.load();
        for (const QString& name : {u"Абрамов"_s, u"Борисов"_s, u"Власов"_s})
            store.addEmployee(name, u"Слесарь"_s);
        second = store.employees()[1]->id;
        for (const auto& e : store.employees()) {
            ControlItem item;
            item.id = newId();
            item.employeeId = e->id;
            item.title = u"Медосмотр"_s;
            item.periodMonths = 12;
            store.saveItem(item);
        }
    }
    {
        Db db(dir.path());
        db.exec("UPDATE employees SET json = '{\"id\":\"" + second.toUtf8() +
                "\",\"name\":12}' WHERE json LIKE '%Борисов%'");
        db.exec("UPDATE items SET json = 'не JSON' WHERE place = (SELECT min(place) FROM items)");
        // Whole JSON up to a zero byte, and more after it.
        db.exec("UPDATE changes SET json = json || char(0) || '{' WHERE place = (SELECT max(place) FROM changes)");
    }
    QString copyPath;
    for (int n = 0; n < 2; ++n) {
        AppStore store(dir.path(), &fixedNow);
        store.load();
        ASSERT_EQ(store.employees().size(), 2u);
        EXPECT_EQ(store.employees()[1]->name, u"Власов"_s);
        EXPECT_EQ(store.items().size(), 2u);
        EXPECT_EQ(store.changes().size(), 2u);
        ASSERT_TRUE(store.unreadData().has_value());
        const UnreadData& unread = *store.unreadData();
        EXPECT_EQ(unread.readEmployees, 2);
        EXPECT_EQ(unread.copyEmployees, 2);
        EXPECT_EQ(unread.copyItems, 2);
        EXPECT_TRUE(unread.restorable());
        EXPECT_TRUE(store.canWrite());
        if (n == 0)
            copyPath = unread.copyPath;
        EXPECT_EQ(unread.copyPath, copyPath); // one copy, found again
    }
    EXPECT_EQ(QDir(dir.path()).entryList({u"unreadable-*.json"_s}, QDir::Files).size(), 1);
    QFile copyFile(copyPath);
    ASSERT_TRUE(copyFile.open(QIODevice::ReadOnly));
    const BackupData copy = Backup::parseBytes(copyFile.readAll(), fixedNow());
    EXPECT_EQ(copy.unreadable, 3);
    EXPECT_EQ(copy.changes.size(), 2u);

    {
        AppStore store(dir.path(), &fixedNow);
        store.load();
        store.setNotifications(false); // any save
    }
    EXPECT_EQ(layoutOf(dir.path()).employees, 2);
    EXPECT_EQ(layoutOf(dir.path()).items, 2);
    AppStore store(dir.path(), &fixedNow);
    store.load();
    EXPECT_FALSE(store.unreadData().has_value());
    EXPECT_EQ(store.employees().size(), 2u);
}

// People and requirements are made in batches on more than one thread: over many batches the records keep the order
// they are stored in, and an unreadable row at either end of a batch is skipped alone.
TEST(StoreRows, ManyRowsReadInTheStoredOrder) {
    test::TempDir dir;
    {
        AppStore store(dir.path(), &fixedNow);
        store.load();
        RecordBatch batch;
        for (int n = 0; n < 1500; ++n) {
            batch.employees.push_back(Employee{newId(), u"Сотрудник %1"_s.arg(n), u"Слесарь"_s, QString()});
            for (int k = 0; k < 3; ++k) {
                ControlItem item;
                item.id = newId();
                item.employeeId = batch.employees.back().id;
                item.note = k == 0 ? u"кабинет %1"_s.arg(n % 70) : QString();
                batch.items.push_back(item);
            }
        }
        store.saveImported(batch);
    }
    Db db(dir.path());
    for (const int row : {0, 1023, 1024, 2047, 4499})
        db.exec("UPDATE items SET json = 'не JSON' WHERE place = (SELECT place FROM items ORDER BY place LIMIT 1 "
                "OFFSET " + QByteArray::number(row) + ")");
    db.exec("UPDATE employees SET json = '{}' WHERE place = (SELECT place FROM employees ORDER BY place LIMIT 1 "
            "OFFSET 1024)");
    // What a load must give, as SQLite itself reads the rows that are whole.
    const QByteArray whole = " WHERE json_valid(json) AND json_extract(json, '$.id') IS NOT NULL ORDER BY place";
    const QStringList people = db.column("SELECT json_extract(json, '$.id') FROM employees" + whole);
    const QStringList items = db.column("SELECT json_extract(json, '$.id') FROM items" + whole);
    const QStringList notes = db.column("SELECT json_extract(json, '$.note') FROM items" + whole);
    ASSERT_EQ(items.size(), 4495);

    AppStore store(dir.path(), &fixedNow);
    store.load();
    ASSERT_EQ(store.employees().size(), 1499u);
    ASSERT_EQ(store.items().size(), 4495u);
    QStringList readPeople, readItems, readNotes;
    for (const auto& e : store.employees())
        readPeople << e->id;
    for (const auto& i : store.items())
        readItems << i->id, readNotes << i->note;
    EXPECT_TRUE(readPeople == people);
    EXPECT_TRUE(readItems == items);
    EXPECT_TRUE(readNotes == notes);
    ASSERT_TRUE(store.unreadData().has_value());
    EXPECT_EQ(store.unreadData()->readEmployees, 1499);
}

// Each operation writes its own rows and entries and nothing else: the file's triggers list every row written.
TEST(StoreRows, AnEditWritesOnlyItsRows) {
    test::TempDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    RecordBatch batch;
    for (int n = 0; n < 50; ++n) {
        batch.employees.push_back(Employee{newId(), u"Сотрудник %1"_s.arg(n), {}, {}});
        for (int k = 0; k < 2; ++k) {
            ControlItem item;
            item.id = newId();
            item.employeeId = batch.employees.back().id;
            item.title = u"Требование %1"_s.arg(k);
            item.periodMonths = 12;
            batch.items.push_back(item);
        }
    }
    store.saveImported(batch);
    store.setOrg(u"ООО"_s);

    Db db(dir.path());
    db.exec("CREATE TABLE written(what TEXT NOT NULL)");
    for (const char* table : {"employees", "items", "changes", "prefs"})
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            db.exec(QByteArray("CREATE TRIGGER log_") + table + "_" + op + " AFTER " + op + " ON " + table +
                    " BEGIN INSERT INTO written VALUES('" + table + " " + QByteArray(op).toLower() + "'); END");
    const auto written = [&db] {
        QStringList what = db.column("SELECT what FROM written ORDER BY what");
        db.exec("DELETE FROM written");
        return what.join(u", "_s);
    };

    const ItemPtr middle = store.items()[49];
    const EmployeePtr owner = store.employee(middle->employeeId);
    Deletion deletion;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"changes insert, items insert",
         [&] {
             ControlItem edited = *middle;
             edited.note = u"кабинет 5"_s;
             store.saveItem(edited);
         }},
        {"items insert", // documents attached: nothing the log follows
         [&] {
             ControlItem edited = *store.item(middle->id);
             edited.files << u"скан.pdf"_s;
             store.saveItem(edited);
         }},
        {"employees insert", [&] { store.addEmployee(u"Новиков"_s, {}); }},
        {"employees insert",
         [&] {
             Employee renamed = *owner;
             renamed.name = u"Другое имя"_s;
             store.updateEmployee(renamed);
         }},
        {"prefs insert", [&] { store.setOrg(u"АО"_s); }},
        {"employees delete, items delete, items delete", [&] { deletion = store.deleteEmployee(owner->id, AppStore::AttachedFiles::keepUntilPurge); }},
        {"employees insert, items insert, items insert", [&] { store.restore(deletion); }},
    };
    for (const auto& [expected, operation] : cases) {
        operation();
        EXPECT_EQ(written(), QString::fromLatin1(expected)) << expected;
    }
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        db.exec(QByteArray("DROP TRIGGER log_prefs_") + op); // a trigger on the entries makes the file foreign
    const QByteArray document = store.document();
    AppStore reader(dir.path(), &fixedNow);
    reader.load();
    EXPECT_EQ(reader.document(), document);
}

// Rows made while the file writes them go in before the rows given whole, so that a given row at the same place
// (a record changed again later in the same operation) is the one that stays; a file that cannot take them one at a
// time gets them gathered, in the same order.
TEST(StoreRows, MadeRowsGoInBeforeTheGivenOnes) {
    test::TempDir dir;
    std::unique_ptr<RecordFile> files[] = {openRecordFile(dir.file(u"tolvik.sqlite3"_s)),
                                           std::make_unique<test::MemoryRecordFile>()};
    for (const auto& file : files) {
        RecordWrite write;
        int made = 0;
        write.madeRows = [&made](const RecordWrite::RowSink& put) {
            ++made;
            put(RecordTable::items, 1024, R"({"id":"a"})");
            put(RecordTable::items, 2048, R"({"id":"b"})");
        };
        write.rows.push_back({RecordTable::items, 2048, R"({"id":"b2"})"});
        file->writeWhole(write);
        EXPECT_EQ(made, 1);
        QStringList stored;
        file->readRows(RecordTable::items, [&stored](qint64 place, QByteArrayView json) {
            stored << QString::number(place) + u' ' + QString::fromUtf8(json);
        });
        EXPECT_EQ(stored, (QStringList{uR"(1024 {"id":"a"})"_s, uR"(2048 {"id":"b2"})"_s}));
    }
}

// An import's rows are made while the file writes them: a write that fails part way through them leaves the file as
// it was (none of the rows written before the failure stays), the import in memory and unannounced, as after any
// failed write, and the next save writes it all.
TEST(StoreRows, AnImportFailingPartWayThroughItsRowsLeavesTheFileAsItWas) {
    test::TempDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    ASSERT_EQ(importCsv(store, u"Иванов Иван;Слесарь;Медосмотр;01.02.2025;12\n"_s).newItems, 1);
    const QByteArray before = store.document();
    Db db(dir.path());
    // The disk gives out at the 40th requirement, when the new people and 38 new requirements are written.
    db.exec("CREATE TRIGGER full BEFORE INSERT ON items WHEN (SELECT count(*) FROM items) >= 39 "
            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    QString text;
    for (int n = 0; n < 20; ++n)
        for (int k = 0; k < 3; ++k)
            text += u"Сотрудник %1;Повар;Требование %2;01.02.2025;12\n"_s.arg(n).arg(k);
    QSignalSpy spy(&store, &AppStore::changed);
    EXPECT_THROW(importCsv(store, text), StoreError);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store.employees().size(), 21u);
    EXPECT_EQ(store.items().size(), 61u);
    EXPECT_EQ(db.number("SELECT count(*) FROM employees"), 1);
    EXPECT_EQ(db.number("SELECT count(*) FROM items"), 1);
    {
        AppStore reader(dir.path(), &fixedNow);
        reader.load();
        EXPECT_EQ(reader.document(), before);
    }

    db.exec("DROP TRIGGER full");
    store.setNotifications(false); // any save
    EXPECT_EQ(spy.count(), 1);
    AppStore reader(dir.path(), &fixedNow);
    reader.load();
    EXPECT_EQ(reader.items().size(), 61u);
    EXPECT_EQ(reader.document(), store.document());
}

// Deletions taken back in reverse order, each into the same gap, until no free row is left between two
// neighbours: the rows are then numbered anew, and the file holds the lists in their order.
TEST(StoreRows, UndoneDeletionsKeepTheOrderOnceThePlacesRunOut) {
    test::TempDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    for (int n = 0; n < 16; ++n)
        store.addEmployee(u"Сотрудник %1"_s.arg(n), {});
    const QByteArray before = store.document();
    const std::vector<EmployeePtr> people = store.employees();
    std::vector<Deletion> deletions;
    for (int n = 1; n < 16; ++n)
        deletions.push_back(store.deleteEmployee(store.employees()[1]->id, AppStore::AttachedFiles::keepUntilPurge));
    ASSERT_EQ(store.employees().size(), 1u);
    QSignalSpy spy(&store, &AppStore::changed);
    for (auto it = deletions.rbegin(); it != deletions.rend(); ++it)
        store.restore(*it);
    EXPECT_EQ(store.employees(), people);
    EXPECT_EQ(store.document(), before);
    ASSERT_EQ(spy.count(), 15);
    const auto change = spy.last().at(0).value<StoreChange>();
    EXPECT_EQ(change.employeeIds, QStringList{people[1]->id});
    AppStore reader(dir.path(), &fixedNow);
    reader.load();
    EXPECT_EQ(reader.document(), before);
}
