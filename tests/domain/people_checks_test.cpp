// What cannot be true of a person or a session, wherever it comes in: a СНИЛС another person has, a date no record
// can have, a name without its surname or first name. The store refuses it, an import names the row, a merge leaves
// the number out, the register file lists it.
#include "formats/backup.h"
#include "domain/errors.h"
#include "formats/importer.h"
#include "domain/people.h"
#include "store/store.h"
#include "formats/registry.h"
#include "support/dates.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

// The limits in the messages below follow from this moment: the latest birth date is 15.06.2012,
// fourteen years earlier, and the latest session date is 15.06.2026, the same day.
const DateTime kNow{2026, 6, 15, 10, 30};
// The last two digits are a checksum over the first nine, weighted 9 down to 1:
// 9+8+14+12+15+12+12+8+5 = 95. For the second number the sum is 202, a multiple of 101, which
// gives 00. Changing a digit means working out the checksum again.
const QString kSnils = u"11223344595"_s;      // valid
const QString kOtherSnils = u"08765430300"_s; // valid

// The two refusal helpers turn a FormatError into its message, so one comparison tells both
// whether the store refused and why. Another kind of exception is not caught and fails the test.
struct Checks : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    void SetUp() override { store.load(); }

    // The number is set as an edit after the person has been added. The record returned is the one
    // from that edit, so it already has the number.
    EmployeePtr person(const QString& name, const QString& snils = {}) {
        const EmployeePtr e = test::addPerson(store, name, u"Слесарь"_s);
        if (snils.isEmpty())
            return e;
        return test::editEmployee(store, e, [&](Employee& x) { x.snils = snils; });
    }
    // The message the store refuses `edit` with; empty when it takes it.
    template <class Edit> QString refusal(const EmployeePtr& e, Edit edit) {
        // The edit is made on a copy, so the caller's record stays as it was when the store
        // refuses.
        Employee copy = *e;
        edit(copy);
        try {
            store.updateEmployee(copy);
        } catch (const FormatError& error) {
            return error.message();
        }
        return {};
    }
    // An accepted session is stored, not just checked, so it is there for the expectations that
    // come later in the same test.
    QString sessionRefusal(const TrainingSession& s) {
        try {
            store.addSession(s);
        } catch (const FormatError& error) {
            return error.message();
        }
        return {};
    }
};

// The session has no id, and its one participant carries the name and position as they are in the
// given record.
TrainingSession training(DateTime date, const EmployeePtr& e) {
    TrainingSession s;
    s.date = date;
    s.program = u"3"_s;
    s.protocolNumber = u"7"_s;
    s.participants.push_back(SessionParticipant{e->id, e->name, e->position, true, {}, {}, {}});
    return s;
}

// Starts from an ordinary session and turns it into a briefing through the program and the type;
// the protocol number is cleared. Five shifts are set even when no internship dates are given.
TrainingSession primaryBriefing(DateTime date, const EmployeePtr& e, std::optional<DateTime> from,
                                std::optional<DateTime> to) {
    TrainingSession s = training(date, e);
    s.program = kBriefingProgram;
    s.protocolNumber.clear();
    s.briefingType = u"primary"_s;
    s.instructorName = u"Орлова Анна"_s;
    s.internshipShifts = 5;
    s.internshipFrom = from;
    s.internshipTo = to;
    return s;
}

} // namespace

