// The store on a PostgreSQL server: a throwaway cluster the test run starts (TOLVIK_TEST_SERVER), a database of
// its own for each test.
#include "domain/errors.h"
#include "store/attachments.h"
#include "store/server_file.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/fake_platform.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <thread>

using namespace tolvik;
using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

// Runs one statement as the cluster's superuser on `conninfo`; the error text when it fails.
QString run(const QString& conninfo, const QString& sql) {
    PGconn* db = PQconnectdb(conninfo.toUtf8().constData());
    QString error;
    if (PQstatus(db) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(db));
    } else {
        PGresult* r = PQexec(db, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    PQfinish(db);
    return error;
}

// The first value a query gives on `conninfo`, "" when it gives no row, or the error text after "error: ".
QString value(const QString& conninfo, const QString& sql) {
    PGconn* db = PQconnectdb(conninfo.toUtf8().constData());
    QString out;
    PGresult* r = PQexec(db, sql.toUtf8().constData());
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        out = PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    else
        out = u"error: "_s + QString::fromUtf8(PQerrorMessage(db));
    PQclear(r);
    PQfinish(db);
    return out;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ServerStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_cluster = qEnvironmentVariable("TOLVIK_TEST_SERVER");
        if (m_cluster.isEmpty())
            GTEST_SKIP() << "TOLVIK_TEST_SERVER is not set: no test server was started";
        static std::atomic<int> count{0};
        m_name = u"tolvik_test_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++count);
        ASSERT_EQ(run(m_cluster, u"CREATE DATABASE "_s + m_name), QString());
        m_server = m_cluster + u" dbname="_s + m_name;
        initServer(m_server);
    }
    void TearDown() override {
        if (!m_name.isEmpty())
            run(m_cluster, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(m_name));
    }
    // A copy of the program on the server, as `role` when given (the test's superuser takes it on), with its data
    // folder at `dataDir` (the test's own when not given).
    std::unique_ptr<AppStore> open(const QString& role = {}, const QString& dataDir = {}) {
        auto store = std::make_unique<AppStore>(dataDir.isEmpty() ? m_dir.path() : dataDir, [] { return fixedNow(); });
        const QString conninfo = role.isEmpty() ? m_server : m_server + u" options='-c role=%1'"_s.arg(role);
        store->setRecordFile(openServerFile(conninfo));
        store->load();
        return store;
    }
    QString sql(const QString& statement) { return run(m_server, statement); }
    // Two people of two departments, each with a requirement: w1 of «Цех 1» with i1, o1 of «Контора» with i2.
    static void twoDepartments(AppStore& store) {
        RecordBatch batch;
        batch.employees.push_back(Employee{u"w1"_s, u"Цеховой"_s, u"Токарь"_s, {}});
        batch.employees.back().department = u"Цех 1"_s;
        batch.employees.push_back(Employee{u"o1"_s, u"Конторский"_s, u"Бухгалтер"_s, {}});
        batch.employees.back().department = u"Контора"_s;
        store.saveImported(batch);
        addItem(store, u"w1"_s, u"Медосмотр"_s, day(2026, 2, 1), 12, {}, u"i1"_s);
        addItem(store, u"o1"_s, u"Медосмотр"_s, day(2026, 2, 1), 12, {}, u"i2"_s);
    }

    QString m_cluster, m_name, m_server;
    TempDir m_dir;
};

TEST_F(ServerStore, WhatOneCopySavesTheNextReadsAndTheLayoutIsChecked) {
    auto first = open();
    const EmployeePtr person = addPerson(*first, u"Иванов Иван Иванович"_s, u"Слесарь"_s);
    const ItemPtr item = addItem(*first, person->id, u"Медосмотр"_s, day(2026, 3, 1), 12, u"заметка"_s);
    first->setOrg(u"ООО «Ромашка»"_s);
    // Characters that the rows' text form would escape come back as they were written.
    editItem(*first, item, [](ControlItem& i) { i.note = u"вторая \\ \"в кавычках\"\tи\nстрока"_s; });

    auto second = open();
    ASSERT_EQ(second->employees().size(), 1u);
    EXPECT_EQ(second->employees()[0]->name, u"Иванов Иван Иванович"_s);
    ASSERT_EQ(second->items().size(), 1u);
    EXPECT_EQ(second->items()[0]->note, u"вторая \\ \"в кавычках\"\tи\nстрока"_s);
    EXPECT_EQ(second->org(), u"ООО «Ромашка»"_s);
    EXPECT_EQ(second->changes().size(), first->changes().size());
    EXPECT_EQ(second->document(), first->document());

    EXPECT_TRUE(initServer(m_server).contains(u"менять нечего"_s));
    ASSERT_EQ(sql(u"UPDATE tolvik.layout SET version = 99"_s), QString());
    try {
        open();
        FAIL() << "a newer layout was opened";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(u"более новой версией"_s)) << e.message().toStdString();
    }
    try {
        openServerFile(m_server + u" password=secret"_s);
        FAIL() << "a password in the connection string was taken";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(u"pgpass"_s)) << e.message().toStdString();
    }
}

