#include "domain/errors.h"
#include "formats/importer.h"
#include "formats/registry_numbers.h"
#include "store/store.h"
#include "formats/xlsx_writer.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

SessionParticipant participant(const QString& id, const QString& name) {
    return SessionParticipant{id, name, u"Слесарь"_s, true, {}, {}, {}};
}

TrainingSession session(const QString& protocol, std::vector<SessionParticipant> people) {
    TrainingSession s;
    s.id = newId();
    s.program = u"3"_s;
    s.date = DateTime::localDate(2026, 3, 2);
    s.protocolNumber = protocol;
    s.participants = std::move(people);
    return s;
}

} // namespace

// The register's export in its own column order and spelling; people found by СНИЛС first, else by name and
// protocol; a person in two protocols gets each number in its own.
TEST(RegistryNumbers, MatchBySnilsElseByNameAndProtocol) {
    const QString csv = u"\uFEFFРегистрационный номер;Фамилия;Имя;Отчество;СНИЛС;Номер протокола;Дата\r\n"
                        u"R-100;Аксенов;Петр;Ильич;112-233-445 95;7;02.03.2026\r\n" // СНИЛС, ё folded
                        u"R-101;Белова;Ирина;;;7;02.03.2026\r\n"                    // no СНИЛС: by name
                        u"R-102;Белова;Ирина;;;8;02.03.2026\r\n"                    // the same in protocol 8
                        u"R-103;Гусев;Лев;;;7;02.03.2026\r\n"                       // not in protocol 7
                        u"R-104;Другой;Человек;;112-233-445 95;7;02.03.2026\r\n"    // СНИЛС of another name
                        u"\r\n"
                        u";Пустой;Номер;;;7;\r\n"_s;
    const auto rows = readRegistryNumbers(csv);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].snils, u"11223344595"_s);
    EXPECT_EQ(rows[1].fullName, u"Белова Ирина"_s);

    std::vector<TrainingSession> sessions{
        session(u"7"_s, {participant(u"a"_s, u"Аксёнов Пётр Ильич"_s), participant(u"b"_s, u"Белова  Ирина"_s)}),
        session(u"8"_s, {participant(u"b"_s, u"Белова Ирина"_s), participant(u"g"_s, u"Гусев Лев"_s)})};
    const auto personOf = [](const SessionParticipant& p) {
        RegistryPerson person = registryPersonFor(Employee{p.employeeId, p.name, {}, {}});
        if (p.employeeId == u"a")
            person.snils = u"11223344595"_s;
        return person;
    };
    const RegistryNumbersResult r = _matchRegistryNumbers(sessions, personOf, rows);
    EXPECT_EQ(r.filled, 3);
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].participants[0].registryNumber, u"R-100"_s);
    EXPECT_EQ(r.sessions[0].participants[1].registryNumber, u"R-101"_s);
    EXPECT_EQ(r.sessions[1].participants[0].registryNumber, u"R-102"_s);
    EXPECT_TRUE(r.sessions[1].participants[1].registryNumber.isEmpty());
    EXPECT_EQ(r.unmatched, QStringList{u"Гусев Лев (R-103)"_s});
    EXPECT_EQ(r.otherName, QStringList{u"Другой Человек (R-104) — СНИЛС 11223344595 у Аксёнов Пётр Ильич"_s});
    EXPECT_EQ(r.summary(), u"Номеров из реестра внесено: 3. Не найдено участников для строк (1): Гусев Лев (R-103). "
                           u"Не внесены строки, где ФИО не того, чей это СНИЛС (1): Другой Человек (R-104) — СНИЛС "
                           u"11223344595 у Аксёнов Пётр Ильич."_s);

    // A second load of the same file changes nothing.
    const RegistryNumbersResult again = _matchRegistryNumbers(r.sessions, personOf, rows);
    EXPECT_EQ(again.filled, 0);
    EXPECT_TRUE(again.sessions.empty());
}

