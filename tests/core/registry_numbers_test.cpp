#include "core/errors.h"
#include "core/importer.h"
#include "core/registry_numbers.h"
#include "core/store.h"
#include "reports/xlsx_writer.h"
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
                        u"R-104;Другой;Человек;;112-233-445 95;9;02.03.2026\r\n"    // СНИЛС, but protocol 9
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
    EXPECT_EQ(r.unmatched, (QStringList{u"Гусев Лев (R-103)"_s, u"Другой Человек (R-104)"_s}));
    EXPECT_TRUE(r.summary().startsWith(u"Номеров из реестра внесено: 3. Не найдено участников для строк (2)"_s));

    // A second load of the same file changes nothing.
    const RegistryNumbersResult again = _matchRegistryNumbers(r.sessions, personOf, rows);
    EXPECT_EQ(again.filled, 0);
    EXPECT_TRUE(again.sessions.empty());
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
    const QByteArray book = xlsx::workbookBytes({xlsx::Sheet{
        u"Выгрузка"_s,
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
