// The briefing journals and the papers for the clinic, read back as a person reads them.
#include "reports/briefing_journal.h"
#include "reports/medical_papers.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/pdf_tools.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

// The store's clock and the time handed to the PDFs are both this constant, so results do not
// depend on the day the tests run. It lies after the dismissal date that person() sets, 1 March
// 2026, so a person marked dismissed has already left.
const DateTime kNow{2026, 3, 20, 11, 0};

// Text taken from a PDF breaks wherever the layout breaks it, so each run of spaces and line
// breaks becomes one space before comparing. The ends are not trimmed. The copy is needed because
// replace() changes the string it is called on.
QString squeezed(const QString& text) {
    return QString(text).replace(QRegularExpression(u"\\s+"_s), u" "_s);
}

// Every word of `text` is on the page: for a table head, whose cells the layout breaks into lines side by side.
bool hasWords(const QString& page, const QString& text) {
    // Whole words are compared, punctuation included: "должность," with its comma is a different
    // word from "должность". Order and repetition are not checked, so a pass says the words are on
    // the page, not that they stand together.
    const QStringList words = squeezed(page).split(u' ');
    // The expected text is split as given, without squeezing, so write it with single spaces: a
    // double space would add an empty word to look for.
    for (const QString& word : text.split(u' '))
        if (!words.contains(word))
            return false;
    return true;
}

// The text of a CSV file, which starts with a byte-order mark.
QString csvText(const QByteArray& bytes) {
    // The mark is three bytes in UTF-8, which mid(3) then drops; left in, it would decode as an
    // extra character before the first column name. EXPECT is used because the ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return QString::fromUtf8(bytes.mid(3));
}

// Every TEST_F gets its own folder and store, so records never pass from one test to another. The
// folder is declared before the store because the store is built on its path, and it therefore
// also outlives the store on destruction.
struct Papers : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};

    // Saves one person the way an import does and returns the store's own record. All get the same
    // position, birth date and sex, whatever the name, so a page for Белова Ирина is rightly
    // expected to say "мужской".
    EmployeePtr person(const QString& id, const QString& name, const QString& department, const QString& factors = {},
                       bool dismissed = false) {
        Employee e{id, name, u"Слесарь"_s, {}};
        e.department = department;
        e.birthDate = day(1985, 3, 14);
        e.sex = u"м"_s;
        e.harmfulFactors = factors;
        if (dismissed)
            e.dismissalDate = day(2026, 3, 1);
        RecordBatch batch;
        batch.employees.push_back(e);
        store.saveImported(batch);
        return store.employee(id);
    }
    // Records one briefing for several people. The type is the store's text key, such as
    // "induction" or "repeat", and it decides which of the two journals the rows land in.
    void briefing(const QString& type, DateTime date, const QStringList& ids) {
        TrainingSession s;
        s.date = date;
        s.program = kBriefingProgram;
        s.briefingType = type;
        s.instructorName = u"Орлова Анна Петровна"_s;
        s.instructorPosition = u"мастер"_s;
        s.instructions = u"ИОТ-07"_s;
        if (type == u"unplanned")
            s.briefingReason = u"новое оборудование"_s;
        // Reason and internship are filled only for the types that have them, so the tests can see
        // those columns stay empty for the others. These values give "3 смены (с 03.03.2026 по
        // 05.03.2026)".
        if (type == u"primary") {
            s.internshipShifts = 3;
            s.internshipFrom = day(2026, 3, 3);
            s.internshipTo = day(2026, 3, 5);
        }
        // No name is passed with the id, yet the journal must still name a participant whose
        // employee record is deleted later; that name has to come from what the store keeps.
        for (const QString& id : ids)
            s.participants.push_back(SessionParticipant{id, {}, {}, true, {}, {}, {}});
        store.addSession(s);
    }
    // Takes the date the examination was passed, not the date it is due: passed on 01.04.2025 with
    // a period of 12 months, it is due on 01.04.2026. A fresh id per call lets one person have
    // several examinations.
    void medical(const QString& employeeId, DateTime passed) {
        ControlItem i;
        i.id = newId();
        i.employeeId = employeeId;
        i.kind = u"medosmotr"_s;
        i.title = u"Периодический медосмотр"_s;
        i.passedAt = passed;
        i.periodMonths = 12;
        store.saveItem(i);
    }
    // Runs before each test. The store is loaded before the first change to it, and the employer
    // and clinic details set here are the ones the title page and the referrals are checked
    // against.
    void SetUp() override {
        store.load();
        Organisation org{u"ООО «Ромашка»"_s};
        org.address = u"г. Москва, ул. Вавилова, д. 19"_s;
        org.email = u"ot@romashka.example"_s;
        org.phone = u"+7 495 000-00-00"_s;
        org.okved = u"25.62"_s;
        org.clinicName = u"ООО «Клиника здоровья»"_s;
        org.clinicAddress = u"г. Москва, ул. Лесная, д. 1"_s;
        org.clinicOgrn = u"1027700000000"_s;
        store.setOrganisation(org);
    }
};

} // namespace