// Two copies read the same data; whatever the second writes over a record the first changed or removed since is
// refused whole, and the second then holds what the server holds.
TEST_F(ServerStore, AnEditOverAnotherUsersChangeIsRefusedAndNothingOfItWritten) {
    {
        auto setup = open();
        addPerson(*setup, u"Первый"_s, u"Токарь"_s, u"p1"_s);
        addPerson(*setup, u"Второй"_s, u"Токарь"_s, u"p2"_s);
    }
    auto a = open();
    auto b = open();
    editEmployee(*a, a->employee(u"p1"_s), [](Employee& e) { e.position = u"Мастер"_s; });
    try {
        editEmployee(*b, b->employee(u"p1"_s), [](Employee& e) { e.position = u"Сварщик"_s; });
        FAIL() << "the second edit undid the first";
    } catch (const ConflictError& e) {
        EXPECT_EQ(e.message(), kConflictText);
        // What the user is shown: the person as the server holds them now.
        EXPECT_EQ(e.current, QStringList{u"Первый, Мастер"_s});
    }
    EXPECT_EQ(b->employee(u"p1"_s)->position, u"Мастер"_s); // read again: the current values
    EXPECT_EQ(open()->employee(u"p1"_s)->position, u"Мастер"_s);
    // Seen now, the same edit goes through.
    editEmployee(*b, b->employee(u"p1"_s), [](Employee& e) { e.position = u"Сварщик"_s; });
    EXPECT_EQ(open()->employee(u"p1"_s)->position, u"Сварщик"_s);

    // An edit over another copy's, or of a person it removed, is refused: the user is shown what the server holds.
    auto c = open();
    a = open();
    const ItemPtr item = addItem(*a, u"p1"_s, u"Медосмотр"_s, day(2026, 3, 1), 12);
    c->refresh();
    editItem(*a, item, [](ControlItem& i) { i.note = u"от первого"_s; });
    try {
        editItem(*c, c->item(item->id), [](ControlItem& i) { i.note = u"от третьего"_s; });
        FAIL() << "an edit over another user's was saved";
    } catch (const ConflictError& e) {
        EXPECT_EQ(e.current, QStringList{u"Первый — Медосмотр: пройдено 01.03.2026, следующий срок 01.03.2027, "
                                         u"примечание «от первого»"_s});
    }
    a->deleteEmployee(u"p2"_s);
    try {
        editEmployee(*c, c->employee(u"p2"_s), [](Employee& e) { e.position = u"Х"_s; });
        FAIL() << "an edit of a removed person was saved";
    } catch (const ConflictError& e) {
        EXPECT_EQ(e.current, QStringList{u"Второй: удалён(а) другим пользователем"_s});
    }
    EXPECT_EQ(c->employee(u"p2"_s), nullptr);

    // Records added by both at once are both kept, at places of their own; the settings are compared the same way.
    a = open();
    b = open();
    addPerson(*a, u"Третий"_s, {}, u"p3"_s);
    addPerson(*b, u"Четвёртый"_s, {}, u"p4"_s);
    a->setOrg(u"Первое название"_s);
    try {
        b->setOrg(u"Второе название"_s);
        FAIL() << "the second name undid the first";
    } catch (const ConflictError& e) {
        EXPECT_EQ(e.current,
                  QStringList{u"Настройки и сведения об организации «Первое название» изменены другим пользователем"_s});
    }
    auto after = open();
    EXPECT_NE(after->employee(u"p3"_s), nullptr);
    EXPECT_NE(after->employee(u"p4"_s), nullptr);
    EXPECT_EQ(after->org(), u"Первое название"_s);
    EXPECT_EQ(after->employees().size(), 3u);
}