TEST(PersonDates, BirthHireAndNameParts) {
    struct Case {
        const char* what;
        std::optional<DateTime> birth, hire;
        QString name;
        QStringList expected;
    };
    // Borders are tried from both sides. A person born on 15 June 2012 is fourteen on the day of
    // kNow and passes, one born a day later does not. For the hire date the birthday counts, not
    // today: born on 1 March 1990 means fourteen on 1 March 2004, and as 2004 is a leap year the
    // day before is 29 February.
    const Case cases[] = {
        {"the oldest and the youngest allowed", day(1900, 1, 1), day(1914, 1, 1), u"Иванов Иван"_s, {}},
        {"fourteen to the day", day(2012, 6, 15), day(2026, 6, 15), u"Иванов Иван"_s, {}},
        {"born before 1900", day(1899, 12, 31), {}, u"Иванов Иван"_s, {u"birthDate: Дата рождения раньше 1900 года"_s}},
        {"not yet fourteen",
         day(2012, 6, 16),
         {},
         u"Иванов Иван"_s,
         {u"birthDate: Дата рождения позже 15.06.2012: сотруднику не может быть меньше 14 лет"_s}},
        {"hired a day before the 14th birthday",
         day(1990, 3, 1),
         day(2004, 2, 29),
         u"Иванов Иван"_s,
         {u"hireDate: Дата приёма раньше, чем сотруднику исполнилось 14 лет"_s}},
        {"no first name",
         {},
         {},
         u"Иванов"_s,
         {u"firstName: Укажите имя: без него сотрудника нельзя внести в документы"_s}},
    };
    for (const Case& c : cases) {
        Employee e{u"e"_s, c.name, {}, {}};
        e.birthDate = c.birth, e.hireDate = c.hire;
        QStringList got;
        // The field is put in front of the message, so a problem reported for the wrong field
        // fails as well, and an extra one makes the list longer.
        for (const FieldProblem& p : employeeProblems(e, kNow))
            got << p.field + u": "_s + p.message;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(Checks, ASnilsOfAnotherPersonIsRefusedWithTheirName) {
    const EmployeePtr ivanov = person(u"Иванов Иван Иванович"_s, kSnils);
    const EmployeePtr petrov = person(u"Петров Пётр"_s);
    // The number is typed with separators while the stored one is bare digits; they are still
    // recognised as the same, and the message shows the number in its printed form.
    EXPECT_EQ(refusal(petrov, [](Employee& e) { e.snils = u"112-233-445 95"_s; }),
              u"СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван Иванович»"_s);
    // After a refusal nothing of the edit is kept.
    EXPECT_TRUE(store.employee(petrov->id)->snils.isEmpty());
    // His own number, kept or typed again, is no conflict.
    EXPECT_EQ(refusal(ivanov, [](Employee& e) { e.position = u"Мастер"_s; }), QString());
    EXPECT_EQ(refusal(petrov, [](Employee& e) { e.snils = kOtherSnils; }), QString());
}

TEST_F(Checks, DuplicatesAlreadyStoredStayAndTheirOtherFieldsCanBeEdited) {
    Employee a{u"a"_s, u"Иванов Иван"_s, u"Слесарь"_s, {}};
    Employee b{u"b"_s, u"Петров Пётр"_s, u"Слесарь"_s, {}};
    a.snils = b.snils = kSnils;
    // Replacing everything takes the two records although they share a number, which is how this
    // test gets duplicates into the store.
    store.replaceAll({a, b}, {}, {}, QString());
    ASSERT_EQ(store.employee(u"b"_s)->snils, kSnils);
    // The number is not changed by this edit, so the clash that was there before does not block
    // it.
    EXPECT_EQ(refusal(store.employee(u"b"_s), [](Employee& e) { e.department = u"Склад"_s; }), QString());
    // Mending it: the one who keeps the number is free of the other once the other has a number of their own.
    EXPECT_EQ(refusal(store.employee(u"b"_s), [](Employee& e) { e.snils = kOtherSnils; }), QString());
}

TEST_F(Checks, ASurnameOrFirstNameCannotBeCleared) {
    const EmployeePtr e = person(u"Иванов Иван Иванович"_s);
    EXPECT_EQ(refusal(e,
                      [](Employee& x) {
                          setNameParts(x, NameParts{QString(), QString(), u"Иванович"_s});
                      }),
              u"Укажите фамилию: без неё сотрудника нельзя внести в документы"_s);
    EXPECT_EQ(refusal(e,
                      [](Employee& x) {
                          // A first name made of a blank counts as missing.
                          setNameParts(x, NameParts{u"Иванов"_s, u" "_s, u"Иванович"_s});
                      }),
              u"Укажите имя: без него сотрудника нельзя внести в документы"_s);
    // Both refused edits leave the stored name whole.
    EXPECT_EQ(nameParts(*store.employee(e->id)), (NameParts{u"Иванов"_s, u"Иван"_s, u"Иванович"_s}));
    // A person stored with one word only keeps being editable.
    const EmployeePtr single = person(u"Фатима"_s);
    EXPECT_EQ(refusal(single, [](Employee& x) { x.position = u"Повар"_s; }), QString());
}

TEST_F(Checks, SessionAndBriefingDatesFrom1990ToToday) {
    const EmployeePtr e = person(u"Иванов Иван"_s);
    EXPECT_EQ(sessionRefusal(training(day(1989, 12, 31), e)), u"Дата обучения раньше 1990 года: 31.12.1989"_s);
    EXPECT_EQ(sessionRefusal(training(day(2026, 6, 16), e)), u"Дата обучения ещё не наступила: 16.06.2026"_s);
    TrainingSession briefing = primaryBriefing(day(2099, 1, 1), e, {}, {});
    // The same rule as for training, but the message speaks of a briefing. The missing internship
    // dates are not what it is refused for.
    EXPECT_EQ(sessionRefusal(briefing), u"Дата инструктажа ещё не наступила: 01.01.2099"_s);
    // Looked at before the accepted sessions below: the three refused ones have left neither a
    // session nor a requirement behind.
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_TRUE(store.itemsFor(e->id).empty());
    // Both ends are included. The second session is dated today and passes, since days are
    // compared and not the time of day.
    EXPECT_EQ(sessionRefusal(training(day(1990, 1, 1), e)), QString());
    EXPECT_EQ(sessionRefusal(training(day(2026, 6, 15), e)), QString());
}

TEST_F(Checks, AnInternshipLiesWithinAYearAfterItsBriefing) {
    const EmployeePtr e = person(u"Иванов Иван"_s);
    const DateTime on = day(2025, 3, 10);
    // The first case fails on its start, years before the briefing. The second starts in time, a
    // day after it, but ends on 11.03.2026, one day past the year. The third shows that both
    // borders are included: it starts on the day of the briefing and ends on 10.03.2026.
    EXPECT_EQ(sessionRefusal(primaryBriefing(on, e, day(2019, 3, 10), day(2019, 3, 20))),
              u"Стажировка не может начаться раньше инструктажа (10.03.2025)"_s);
    EXPECT_EQ(sessionRefusal(primaryBriefing(on, e, day(2025, 3, 11), day(2026, 3, 11))),
              u"Стажировка проходит в течение года после инструктажа, до 10.03.2026"_s);
    EXPECT_EQ(sessionRefusal(primaryBriefing(on, e, on, day(2026, 3, 10))), QString());
}

TEST_F(Checks, AStoredSessionOutOfRangeKeepsWhatItHasWhenEdited) {
    const EmployeePtr e = person(u"Иванов Иван"_s);
    TrainingSession old = training(day(1985, 5, 5), e);
    old.id = u"s"_s;
    // Brings in a session from before 1990, which addSession would refuse.
    store.replaceAll({*e}, {}, {}, QString(), {old});
    TrainingSession edited = *store.session(u"s"_s);
    edited.participants[0].registryNumber = u"123"_s;
    // The date is out of range but unchanged, so adding a registry number goes through.
    EXPECT_TRUE(store.updateSession(edited));
    // Another date, also before 1990: once the date is changed it is checked like a new one, and
    // the stored session keeps the old one.
    edited.date = day(1986, 5, 5);
    EXPECT_THROW(store.updateSession(edited), FormatError);
    EXPECT_EQ(store.session(u"s"_s)->date, day(1985, 5, 5));
}

TEST_F(Checks, ADismissalStillToComeLeavesThePersonAtWork) {
    const EmployeePtr e = person(u"Иванов Иван"_s);
    test::editEmployee(store, e, [](Employee& x) {
        x.hireDate = day(2020, 1, 1);
        // The day after kNow. Dismissal counts from its date on, so the person is still at work
        // today and dismissed tomorrow.
        x.dismissalDate = day(2026, 6, 16);
    });
    const Employee& stored = *store.employee(e->id);
    EXPECT_FALSE(stored.dismissed(kNow));
    EXPECT_TRUE(stored.dismissed(day(2026, 6, 16)));
    // The list of people is the same in both calls; only the day in the filter differs, and with
    // it the person is counted or left out.
    EXPECT_EQ(coveredEmployees(store.employees(), PeopleFilter{{}, false, kNow}).size(), 1u);
    EXPECT_TRUE(coveredEmployees(store.employees(), PeopleFilter{{}, false, day(2026, 6, 16)}).empty());
}

TEST_F(Checks, ImportNamesTheRowsThatCannotBeTrue) {
    person(u"Иванов Иван Иванович"_s, kSnils);
    // Rows are numbered from the first one under the headings, so Петров is row 1. A number is
    // compared with the people already stored and with the rows before it: row 3 clashes with row
    // 2. Row 4 repeats a number too, but for the person who has it, so he is found in the list. In
    // row 8 a period of 8000 years from 2025 leads to the year 10025; an import reports that as a
    // problem.
    const ImportResult result =
        importCsv(store,
                  u"ФИО;Должность;Требование;Дата;Периодичность;СНИЛС;Дата рождения;Дата приёма\n"
                  u"Петров Пётр;Слесарь;;;;112-233-445 95;;\n"          // Иванов's number
                  u"Сидоров Сидор;Слесарь;;;;087-654-303 00;;\n"        // a new number
                  u"Смирнов Олег;Слесарь;;;;087-654-303 00;;\n"         // the number of the row above
                  u"Иванов Иван Иванович;Слесарь;;;;112-233-445 95;;\n" // his own number again
                  u"Кузин Лев;Слесарь;;;;;01.01.1800;\n"
                  u"Орлов Ян;Слесарь;;;;;01.03.1990;01.02.2004\n"
                  u"Орлова Яна;Слесарь;Медосмотр;01.02.2099;12;;;\n" // kept: a requirement may be dated ahead
                  u"Зайцев Ян;Слесарь;Медосмотр;01.02.2025;8000 лет;;;\n"
                  u"Белов Ян;Слесарь;Медосмотр;01.02.2025;12;;;\n"_s);
    EXPECT_EQ(result.problems,
              (QStringList{u"Строка 1: СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван Иванович»."_s,
                           u"Строка 3: СНИЛС 087-654-303 00 уже указан у сотрудника «Сидоров Сидор»."_s,
                           u"Строка 5: дата рождения раньше 1900 года («01.01.1800»)."_s,
                           u"Строка 6: дата приёма раньше, чем сотруднику исполнилось 14 лет («01.02.2004»)."_s,
                           u"Строка 8: срок выходит за 9999 год."_s}));
    // The requirements of rows 7 and 9. The one dated 2099 is counted here and again among the
    // future dates.
    EXPECT_EQ(result.newItems, 2);
    EXPECT_EQ(result.futureDates, 1);
    // Rows 2, 7 and 9 have no problem and bring three new people, so the fourth comes from a row
    // that is named in the problems: such a row can still add its person.
    EXPECT_EQ(result.summary(), u"новых сотрудников: 4, найдено в списке: 1, требований: 2, дат в будущем: 1"_s);
    // Counts the holders over the whole list, so a second person given the number would be noticed
    // under whatever name.
    int holders = 0;
    for (const EmployeePtr& e : store.employees())
        holders += e->snils == kSnils ? 1 : 0;
    EXPECT_EQ(holders, 1);
}

TEST_F(Checks, AMergedPersonComesWithoutANumberSomeoneHereHas) {
    person(u"Иванов Иван Иванович"_s, kSnils);
    BackupData copy;
    Employee petrov{u"p"_s, u"Петров Пётр"_s, u"Слесарь"_s, {}};
    petrov.snils = kSnils;
    Employee sidorov{u"s"_s, u"Сидоров Сидор"_s, u"Слесарь"_s, {}};
    sidorov.snils = kOtherSnils;
    // Copied while the number is still set; it is cleared in the first entry only afterwards. So
    // the copy lists him once without the number and once with it, and the order of these lines
    // matters.
    Employee petrovAgain = petrov; // the copy holds him twice: the number comes through neither entry
    petrovAgain.id = u"p2"_s;
    petrov.snils.clear();
    copy.employees = {petrov, sidorov, petrovAgain};
    // The first entry adds Петров with no number. The second is the same person by name and would
    // fill the gap, but the number belongs to Иванов here, so it is left out and counted once.
    const MergeResult merged = Backup::merge(store, copy);
    // Петров counts once for his two entries; the other one is Сидоров, whose number is free and
    // comes with him.
    EXPECT_EQ(merged.added, 2);
    EXPECT_EQ(merged.withoutSnils, 1);
    EXPECT_EQ(merged.summary(), u"Добавлено сотрудников: 2. Без СНИЛС, который уже указан у другого сотрудника: 1."_s);
    QStringList numbers;
    for (const EmployeePtr& e : store.employees())
        numbers << e->name + u' ' + e->snils;
    // Name and number are joined by a space, so the entry that ends in a space is the one without
    // a number.
    EXPECT_EQ(numbers,
              (QStringList{u"Иванов Иван Иванович "_s + kSnils, u"Петров Пётр "_s, u"Сидоров Сидор "_s + kOtherSnils}));
}

TEST(RegistryCheck, OneSnilsUnderTwoNamesIsRefusedAndListed) {
    // Everything but the name, the number and the date is the same in each record, so these alone
    // decide the outcome.
    const auto record = [](const QString& last, const QString& first, const QString& snils, DateTime date) {
        RegistryRecord r;
        r.worker = RegistryPerson{last, first, QString(), snils, u"Слесарь"_s, QString()};
        r.employer = r.trainer = RegistryEmployer{u"7707083893"_s, u"ООО «Ромашка»"_s};
        r.programId = 3;
        r.date = date;
        r.protocolNumber = u"7"_s;
        return r;
    };
    // One person in two sessions is one person.
    std::vector<RegistryRecord> records{record(u"Иванов"_s, u"Иван"_s, kSnils, day(2025, 1, 10)),
                                        record(u"Иванов"_s, u"Иван"_s, kSnils, day(2025, 6, 10))};
    EXPECT_EQ(checkRegistry(records).refusal, QString());
    // The third record has the same number under another name. The refusal lists the number once
    // with both people, and Иванов appears once although he has two records.
    records.push_back(record(u"Петров"_s, u"Пётр"_s, kSnils, day(2025, 6, 10)));
    EXPECT_EQ(checkRegistry(records).refusal,
              u"Файл для реестра не записан: реестр отклонит записи — один СНИЛС указан у разных людей (исправьте "
              u"СНИЛС в карточках сотрудников): 112-233-445 95 — Иванов Иван, Петров Пётр."_s);
}
