// The people and the organisation: name parts, the check digits of СНИЛС and ИНН, the checks before a save, who a
// filter covers, and the new fields through the store, the backup, a merge and the import.
#include "formats/backup.h"
#include "domain/errors.h"
#include "formats/importer.h"
#include "domain/people.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/memory_record_file.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

const DateTime kNow{2026, 6, 15, 10, 30};

// Everything a person can have, for the round trips.
Employee fullEmployee(const QString& id) {
    Employee e{id, u"Мамедов Эльдар Гасан оглы"_s, u"Сварщик"_s, u"3.2"_s};
    e.surname = u"Мамедов"_s, e.firstName = u"Эльдар"_s, e.patronymic = u"Гасан оглы"_s;
    e.department = u"Цех № 2"_s;
    e.personnelNumber = u"00417"_s;
    e.snils = u"11223344595"_s;
    e.birthDate = day(1980, 2, 29);
    e.sex = u"м"_s;
    e.hireDate = day(2015, 9, 1);
    e.dismissalDate = day(2026, 5, 31);
    return e;
}

Organisation fullOrganisation() {
    return Organisation{u"ООО «Ромашка»"_s,
                        u"7707083893"_s,
                        u"773601001"_s,
                        u"г. Москва, ул. Вавилова, д. 19"_s,
                        u"Петрова Анна Сергеевна"_s,
                        u"Специалист по охране труда"_s,
                        {{u"Сидоров Пётр"_s, u"Главный инженер"_s, CommissionRole::chair},
                         {u"Орлова Ольга"_s, QString(), CommissionRole::member}}};
}

struct PeopleStore : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    void SetUp() override { store.load(); }
};

QStringList problems(const std::vector<FieldProblem>& list) {
    QStringList out;
    for (const FieldProblem& p : list)
        out << p.field + u": "_s + p.message;
    return out;
}

} // namespace

TEST(Names, FullNameSplitsIntoItsParts) {
    const std::pair<QString, NameParts> table[] = {
        {u"Иванов Иван Иванович"_s, {u"Иванов"_s, u"Иван"_s, u"Иванович"_s}},
        {u"  Римский-Корсаков \u00A0Николай   Андреевич "_s, {u"Римский-Корсаков"_s, u"Николай"_s, u"Андреевич"_s}},
        {u"Мамедов Эльдар Гасан оглы"_s, {u"Мамедов"_s, u"Эльдар"_s, u"Гасан оглы"_s}},
        {u"Иванов И.И."_s, {u"Иванов"_s, u"И."_s, u"И."_s}},
        {u"Сидоров"_s, {u"Сидоров"_s, {}, {}}},
        {u""_s, {}},
    };
    for (const auto& [full, parts] : table)
        EXPECT_EQ(splitFullName(full), parts) << full.toStdString();

    // A two-word first name is put right by hand; parts that equal the split are not kept.
    Employee e{u"e"_s, u"Ли Мин Хо"_s, {}, {}};
    setNameParts(e, NameParts{u"Ли"_s, u"Мин Хо"_s, QString()});
    EXPECT_EQ(nameParts(e), (NameParts{u"Ли"_s, u"Мин Хо"_s, QString()}));
    EXPECT_EQ(shortName(nameParts(e)), u"Ли М."_s);
    setNameParts(e, NameParts{u" Ли"_s, u"Мин"_s, u"Хо "_s});
    EXPECT_TRUE(e.surname.isEmpty() && e.firstName.isEmpty() && e.patronymic.isEmpty());
    EXPECT_EQ(shortName(nameParts(e)), u"Ли М. Х."_s);
}

TEST(Numbers, SnilsCheckNumber) {
    // Numbers as people write them; the check number is the weighted sum modulo 101, 100 and 101 giving 00.
    const std::pair<QString, QString> table[] = {
        {u"112-233-445 95"_s, {}},
        {u"11223344595"_s, {}},
        {u"112 233 445 95"_s, {}},
        {u"050-234-316 00"_s, {}}, // sum 100
        {u"016-103-396 00"_s, {}}, // sum 101
        {u"913-702-858 00"_s, {}}, // sum 202: 202 mod 101 = 0
        {u"999-999-999 01"_s, {}}, // sum 405: 405 mod 101 = 1
        {u"001-001-998 42"_s, {}}, // issued before the check number: not verified
        {u"112-233-445 96"_s, u"Неверное контрольное число СНИЛС"_s},
        {u"121-233-445 95"_s, u"Неверное контрольное число СНИЛС"_s}, // two digits swapped
        {u"050-234-316 100"_s, u"СНИЛС должен состоять из 11 цифр"_s},
        {u"112-233-445 9"_s, u"СНИЛС должен состоять из 11 цифр"_s},
        {u"112-233-445 9O"_s, u"СНИЛС должен состоять из 11 цифр"_s}, // a letter O for a zero
        {u"112/233/445/95"_s, u"СНИЛС должен состоять из 11 цифр"_s},
    };
    for (const auto& [number, problem] : table)
        EXPECT_EQ(snilsProblem(number), problem) << number.toStdString();
    EXPECT_EQ(formatSnils(u"11223344595"_s), u"112-233-445 95"_s);
    EXPECT_EQ(formatSnils(u"1122334459"_s), u"1122334459"_s);
}

