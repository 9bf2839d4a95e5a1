/*
 * Checks the JSON backup on its whole way: a store is written out by toJson or writeJson, read by
 * parse or parseBytes into a BackupData, and brought into a store by apply or merge. Parsing
 * cleans texts, drops the names of attached scans and renumbers repeated ids, so both ways back
 * start from the same data. apply replaces the lists and keeps the ids it is given, while merge
 * matches people by name, adds what is new and leaves existing records alone. Results are often
 * checked through a second store that loads the same folder, which shows that they reached the
 * disk.
 */
#include "domain/errors.h"
#include "formats/backup.h"
#include "store/store.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// A fixed clock makes savedAt and the date in the summary predictable. The last field is in
// microseconds: 589000 is written as ".589", so a copy made at this moment reads back equal to it.
const DateTime kNow{2025, 3, 14, 9, 26, 53, 589000};

// The folder is declared before the store, so it exists when the store is built and is still there
// when the store is destroyed.
struct BackupFixture : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    // Runs before the body of each test, so a test starts with a loaded store.
    void SetUp() override { store.load(); }

    EmployeePtr person(const QString& id, const QString& name, const QString& position = {}) {
        return test::addPerson(store, name, position, id);
    }
    ItemPtr item(const QString& id, const QString& employeeId, const QString& title, QStringList files = {},
                 const QString& note = {}) {
        // The passing date and the 12 months are the same for each item made here, and the
        // exact-bytes test spells them out. Kind and files are set by a second step, as addItem is
        // given neither.
        const auto i = test::addItem(store, employeeId, title, DateTime::localDate(2024, 11, 13), 12, note, id);
        return test::editItem(store, i, [&](ControlItem& x) { x.kind = u"medosmotr"_s, x.files = std::move(files); });
    }
    // A change-log entry as an older session wrote it: only a restore puts entries in from outside.
    void addChange(const ChangeRecord& change) {
        // replaceAll swaps whole lists, so the present records are copied out and handed back with
        // the one new entry. No organisation name is passed, and the stored one stays: the round
        // trip below sets it before calling this and still finds it in the copy.
        std::vector<Employee> employees;
        for (const auto& e : store.employees())
            employees.push_back(*e);
        std::vector<ControlItem> items;
        for (const auto& i : store.items())
            items.push_back(*i);
        std::vector<ChangeRecord> changes = store.changes();
        changes.push_back(change);
        store.replaceAll(employees, items, changes, QString());
    }
    // Turns the outcome of parsing into one string, so a refusal and an acceptance can be compared
    // alike. Only FormatError is caught; an exception of another type would fail the test.
    QString message(const QString& text) {
        try {
            Backup::parse(text, kNow);
        } catch (const FormatError& e) {
            return e.message();
        }
        return u"(accepted)"_s;
    }
};

QStringList names(const AppStore& s) {
    QStringList out;
    for (const auto& e : s.employees())
        out << e->name;
    return out;
}

} // namespace

