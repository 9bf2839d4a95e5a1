/*
 * Tests the journal, the examination plan, the admission list and, for departments, the CSV,
 * calendar and matrix outputs against a real AppStore on a temporary folder. The ReportStore
 * fixture fixes the clock at kNow and fills the store through person() and item(); the tests then
 * check either the rows and groups a report computes or the text extracted from its PDF. Due dates
 * are chosen around 13 November 2025, so moving kNow changes which requirements count as overdue,
 * soon or planned. Tables of cases share one store and empty it with clear() between cases.
 */
#include "formats/calendar.h"
#include "formats/export.h"
#include "reports/admission.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/plan.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/memory_record_file.h"
#include "support/pdf_tools.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

using test::day;
using test::pdfInfo;
using test::pdfPages;

// Export moment of every test: 13 November 2025, afternoon.
const DateTime kNow{2025, 11, 13, 15, 20};

// A store on a temporary folder, filled through its operations.
class ReportStore : public ::testing::Test {
protected:
    // Declared before the store because members are built in order and destroyed in reverse: the
    // folder exists when the store opens it and outlasts it.
    test::TempDir dir;
    // The clock always answers kNow, so reports called without a moment of their own still print
    // 13.11.2025.
    AppStore store{dir.path(), [] { return kNow; }};

    void SetUp() override { store.load(); }
    EmployeePtr person(const QString& name, const QString& position = u"Слесарь"_s) {
        return test::addPerson(store, name, position);
    }
    // The fixture is rebuilt for each test but not for each case inside one, so loops over cases
    // call this first; otherwise people and requirements of earlier cases would add groups and
    // rows.
    void clear() { store.replaceAll({}, {}, {}, QString()); }
    // A requirement due on `due` (passed `months` earlier), or without due date when months is 0.
    ItemPtr item(const EmployeePtr& who, const QString& kind, DateTime due, int months = 12,
                 const QString& title = {}) {
        ControlItem i;
        i.id = newId();
        // A null employee gives an id that no person of these tests is created with, which stands
        // for a requirement whose owner has left the store.
        i.employeeId = who ? who->id : u"gone"_s;
        i.kind = kind;
        // Without a title the preset of the kind supplies one, which is why tests can expect texts
        // such as «Периодический медосмотр» they never passed in.
        i.title = title.isEmpty() ? presetByKind(kind).title : title;
        i.periodMonths = months;
        // Counts back from the deadline: due 12.11.2025 with 12 months means passed on 12.11.2024,
        // the date the journal prints. With 0 months the date given is itself the day of passing.
        i.passedAt = months > 0 ? addMonths(due, -months) : due;
        // addMonths clamps the day; keep the intended due date exact.
        if (months > 0 && *i.dueAt() != due)
            i.passedAt = due, i.periodMonths = 0;
        RecordBatch batch;
        batch.items.push_back(i);
        store.saveImported(batch);
        // Reads the requirement back by its id, so the caller gets what the store holds rather
        // than the local copy.
        return store.item(i.id);
    }
};

// --- journal ---

TEST_F(ReportStore, JournalOfAnEmptyStore) {
    const QByteArray pdf = JournalPdf::pdfBytes(store);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    // The line break right after the title, together with the missing dash below, shows that an
    // unnamed organisation leaves no trace in the heading.
    EXPECT_TRUE(pages[0].contains(u"Журнал сроков\n"_s));
    EXPECT_FALSE(pages[0].contains(u"Журнал сроков —"_s));
    EXPECT_TRUE(pages[0].contains(u"Сформирован 13.11.2025 · приложение «Толвик»"_s));
    // The extracted text pads columns with a varying number of spaces, hence \s+ between the
    // headings. The table header is expected even with no rows under it.
    EXPECT_TRUE(pages[0].contains(
        QRegularExpression(u"Сотрудник\\s+Должность\\s+Требование\\s+Прошёл\\s+Периодичность\\s+Срок\\s+Статус"_s)));
    EXPECT_TRUE(pages[0].contains(u"Всего записей: 0. Просрочено: 0."_s));
    EXPECT_TRUE(pages[0].contains(u"стр. 1 из 1"_s));
    EXPECT_TRUE(pdfInfo(pdf).contains(QRegularExpression(u"Title:\\s+Журнал сроков\\n"_s)));
    EXPECT_TRUE(pdfInfo(pdf).contains(u"Page size:       842 x 595 pts (A4)"_s));
    EXPECT_EQ(JournalPdf::fileName(kNow), u"tolvik-2025-11-13.pdf"_s);
}

