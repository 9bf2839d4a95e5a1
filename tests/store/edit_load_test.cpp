// A store opened for a change of one person (loadForEdit): it reads that person and whoever may hold the SNILS given,
// writes exactly what a store that read everything writes, refuses the same, and loads everything where a part
// would not do.
#include "domain/errors.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using namespace tolvik;
using tolvik::test::fixedNow;
using namespace Qt::StringLiterals;

namespace {

QString recordFile(const QString& dir) {
    return QDir(dir).filePath(u"tolvik.sqlite3"_s);
}

void execSql(const QString& dir, const QByteArray& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(recordFile(dir).toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Every stored row and entry, as text: two folders with equal dumps hold the same data.
QStringList storedRows(const QString& dir) {
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open(recordFile(dir).toUtf8().constData(), &db) != SQLITE_OK)
        return {u"cannot open"_s};
    for (const char* sql :
         {"SELECT 'employees', place, json FROM employees", "SELECT 'items', place, json FROM items",
          "SELECT 'changes', place, json FROM changes", "SELECT 'sessions', place, json FROM sessions",
          "SELECT 'prefs', key, CAST(value AS TEXT) || '/' || is_flag FROM prefs ORDER BY key"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < 3; ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            out << row.join(u' ');
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)));
}

// Forty people with two requirements each and their change log; three SNILS, one of them stored with its dashes and
// space as a restored backup may bring it; the last person dismissed.
struct EditFixture : ::testing::Test {
    test::TempDir work;
    QString data = work.file(u"data"_s);
    std::vector<QString> ids;

    void SetUp() override {
        AppStore store(data, &fixedNow);
        store.load();
        store.setOrg(u"ООО Ромашка"_s);
        for (int n = 0; n < 40; ++n) {
            ids.push_back(store.addEmployee(u"Сотрудник Номер %1"_s.arg(n), u"Слесарь"_s)->id);
            for (const QString& title : {u"Медосмотр"_s, u"Обучение"_s}) {
                ControlItem item;
                item.id = newId();
                item.employeeId = ids.back();
                item.title = title;
                item.periodMonths = 12;
                store.saveItem(item);
            }
        }
        const std::pair<int, QString> snils[] = {{5, u"00100100011"_s}, {20, u"00100100022"_s}};
        for (const auto& [n, number] : snils) {
            Employee e = *store.employee(ids[size_t(n)]);
            e.snils = number;
            store.updateEmployee(e);
        }
        Employee gone = *store.employee(ids.back());
        gone.dismissalDate = DateTime{2024, 3, 1};
        store.updateEmployee(gone);
        store.setOrg(u"ООО Ромашка"_s);
        execSql(data, "UPDATE employees SET json = json_set(json, '$.snils', '001-001-000 33') WHERE json LIKE "
                      "'%Номер 30\"%'");
    }
};

TEST_F(EditFixture, OnePersonEditedWritesWhatAWholeLoadWrites) {
    using How = std::function<void(Employee&)>;
    const struct {
        const char* what;
        size_t person;
        How how;
    } cases[] = {
        {"a field", 12, [](Employee& e) { e.department = u"Склад"_s; }},
        {"a free SNILS", 12, [](Employee& e) { e.snils = u"00100100044"_s; }},
        {"the SNILS given up", 5, [](Employee& e) { e.snils.clear(); }},
        {"the own SNILS without its dashes", 30, [](Employee& e) { e.snils = u"00100100033"_s; }},
        {"dismissed", 7,
         [](Employee& e) {
             e.dismissalDate = DateTime{2026, 6, 2};
         }},
        {"back from the archive", 39, [](Employee& e) { e.dismissalDate.reset(); }},
        {"a SNILS somebody has", 12, [](Employee& e) { e.snils = u"00100100022"_s; }},
        {"a SNILS somebody has with dashes", 12, [](Employee& e) { e.snils = u"00100100033"_s; }},
        {"a birth date in the future", 12,
         [](Employee& e) {
             e.birthDate = DateTime{2030, 1, 1};
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString whole = work.file(u"whole%1"_s.arg(n)), part = work.file(u"part%1"_s.arg(n));
        ++n;
        copyFolder(data, whole);
        copyFolder(data, part);
        const auto edit = [&](AppStore& store) {
            Employee e = *store.employee(ids[c.person]);
            c.how(e);
            try {
                store.updateEmployee(e);
            } catch (const Error& error) {
                return error.message();
            }
            return QString();
        };
        QString wholeError, partError;
        {
            AppStore store(whole, &fixedNow);
            store.load();
            wholeError = edit(store);
        }
        {
            AppStore store(part, &fixedNow);
            // The SNILS this edit may set: the command line passes what it was given.
            ASSERT_TRUE(store.loadForEdit(ids[c.person], {u"00100100044"_s, u"00100100022"_s, u"001-001-000 33"_s}));
            EXPECT_LT(store.employees().size(), 5u); // the person and the holders of those SNILS
            partError = edit(store);
        }
        EXPECT_EQ(partError, wholeError);
        EXPECT_EQ(storedRows(part), storedRows(whole));
    }
    // The refusals are the ones a store that read everybody makes.
    AppStore store(data, &fixedNow);
    ASSERT_TRUE(store.loadForEdit(ids[12], {u"00100100033"_s}));
    Employee e = *store.employee(ids[12]);
    e.snils = u"00100100033"_s;
    try {
        store.updateEmployee(e);
        ADD_FAILURE() << "a SNILS another person holds is taken";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), u"СНИЛС 001-001-000 33 уже указан у сотрудника «Сотрудник Номер 30»"_s);
    }
}

// A name is matched against everybody, as load() matches it; so are people of a file that cannot look rows up.
TEST_F(EditFixture, ANameReadsEveryPersonAndNoRequirement) {
    AppStore store(data, &fixedNow);
    ASSERT_TRUE(store.loadForEdit(u"сотрудник  номер 3"_s));
    EXPECT_EQ(store.employees().size(), ids.size());
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(store.changes().empty());
    EXPECT_EQ(store.org(), u"ООО Ромашка"_s);
}

// Nothing but the rows read and the settings may be written: a new record's place, a removal or the requirements of
// somebody not read would lose or overwrite rows it never saw.
TEST_F(EditFixture, AWriteBeyondThePartReadIsRefusedAndWritesNothing) {
    const QStringList before = storedRows(data);
    AppStore store(data, &fixedNow);
    ASSERT_TRUE(store.loadForEdit(ids[12]));
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"a new person", [&] { store.addEmployee(u"Новиков"_s, {}); }},
        {"a requirement",
         [&] {
             ControlItem item;
             item.id = newId();
             item.employeeId = ids[12];
             item.title = u"Обучение"_s;
             store.saveItem(item);
         }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_THROW(write(), StoreError);
    }
    EXPECT_FALSE(store.updateEmployee(Employee{ids[13], u"Другое Имя"_s, {}, {}})); // not read: not there
    EXPECT_EQ(storedRows(data), before);
    // The settings were read whole, and the refusals left nothing behind that the next write would take along.
    store.setOrg(u"АО Ромашка"_s);
    Employee e = *store.employee(ids[12]);
    e.department = u"Склад"_s;
    EXPECT_TRUE(store.updateEmployee(e));
    EXPECT_THROW(store.deleteEmployee(ids[12]), StoreError);
    AppStore reader(data, &fixedNow);
    reader.load();
    EXPECT_EQ(reader.org(), u"АО Ромашка"_s);
    EXPECT_EQ(reader.employees().size(), ids.size());
    EXPECT_EQ(reader.items().size(), ids.size() * 2);
    EXPECT_EQ(reader.employee(ids[12])->department, u"Склад"_s);
    EXPECT_EQ(reader.employee(ids[0])->name, u"Сотрудник Номер 0"_s);
}