// Whether and when reminders come, and the program's notes, are each user's own, kept on their computer: one user
// turning reminders off leaves the others' on, and a viewer may set them too.
TEST_F(ServerStore, EachUserKeepsTheirOwnReminderSettings) {
    TempDir elsewhere;
    auto mine = open();
    mine->setNotifications(false);
    mine->setNotifyDays({14});
    mine->setExtra(u"outputDir"_s, "/home/a/Отчёты");
    mine->setOrg(u"ООО «Общее»"_s); // the organisation's data stays shared

    auto theirs = open({}, elsewhere.path());
    EXPECT_TRUE(theirs->notifications());
    EXPECT_EQ(theirs->notifyDays(), (QList<int>{30, 7, 1}));
    EXPECT_EQ(theirs->extra(u"outputDir"_s), QByteArray());
    EXPECT_EQ(theirs->org(), u"ООО «Общее»"_s);

    auto again = open();
    EXPECT_FALSE(again->notifications());
    EXPECT_EQ(again->notifyDays(), QList<int>{14});
    EXPECT_EQ(again->extra(u"outputDir"_s), "/home/a/Отчёты");

    const QString viewer = m_name + u"_viewer"_s;
    ASSERT_EQ(sql(u"CREATE ROLE %1 NOLOGIN"_s.arg(viewer)), QString());
    grantServerRole(m_server, viewer, ServerAccess::read, {});
    TempDir viewersFolder;
    auto reader = open(viewer, viewersFolder.path());
    reader->setNotifications(false);
    EXPECT_FALSE(open(viewer, viewersFolder.path())->notifications());
    EXPECT_THROW(reader->setOrg(u"Другое"_s), StoreError);
}

// A copy that is open hears of another's saves and takes them in without being started again; when its connection
// is cut it stops saving, says so, and comes back with everything saved meanwhile.
TEST_F(ServerStore, AnotherCopySeesTheEditsWithoutRestartingAndComesBackAfterALostConnection) {
    auto a = open();
    addPerson(*a, u"Останется"_s, u"Токарь"_s, u"p1"_s);
    addPerson(*a, u"Уйдёт"_s, u"Токарь"_s, u"p2"_s);
    auto b = open();
    QSignalSpy changed(b.get(), &AppStore::changed);
    editEmployee(*a, a->employee(u"p1"_s), [](Employee& e) { e.position = u"Мастер"_s; });
    const ItemPtr item = addItem(*a, u"p1"_s, u"Медосмотр"_s, day(2026, 4, 1), 12);
    a->deleteEmployee(u"p2"_s);
    a->setOrg(u"ООО «Новое»"_s);
    QTRY_COMPARE_WITH_TIMEOUT(b->document(), a->document(), 2000);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(b->employee(u"p1"_s)->position, u"Мастер"_s);
    EXPECT_EQ(b->employee(u"p2"_s), nullptr);
    ASSERT_NE(b->item(item->id), nullptr);
    EXPECT_EQ(b->org(), u"ООО «Новое»"_s);
    // What it took in, it may edit: its edits are compared with the state it now holds.
    editEmployee(*b, b->employee(u"p1"_s), [](Employee& e) { e.position = u"Начальник"_s; });
    QTRY_COMPARE_WITH_TIMEOUT(a->employee(u"p1"_s)->position, u"Начальник"_s, 2000);

    QSignalSpy connection(b.get(), &AppStore::connectionChanged);
    ASSERT_EQ(sql(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                  u"AND pid <> pg_backend_pid()"_s),
              QString());
    ASSERT_TRUE(connection.wait(3000));
    EXPECT_FALSE(connection.last().at(0).toBool());
    EXPECT_FALSE(b->canWrite());
    EXPECT_THROW(addPerson(*b, u"Не сохранится"_s), StoreError);
    a.reset(); // cut off too
    addPerson(*open(), u"Пока не было связи"_s, {}, u"p3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(b->employee(u"p3"_s) != nullptr, 10000);
    EXPECT_TRUE(connection.last().at(0).toBool());
    EXPECT_TRUE(b->connected());
    EXPECT_TRUE(b->canWrite());
    EXPECT_EQ(b->document(), open()->document());
}

// Ten copies edit the same people at once, each reading again after a refusal: every edit that was reported saved is
// there, so none undid another.
TEST_F(ServerStore, TenWritersOverTheSamePeopleLoseNoEdit) {
    std::vector<QString> itemIds;
    {
        auto setup = open();
        for (int p = 0; p < 3; ++p) {
            const EmployeePtr person = addPerson(*setup, u"Сотрудник %1"_s.arg(p));
            itemIds.push_back(addItem(*setup, person->id, u"Обучение"_s, day(2026, 1, 1), 12)->id);
        }
    }
    constexpr int kWriters = 10, kEdits = 6;
    std::atomic<int> conflicts{0};
    std::vector<std::thread> writers;
    std::vector<QString> failures(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            try {
                auto store = open();
                for (int e = 0; e < kEdits; ++e) {
                    const QString& id = itemIds[size_t((w + e) % 3)];
                    for (;;) {
                        try {
                            editItem(*store, store->item(id), [&](ControlItem& i) {
                                i.note += u"[%1.%2]"_s.arg(w).arg(e);
                            });
                            break;
                        } catch (const ConflictError&) {
                            ++conflicts; // the store holds the server's state again: the edit is made anew
                        }
                    }
                }
            } catch (const std::exception& e) {
                failures[size_t(w)] = QString::fromUtf8(e.what());
            }
        });
    for (std::thread& t : writers)
        t.join();
    for (const QString& failure : failures)
        EXPECT_EQ(failure, QString());
    auto after = open();
    int marks = 0;
    for (const QString& id : itemIds)
        marks += int(after->item(id)->note.count(u'['));
    EXPECT_EQ(marks, kWriters * kEdits);
    EXPECT_GT(conflicts.load(), 0); // they did meet
    // Every saved edit is in the change log too.
    EXPECT_GE(after->changes().size(), size_t(kWriters * kEdits));
}