// The first three deadlines sit on the edges of the statuses. From 13 November, 13 December is 30
// days away and still "скоро", while 14 December is 31 days away and already "в порядке".
TEST_F(ReportStore, JournalRowsCarryStatusPeriodAndDue) {
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = person(u"Андреев Андрей"_s, u"Водитель"_s);
    item(a, u"medosmotr"_s, day(2025, 11, 12));                               // yesterday: overdue
    item(a, u"fire_minimum"_s, day(2025, 12, 13), 36);                        // 30 days ahead: soon
    item(a, u"ot_training"_s, day(2025, 12, 14), 36);                         // 31 days ahead: in order
    item(a, u"custom"_s, day(2024, 2, 1), 0, u"Допуск к работе на высоте"_s); // one-time
    item(nullptr, u"siz"_s, day(2026, 5, 1), 12, u"Выдача перчаток"_s);       // employee gone

    const QStringList pages = pdfPages(JournalPdf::pdfBytes(store));
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    EXPECT_TRUE(page.contains(u"Журнал сроков — ООО «Ромашка»"_s));
    const QStringList expected = {
        u"Андреев Андрей\\s+Водитель\\s+Периодический медосмотр\\s+12\\.11\\.2024\\s+1 год\\s+12\\.11\\.2025\\s+просрочено"_s,
        u"Андреев Андрей\\s+Водитель\\s+Пожарно-технический минимум\\s+13\\.12\\.2022\\s+3 года\\s+13\\.12\\.2025\\s+скоро"_s,
        u"Андреев Андрей\\s+Водитель\\s+Обучение по охране труда\\s+14\\.12\\.2022\\s+3 года\\s+14\\.12\\.2025\\s+в порядке"_s,
        u"—\\s+Выдача перчаток\\s+01\\.05\\.2025\\s+1 год\\s+01\\.05\\.2026\\s+в порядке"_s,
        u"Андреев Андрей\\s+Водитель\\s+Допуск к работе на высоте\\s+01\\.02\\.2024\\s+бессрочно\\s+—\\s+в порядке"_s,
    };
    // In deadline order, undated last.
    qsizetype last = -1;
    // The one-time requirement was added before the ownerless one and has an earlier date, yet its
    // row must come last, so this proves sorting and not insertion order. Every row is searched
    // from the top of the page; it is the growing start position that checks the order.
    for (const QString& row : expected) {
        const auto m = QRegularExpression(row).match(page);
        ASSERT_TRUE(m.hasMatch()) << row.toStdString() << "\n" << page.toStdString();
        EXPECT_GT(m.capturedStart(), last) << row.toStdString();
        last = m.capturedStart();
    }
    // The ownerless requirement counts too: it is the fifth record, printed with a dash for the
    // name.
    EXPECT_TRUE(page.contains(u"Всего записей: 5. Просрочено: 1."_s));
}

TEST_F(ReportStore, LongJournalContinuesOverPagesWithHeaderAndCounter) {
    // The number is padded to three digits, as in 007. i % 28 keeps the day between 1 and 28 of
    // January 2026, so every date is valid and after kNow, and the overdue total stays 0.
    for (int i = 0; i < 75; ++i)
        item(person(u"Сотрудник %1"_s.arg(i, 3, 10, QChar(u'0'))), u"medosmotr"_s, day(2026, 1, 1 + i % 28));
    const QStringList pages = pdfPages(JournalPdf::pdfBytes(store));
    // An exact count, so a change of row height, margins or font size that moves rows to another
    // page shows up here. The totals are looked for on the last page only.
    ASSERT_EQ(pages.size(), 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(pages[p].contains(u"стр. %1 из 3"_s.arg(p + 1)));
        EXPECT_TRUE(pages[p].contains(QRegularExpression(u"Сотрудник\\s+Должность\\s+Требование"_s))) << p;
    }
    EXPECT_TRUE(pages[2].contains(u"Всего записей: 75. Просрочено: 0."_s));
}