// Which briefings each journal lists: history in date order, the kinds split between the two forms, one
// department when asked (the dismissed too: it is a record of what was), the deleted as the briefing knew them.
TEST_F(Papers, JournalsListEveryBriefingOfTheirKind) {
    person(u"a"_s, u"Аксенов Пётр"_s, u"Цех № 1"_s);
    person(u"b"_s, u"Белова Ирина"_s, u"Склад"_s, {}, true);
    person(u"c"_s, u"Волков Ян"_s, u"Цех № 1"_s);
    // Entered out of date order, March before January and February, so the order of the rows below
    // cannot simply be the order of entry.
    briefing(u"repeat"_s, day(2026, 3, 10), {u"a"_s, u"b"_s});
    briefing(u"induction"_s, day(2026, 1, 12), {u"a"_s, u"b"_s, u"c"_s});
    briefing(u"primary"_s, day(2026, 1, 12), {u"c"_s});
    briefing(u"unplanned"_s, day(2026, 2, 2), {u"b"_s});
    store.deleteEmployee(u"c"_s);

    const BriefingJournal induction = briefingJournal(store, BriefingJournalKind::induction);
    // Stops the test here if the count differs, since the lines below index into the rows.
    ASSERT_EQ(induction.rows.size(), 3u);
    EXPECT_EQ(induction.rows[0].name, u"Аксенов Пётр"_s);
    EXPECT_EQ(induction.rows[0].birthYear, u"1985"_s);
    EXPECT_EQ(induction.rows[0].department, u"Цех № 1"_s);
    EXPECT_EQ(induction.rows[2].name, u"Волков Ян"_s); // deleted since: as the briefing knew him
    // The birth year is blank once the employee is deleted, unlike the name. A null QString
    // compares equal to an empty one.
    EXPECT_EQ(induction.rows[2].birthYear, QString());

    const BriefingJournal workplace = briefingJournal(store, BriefingJournalKind::workplace);
    QStringList lines;
    // Each row becomes one string, so a single comparison checks order, count and content
    // together. An empty reason shows as two spaces between the bars.
    for (const BriefingJournalRow& r : workplace.rows)
        lines << formatDate(r.date) + u' ' + r.name + u" | "_s + r.kindAndInstructions + u" | "_s + r.reason +
                     u" | "_s + r.instructor + u" | "_s + r.internship;
    EXPECT_EQ(lines,
              (QStringList{
                  u"12.01.2026 Волков Ян | первичный на рабочем месте, ИОТ-07 |  | Орлова Анна Петровна, мастер | "
                  u"3 смены (с 03.03.2026 по 05.03.2026)"_s,
                  u"02.02.2026 Белова Ирина | внеплановый, ИОТ-07 | новое оборудование | Орлова Анна Петровна, "
                  u"мастер | "_s,
                  u"10.03.2026 Аксенов Пётр | повторный, ИОТ-07 |  | Орлова Анна Петровна, мастер | "_s,
                  u"10.03.2026 Белова Ирина | повторный, ИОТ-07 |  | Орлова Анна Петровна, мастер | "_s,
              }));
    // The department is asked for in lower case while the record says "Склад", so case must not
    // matter. Both rows are those of Белова, who is dismissed: the unplanned briefing and the
    // repeat one.
    const BriefingJournal store1 = briefingJournal(store, BriefingJournalKind::workplace, u"склад"_s);
    ASSERT_EQ(store1.rows.size(), 2u);
    EXPECT_EQ(store1.rows[0].name, u"Белова Ирина"_s);
}