// The change log keeps its last entries, trimmed by whichever copy saves: two copies editing different people with
// a full log both drop its oldest entry, and that is no edit of another user's to refuse.
TEST_F(ServerStore, EditsOfDifferentPeopleWithAFullChangeLogAreBothSaved) {
    {
        auto setup = open();
        std::vector<Employee> people{Employee{u"p1"_s, u"Первый"_s, {}, {}}, Employee{u"p2"_s, u"Второй"_s, {}, {}}};
        std::vector<ControlItem> items(2);
        for (size_t n = 0; n < items.size(); ++n) {
            items[n].id = u"i%1"_s.arg(n + 1);
            items[n].employeeId = people[n].id;
            items[n].title = u"Медосмотр"_s;
            items[n].passedAt = day(2026, 1, 1);
            items[n].periodMonths = 12;
        }
        std::vector<ChangeRecord> log(size_t(AppStore::kMaxChanges),
                                      ChangeRecord{u"i1"_s, u"p1"_s, day(2020, 1, 1), u"заметка изменена"_s});
        setup->replaceAll(std::move(people), std::move(items), std::move(log), QString());
    }
    auto a = open();
    auto b = open();
    editItem(*a, a->item(u"i1"_s), [](ControlItem& i) { i.note = u"от первого"_s; });
    editItem(*b, b->item(u"i2"_s), [](ControlItem& i) { i.note = u"от второго"_s; }); // not refused
    editItem(*a, a->item(u"i1"_s), [](ControlItem& i) { i.note = u"снова от первого"_s; });
    auto after = open();
    EXPECT_EQ(after->item(u"i1"_s)->note, u"снова от первого"_s);
    EXPECT_EQ(after->item(u"i2"_s)->note, u"от второго"_s);
    // Each edit's entry is there and the oldest ones are gone; each copy trimmed the log as it saw it, so it may hold
    // one entry more until the next save trims it again.
    const auto& changes = after->changes();
    EXPECT_LE(changes.size(), size_t(AppStore::kMaxChanges) + 1);
    int ours = 0;
    for (const ChangeRecord& c : changes)
        ours += c.at.year == 2020 ? 0 : 1;
    EXPECT_EQ(ours, 3);
    // An edit of the same record over another user's is still refused.
    editItem(*after, after->item(u"i2"_s), [](ControlItem& i) { i.note = u"поверх"_s; });
    EXPECT_THROW(editItem(*b, b->item(u"i2"_s), [](ControlItem& i) { i.note = u"поверх другого"_s; }), ConflictError);
}