TEST_F(ReportStore, ExportHandsTheBytesOverUnderTheDatedName) {
    QString savedName, savedType;
    QByteArray savedBytes;
    // Stands in for the platform's way of saving: it keeps what it was given and returns the name,
    // which exportPdf is expected to return as well.
    const SaveBytes save = [&](const QString& name, const QByteArray& bytes, const QString& type) {
        savedName = name, savedBytes = bytes, savedType = type;
        return name;
    };
    person(u"Андреев"_s);
    EXPECT_EQ(JournalPdf::exportPdf(store, save), u"tolvik-2025-11-13.pdf"_s);
    EXPECT_EQ(Plan::exportPdf(store, save), u"tolvik-plan-2025-11-13.pdf"_s);
    EXPECT_EQ(Admission::exportPdf(store, save), u"tolvik-list-2025-11-13.pdf"_s);
    // Each export overwrites the captured values, so from here on the checks concern the admission
    // list, the last one called.
    EXPECT_EQ(savedName, u"tolvik-list-2025-11-13.pdf"_s);
    EXPECT_EQ(savedType, u"application/pdf"_s);
    EXPECT_TRUE(savedBytes.startsWith("%PDF-"));
    EXPECT_TRUE(pdfInfo(savedBytes).contains(QRegularExpression(u"Title:\\s+Лист допуска\\n"_s)));
}

// --- plan ---

struct PlanCase {
    const char* what;
    DateTime due;
    // Period in months; 0 makes the examination one-time, without a due date.
    int months;
    const char* kind;
    const char* group; // nullptr: not in the plan
};

TEST_F(ReportStore, PlanPutsEachExaminationInItsGroup) {
    // The plan covers the current month and the twelve after it: 30.11.2026 is the last day
    // inside, 01.12.2026 the first outside. Due today is not yet overdue and goes to its month,
    // while due yesterday goes to the overdue group although the month is the same. The two latest
    // dates use 24 months so that the day of passing, in late 2024, lies before kNow; 12 months
    // would put it in the future.
    const PlanCase cases[] = {
        {"due today", day(2025, 11, 13), 12, "medosmotr", "Ноябрь 2025"},
        {"due yesterday", day(2025, 11, 12), 12, "medosmotr", "Просрочено"},
        {"earlier this month", day(2025, 11, 1), 12, "medosmotr", "Просрочено"},
        {"long overdue", day(2023, 5, 20), 12, "medosmotr", "Просрочено"},
        {"next month", day(2025, 12, 31), 12, "medosmotr", "Декабрь 2025"},
        {"next year", day(2026, 1, 1), 12, "medosmotr", "Январь 2026"},
        {"last window", day(2026, 11, 30), 24, "medosmotr", "Ноябрь 2026"},
        {"past the window", day(2026, 12, 1), 24, "medosmotr", nullptr},
        {"another kind", day(2025, 12, 5), 60, "psycho", nullptr},
        {"one-time", day(2025, 12, 5), 0, "medosmotr", nullptr},
    };
    for (const PlanCase& c : cases) {
        clear();
        item(person(u"Андреев"_s), QString::fromLatin1(c.kind), c.due, c.months);
        const auto groups = Plan::groups(store, kNow);
        // No group at all is expected, so the checks below, which index groups[0], must be
        // skipped.
        if (!c.group) {
            EXPECT_TRUE(groups.empty()) << c.what;
            continue;
        }
        // ASSERT leaves the whole test on failure, which protects the indexing that follows but
        // also means later cases do not run.
        ASSERT_EQ(groups.size(), 1u) << c.what;
        EXPECT_EQ(groups[0].label, QString::fromUtf8(c.group)) << c.what;
        ASSERT_EQ(groups[0].entries.size(), 1u);
        EXPECT_EQ(groups[0].entries[0].dueDate, c.due) << c.what;
    }
}