TEST(PapersFileNames, KindAndPeriodInTheNameAndTheFormatInTheExtension) {
    // This local variable hides the day() helper within the test, which is why the dates are made
    // with DateTime::localDate.
    const DateTime day = DateTime::localDate(2026, 3, 2), end = DateTime::localDate(2026, 12, 31);
    EXPECT_EQ(briefingJournalFileName(BriefingJournalKind::induction, day, OutputKind::briefingJournalPdf),
              u"tolvik-briefings-induction-2026-03-02.pdf"_s);
    EXPECT_EQ(briefingJournalFileName(BriefingJournalKind::workplace, day, OutputKind::briefingJournalCsv),
              u"tolvik-briefings-workplace-2026-03-02.csv"_s);
    EXPECT_EQ(medicalListFileName(day, end, OutputKind::medicalListPdf),
              u"tolvik-medical-list-2026-03-02-2026-12-31.pdf"_s);
    EXPECT_EQ(medicalListFileName(day, end, OutputKind::medicalListCsv),
              u"tolvik-medical-list-2026-03-02-2026-12-31.csv"_s);
}

TEST_F(Papers, JournalPdfHasItsTitlePageAndTheFormsColumnsAndCsvTheSame) {
    person(u"a"_s, u"Аксенов Пётр"_s, u"Цех № 1"_s);
    briefing(u"induction"_s, day(2026, 1, 12), {u"a"_s});
    briefing(u"primary"_s, day(2026, 1, 13), {u"a"_s});

    const QStringList induction =
        test::pdfPages(briefingJournalPdf(briefingJournal(store, BriefingJournalKind::induction), kNow));
    // One title page and one page of table; both are indexed below, so any other count ends the
    // test.
    ASSERT_EQ(induction.size(), 2);
    // The start date is that of the earliest briefing listed, not the time of printing, and the
    // end date is left as a blank to fill in by hand.
    for (const QString& expected : {u"ООО «Ромашка»"_s, u"ЖУРНАЛ РЕГИСТРАЦИИ ВВОДНОГО ИНСТРУКТАЖА"_s,
                                    u"Начат 12.01.2026"_s, u"Окончен «___» ____________ 20___ г."_s})
        EXPECT_TRUE(squeezed(induction[0]).contains(expected)) << expected.toStdString() << induction[0].toStdString();
    const QString table = squeezed(induction[1]);
    for (const QString& column : {u"Дата"_s, u"ФИО инструктируемого"_s, u"Год рождения"_s, u"Профессия, должность"_s,
                                  u"Подразделение, куда направляется"_s, u"ФИО, должность инструктирующего"_s,
                                  u"Подпись инструктирующего"_s, u"Подпись инструктируемого"_s})
        EXPECT_TRUE(hasWords(table, column)) << column.toStdString() << "\n" << table.toStdString();
    // This row fits on one line of the page, so it can be checked as continuous text, which also
    // proves the order of the columns.
    EXPECT_TRUE(table.contains(u"12.01.2026 Аксенов Пётр 1985 Слесарь Цех № 1 Орлова Анна Петровна, мастер"_s))
        << table.toStdString();

    const QStringList workplace =
        test::pdfPages(briefingJournalPdf(briefingJournal(store, BriefingJournalKind::workplace), kNow));
    ASSERT_EQ(workplace.size(), 2);
    // Not squeezed here because hasWords() does that itself.
    const QString page = workplace[1];
    for (const QString& column :
         {u"Вид инструктажа, № инструкций"_s, u"Причина внепланового (целевого) инструктажа"_s,
          u"ФИО, должность инструктирующего (допускающего)"_s, u"Подпись инструктирующего"_s,
          u"Подпись инструктируемого"_s, u"Стажировка на рабочем месте: количество смен (с … по …)"_s,
          u"Стажировку прошёл (подпись)"_s, u"Знания проверил, допуск к работе произвёл (подпись, дата)"_s,
          // the row: the internship wraps in its cell
          u"13.01.2026 Аксенов Пётр 1985 первичный на рабочем месте, ИОТ-07 3 смены (с 03.03.2026 по 05.03.2026)"_s})
        EXPECT_TRUE(hasWords(page, column)) << column.toStdString() << "\n" << page.toStdString();

    const QString csv = csvText(briefingJournalCsv(briefingJournal(store, BriefingJournalKind::workplace)));
    // Fields are separated by semicolons, so commas inside a field need no quotes. The row has
    // twelve fields like the header: the reason, the two briefing signatures and the last two
    // columns are empty, which gives the runs of semicolons.
    EXPECT_EQ(csv,
              u"Дата;ФИО;Год рождения;Профессия, должность;Вид инструктажа, № инструкций;Причина внепланового "
              u"(целевого) инструктажа;ФИО, должность инструктирующего (допускающего);Подпись инструктирующего;"
              u"Подпись инструктируемого;Стажировка на рабочем месте: количество смен (с … по …);Стажировку прошёл "
              u"(подпись);Знания проверил, допуск к работе произвёл (подпись, дата)\n"
              u"13.01.2026;Аксенов Пётр;1985;Слесарь;первичный на рабочем месте, ИОТ-07;;Орлова Анна Петровна, "
              u"мастер;;;3 смены (с 03.03.2026 по 05.03.2026);;\n"_s);
}