TEST_F(BackupFixture, ExactBytesOfASmallCopy) {
    store.setOrg(u"ООО «Ромашка»"_s);
    // The helper takes no class, so it is set by an edit after the person is added.
    test::editEmployee(store, person(u"e1"_s, u"Иванов Иван"_s, u"Слесарь"_s),
                       [](Employee& e) { e.workClass = u"3.1"_s; });
    // The quotes in the title have to come out escaped in the JSON below.
    item(u"i1"_s, u"e1"_s, u"Медосмотр \"годовой\""_s, {u"скан.pdf"_s});
    // Pins the layout as well as the content: two spaces per level, a fixed order of keys,
    // Cyrillic written as it is, an empty list on one line and no line break at the end. The
    // scan's name is written even though reading drops it again.
    const QByteArray expected = u"{\n"
                                u"  \"app\": \"tolvik\",\n"
                                u"  \"format\": 1,\n"
                                u"  \"savedAt\": \"2025-03-14T09:26:53.589\",\n"
                                u"  \"org\": \"ООО «Ромашка»\",\n"
                                u"  \"employees\": [\n"
                                u"    {\n"
                                u"      \"id\": \"e1\",\n"
                                u"      \"name\": \"Иванов Иван\",\n"
                                u"      \"position\": \"Слесарь\",\n"
                                u"      \"workClass\": \"3.1\"\n"
                                u"    }\n"
                                u"  ],\n"
                                u"  \"items\": [\n"
                                u"    {\n"
                                u"      \"id\": \"i1\",\n"
                                u"      \"employeeId\": \"e1\",\n"
                                u"      \"kind\": \"medosmotr\",\n"
                                u"      \"title\": \"Медосмотр \\\"годовой\\\"\",\n"
                                u"      \"passedAt\": \"2024-11-13T00:00:00.000\",\n"
                                u"      \"periodMonths\": 12,\n"
                                u"      \"note\": \"\",\n"
                                u"      \"files\": [\n"
                                u"        \"скан.pdf\"\n"
                                u"      ]\n"
                                u"    }\n"
                                u"  ],\n"
                                u"  \"changes\": []\n"
                                u"}"_s.toUtf8();
    EXPECT_EQ(Backup::toJson(store), expected);
    EXPECT_EQ(Backup::fileName(DateTime::localDate(2025, 3, 7)), u"tolvik-backup-2025-03-07.json"_s);
}