// A person trained twice (protocol 10, programme А; protocol 11, first aid) and a fire-safety minimum, which the
// register does not number; two others in protocol 10. Each case loads one export into the store.
TEST(RegistryNumbers, EachRowGoesToTheOneTrainingItFitsOrNowhere) {
    const QString header = u"СНИЛС;ФИО;Регистрационный номер\n"_s;
    const QString withProgram = u"СНИЛС;ФИО;Программа;Регистрационный номер\n"_s;
    const QString withProtocol = u"СНИЛС;ФИО;Номер протокола;Регистрационный номер\n"_s;
    const struct {
        const char* what;
        bool onlyProtocol10; // loaded from protocol 10's page
        QString numbers;     // after loading: Аксёнов 10, Аксёнов 11, Белова 10, Гусев 10
        int filled, unmatched, ambiguous, otherName;
        QString csv;
    } cases[] = {
        {"no protocol, no programme: either training", false, u",,,"_s, 0, 0, 2, 0,
         header + u"112-233-445 95;Аксёнов Пётр Ильич;R-1\n112-233-445 95;Аксенов Петр Ильич;R-2\n"_s},
        {"the same from protocol 10's page", true, u",,,"_s, 0, 0, 1, 0,
         header + u"112-233-445 95;Аксёнов Пётр Ильич;R-1\n"_s},
        {"by programme, number or title, е for ё", false, u"R-1,R-2,,"_s, 2, 0, 0, 0,
         withProgram + u"112-233-445 95;Аксенов Петр Ильич;3;R-1\n"
                       u"11223344595;АКСЁНОВ ПЁТР ИЛЬИЧ;Оказание первой помощи пострадавшим;R-2\n"_s},
        {"by protocol", false, u"R-1,R-2,,"_s, 2, 0, 0, 0,
         withProtocol + u"112-233-445 95;Аксёнов Пётр Ильич;11;R-2\n112-233-445 95;Аксёнов Пётр Ильич;10;R-1\n"_s},
        {"a programme he was not trained in, or one nobody knows", false, u",,,"_s, 0, 2, 0, 0,
         withProgram + u"11223344595;Аксёнов Пётр Ильич;18;R-1\n11223344595;Аксёнов Пётр Ильич;Шитьё;R-2\n"_s},
        {"one training: the СНИЛС is enough, the fire-safety minimum aside", false, u",,,R-4"_s, 1, 0, 0, 0,
         header + u"400-500-600 84;;R-4\n"_s},
        {"another's name with the СНИЛС", false, u",,,"_s, 0, 0, 0, 1,
         withProtocol + u"11223344595;Белова Ирина;10;R-3\n"_s},
        {"a name alone needs the protocol or the programme", false, u",,,"_s, 0, 1, 0, 0,
         u"ФИО;Регистрационный номер\nБелова Ирина;R-3\n"_s},
        {"a name with the programme", false, u",,R-3,"_s, 1, 0, 0, 0,
         u"ФИО;Программа;Регистрационный номер\nбелова  ирина;3;R-3\n"_s},
        {"a namesake known by another СНИЛС", false, u",,,"_s, 0, 1, 0, 0,
         withProtocol + u"99999999999;Гусев Лев;10;R-4\n"_s},
        {"protocol 11 from protocol 10's page", true, u",,,"_s, 0, 1, 0, 0,
         withProtocol + u"11223344595;Аксёнов Пётр Ильич;11;R-2\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        AppStore store(dir.path(), [] { return DateTime{2026, 3, 20}; });
        store.load();
        RecordBatch people;
        people.employees = {Employee{u"a"_s, u"Аксёнов Пётр Ильич"_s, u"Слесарь"_s, {}},
                            Employee{u"b"_s, u"Белова Ирина"_s, u"Кладовщик"_s, {}},
                            Employee{u"g"_s, u"Гусев Лев"_s, u"Сварщик"_s, {}}};
        people.employees[0].snils = u"11223344595"_s;
        people.employees[2].snils = u"40050060084"_s;
        store.saveImported(people);
        TrainingSession first =
            session(u"10"_s, {participant(u"a"_s, {}), participant(u"b"_s, {}), participant(u"g"_s, {})});
        TrainingSession aid = session(u"11"_s, {participant(u"a"_s, {})});
        aid.program = u"1"_s;
        TrainingSession fire = session(u"12"_s, {participant(u"g"_s, {})});
        fire.program = u"fire"_s;
        for (const TrainingSession& s : {first, aid, fire})
            store.addSession(s);

        const RegistryNumbersResult r = loadRegistryNumbers(store, c.csv, c.onlyProtocol10 ? first.id : QString());
        const auto& p10 = store.session(first.id)->participants;
        EXPECT_EQ((QStringList{p10[0].registryNumber, store.session(aid.id)->participants[0].registryNumber,
                               p10[1].registryNumber, p10[2].registryNumber}
                       .join(u',')),
                  c.numbers);
        EXPECT_TRUE(store.session(fire.id)->participants[0].registryNumber.isEmpty());
        EXPECT_EQ(r.filled, c.filled);
        EXPECT_EQ(r.unmatched.size(), c.unmatched) << r.summary().toStdString();
        EXPECT_EQ(r.ambiguous.size(), c.ambiguous) << r.summary().toStdString();
        EXPECT_EQ(r.otherName.size(), c.otherName) << r.summary().toStdString();
    }
}

TEST(RegistryNumbers, HeaderMustNameTheNumberAndThePerson) {
    for (const QString& bad : {u""_s, u"ФИО;Номер протокола\nИванов;1"_s, u"Регистрационный номер;Дата\n1;2"_s})
        EXPECT_THROW(readRegistryNumbers(bad), FormatError) << bad.toStdString();
    const auto rows = readRegistryNumbers(u"ФИО,Регистрационный номер записи\n\"Иванов Иван, мл.\",55\n"_s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fullName, u"Иванов Иван, мл."_s);
    EXPECT_EQ(rows[0].number, u"55"_s);
}

// The export's rows are read as a staff list is: the header's delimiter holds for every row, a quoted cell may go
// over two lines.
TEST(RegistryNumbers, RowsAreSplitAtTheHeadersDelimiter) {
    const QString csv = u"СНИЛС;ФИО;Организация;Регистрационный номер\r\n"
                        u"112-233-445 95;Аксенов Петр Ильич;ООО «Ромашка», цех 1, уч. 2, смена 3, 4;R-100\r\n"
                        u";\"Белова\r\nИрина\";ООО «Ромашка»;R-101\r\n"_s;
    // As a text, and as the session screen reads a chosen file.
    for (const auto& rows :
         {readRegistryNumbers(csv), readRegistryNumbers(importRowsFromBytes(csv.toUtf8(), {}, FirstRow::header))}) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].snils, u"11223344595"_s);
        EXPECT_EQ(rows[0].fullName, u"Аксенов Петр Ильич"_s);
        EXPECT_EQ(rows[0].number, u"R-100"_s);
        EXPECT_EQ(rows[1].fullName, u"Белова Ирина"_s);
        EXPECT_EQ(rows[1].number, u"R-101"_s);
    }
}