// The order matters: joined with semicolons, this must equal the header line of the CSV. In the
// PDF the same names are looked for word by word.
const QStringList kListColumns{u"№"_s,
                               u"ФИО"_s,
                               u"Дата рождения"_s,
                               u"Пол"_s,
                               u"Должность"_s,
                               u"Подразделение"_s,
                               u"Вредные производственные факторы и виды работ (пункты)"_s,
                               u"Дата последнего осмотра"_s,
                               u"Срок"_s};

// Who the clinic's list names: the employed whose examination falls due in the period or is overdue before it, once
// each, by department.
TEST_F(Papers, MedicalListTakesThoseDueInThePeriodByDepartment) {
    person(u"a"_s, u"Аксенов Пётр"_s, u"Цех № 1"_s, u"4.2.5, 11.1"_s);
    person(u"b"_s, u"Белова Ирина"_s, u"Склад"_s, u"6.1"_s);
    // Spelt with a small letter and a double space on purpose: he must still be grouped with
    // Аксенов under "Цех № 1".
    person(u"c"_s, u"Волков Ян"_s, u"цех №  1"_s);
    // With no department, he goes into a group with an empty name, which comes last and is headed
    // "Без подразделения" in the PDF.
    person(u"d"_s, u"Гусев Олег"_s, QString());
    person(u"e"_s, u"Дмитриев Ян"_s, u"Склад"_s, {}, true); // dismissed
    person(u"f"_s, u"Егоров Ян"_s, u"Склад"_s);             // due after the period
    person(u"g"_s, u"Жуков Ян"_s, u"Склад"_s);              // overdue before the period: listed too
    medical(u"a"_s, day(2025, 4, 1));
    medical(u"a"_s, day(2025, 6, 1)); // a second examination of the same person: one row, the earlier
    medical(u"b"_s, day(2025, 1, 1)); // due on the first day
    // Due on 31.12.2026, the last day of the period, so that end is included as well.
    medical(u"c"_s, day(2025, 12, 31));
    medical(u"d"_s, day(2025, 5, 5));
    medical(u"e"_s, day(2025, 5, 5));
    // Due on 01.01.2027, one day too late for the list.
    medical(u"f"_s, day(2026, 1, 1));
    medical(u"g"_s, day(2024, 6, 1));

    const MedicalList list = medicalList(store, day(2026, 1, 1), day(2026, 12, 31));
    QStringList lines;
    for (const auto& [department, rows] : list.groups)
        for (const MedicalListRow& r : rows)
            lines << department + u": "_s + r.name + u' ' + formatDate(r.due);
    // Within a department the order is not by due date: Жуков, overdue since 2025, stands after
    // Белова, who is due in 2026.
    EXPECT_EQ(lines, (QStringList{u"Склад: Белова Ирина 01.01.2026"_s, u"Склад: Жуков Ян 01.06.2025"_s,
                                  u"Цех № 1: Аксенов Пётр 01.04.2026"_s, u"Цех № 1: Волков Ян 31.12.2026"_s,
                                  u": Гусев Олег 05.05.2026"_s}));

    const QString pdf = test::pdfPages(medicalListPdf(list, kNow)).join(u' ');
    for (const QString& column : kListColumns)
        EXPECT_TRUE(hasWords(pdf, column)) << column.toStdString();
    // Numbering runs on across departments: two people in Склад come first, so Аксенов is number
    // 3. The row ends with the date of the last examination and then the due date.
    for (const QString& expected : {u"Поименный список работников, подлежащих периодическому медицинскому осмотру"_s,
                                    u"3 Аксенов Пётр 14.03.1985 м Слесарь Цех № 1 4.2.5, 11.1 01.04.2025 01.04.2026"_s,
                                    u"Без подразделения"_s, u"Всего работников: 5."_s})
        EXPECT_TRUE(squeezed(pdf).contains(expected)) << expected.toStdString() << "\n" << pdf.toStdString();
    const QStringList csv = csvText(medicalListCsv(list)).split(u'\n');
    EXPECT_EQ(csv[0], kListColumns.join(u';'));
    // The header is at index 0, so the person numbered 3 is at index 3.
    EXPECT_EQ(csv[3], u"3;Аксенов Пётр;14.03.1985;м;Слесарь;Цех № 1;4.2.5, 11.1;01.04.2025;01.04.2026"_s);
    EXPECT_EQ(csv.size(), 7); // the header, five people and the final line break
}