TEST(Numbers, InnAndKpp) {
    const std::pair<QString, QString> inns[] = {
        {u"7707083893"_s, {}},
        {u"7830002293"_s, {}},
        {u"500100732259"_s, {}},
        {u"773370857141"_s, {}},
        {u"7707083894"_s, u"Неверное контрольное число ИНН"_s},   // the check digit
        {u"7707038893"_s, u"Неверное контрольное число ИНН"_s},   // two digits swapped
        {u"500100732269"_s, u"Неверное контрольное число ИНН"_s}, // the first of two check digits
        {u"500100732258"_s, u"Неверное контрольное число ИНН"_s}, // the second
        {u"770708389"_s, u"ИНН должен состоять из 10 цифр (организация) или 12 (предприниматель)"_s},
        {u"77070838931"_s, u"ИНН должен состоять из 10 цифр (организация) или 12 (предприниматель)"_s},
        {u"77070838A3"_s, u"ИНН должен состоять из 10 цифр (организация) или 12 (предприниматель)"_s},
    };
    for (const auto& [inn, problem] : inns)
        EXPECT_EQ(innProblem(inn), problem) << inn.toStdString();
    for (const QString& kpp : {u"773601001"_s, u"7736AB001"_s})
        EXPECT_EQ(kppProblem(kpp), QString()) << kpp.toStdString();
    for (const QString& kpp : {u"77360100"_s, u"7736ab001"_s, u"77360100X"_s})
        EXPECT_FALSE(kppProblem(kpp).isEmpty()) << kpp.toStdString();
}

TEST(Numbers, SexAsTyped) {
    for (const QString& text : {u"м"_s, u"М"_s, u"муж."_s, u"Мужской"_s, u"m"_s})
        EXPECT_EQ(parseSex(text), u"м"_s) << text.toStdString();
    for (const QString& text : {u"ж"_s, u"Жен."_s, u"женский"_s, u"F"_s})
        EXPECT_EQ(parseSex(text), u"ж"_s) << text.toStdString();
    for (const QString& text : {u""_s, u"мж"_s, u"1"_s})
        EXPECT_EQ(parseSex(text), QString()) << text.toStdString();
}

TEST(EmployeeChecks, WhatCannotBeSaved) {
    Employee e{u"e"_s, u"Иванов Иван"_s, {}, {}};
    e.snils = u"11223344596"_s;
    e.birthDate = day(2026, 6, 16); // the day after today
    e.hireDate = day(2020, 3, 2);
    e.dismissalDate = day(2020, 3, 1);
    e.sex = u"x"_s;
    EXPECT_EQ(problems(employeeProblems(e, kNow)),
              (QStringList{u"snils: Неверное контрольное число СНИЛС"_s, u"birthDate: Дата рождения в будущем"_s,
                           u"hireDate: Дата приёма раньше, чем сотруднику исполнилось 14 лет"_s,
                           u"sex: Пол — «м» или «ж»"_s, u"dismissalDate: Дата увольнения раньше даты приёма"_s}));

    // The same day for hire and dismissal is allowed.
    e.snils = u"11223344595"_s, e.birthDate = day(1990, 6, 15), e.dismissalDate = e.hireDate, e.sex = u"ж"_s;
    EXPECT_TRUE(employeeProblems(e, kNow).empty());

    // Against the stored record only what changed counts: a wrong number read from an older copy does not block
    // an edit of the department, and a new wrong one is refused.
    Employee stored = e;
    stored.snils = u"11223344596"_s;
    Employee edited = stored;
    edited.department = u"Склад"_s;
    EXPECT_TRUE(employeeProblems(edited, stored, kNow).empty());
    edited.snils = u"11223344597"_s;
    EXPECT_EQ(problems(employeeProblems(edited, stored, kNow)),
              QStringList{u"snils: Неверное контрольное число СНИЛС"_s});
    edited = stored;
    edited.hireDate = day(2021, 1, 1); // now after the stored dismissal
    EXPECT_EQ(problems(employeeProblems(edited, stored, kNow)),
              QStringList{u"dismissalDate: Дата увольнения раньше даты приёма"_s});
}