// Through the store: the numbers land in the stored session and touch no requirement.
TEST(RegistryNumbers, LoadedIntoTheStore) {
    test::TempDir dir;
    AppStore store(dir.path(), [] { return DateTime{2026, 3, 20}; });
    store.load();
    const auto a = test::addPerson(store, u"Аксенов Пётр Ильич"_s, u"Слесарь"_s);
    TrainingSession s = session(u"7"_s, {participant(a->id, QString())});
    const SessionPtr stored = store.addSession(s);
    const size_t changes = store.changes().size();
    const auto result = loadRegistryNumbers(store, u"ФИО;Номер протокола;Регистрационный номер\n"
                                                   u"Аксенов Пётр Ильич;7;R-1\n"_s);
    EXPECT_EQ(result.filled, 1);
    EXPECT_EQ(store.session(stored->id)->participants[0].registryNumber, u"R-1"_s);
    EXPECT_EQ(store.changes().size(), changes);
}

// The register's export saved as a workbook: a number typed as a number cell and the СНИЛС as text read as the
// CSV would have them.
TEST(RegistryNumbers, ReadFromAWorkbook) {
    using xlsx::Cell;
    const QByteArray book = xlsx::workbookBytes(
        {xlsx::Sheet{u"Выгрузка"_s,
                     {u"СНИЛС"_s, u"ФИО"_s, u"Номер протокола"_s, u"Регистрационный номер"_s},
                     {{Cell::ofText(u"112-233-445 95"_s), Cell::ofText(u"Аксенов Пётр Ильич"_s), Cell::ofNumber(7),
                       Cell::ofNumber(100234)},
                      {Cell{}, Cell::ofText(u"Белова Ирина"_s), Cell::ofNumber(7), Cell::ofText(u"R-101"_s)}}}});
    const auto rows = readRegistryNumbers(importRowsFromBytes(book));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].snils, u"11223344595"_s);
    EXPECT_EQ(rows[0].protocol, u"7"_s);
    EXPECT_EQ(rows[0].number, u"100234"_s);
    EXPECT_EQ(rows[1].fullName, u"Белова Ирина"_s);
    EXPECT_EQ(rows[1].number, u"R-101"_s);
}