TEST_F(Papers, OneReferralPagePerPersonWithTheEmployerAndTheClinic) {
    person(u"a"_s, u"Аксенов Пётр"_s, u"Цех № 1"_s, u"4.2.5, 11.1"_s);
    person(u"b"_s, u"Белова Ирина"_s, u"Склад"_s);
    medical(u"a"_s, day(2025, 4, 1));
    medical(u"b"_s, day(2025, 5, 1));
    // Referrals follow the order of the list, by department, so Белова from Склад is on the first
    // page although Аксенов was added first.
    const QStringList pages = test::pdfPages(referralsPdf(medicalList(store, day(2026, 1, 1), day(2026, 12, 31))));
    ASSERT_EQ(pages.size(), 2);
    const QString first = squeezed(pages[0]);
    for (const QString& expected :
         {u"Направление на медицинский осмотр"_s, u"Наименование: ООО «Ромашка»"_s,
          u"Адрес: г. Москва, ул. Вавилова, д. 19"_s, u"Электронная почта: ot@romashka.example"_s,
          u"Телефон: +7 495 000-00-00"_s, u"Код ОКВЭД: 25.62"_s, u"Наименование: ООО «Клиника здоровья»"_s,
          u"ОГРН: 1027700000000"_s, u"Вид медицинского осмотра: периодический"_s, u"ФИО: Белова Ирина"_s,
          u"Дата рождения: 14.03.1985"_s, u"Пол: мужской"_s, u"Структурное подразделение: Склад"_s,
          u"Должность (профессия): Слесарь"_s, u"Уполномоченный представитель работодателя"_s})
        EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << "\n" << first.toStdString();
    // Nothing typed: a line to fill in by hand.
    EXPECT_TRUE(first.contains(u"(пункты): ______"_s)) << first.toStdString();
    EXPECT_TRUE(squeezed(pages[1]).contains(u"ФИО: Аксенов Пётр"_s));
    EXPECT_TRUE(squeezed(pages[1]).contains(u"(пункты): 4.2.5, 11.1"_s));
}