TEST(Filters, DepartmentsAndTheArchive) {
    const auto person = [](const QString& id, const QString& department, bool dismissed = false) {
        Employee e{id, id, {}, {}};
        e.department = department;
        if (dismissed)
            e.dismissalDate = day(2026, 1, 1);
        return std::make_shared<const Employee>(e);
    };
    const std::vector<EmployeePtr> people{person(u"a"_s, u"Цех 1"_s), person(u"b"_s, u" цех  1"_s),
                                          person(u"c"_s, u"Склад"_s), person(u"d"_s, u"Цех 1"_s, true)};
    std::vector<ItemPtr> items;
    for (const QString& owner : {u"a"_s, u"c"_s, u"d"_s, u"gone"_s}) {
        ControlItem item;
        item.id = owner + u"1"_s, item.employeeId = owner;
        items.push_back(std::make_shared<const ControlItem>(item));
    }
    const auto ids = [](const auto& list) {
        QStringList out;
        for (const auto& r : list)
            out << r->id;
        return out;
    };
    const std::tuple<PeopleFilter, QStringList, QStringList> table[] = {
        // The default leaves only the dismissed out; a requirement whose person is gone stays, as it always did.
        {PeopleFilter{}, {u"a"_s, u"b"_s, u"c"_s}, {u"a1"_s, u"c1"_s, u"gone1"_s}},
        {PeopleFilter{{}, true}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {u"a1"_s, u"c1"_s, u"d1"_s, u"gone1"_s}},
        // A department is matched as names are; nobody's requirement belongs to one.
        {PeopleFilter{u"ЦЕХ 1"_s}, {u"a"_s, u"b"_s}, {u"a1"_s}},
        {PeopleFilter{u"Цех 1"_s, true}, {u"a"_s, u"b"_s, u"d"_s}, {u"a1"_s, u"d1"_s}},
        {PeopleFilter{u"Нет такого"_s}, {}, {}},
    };
    for (const auto& [filter, employees, covered] : table) {
        EXPECT_EQ(ids(coveredEmployees(people, filter)), employees) << filter.department.toStdString();
        EXPECT_EQ(ids(coveredItems(items, people, filter)), covered) << filter.department.toStdString();
    }
    EXPECT_EQ(departments(people), (QStringList{u"Склад"_s, u"Цех 1"_s}));
}

// A record without the new values is stored byte for byte as before; one with them keeps every field through a
// restart, and a stored record with keys this version does not know still reads.
TEST(PeopleRows, StoredAsBeforeUnlessSetAndReadBack) {
    auto prefs = std::make_unique<test::MemoryRecordFile>();
    test::MemoryRecordFile* raw = prefs.get();
    test::TempDir dir;
    AppStore store(dir.path(), [] { return kNow; });
    store.setRecordFile(std::move(prefs));
    store.load();
    test::addPerson(store, u"Иванов Иван"_s, u"Слесарь"_s, u"plain"_s);
    RecordBatch batch;
    batch.employees.push_back(fullEmployee(u"full"_s));
    store.saveImported(batch);

    const auto& rows = raw->rows[int(RecordTable::employees)];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->second,
              QByteArray(R"({"id":"plain","name":"Иванов Иван","position":"Слесарь","workClass":""})"));
    EXPECT_EQ(std::next(rows.begin())->second,
              u"{\"id\":\"full\",\"name\":\"Мамедов Эльдар Гасан оглы\",\"position\":\"Сварщик\",\"workClass\":\"3.2\","
              u"\"surname\":\"Мамедов\",\"firstName\":\"Эльдар\",\"patronymic\":\"Гасан оглы\",\"department\":\"Цех "
              u"№ 2\",\"personnelNumber\":\"00417\",\"snils\":\"11223344595\",\"birthDate\":\"1980-02-29\",\"sex\":"
              u"\"м\",\"hireDate\":\"2015-09-01\",\"dismissalDate\":\"2026-05-31\"}"_s.toUtf8());

    // A row from a later version, with a key of its own and a day that does not read.
    raw->rows[int(RecordTable::employees)][99999] =
        R"({"id":"later","name":"Петрова Анна","position":"","workClass":"","badge":{"x":1},"birthDate":"31.02.1990"})";
    AppStore again(dir.path(), [] { return kNow; });
    again.setRecordFile(std::make_unique<test::MemoryRecordFile>(*raw));
    again.load();
    ASSERT_EQ(again.employees().size(), 3u);
    EXPECT_EQ(*again.employees()[1], fullEmployee(u"full"_s));
    EXPECT_EQ(*again.employees()[2], (Employee{u"later"_s, u"Петрова Анна"_s, {}, {}}));
}