TEST_F(BackupFixture, RoundTripDropsOnlyTheScans) {
    store.setOrg(u"Артель"_s);
    person(u"e1"_s, u"Иванов Иван"_s, u"Слесарь"_s);
    person(u"e2"_s, u"Петрова Анна"_s);
    // Two files here and one on the next item make the three that droppedFiles and the summary
    // report.
    item(u"i1"_s, u"e1"_s, u"Медосмотр"_s, {u"a.pdf"_s, u"b.jpg"_s});
    item(u"i2"_s, u"e2"_s, u"СИЗ"_s, {u"c.pdf"_s}, u"две строки\nи \"кавычки\""_s);
    // The last field is six microseconds, finer than the three decimals of savedAt in the small
    // copy above. The entry must come back with exactly this time, so the written form may not
    // round it to milliseconds.
    addChange(ChangeRecord{u"i1"_s, u"e1"_s, DateTime{2025, 1, 2, 3, 4, 5, 6}, u"создано: Медосмотр"_s});

    const BackupData data = Backup::parseBytes(Backup::toJson(store), kNow);
    EXPECT_EQ(data.org, u"Артель"_s);
    ASSERT_EQ(data.employees.size(), 2u);
    EXPECT_EQ(data.employees[0].name, u"Иванов Иван"_s);
    EXPECT_EQ(data.employees[0].position, u"Слесарь"_s);
    ASSERT_EQ(data.items.size(), 2u);
    EXPECT_EQ(data.items[1].note, store.items()[1]->note);
    EXPECT_EQ(data.items[0].passedAt, store.items()[0]->passedAt);
    // The names of the scans are in the JSON, but the scans are not, so the parsed item lists none
    // and the names only add to droppedFiles.
    EXPECT_TRUE(data.items[0].files.isEmpty());
    ASSERT_EQ(data.changes.size(), 1u);
    EXPECT_EQ(data.changes[0].at, (DateTime{2025, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(data.orphanItems, 0);
    EXPECT_EQ(data.droppedFiles, 3);
    EXPECT_EQ(data.savedAt, kNow);
    EXPECT_EQ(data.summary(), u"сотрудников: 2, требований: 2, копия от 14.03.2025, сканов в файл не входит: 3"_s);

    // Replacing in another data folder gives the same lists, and they survive a reload.
    test::TempDir other;
    AppStore target(other.path(), [] { return kNow; });
    target.load();
    Backup::apply(target, data);
    // A new store on the same folder knows only what was written there, so equality proves the
    // save and not just the memory of the target.
    AppStore reloaded(other.path());
    reloaded.load();
    // The source still lists its scans while the restored store has none. They are cleared in the
    // source first, so the two documents can be compared whole; this changes the source, and the
    // lines after it use only the restored store.
    EXPECT_EQ(reloaded.document(), [&] {
        for (const auto& i : store.items())
            test::editItem(store, i, [](ControlItem& x) { x.files.clear(); });
        return store.document();
    }());
    EXPECT_EQ(reloaded.org(), u"Артель"_s);
}

TEST_F(BackupFixture, ByteOrderMarkIsIgnored) {
    person(u"e1"_s, u"Иванов Иван"_s);
    const QByteArray json = Backup::toJson(store);
    // The mark is three bytes here and the single character U+FEFF in the decoded text below, so
    // both ways in have to skip it.
    EXPECT_EQ(Backup::parseBytes("\xEF\xBB\xBF" + json, kNow).employees.size(), 1u);
    EXPECT_EQ(Backup::parse(u"\uFEFF"_s + QString::fromUtf8(json), kNow).employees.size(), 1u);
}

TEST_F(BackupFixture, RefusalsAndBrokenFiles) {
    // The checks go from the outside in: a top level that is not an object is no backup at all,
    // and an object whose app is missing, not a string or in another letter case belongs to
    // another program.
    EXPECT_EQ(message(u"[]"_s), u"Это не файл резервной копии «Толвика»."_s);
    EXPECT_EQ(message(u"\"tolvik\""_s), u"Это не файл резервной копии «Толвика»."_s);
    EXPECT_EQ(message(u"{}"_s), u"Файл создан другой программой."_s);
    EXPECT_EQ(message(u"{\"app\": \"Tolvik\"}"_s), u"Файл создан другой программой."_s);
    EXPECT_EQ(message(u"{\"app\": 1}"_s), u"Файл создан другой программой."_s);
    // The column counts characters and not bytes. In the fourth line the brace is at column 5, the
    // quoted ё at 12 to 14 and the quote of the next key at 16; counted in UTF-8 bytes it would be
    // 17, as ё takes two.
    EXPECT_EQ(message(u"{\n  \"app\": \"tolvik\",\n  \"employees\": [\n    {\"id\": \"ё\" \"name\": 1}\n  ]\n}"_s),
              u"Ошибка JSON в строке 4, столбце 16: нет запятой или «}»."_s);
    EXPECT_EQ(message(u""_s), u"Ошибка JSON в строке 1, столбце 1: файл пустой."_s);
    EXPECT_EQ(message(u"{\"app\": \"tolvik\", \"employees\": {}}"_s), u"Неверный тип значения «employees»."_s);
    EXPECT_EQ(message(u"{\"app\": \"tolvik\", \"employees\": [1]}"_s), u"Запись должна быть объектом JSON."_s);
    // The id is there, so the first value found missing is the link to the employee, without which
    // an item belongs to nobody.
    EXPECT_EQ(message(u"{\"app\": \"tolvik\", \"items\": [{\"id\": \"x\"}]}"_s),
              u"Нет обязательного значения «employeeId»."_s);
    EXPECT_EQ(message(u"{\"app\": \"tolvik\", \"org\": 5}"_s), u"Неверный тип значения «org»."_s);
    // A savedAt of the wrong type is refused, while a text that is no date is let through, as the
    // empty copy further down shows.
    EXPECT_EQ(message(u"{\"app\": \"tolvik\", \"savedAt\": 5}"_s), u"Неверный тип значения «savedAt»."_s);
    // A million open brackets is a broken file, not a crash.
    EXPECT_NE(message(u"{\"app\": \"tolvik\", \"x\": "_s + QString(1'000'000, u'[')), u"(accepted)"_s);
    // A damaged byte inside a text is read as U+FFFD, as the whole file is decoded with replacement.
    const BackupData damaged = Backup::parseBytes("{\"app\": \"tolvik\", \"org\": \"\xD0\x9E\xD0\"}", kNow);
    EXPECT_EQ(damaged.org, u"О\uFFFD"_s);
}

TEST_F(BackupFixture, EmptyCopyReplacesListsButKeepsTheOrganisation) {
    store.setOrg(u"Артель"_s);
    person(u"e1"_s, u"Иванов Иван"_s);
    item(u"i1"_s, u"e1"_s, u"Медосмотр"_s);
    addChange(ChangeRecord{u"i1"_s, u"e1"_s, kNow, u"создано: Медосмотр"_s});

    // A higher format number is accepted, absent lists read as empty, and a savedAt that is no
    // date leaves the date out of the summary.
    const BackupData data = Backup::parse(u"{\"app\": \"tolvik\", \"format\": 2, \"savedAt\": \"вчера\"}"_s, kNow);
    EXPECT_EQ(data.summary(), u"сотрудников: 0, требований: 0"_s);
    // Nothing in the copy means nothing in the lists, the change log included. The organisation's
    // name is the exception: without one in the copy the stored name stays.
    Backup::apply(store, data);
    EXPECT_TRUE(store.employees().empty());
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(store.changes().empty());
    EXPECT_EQ(store.org(), u"Артель"_s);
}

TEST_F(BackupFixture, OrphansAreCountedDroppedAndSkipped) {
    // The second item and the log entry name an employee who is not in the list. The time is one
    // millisecond before midnight, and the summary must still show the 7th, so the date is cut and
    // not rounded.
    const QString text = uR"({"app": "tolvik", "savedAt": "2025-03-07T23:59:59.999",
        "employees": [{"id": "a", "name": "Иванов Иван"}],
        "items": [{"id": "1", "employeeId": "a", "title": "Медосмотр", "files": ["x.pdf"]},
                  {"id": "2", "employeeId": "gone", "title": "СИЗ"}],
        "changes": [{"itemId": "2", "employeeId": "gone", "at": "2025-01-01T00:00:00", "text": "создано: СИЗ"}]})"_s;
    const BackupData data = Backup::parse(text, kNow);
    // The orphan is still among the two requirements and is counted once more on its own; it is
    // dropped only when the data goes into a store.
    EXPECT_EQ(data.summary(),
              u"сотрудников: 1, требований: 2, копия от 07.03.2025, без сотрудника: 1, сканов в файл не входит: 1"_s);

    // The store is empty before this, so the single item left shows that merging skipped the
    // orphan.
    Backup::merge(store, data);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->title, u"Медосмотр"_s);

    // Replaces what the merge has just added, so the count is one again and not two.
    Backup::apply(store, data);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->id, u"1"_s); // identifiers stay as in the file
    EXPECT_EQ(store.changes().size(), 1u);   // the log is taken as it is
}