// What a role may do is the server's to say: a viewer's store cannot write, a crafted write is refused by the server
// itself, and a viewer limited to a department reads only its people and their records.
TEST_F(ServerStore, AViewerReadsOnlyItsDepartmentsAndCannotWrite) {
    twoDepartments(*open());
    const QString viewer = m_name + u"_viewer"_s, limited = m_name + u"_limited"_s;
    ASSERT_EQ(sql(u"CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN"_s.arg(viewer, limited)), QString());
    grantServerRole(m_server, viewer, ServerAccess::read, {});
    grantServerRole(m_server, limited, ServerAccess::read, {u"Цех 1"_s});

    auto reader = open(viewer);
    EXPECT_FALSE(reader->canWrite());
    EXPECT_TRUE(reader->viewOnly());
    EXPECT_EQ(reader->visibleDepartments(), QStringList());
    EXPECT_EQ(reader->employees().size(), 2u);
    EXPECT_THROW(addPerson(*reader, u"Новый"_s), StoreError);
    EXPECT_EQ(serverAccess(*openServerFile(m_server)), ServerAccess::administer);

    // A client of its own, past the program: the server refuses.
    const QString crafted = run(m_server + u" options='-c role=%1'"_s.arg(viewer),
                                u"UPDATE tolvik.employees SET json = '{}'"_s);
    EXPECT_TRUE(crafted.contains(u"permission denied"_s)) << crafted.toStdString();

    auto partial = open(limited);
    ASSERT_EQ(partial->employees().size(), 1u);
    EXPECT_EQ(partial->employees()[0]->id, u"w1"_s);
    ASSERT_EQ(partial->items().size(), 1u);
    EXPECT_EQ(partial->items()[0]->employeeId, u"w1"_s);
    EXPECT_EQ(partial->visibleDepartments(), QStringList{u"Цех 1"_s}); // what its outputs name

    // A session names people of every department: the limited viewer reads none, the others all.
    ASSERT_EQ(sql(u"INSERT INTO tolvik.sessions(place, json, version) VALUES (1, '{}', 0)"_s), QString());
    const QString seesSessions = u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM tolvik.sessions) THEN RAISE 'seen'; END IF; "
                                 u"END $$"_s;
    EXPECT_EQ(run(m_server + u" options='-c role=%1'"_s.arg(limited), seesSessions), QString());
    EXPECT_TRUE(run(m_server + u" options='-c role=%1'"_s.arg(viewer), seesSessions).contains(u"seen"_s));
}

} // namespace