TEST_F(PeopleStore, AnInvalidEditIsRefusedWholeAndNotAnnounced) {
    const EmployeePtr stored = test::addPerson(store, u"Иванов Иван"_s);
    QSignalSpy changed(&store, &AppStore::changed);
    Employee edit = *stored;
    edit.department = u"Склад"_s;
    edit.snils = u"11223344596"_s;
    try {
        store.updateEmployee(edit);
        ADD_FAILURE() << "saved";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), u"Неверное контрольное число СНИЛС"_s);
    }
    EXPECT_EQ(store.employee(stored->id), stored);
    EXPECT_EQ(changed.count(), 0);

    edit.snils = u"11223344595"_s;
    edit.dismissalDate = day(2026, 6, 1);
    EXPECT_TRUE(store.updateEmployee(edit));
    AppStore again(dir.path());
    again.load();
    EXPECT_EQ(*again.employee(stored->id), edit);
}

TEST_F(PeopleStore, OrganisationDetailsSurviveARestartAndEmptiedOnesGo) {
    store.setOrganisation(fullOrganisation());
    {
        AppStore again(dir.path());
        again.load();
        EXPECT_EQ(again.organisation(), fullOrganisation());
        EXPECT_EQ(again.org(), u"ООО «Ромашка»"_s);
    }
    // A wrong number changes nothing at all.
    Organisation wrong = fullOrganisation();
    wrong.address = u"другой"_s;
    wrong.inn = u"7707083894"_s;
    EXPECT_THROW(store.setOrganisation(wrong), FormatError);
    EXPECT_EQ(store.organisation(), fullOrganisation());

    // Texts are trimmed, members without a name dropped, and what is emptied is gone after a restart.
    Organisation fewer{u" ООО «Ромашка» "_s};
    fewer.commission = {{u"  "_s, u"никто"_s}, {u" Орлова Ольга "_s, u" Мастер "_s, CommissionRole::chair}};
    store.setOrganisation(fewer);
    AppStore again(dir.path());
    again.load();
    EXPECT_EQ(again.organisation(),
              (Organisation{
                  u"ООО «Ромашка»"_s, {}, {}, {}, {}, {}, {{u"Орлова Ольга"_s, u"Мастер"_s, CommissionRole::chair}}}));
    EXPECT_EQ(again.extra(u"lirva.orgInn"_s), QByteArray()); // the data's own entries are not extras
}

TEST_F(PeopleStore, BackupKeepsEveryFieldAndRestoresThem) {
    store.setOrganisation(fullOrganisation());
    RecordBatch batch;
    batch.employees.push_back(fullEmployee(u"full"_s));
    store.saveImported(batch);
    const QByteArray json = Backup::toJson(store);
    EXPECT_TRUE(json.contains("\"orgInn\": \"7707083893\",\n  \"orgKpp\": \"773601001\",\n"));
    EXPECT_TRUE(json.contains("\"commission\": [\n    {\n      \"name\": \"Сидоров Пётр\",\n      \"position\": "
                              "\"Главный инженер\",\n      \"role\": \"председатель\"\n    },"));
    EXPECT_TRUE(json.contains("\"birthDate\": \"1980-02-29\""));

    const BackupData data = Backup::parseBytes(json, kNow);
    test::TempDir other;
    AppStore target(other.path(), [] { return kNow; });
    target.load();
    target.setOrganisation(Organisation{u"Старое название"_s, u"500100732259"_s});
    Backup::apply(target, data);
    AppStore reloaded(other.path(), [] { return kNow; });
    reloaded.load();
    EXPECT_EQ(reloaded.organisation(), fullOrganisation());
    ASSERT_EQ(reloaded.employees().size(), 1u);
    EXPECT_EQ(*reloaded.employees()[0], fullEmployee(u"full"_s));
    EXPECT_EQ(Backup::toJson(reloaded), json);
}