TEST_F(BackupFixture, MergeMatchesPeopleAndAddsRequirementsEveryTime) {
    // Differs from the copy's spelling in letter case and in the number of spaces, and still has
    // to count as the same person. The position differs too, and the stored one must win.
    const auto existing = person(u"own"_s, u"иванов иван"_s, u"Слесарь"_s);
    // Employees b and c are one person under two spellings, so people are matched within the copy
    // as well as against the store. The requirement of c has to end up with the record made for b.
    const QString text = uR"({"app": "tolvik",
        "employees": [{"id": "a", "name": "Иванов  Иван", "position": "Токарь"},
                      {"id": "b", "name": "Петрова Анна", "position": "Кассир", "workClass": "2"},
                      {"id": "c", "name": " ПЕТРОВА   анна "}],
        "items": [{"id": "1", "employeeId": "a", "title": "Медосмотр", "periodMonths": 12, "note": "н"},
                  {"id": "2", "employeeId": "c", "title": "СИЗ", "files": ["x.pdf"]}],
        "changes": [{"itemId": "1", "employeeId": "a", "text": "создано"}], "org": "Чужая"})"_s;
    const BackupData data = Backup::parse(text, kNow);

    EXPECT_EQ(Backup::merge(store, data).added, 1); // Петрова once; Иванов was there
    EXPECT_EQ(names(store), (QStringList{u"иванов иван"_s, u"Петрова Анна"_s}));
    EXPECT_EQ(existing->position, u"Слесарь"_s);
    EXPECT_EQ(store.employees()[1]->workClass, u"2"_s);
    ASSERT_EQ(store.items().size(), 2u);
    // The copy's employee a was matched to the stored one, so the item is moved to the stored id.
    EXPECT_EQ(store.items()[0]->employeeId, u"own"_s);
    EXPECT_EQ(store.items()[0]->note, u"н"_s);
    // Merged items get new ids, so a copy that carries an id already in use cannot clash with the
    // item that holds it.
    EXPECT_NE(store.items()[0]->id, u"1"_s);
    EXPECT_EQ(store.items()[1]->employeeId, store.employees()[1]->id);
    EXPECT_TRUE(store.items()[1]->files.isEmpty());
    // Unlike apply, merge takes neither the log nor the organisation's name, even though the store
    // has none of its own.
    EXPECT_TRUE(store.changes().empty());
    EXPECT_EQ(store.org(), QString());

    // On the second run everybody is already here, so no person is added, but requirements are not
    // compared with existing ones: two more make four.
    EXPECT_EQ(Backup::merge(store, data).added, 0);
    EXPECT_EQ(store.employees().size(), 2u);
    EXPECT_EQ(store.items().size(), 4u);

    AppStore reloaded(dir.path());
    reloaded.load();
    EXPECT_EQ(reloaded.items().size(), 4u);
}

