// The store on a PostgreSQL server: a throwaway cluster the test run starts (TOLVIK_TEST_SERVER), a database of
// its own for each test.
#include "domain/errors.h"
#include "store/server_file.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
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
    // A copy of the program on the server, as `role` when given (the test's superuser takes it on).
    std::unique_ptr<AppStore> open(const QString& role = {}) {
        auto store = std::make_unique<AppStore>(m_dir.path(), [] { return fixedNow(); });
        const QString conninfo = role.isEmpty() ? m_server : m_server + u" options='-c role=%1'"_s.arg(role);
        store->setRecordFile(openServerFile(conninfo));
        store->load();
        return store;
    }
    QString sql(const QString& statement) { return run(m_server, statement); }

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
    }
    EXPECT_EQ(b->employee(u"p1"_s)->position, u"Мастер"_s); // read again: the current values
    EXPECT_EQ(open()->employee(u"p1"_s)->position, u"Мастер"_s);
    // Seen now, the same edit goes through.
    editEmployee(*b, b->employee(u"p1"_s), [](Employee& e) { e.position = u"Сварщик"_s; });
    EXPECT_EQ(open()->employee(u"p1"_s)->position, u"Сварщик"_s);

    // A person removed by one copy cannot be edited by the other, nor removed twice.
    auto c = open();
    a = open();
    a->deleteEmployee(u"p2"_s);
    EXPECT_THROW(editEmployee(*c, c->employee(u"p2"_s), [](Employee& e) { e.position = u"Х"_s; }), ConflictError);
    EXPECT_EQ(c->employee(u"p2"_s), nullptr);

    // Records added by both at once are both kept, at places of their own; the settings are compared the same way.
    a = open();
    b = open();
    addPerson(*a, u"Третий"_s, {}, u"p3"_s);
    addPerson(*b, u"Четвёртый"_s, {}, u"p4"_s);
    a->setOrg(u"Первое название"_s);
    EXPECT_THROW(b->setOrg(u"Второе название"_s), ConflictError);
    auto after = open();
    EXPECT_NE(after->employee(u"p3"_s), nullptr);
    EXPECT_NE(after->employee(u"p4"_s), nullptr);
    EXPECT_EQ(after->org(), u"Первое название"_s);
    EXPECT_EQ(after->employees().size(), 3u);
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
    {
        auto setup = open();
        RecordBatch batch;
        batch.employees.push_back(Employee{u"w1"_s, u"Цеховой"_s, u"Токарь"_s, {}});
        batch.employees.back().department = u"Цех 1"_s;
        batch.employees.push_back(Employee{u"o1"_s, u"Конторский"_s, u"Бухгалтер"_s, {}});
        batch.employees.back().department = u"Контора"_s;
        setup->saveImported(batch);
        addItem(*setup, u"w1"_s, u"Медосмотр"_s, day(2026, 2, 1), 12);
        addItem(*setup, u"o1"_s, u"Медосмотр"_s, day(2026, 2, 1), 12);
    }
    const QString viewer = m_name + u"_viewer"_s, limited = m_name + u"_limited"_s;
    ASSERT_EQ(sql(u"CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN"_s.arg(viewer, limited)), QString());
    grantServerRole(m_server, viewer, ServerAccess::read, {});
    grantServerRole(m_server, limited, ServerAccess::read, {u"Цех 1"_s});

    auto reader = open(viewer);
    EXPECT_FALSE(reader->canWrite());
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
    const auto file = openServerFile(m_server + u" options='-c role=%1'"_s.arg(limited));
    EXPECT_EQ(serverDepartments(*file), QStringList{u"Цех 1"_s});
}

} // namespace