TEST_F(PeopleStore, MergeBringsNewPeopleWithTheirDetailsAndKeepsTheOthers) {
    Employee own{u"own"_s, u"Мамедов Эльдар Гасан оглы"_s, u"Сварщик"_s, {}};
    own.department = u"Цех № 1"_s;
    RecordBatch batch;
    batch.employees.push_back(own);
    store.saveImported(batch);
    store.setOrganisation(Organisation{u"ООО «Ромашка»"_s, {}, {}, u"свой адрес"_s});

    Employee copy = fullEmployee(u"x"_s);
    copy.name = u"мамедов  эльдар гасан оглы"_s;
    copy.position.clear();
    BackupData data;
    data.employees = {copy, fullEmployee(u"y"_s)};
    data.employees[1].name = u"Новый Человек"_s;
    data.organisation = fullOrganisation();
    data.org = data.organisation.name;
    QSignalSpy changed(&store, &AppStore::changed);
    EXPECT_EQ(Backup::merge(store, data).added, 1);
    EXPECT_EQ(changed.count(), 1); // one write

    // Мамедов is kept as he was, the copy's details of him left out; the new person brings theirs.
    AppStore again(dir.path());
    again.load();
    ASSERT_EQ(again.employees().size(), 2u);
    EXPECT_EQ(*again.employees()[0], own);
    EXPECT_EQ(again.employees()[1]->snils, u"11223344595"_s);
    EXPECT_EQ(again.organisation(), (Organisation{u"ООО «Ромашка»"_s, {}, {}, u"свой адрес"_s}));

    // Another organisation's copy brings its people but none of its details.
    data.organisation = Organisation{u"Чужая"_s, u"500100732259"_s};
    data.org = u"Чужая"_s;
    store.setOrganisation(Organisation{u"ООО «Ромашка»"_s});
    Backup::merge(store, data);
    EXPECT_EQ(store.organisation(), Organisation{u"ООО «Ромашка»"_s});
}

TEST_F(PeopleStore, ImportReadsThePersonsColumnsWhereverTheyStand) {
    test::addPerson(store, u"Иванов Иван"_s, u"Слесарь"_s);
    const QString text = u"ФИО;Подразделение;Должность;Табельный номер;СНИЛС;Дата рождения;Пол;Дата ПРИЁМА;"
                         u"Требование;Дата;Периодичность\n"
                         u"Петрова Анна;Склад;Кладовщик;0042;112-233-445 95;14.03.1985;ж;01.09.2020;Медосмотр;"
                         u"10.01.2026;12\n"
                         u"Иванов Иван;Цех 1;Токарь;0007;;;м;;;;\n"
                         u"Сидоров Пётр;Склад;;;112-233-445 96;;;;;;\n"
                         u"Орлов Олег;;;;11223344;;;;;;\n"
                         u"Смирнов Ян;;;;;31.02.1990;;;;;\n"
                         u"Козлов Ян;;;;;01.01.2030;;;;;\n"
                         u"Зайцев Ян;;;;;;мужчина;;;;\n"
                         u"Волков Ян;;;;;;;1 сентября;;;\n"_s;
    const ImportResult r = importCsv(store, text);
    EXPECT_EQ(r.problems, (QStringList{u"Строка 3: неверное контрольное число СНИЛС «112-233-445 96»."_s,
                                       u"Строка 4: СНИЛС «11223344» — нужно 11 цифр."_s,
                                       u"Строка 5: не понятна дата рождения «31.02.1990»."_s,
                                       u"Строка 6: дата рождения «01.01.2030» ещё не наступила."_s,
                                       u"Строка 7: не понятен пол «мужчина»: нужно «м» или «ж»."_s,
                                       u"Строка 8: не понятна дата приёма «1 сентября»."_s}));
    EXPECT_EQ(r.summary(), u"новых сотрудников: 1, найдено в списке: 1, требований: 1"_s);
    ASSERT_EQ(store.employees().size(), 2u);
    Employee petrova{store.employees()[1]->id, u"Петрова Анна"_s, u"Кладовщик"_s, {}};
    petrova.department = u"Склад"_s, petrova.personnelNumber = u"0042"_s, petrova.snils = u"11223344595"_s;
    petrova.birthDate = day(1985, 3, 14), petrova.sex = u"ж"_s, petrova.hireDate = day(2020, 9, 1);
    EXPECT_EQ(*store.employees()[1], petrova);
    // Someone known keeps his position and gains what was empty.
    const Employee& ivanov = *store.employees()[0];
    EXPECT_EQ(ivanov.position, u"Слесарь"_s);
    EXPECT_EQ(ivanov.department, u"Цех 1"_s);
    EXPECT_EQ(ivanov.personnelNumber, u"0007"_s);
    EXPECT_EQ(ivanov.sex, u"м"_s);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->passedAt, day(2026, 1, 10));
}