// Ids name attachment folders and are what deleting goes by: two records sharing one would be deleted together,
// with their folder. A repeated id gets a fresh one; the requirements that name a shared employee id stay with
// the first employee of that id, as every list has shown them.
TEST_F(BackupFixture, RepeatedIdsAreRenumberedOnRestoreAndMerge) {
    // One repeated employee id and one repeated item id give the two replacements in the summary.
    // Both requirements name "e", so both belong to the first employee and none to the second.
    const QString text = uR"({"app": "tolvik",
        "employees": [{"id": "e", "name": "Иванов Иван"}, {"id": "e", "name": "Петров Пётр"}],
        "items": [{"id": "i", "employeeId": "e", "title": "Медосмотр", "periodMonths": 12},
                  {"id": "i", "employeeId": "e", "title": "СИЗ", "periodMonths": 12}]})"_s;
    const BackupData data = Backup::parse(text, kNow);
    EXPECT_EQ(data.summary(), u"сотрудников: 2, требований: 2, повторявшихся идентификаторов заменено новыми: 2"_s);

    Backup::apply(store, data);
    ASSERT_EQ(store.employees().size(), 2u);
    ASSERT_EQ(store.items().size(), 2u);
    // The ids are kept because they are new on each run and the deletions below need them.
    const QString petrov = store.employees()[1]->id, siz = store.items()[1]->id;
    EXPECT_EQ(store.employees()[0]->id, u"e"_s);
    EXPECT_NE(petrov, u"e"_s);
    EXPECT_EQ(store.items()[0]->id, u"i"_s);
    EXPECT_NE(siz, u"i"_s);
    EXPECT_EQ(store.items()[1]->employeeId, u"e"_s);
    // Gives each item its attachment folder, so that a deletion which takes the wrong one can be
    // seen.
    for (const ItemPtr& i : store.items())
        ASSERT_TRUE(QDir().mkpath(dir.path() + u"/files/"_s + i->id));

    // With a shared id this would take both items and the folder; now the other item and its
    // folder must remain.
    store.deleteItem(u"i"_s);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->title, u"СИЗ"_s);
    EXPECT_TRUE(QDir(dir.path() + u"/files/"_s + siz).exists());
    // The second employee has no requirements after renumbering, so the item count stays at one.
    store.deleteEmployee(petrov);
    EXPECT_EQ(names(store), QStringList{u"Иванов Иван"_s});
    EXPECT_EQ(store.items().size(), 1u);

    AppStore other(dir.path() + u"/other"_s, [] { return kNow; });
    other.load();
    // The ids were the same in the copy but the names differ, so two people are added. Ids are new
    // after a merge, so the owner is compared with the first employee's id and not with "e".
    EXPECT_EQ(Backup::merge(other, data).added, 2);
    ASSERT_EQ(other.items().size(), 2u);
    EXPECT_EQ(other.items()[0]->employeeId, other.employees()[0]->id);
    EXPECT_EQ(other.items()[1]->employeeId, other.employees()[0]->id);
}