namespace {

// Attaches the files at `paths` to the requirement `id` as the requirement's sheet does; the names added.
QStringList attach(AppStore& store, const QString& id, const QStringList& paths) {
    test::FakeFilePicker picker;
    picker.pickPaths(paths);
    ControlItem edited = *store.item(id);
    const QStringList added = Attachments::add(store, edited, picker);
    store.saveItem(edited);
    return added;
}

// A scan attached on one copy is on the server: another copy, with nothing in its own folder, shows its size and opens
// it, and fetches it again when its cached copy differs. Too big a scan is refused before anything is stored, and an
// add the server refuses part way leaves nothing of it.
TEST_F(ServerStore, AScanAttachedOnOneCopyOpensOnAnotherAndATooBigOneIsRefused) {
    auto first = open();
    const EmployeePtr person = addPerson(*first, u"Иванов Иван"_s);
    const QString id = addItem(*first, person->id, u"Медосмотр"_s, day(2026, 3, 1), 12)->id;
    QByteArray scan;
    for (int i = 0; i < 300000; ++i)
        scan += char(i * 7 % 251);
    TempDir picked;
    writeBytes(picked.file(u"заключение.pdf"_s), scan);
    ASSERT_EQ(attach(*first, id, {picked.file(u"заключение.pdf"_s)}), QStringList{u"заключение.pdf"_s});

    TempDir elsewhere;
    auto second = open({}, elsewhere.path());
    const ItemPtr item = second->item(id);
    ASSERT_EQ(item->files, QStringList{u"заключение.pdf"_s});
    EXPECT_EQ(Attachments::sizeOf(*second, *item, u"заключение.pdf"_s), scan.size());
    test::FakeLauncher launcher;
    Attachments::open(*second, *item, u"заключение.pdf"_s, launcher);
    ASSERT_EQ(launcher.openedFiles.size(), 1u);
    EXPECT_TRUE(launcher.openedFiles[0].startsWith(elsewhere.path())) << launcher.openedFiles[0].toStdString();
    EXPECT_EQ(readBytes(launcher.openedFiles[0]), scan);
    writeBytes(launcher.openedFiles[0], "changed here");
    Attachments::open(*second, *item, u"заключение.pdf"_s, launcher);
    EXPECT_EQ(readBytes(launcher.openedFiles.back()), scan);

    // The same name again is numbered, though this copy's folder does not hold the first.
    TempDir third;
    auto other = open({}, third.path());
    writeBytes(picked.file(u"again/заключение.pdf"_s), "второй");
    EXPECT_EQ(attach(*other, id, {picked.file(u"again/заключение.pdf"_s)}), QStringList{u"заключение (2).pdf"_s});
    const QString count = u"SELECT count(*) FROM tolvik.files"_s;
    EXPECT_EQ(value(m_server, count), u"2"_s);
    ASSERT_TRUE(first->refresh());

    // Over the limit: refused by name before anything is copied or sent, the small file picked with it too.
    writeBytes(picked.file(u"акт.pdf"_s), "акт");
    {
        QFile big(picked.file(u"большой скан.pdf"_s));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(kMaxAttachmentBytes + 1));
    }
    test::FakeFilePicker picker;
    picker.pickPaths({picked.file(u"акт.pdf"_s), picked.file(u"большой скан.pdf"_s)});
    ControlItem edited = *first->item(id);
    try {
        Attachments::add(*first, edited, picker);
        FAIL() << "a file over the limit was taken";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.message().contains(u"«большой скан.pdf»"_s)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"20 МБ"_s)) << e.message().toStdString();
    }
    EXPECT_EQ(edited.files, first->item(id)->files);
    EXPECT_EQ(value(m_server, count), u"2"_s);
    EXPECT_TRUE(Attachments::existingPath(m_dir.path(), edited, u"акт.pdf"_s).isEmpty());
    // A client of its own cannot store more either.
    EXPECT_TRUE(run(m_server, u"INSERT INTO tolvik.files(item_id, name, employee_id, data) VALUES ('%1', 'x', '%2', "
                              u"convert_to(repeat('a', %3), 'UTF8'))"_s.arg(id, person->id)
                                  .arg(kMaxAttachmentBytes + 1))
                    .contains(u"files_size_limit"_s));

    // The server refuses the second of two files: the first is taken back, from the server and the folder.
    ASSERT_EQ(run(m_server, u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            u"RAISE EXCEPTION 'refused'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON tolvik.files "
                            u"FOR EACH ROW WHEN (NEW.name = 'refused.pdf') EXECUTE FUNCTION refuse()"_s),
              QString());
    writeBytes(picked.file(u"refused.pdf"_s), "нет");
    picker.pickPaths({picked.file(u"акт.pdf"_s), picked.file(u"refused.pdf"_s)});
    EXPECT_THROW(Attachments::add(*first, edited, picker), StoreError);
    EXPECT_EQ(edited.files, first->item(id)->files);
    EXPECT_EQ(value(m_server, count), u"2"_s);
    EXPECT_TRUE(Attachments::existingPath(m_dir.path(), edited, u"акт.pdf"_s).isEmpty());
    EXPECT_TRUE(Attachments::existingPath(m_dir.path(), edited, u"refused.pdf"_s).isEmpty());

    // Removed on one copy, gone from the server; a purged requirement takes the rest with it.
    Attachments::remove(*first, edited, u"заключение.pdf"_s);
    first->saveItem(edited);
    EXPECT_EQ(value(m_server, count), u"1"_s);
    ASSERT_TRUE(QFile::remove(launcher.openedFiles.back()));
    EXPECT_EQ(Attachments::sizeOf(*second, *item, u"заключение.pdf"_s), 0);
    first->deleteItem(id, AppStore::AttachedFiles::remove);
    EXPECT_EQ(value(m_server, count), u"0"_s);
}