TEST_F(ReportStore, PlanGroupsComeOverdueFirstThenByMonthEarliestFirst) {
    const auto a = person(u"Андреев"_s), b = person(u"Борисов"_s);
    const EmployeePtr missing;
    // Dates are added out of order and across two people, so the expected sequence can only come
    // from the plan's own sorting.
    item(a, u"medosmotr"_s, day(2026, 3, 10));
    item(b, u"medosmotr"_s, day(2025, 11, 20));
    item(b, u"medosmotr"_s, day(2025, 10, 1));
    item(a, u"medosmotr"_s, day(2025, 11, 2));
    item(a, u"medosmotr"_s, day(2026, 3, 1));
    item(missing, u"medosmotr"_s, day(2025, 12, 1)); // belongs to nobody: not planned
    const auto groups = Plan::groups(store, kNow);
    QStringList seen;
    for (const PlanGroup& g : groups) {
        QStringList entries;
        for (const PlanEntry& e : g.entries)
            entries << e.person->name + u' ' + formatDate(e.dueDate);
        seen << g.label + u": "_s + entries.join(u", "_s);
    }
    // Overdue entries of October and November share one group, sorted by date regardless of the
    // person. Months without entries get no group, and there is none for December either, since
    // its only examination belongs to nobody. That leaves 5 of the 6 requirements.
    EXPECT_EQ(seen, (QStringList{u"Просрочено: Борисов 01.10.2025, Андреев 02.11.2025"_s,
                                 u"Ноябрь 2025: Борисов 20.11.2025"_s,
                                 u"Март 2026: Андреев 01.03.2026, Андреев 10.03.2026"_s}));
    EXPECT_EQ(Plan::totalEntries(groups), 5);
}

TEST_F(ReportStore, PlanPdfNumbersEachGroupAndSumsUp) {
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = person(u"Андреев Андрей"_s, u"Водитель"_s), b = person(u"Борисов Борис"_s, u"Повар"_s);
    item(a, u"medosmotr"_s, day(2025, 10, 1));
    item(b, u"medosmotr"_s, day(2025, 11, 5));
    item(a, u"medosmotr"_s, day(2026, 2, 10));
    item(b, u"medosmotr"_s, day(2026, 2, 11));
    const QByteArray pdf = Plan::pdfBytes(store);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    EXPECT_TRUE(page.contains(u"План периодических медосмотров\n"_s));
    EXPECT_TRUE(page.contains(u"ООО «Ромашка»"_s));
    EXPECT_TRUE(page.contains(u"с 13.11.2025 по 01.11.2026 · приложение «Толвик»"_s));
    EXPECT_TRUE(page.contains(u"Сроки рассчитаны по данным приложения. Даты уточняйте по заключениям медкомиссии."_s));
    // The parts are regular expressions in the order they must appear on the page. Numbering
    // starts again at 1 in the February group, and the last column is the day of passing, 12
    // months before the deadline.
    const QStringList order = {
        u"Просрочено"_s,
        u"№\\s+Сотрудник\\s+Должность\\s+Срок\\s+Дата прохождения"_s,
        u"1\\s+Андреев Андрей\\s+Водитель\\s+01\\.10\\.2025\\s+01\\.10\\.2024"_s,
        u"2\\s+Борисов Борис\\s+Повар\\s+05\\.11\\.2025\\s+05\\.11\\.2024"_s,
        u"Февраль 2026"_s,
        u"1\\s+Андреев Андрей\\s+Водитель\\s+10\\.02\\.2026"_s,
        u"2\\s+Борисов Борис\\s+Повар\\s+11\\.02\\.2026"_s,
        u"Всего запланировано: 4, из них просрочено: 2\\."_s,
        u"Ответственный за медосмотры"_s,
        u"подпись / расшифровка"_s,
    };
    qsizetype last = -1;
    for (const QString& part : order) {
        // Searching from just past the previous match makes order part of the check: a part
        // printed too early is not found, and the assertion fails.
        const auto m = QRegularExpression(part).match(page, last + 1);
        ASSERT_TRUE(m.hasMatch()) << part.toStdString() << "\n" << page.toStdString();
        last = m.capturedStart();
    }
    EXPECT_TRUE(pdfInfo(pdf).contains(QRegularExpression(u"Title:\\s+План медосмотров\\n"_s)));
    EXPECT_TRUE(pdfInfo(pdf).contains(u"Page size:       595 x 842 pts (A4)"_s));
}