// Names from a file are shown, printed and exported: control characters such as NUL go, breaks become spaces;
// a note keeps its lines.
TEST_F(BackupFixture, ControlCharactersAreTakenOutOfRestoredTexts) {
    // In a raw literal the backslashes reach the parser as they stand, so these are JSON escapes
    // and the control characters appear only when it decodes them.
    const QString text = uR"({"app": "tolvik", "org": "ООО\u0000 «Ромашка»",
        "employees": [{"id": "e", "name": "Иванов\u0000 Иван", "position": "Слесарь\tцеха\r\n№2\u0007"}],
        "items": [{"id": "i", "employeeId": "e", "title": "Медосмотр\u001b[31m", "note": "строка 1\r\nстрока 2\u0000"}],
        "changes": [{"itemId": "i", "text": "создано\u0085"}]})"_s;
    const BackupData data = Backup::parse(text, kNow);
    EXPECT_EQ(data.org, u"ООО «Ромашка»"_s);
    EXPECT_EQ(data.employees[0].name, u"Иванов Иван"_s);
    // Each break turns into its own space: the tab gives one, the CR and LF give two, and the bell
    // character is removed.
    EXPECT_EQ(data.employees[0].position, u"Слесарь цеха  №2"_s);
    // Only the escape character goes; the printable "[31m" after it stays as ordinary text.
    EXPECT_EQ(data.items[0].title, u"Медосмотр[31m"_s);
    // In a note CR LF becomes a single line feed, where a one-line field gets two spaces.
    EXPECT_EQ(data.items[0].note, u"строка 1\nстрока 2"_s);
    // U+0085 is the next-line character, so it counts as a break and becomes a space, which is not
    // trimmed from the end.
    EXPECT_EQ(data.changes[0].text, u"создано "_s);
}