// The pages are made a person at a time: a referral that runs over its page goes on to the next one and the next
// person still starts a page of their own, the counter knows the whole count from the start, and a list longer than
// the glyphs kept for its texts (thousands of distinct names and positions) still reads right to the last page.
TEST_F(Papers, ReferralsOfManyPeopleAPageEachAndALongOneRunsOn) {
    constexpr int kPeople = 1'500;
    RecordBatch batch;
    for (int n = 0; n < kPeople; ++n) {
        // Numbers run from 10000 to 11499, all of five digits, so sorting them as text gives the
        // same order as sorting them as numbers. Each person also has a department of their own,
        // and the page checks below rely on that order.
        const QString number = QString::number(10'000 + n);
        Employee e{u"p"_s + number, u"Сотрудник "_s + number, u"Должность "_s + number, {}};
        e.department = u"Участок "_s + number;
        // Gives days 1 to 28, then starts again: n = 27 is the 28th and n = 28 is the 1st.
        e.birthDate = day(1980, 1, 1 + n % 28);
        // Only the second person gets the long text, 400 repeats of 21 characters or 8,400 in all,
        // which cannot fit on one page.
        e.harmfulFactors = n == 1 ? u"пункт 4.2.5 перечня, "_s.repeated(400) : u"пункт "_s + number;
        batch.employees.push_back(e);
        ControlItem i;
        i.id = u"m"_s + number;
        i.employeeId = e.id;
        i.kind = u"medosmotr"_s;
        i.title = u"Периодический медосмотр"_s;
        i.passedAt = day(2025, 6, 1);
        i.periodMonths = 12;
        batch.items.push_back(i);
    }
    // All people and examinations go in with one save instead of the thousands that person() and
    // medical() would make.
    store.saveImported(batch);
    const MedicalList list = medicalList(store, day(2026, 1, 1), day(2026, 12, 31));
    ASSERT_EQ(list.count(), size_t(kPeople));
    const QStringList pages = test::pdfPages(referralsPdf(list));
    // The long referral must take at least two pages beyond its first, because pages[2] is checked
    // below as a continuation and its last page separately.
    ASSERT_GT(pages.size(), kPeople + 1);
    const int total = int(pages.size());
    // Everyone else takes one page, so the surplus is all due to the second person. With 1503
    // pages, for instance, runOn is 3: that referral fills pages 2 to 5 and the third person
    // starts on page 6.
    const int runOn = total - kPeople; // the pages the long referral took beyond its first
    // Pages are counted from 1 here, as printed, while the list is indexed from 0. Empty factors
    // skip that check, for the page where the long paragraph has not started yet.
    const auto expectPage = [&](int page, const QString& name, const QString& factors) {
        const QString text = squeezed(pages[page - 1]);
        EXPECT_TRUE(text.contains(u"ФИО: "_s + name)) << page << "\n" << text.toStdString();
        // "Сотрудник " is ten characters long, so mid(10) leaves the number, which the position
        // shares.
        EXPECT_TRUE(text.contains(u"Должность (профессия): Должность "_s + name.mid(10))) << page;
        if (!factors.isEmpty())
            EXPECT_TRUE(text.contains(u"(пункты): "_s + factors)) << page << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(u"стр. %1 из %2"_s.arg(page).arg(total))) << page;
    };
    expectPage(1, u"Сотрудник 10000"_s, u"пункт 10000"_s);
    // The long paragraph does not fit under the person's details: it starts on the next page, under the frame
    // alone, and runs on; the next person starts a fresh page after it.
    expectPage(2, u"Сотрудник 10001"_s, {});
    const QString continued = squeezed(pages[2]);
    // The person's details are not repeated on a continuation page, while the form's title is.
    EXPECT_FALSE(continued.contains(u"ФИО:"_s)) << continued.toStdString();
    EXPECT_TRUE(continued.contains(u"Направление на медицинский осмотр"_s));
    EXPECT_TRUE(continued.contains(u"(пункты): пункт 4.2.5 перечня"_s)) << continued.toStdString();
    EXPECT_TRUE(squeezed(pages[1 + runOn]).contains(u"пункт 4.2.5 перечня"_s)); // its last page
    expectPage(3 + runOn, u"Сотрудник 10002"_s, u"пункт 10002"_s);
    expectPage(total, u"Сотрудник 11499"_s, u"пункт 11499"_s);
    // Past the long referral there is one page per person, so going back 700 pages from the end
    // goes back 700 people, from 11499 to 10799.
    expectPage(total - 700, u"Сотрудник "_s + QString::number(11499 - 700), u"пункт "_s + QString::number(10799));
}