TEST_F(ReportStore, PlanWithoutExaminationsSaysSoAndStillHasTheSignature) {
    // The deadline lies inside the plan's window, so only the kind keeps this requirement out. The
    // store is not empty; it merely has no medical examination to plan.
    item(person(u"Андреев"_s), u"psycho"_s, day(2026, 1, 10), 60);
    const QStringList pages = pdfPages(Plan::pdfBytes(store));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(
        pages[0].contains(u"Медосмотры не заведены. Добавьте требование «Периодический медосмотр» сотруднику."_s));
    // Neither the totals nor the table header may appear, only the hint and the signature line.
    EXPECT_FALSE(pages[0].contains(u"Всего запланировано"_s));
    EXPECT_FALSE(pages[0].contains(u"Дата прохождения"_s));
    EXPECT_TRUE(pages[0].contains(u"Ответственный за медосмотры"_s));
    EXPECT_FALSE(pages[0].contains(u"ООО"_s)); // no organisation line without a name
}

// --- admission ---

TEST_F(ReportStore, AdmissionDecidesPerEmployee) {
    struct Case {
        const char* what;
        std::vector<std::pair<DateTime, int>> dues; // due date, period (0 = one-time)
        const char* decision;
        bool allowed;
        QString reason;
    };
    // Only a deadline before today blocks; a one-time requirement never falls due, so even one
    // from 2020 admits. An employee with no requirements is not allowed either, but has a decision
    // of its own, so allowed() alone cannot tell that case from an overdue one.
    const Case cases[] = {
        {"nothing recorded", {}, "НЕТ ДАННЫХ", false, u"требования не заведены"_s},
        {"due today", {{day(2025, 11, 13), 12}}, "ДОПУЩЕН", true, {}},
        {"due yesterday", {{day(2025, 11, 12), 12}}, "НЕ ДОПУЩЕН", false, u"Выдача СИЗ (срок 12.11.2025)"_s},
        {"one-time only", {{day(2020, 1, 1), 0}}, "ДОПУЩЕН", true, {}},
        {"two overdue, earliest first",
         {{day(2025, 9, 30), 12}, {day(2026, 1, 1), 12}, {day(2025, 3, 1), 12}},
         "НЕ ДОПУЩЕН",
         false,
         u"Выдача СИЗ (срок 01.03.2025); Выдача СИЗ (срок 30.09.2025)"_s},
    };
    for (const Case& c : cases) {
        clear();
        const auto a = person(u"Андреев"_s);
        // The title is left out, so the reasons carry the preset title of this kind. In the last
        // case 30.09.2025 is added before 01.03.2025, yet the reason lists March first.
        for (const auto& [due, months] : c.dues)
            item(a, u"siz"_s, due, months);
        const auto rows = Admission::rows(store, kNow);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].decision(), QString::fromUtf8(c.decision)) << c.what;
        EXPECT_EQ(rows[0].allowed(), c.allowed) << c.what;
        EXPECT_EQ(rows[0].reason(), c.reason) << c.what;
        // Counts all requirements and not just the overdue ones: 3 in the last case, where the
        // reason names two.
        EXPECT_EQ(rows[0].itemCount, int(c.dues.size())) << c.what;
    }
}

TEST_F(ReportStore, AdmissionListsEveryoneByNameAndAnyKindBlocks) {
    person(u"андреев"_s);
    person(u"Ёлкин"_s);
    const auto a = person(u"Борисов"_s), b = person(u"Агеев"_s);
    // This employee also has a valid medical examination; one overdue requirement of another kind
    // is enough to refuse admission.
    item(a, u"fire_minimum"_s, day(2025, 11, 1), 36, u"Пожарно-технический минимум"_s);
    item(a, u"medosmotr"_s, day(2026, 6, 1));
    item(b, u"medosmotr"_s, day(2026, 6, 1));
    item(nullptr, u"medosmotr"_s, day(2020, 1, 1)); // nobody's: blocks nobody
    const auto rows = Admission::rows(store, kNow);
    QStringList names, decisions;
    for (const AdmissionRow& r : rows)
        names << r.person->name, decisions << r.decision();
    // Code-unit order: Ё (U+0401) before А..Я, capitals before small letters.
    EXPECT_EQ(names, (QStringList{u"Ёлкин"_s, u"Агеев"_s, u"Борисов"_s, u"андреев"_s}));
    // Runs parallel to the names above. People without requirements still get a row, while the
    // ownerless requirement of 2020 adds neither a row nor a refusal.
    EXPECT_EQ(decisions, (QStringList{u"НЕТ ДАННЫХ"_s, u"ДОПУЩЕН"_s, u"НЕ ДОПУЩЕН"_s, u"НЕТ ДАННЫХ"_s}));
    EXPECT_EQ(rows[2].reason(), u"Пожарно-технический минимум (срок 01.11.2025)"_s);
}