// A merge only adds. However much more the copy knows of someone already here, or of the organisation (its own
// name included), nothing the store holds changes; the copy's new people come with everything the copy has.
TEST_F(BackupFixture, MergeAddsPeopleAndChangesNoneOfTheExisting) {
    Employee known{u"own"_s, u"Иванов Иван"_s, {}, {}};
    Employee filled{u"filled"_s, u"Петрова Анна"_s, u"Кассир"_s, u"2"_s};
    filled.snils = u"11223344595"_s;
    // A record with every detail set, under a given name and its parts.
    const auto detailed = [](const QString& id, const QString& surname, const QString& firstName) {
        // The full name leaves the patronymic out. With "иванов " and "ИВАН" it has two spaces and
        // other letter case, yet it still has to match the stored record.
        Employee e{id, surname + u' ' + firstName, u"Токарь"_s, u"3.1"_s};
        e.surname = surname, e.firstName = firstName, e.patronymic = u"Ильич"_s;
        e.department = u"Цех № 2"_s, e.personnelNumber = u"0042"_s, e.snils = u"12345678964"_s;
        e.birthDate = DateTime::localDate(1980, 2, 29), e.hireDate = DateTime::localDate(2020, 9, 1);
        e.sex = u"м"_s, e.harmfulFactors = u"4.2.5"_s;
        return e;
    };
    // The organisation must stay as it is whether it has only a name, a name and some details, or
    // nothing at all. The last two tempt a merge to fill the gaps.
    const struct {
        const char* what;
        Organisation own;
    } organisations[] = {
        {"same name, empty details", Organisation{u"ООО «Ромашка»"_s}},
        {"same name, some details", Organisation{u"ООО «Ромашка»"_s, {}, {}, u"свой адрес"_s}},
        {"no name", Organisation{}},
    };
    for (const auto& c : organisations) {
        // Adds the name of the case to any failure inside the loop, as the checks are the same for
        // all three.
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        AppStore target(folder.path(), [] { return kNow; });
        target.load();
        // The two people are saved as a batch of ready records, so their ids and every empty field
        // are known exactly for the comparison later.
        RecordBatch batch;
        batch.employees = {known, filled};
        target.saveImported(batch);
        target.setOrganisation(c.own);

        BackupData data;
        // The empty position, class and the rest of Иванов; another position, class and СНИЛС of Петрова;
        // Сидоров is nobody here.
        data.employees = {detailed(u"a"_s, u"иванов "_s, u"ИВАН"_s), detailed(u"b"_s, u"Петрова"_s, u"Анна"_s),
                          detailed(u"c"_s, u"Сидоров"_s, u"Пётр"_s)};
        data.organisation = Organisation{u"ООО «Ромашка»"_s, u"7707083893"_s, u"773601001"_s, u"адрес копии"_s};
        data.organisation.commission = {CommissionMember{u"Сидоров Пётр"_s}};
        data.organisation.periods = {{u"fire_minimum"_s, 6}};
        // The data is put together by hand, without the parser, so the name is set in both places
        // where BackupData keeps it.
        data.org = data.organisation.name;

        EXPECT_EQ(Backup::merge(target, data).added, 1);
        AppStore reloaded(folder.path());
        reloaded.load();
        ASSERT_EQ(reloaded.employees().size(), 3u);
        // Whole records are compared, so a change to any field the comparison covers is caught,
        // and not only to those the copy fills.
        EXPECT_EQ(*reloaded.employees()[0], known);
        EXPECT_EQ(*reloaded.employees()[1], filled);
        // The new person gets an id of the store's choosing. With that id put into the copy's
        // record, everything else must be equal.
        Employee added = data.employees[2];
        added.id = reloaded.employees()[2]->id;
        EXPECT_EQ(*reloaded.employees()[2], added);
        EXPECT_EQ(reloaded.organisation(), c.own);
    }
}

// The organisation's own periods: kept by the store, carried by a backup both ways; a copy without them (as every
// copy before them) reads as before and leaves the organisation's own as they are.
TEST_F(BackupFixture, OrganisationPeriodsTravelWithTheOrganisation) {
    Organisation org{u"ООО «Ромашка»"_s};
    org.periods = {{u"fire_minimum"_s, 6}, {u"9"_s, 3}};
    store.setOrganisation(org);
    {
        AppStore reloaded(dir.path(), [] { return kNow; });
        reloaded.load();
        EXPECT_EQ(reloaded.organisation().periods, org.periods);
    }

    const QByteArray copy = Backup::toJson(store);
    // The keys come out sorted, "9" before "fire_minimum", although they were given the other way
    // round.
    EXPECT_TRUE(copy.contains("\"periods\": {\n    \"9\": 3,\n    \"fire_minimum\": 6\n  }")) << copy.constData();
    const BackupData data = Backup::parseBytes(copy, kNow);
    EXPECT_EQ(data.organisation.periods, org.periods);
    test::TempDir other;
    {
        // The inner block ends this store before the next one opens the folder, so the periods
        // checked below were read from the disk.
        AppStore restored(other.path(), [] { return kNow; });
        restored.load();
        Backup::apply(restored, data);
    }
    AppStore restored(other.path(), [] { return kNow; });
    restored.load();
    EXPECT_EQ(restored.organisation().periods, org.periods);
    // Copying a restored store must give the same bytes. The clock is the same in both, so savedAt
    // does not differ either.
    EXPECT_EQ(Backup::toJson(restored), copy);

    // An older copy: no periods read, and restoring it keeps the ones the organisation has.
    const QByteArray old = R"({"app": "tolvik", "format": 1, "org": "ООО «Ромашка»", "employees": [], "items": [],
                               "changes": []})";
    const BackupData oldData = Backup::parseBytes(old, kNow);
    EXPECT_TRUE(oldData.organisation.periods.isEmpty());
    Backup::apply(restored, oldData);
    EXPECT_EQ(restored.organisation().periods, org.periods);

    // Values that are not whole months in range are left out, the rest read.
    const QByteArray odd = R"({"app": "tolvik", "format": 1, "org": "", "employees": [], "items": [], "changes": [],
                               "periods": {"siz": -1, "psycho": "5", "medosmotr": 24, "custom": 1201}})";
    EXPECT_EQ(Backup::parseBytes(odd, kNow).organisation.periods, (OrgPeriods{{u"medosmotr"_s, 24}}));
}