// Where a row it reads does not read, or another copy holds the folder, the store loads everything: the same report
// of what was not read, the same refusal to write.
TEST_F(EditFixture, WhereAPartWillNotDoEverythingIsLoaded) {
    // The person's own row, and a row that holds the SNILS looked for.
    execSql(data, "UPDATE employees SET json = json_set(json, '$.birthDate', 12) WHERE json LIKE '%Номер 12\"%'");
    {
        AppStore whole(data, &fixedNow);
        whole.load();
        ASSERT_TRUE(whole.unreadData().has_value());
    }
    for (const QStringList& snils : {QStringList(), QStringList{u"00100100011"_s}}) {
        AppStore store(data, &fixedNow);
        const QString person = snils.isEmpty() ? ids[12] : ids[14];
        if (!snils.isEmpty())
            execSql(data, "UPDATE employees SET json = json_set(json, '$.birthDate', 12) WHERE json LIKE "
                          "'%00100100011%'");
        EXPECT_FALSE(store.loadForEdit(person, snils));
        EXPECT_FALSE(store.partial());
        ASSERT_TRUE(store.unreadData().has_value());
        EXPECT_EQ(store.unreadData()->readEmployees, int(ids.size()) - (snils.isEmpty() ? 1 : 2));
        EXPECT_EQ(store.items().size(), ids.size() * 2);
    }

    AppStore holder(data, &fixedNow);
    holder.load();
    AppStore second(data, &fixedNow);
    EXPECT_FALSE(second.loadForEdit(ids[14]));
    EXPECT_EQ(second.employees().size(), ids.size() - 2);
    Employee e = *second.employee(ids[14]);
    e.department = u"Склад"_s;
    try {
        second.updateEmployee(e);
        ADD_FAILURE() << "written while another copy holds the folder";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.message().contains(u"другой копии"_s));
    }
}

} // namespace