TEST_F(ReportStore, AdmissionPdfRowsAndTotalsAddUp) {
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = person(u"Андреев Андрей"_s, u"Водитель"_s), b = person(u"Борисов Борис"_s, u"Повар"_s);
    person(u"Васильев Василий"_s, u"Кладовщик"_s);
    item(a, u"medosmotr"_s, day(2026, 6, 1));
    item(b, u"medosmotr"_s, day(2025, 10, 1), 12, u"Периодический медосмотр"_s);
    const QByteArray pdf = Admission::pdfBytes(store);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    // An admitted person's row ends right after the decision, as there is no reason to print. In
    // the totals, 1 admitted and 1 refused do not make 3: the employee without data is counted
    // only among all employees.
    const QStringList order = {
        u"Лист допуска к работе"_s,
        u"ООО «Ромашка»"_s,
        u"на 13\\.11\\.2025 · приложение «Толвик»"_s,
        u"№\\s+Сотрудник\\s+Должность\\s+Решение\\s+Что просрочено"_s,
        u"1\\s+Андреев Андрей\\s+Водитель\\s+ДОПУЩЕН\\n"_s,
        u"2\\s+Борисов Борис\\s+Повар\\s+НЕ ДОПУЩЕН\\s+Периодический медосмотр \\(срок"_s,
        u"3\\s+Васильев Василий\\s+Кладовщик\\s+НЕТ ДАННЫХ\\s+требования не заведены"_s,
        u"Всего сотрудников: 3\\. Допущено: 1\\. Не допущено: 1\\."_s,
        u"Ответственный за допуск"_s,
        u"Сведения вводятся вручную\\. Решение о допуске принимает уполномоченное лицо\\."_s,
    };
    qsizetype last = -1;
    for (const QString& part : order) {
        const auto m = QRegularExpression(part).match(page, last + 1);
        ASSERT_TRUE(m.hasMatch()) << part.toStdString() << "\n" << page.toStdString();
        last = m.capturedStart();
    }
    EXPECT_TRUE(pdfInfo(pdf).contains(QRegularExpression(u"Title:\\s+Лист допуска\\n"_s)));
}

} // namespace
} // namespace tolvik