// A limited viewer reads the scans of its departments' people only, even with a statement of its own, and stores none.
TEST_F(ServerStore, AViewerOpensTheScansOfItsDepartmentsOnlyAndAddsNone) {
    TempDir picked;
    writeBytes(picked.file(u"цех.pdf"_s), "цех");
    writeBytes(picked.file(u"контора.pdf"_s), "контора");
    {
        auto setup = open();
        twoDepartments(*setup);
        attach(*setup, u"i1"_s, {picked.file(u"цех.pdf"_s)});
        attach(*setup, u"i2"_s, {picked.file(u"контора.pdf"_s)});
    }
    const QString limited = m_name + u"_limited"_s;
    ASSERT_EQ(sql(u"CREATE ROLE %1 NOLOGIN"_s.arg(limited)), QString());
    grantServerRole(m_server, limited, ServerAccess::read, {u"Цех 1"_s});
    const QString asLimited = m_server + u" options='-c role=%1'"_s.arg(limited);

    EXPECT_EQ(value(asLimited, u"SELECT string_agg(name, ',') FROM tolvik.files"_s), u"цех.pdf"_s);
    EXPECT_EQ(value(asLimited, u"SELECT name FROM tolvik.files WHERE employee_id = 'o1'"_s), QString());
    EXPECT_TRUE(run(asLimited, u"INSERT INTO tolvik.files(item_id, name, employee_id, data) VALUES "
                               u"('i1', 'x.pdf', 'w1', '\\x00')"_s)
                    .contains(u"permission denied"_s));

    TempDir elsewhere;
    auto viewer = open(limited, elsewhere.path());
    test::FakeLauncher launcher;
    Attachments::open(*viewer, *viewer->item(u"i1"_s), u"цех.pdf"_s, launcher);
    ASSERT_EQ(launcher.openedFiles.size(), 1u);
    EXPECT_EQ(readBytes(launcher.openedFiles[0]), "цех");
    test::FakeFilePicker picker;
    picker.pickPaths({picked.file(u"контора.pdf"_s)});
    ControlItem edited = *viewer->item(u"i1"_s);
    EXPECT_THROW(Attachments::add(*viewer, edited, picker), StoreError);
    EXPECT_EQ(edited.files, QStringList{u"цех.pdf"_s});
    EXPECT_EQ(value(m_server, u"SELECT count(*) FROM tolvik.files"_s), u"2"_s);
}

// A database made by the program before the scans went to the server: opening it says what to run, and that brings
// it up to date once, keeping what it holds.
TEST_F(ServerStore, ALayoutOneDatabaseIsUpgradedOnceByInit) {
    addPerson(*open(), u"Был до обновления"_s, {}, u"p1"_s);
    ASSERT_EQ(sql(u"DROP TABLE tolvik.files; DROP POLICY reading ON tolvik.sessions; DROP POLICY writing ON "
                  u"tolvik.sessions; ALTER TABLE tolvik.sessions DISABLE ROW LEVEL SECURITY; "
                  u"UPDATE tolvik.layout SET version = 1"_s),
              QString());
    try {
        open();
        FAIL() << "a layout-1 database was opened";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(u"прежней версией"_s)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"«tolvik server init»"_s)) << e.message().toStdString();
    }
    EXPECT_TRUE(initServer(m_server).contains(u"обновлены"_s));
    EXPECT_EQ(value(m_server, u"SELECT version FROM tolvik.layout"_s), u"2"_s);
    EXPECT_EQ(value(m_server, u"SELECT has_table_privilege('tolvik_viewer', 'tolvik.files', 'SELECT') AND "
                              u"has_table_privilege('tolvik_editor', 'tolvik.files', 'INSERT')"_s),
              u"t"_s);
    EXPECT_EQ(value(m_server, u"SELECT relrowsecurity FROM pg_class WHERE oid = 'tolvik.sessions'::regclass"_s), u"t"_s);
    EXPECT_TRUE(initServer(m_server).contains(u"менять нечего"_s));
    auto store = open();
    ASSERT_NE(store->employee(u"p1"_s), nullptr);
    TempDir picked;
    writeBytes(picked.file(u"скан.pdf"_s), "скан");
    attach(*store, addItem(*store, u"p1"_s, u"Медосмотр"_s, day(2026, 2, 1), 12)->id, {picked.file(u"скан.pdf"_s)});
    EXPECT_EQ(value(m_server, u"SELECT count(*) FROM tolvik.files"_s), u"1"_s);
}

} // namespace