namespace {

// Takes the first `room` bytes and refuses the rest, as a disk that fills up.
class DiskThatFillsUp : public QIODevice {
public:
    // Opens itself, so it can be passed on ready for writing.
    explicit DiskThatFillsUp(qint64 room)
        : m_room(room) {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        // A block that does not fit is refused as a whole, not cut to the room left. Returning -1
        // is how a QIODevice reports a failed write.
        if (len > m_room)
            return -1;
        m_room -= len;
        return len;
    }

private:
    qint64 m_room;
};

} // namespace

// The copy written as it is made (the command line's, for a large organisation) is the copy built whole, byte for
// byte over many buffers' worth, and reads back to what the command line says of it without reading it; a disk
// that fills up on the way stops it with an error.
TEST_F(BackupFixture, WrittenAsItIsMadeTheSameBytesAndWhatItSays) {
    // The repeated note gives the copy its bulk. The scan goes to n = 0, 100 and 200, which makes
    // the three in the summary.
    for (int n = 0; n < 300; ++n) {
        const QString id = QString::number(n);
        person(u"e"_s + id, u"Сотрудник "_s + id, u"Слесарь"_s);
        item(u"i"_s + id, u"e"_s + id, u"Медосмотр"_s, n % 100 == 0 ? QStringList{u"скан.pdf"_s} : QStringList{},
             u"заметка «%1» "_s.arg(n).repeated(20));
    }
    TrainingSession session;
    session.date = DateTime::localDate(2025, 2, 1);
    session.program = u"3"_s;
    session.protocolNumber = u"12"_s;
    store.addSession(session);

    QByteArray streamed;
    QBuffer buffer(&streamed);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    Backup::writeJson(store, kNow, buffer);
    const QByteArray whole = Backup::toJson(store);
    // Makes sure the comparison means something: with less than 196608 bytes the output might pass
    // through too few buffers to test the joins between them.
    ASSERT_GT(whole.size(), 3 * 65536);
    EXPECT_EQ(streamed, whole);
    // One summary is worked out from the store and the other from the bytes just written, and they
    // must agree word for word.
    EXPECT_EQ(Backup::summary(store, kNow), Backup::parseBytes(streamed, kNow).summary());
    EXPECT_EQ(Backup::summary(store, kNow),
              u"сотрудников: 300, требований: 300, обучений: 1, копия от 14.03.2025, сканов в файл не входит: 3"_s);

    // The copy is larger than 196608 bytes, so this room runs out part of the way through and not
    // on the first or the last block of a small copy.
    DiskThatFillsUp full(100'000);
    EXPECT_THROW(Backup::writeJson(store, kNow, full), IoError);
}