namespace tolvik {

// --- one department, and the archive ---

// Each of the five outputs can be limited to one department; the PDFs name it under their title. The dismissed are
// in none of them unless asked for, and a requirement whose person is gone belongs to no department.
TEST_F(ReportStore, OutputsOfOneDepartmentLeaveTheOthersAndTheDismissedOut) {
    store.setOrg(u"ООО «Ромашка»"_s);
    // Creates the person first and then sets the department through an edit. The dismissal date of
    // 1 October 2025 lies before kNow, so that person is already dismissed when the outputs are
    // made.
    const auto inShop = [&](const QString& name, const QString& department, bool dismissed = false) {
        const EmployeePtr e = person(name);
        return test::editEmployee(store, e, [&](Employee& x) {
            x.department = department;
            if (dismissed)
                x.dismissalDate = day(2025, 10, 1);
        });
    };
    item(inShop(u"Андреев Андрей"_s, u"Цех 1"_s), u"medosmotr"_s, day(2025, 12, 1));
    item(inShop(u"Борисов Борис"_s, u"Склад"_s), u"medosmotr"_s, day(2025, 12, 2));
    item(inShop(u"Васильев Василий"_s, u"Цех 1"_s, true), u"medosmotr"_s, day(2025, 12, 3));
    item(nullptr, u"siz"_s, day(2026, 5, 1), 12, u"Выдача перчаток"_s);

    // The first field limits by department, the second brings the dismissed back in; left out, it
    // keeps them away.
    const PeopleFilter shop{u"Цех 1"_s};
    const PeopleFilter shopWithArchive{u"Цех 1"_s, true};
    const QString csv = QString::fromUtf8(Exporter::csvBytes(store, kNow, shop));
    // Line breaks count the header as well: 2 is the header and one requirement. With no filter it
    // is 4, for the header, the two people still employed and the ownerless requirement. With the
    // archive it is 3, as the dismissed person of the same department returns.
    EXPECT_EQ(csv.count(u'\n'), 2) << csv.toStdString();
    EXPECT_TRUE(csv.contains(u"\nАндреев Андрей;Слесарь;Периодический медосмотр;"_s));
    EXPECT_EQ(QString::fromUtf8(Exporter::csvBytes(store, kNow)).count(u'\n'), 4); // all but the dismissed
    EXPECT_EQ(QString::fromUtf8(Exporter::csvBytes(store, kNow, shopWithArchive)).count(u'\n'), 3);

    const QString ics = QString::fromUtf8(CalendarExport::bytes(store, shop));
    EXPECT_EQ(ics.count(u"BEGIN:VEVENT"_s), 1);
    EXPECT_TRUE(ics.contains(u"Андреев Андрей"_s));
    // The calendar follows the same rule without a header line: two employed people and the
    // ownerless requirement give 3, the department with its archive gives 2.
    EXPECT_EQ(CalendarExport::count(store), 3);
    EXPECT_EQ(CalendarExport::count(store, shopWithArchive), 2);

    // Pages are joined with a form feed, so the line breaks in the expected headings can only come
    // from the page text itself.
    const QString journal = pdfPages(JournalPdf::pdfBytes(store, kNow, shop)).join(u'\f');
    EXPECT_TRUE(journal.contains(u"Журнал сроков — ООО «Ромашка»\nПодразделение: Цех 1\n"_s)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(u"Всего записей: 1. Просрочено: 0."_s));
    // With the archive asked for, the dismissed person's examination is planned too, hence 2. The
    // plan puts organisation and department on one line, where the journal gives the department
    // its own.
    const QString plan = pdfPages(Plan::pdfBytes(store, kNow, shopWithArchive)).join(u'\f');
    EXPECT_TRUE(plan.contains(u"ООО «Ромашка» · Подразделение: Цех 1\n"_s)) << plan.toStdString();
    EXPECT_TRUE(plan.contains(u"Всего запланировано: 2,"_s));
    const QString admission = pdfPages(Admission::pdfBytes(store, kNow, shop)).join(u'\f');
    EXPECT_TRUE(admission.contains(u"ООО «Ромашка» · Подразделение: Цех 1\n"_s));
    EXPECT_TRUE(admission.contains(u"Всего сотрудников: 1."_s));
    // Without a department the heading is as it always was.
    EXPECT_FALSE(pdfPages(Admission::pdfBytes(store, kNow)).join(u'\f').contains(u"Подразделение"_s));
}

// A user the server shows only some departments gets outputs that say which, as if they had chosen them.
TEST_F(ReportStore, OutputsOfAUserLimitedToDepartmentsNameThem) {
    // Overrides just the list of visible departments, which is all the headings need to differ;
    // the rest comes from the in-memory record file.
    struct Limited : test::MemoryRecordFile {
        QStringList visibleDepartments() const override { return {u"Цех 1"_s, u"Склад"_s}; }
    };
    test::TempDir folder;
    AppStore limited(folder.path(), [] { return kNow; });
    // Set before load(), which is why the fixture's own store will not do: SetUp() has already
    // loaded it. The store takes ownership of the record file.
    limited.setRecordFile(std::make_unique<Limited>());
    limited.load();
    limited.setOrg(u"ООО «Ромашка»"_s);
    // No filter is passed, so the heading names both visible departments, in the plural. The store
    // has no people here; the headings do not depend on rows.
    const QString journal = pdfPages(JournalPdf::pdfBytes(limited, kNow)).join(u'\f');
    EXPECT_TRUE(journal.contains(u"Журнал сроков — ООО «Ромашка»\nПодразделения: Цех 1, Склад\n"_s))
        << journal.toStdString();
    // An explicit choice takes precedence over the visible list: only that department is named, in
    // the singular.
    const QString plan = pdfPages(Plan::pdfBytes(limited, kNow, PeopleFilter{u"Склад"_s})).join(u'\f');
    EXPECT_TRUE(plan.contains(u"ООО «Ромашка» · Подразделение: Склад\n"_s)) << plan.toStdString(); // the chosen one
    // The matrix words it differently, with every department name in quotation marks, so the
    // expected text is not the one used for the journal.
    EXPECT_TRUE(pdfPages(Matrix::pdfBytes(limited, Matrix::build(limited, kNow), kNow, {}))
                    .join(u'\f')
                    .contains(u"подразделения «Цех 1», «Склад»"_s));
}

} // namespace tolvik
