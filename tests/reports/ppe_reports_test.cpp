// The papers of protective equipment read back as a person reads them: the personal card, what to buy, the list of
// replacements.
#include "reports/ppe_reports.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/pdf_tools.h"
#include "support/ppe_records.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using tolvik::test::normItem;
using namespace Qt::StringLiterals;

namespace {

const DateTime kNow{2026, 3, 20, 11, 0};

QString squeezed(const QString& text) {
    return QString(text).replace(QRegularExpression(u"\\s+"_s), u" "_s);
}

int pageCount(const QByteArray& pdf) {
    const QRegularExpressionMatch m = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(test::pdfInfo(pdf));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

const QString kSuit = u"Костюм для защиты от общих производственных загрязнений и механических воздействий"_s;
const QString kGloves = u"Перчатки с полимерным покрытием"_s;
const QString kGoggles = u"Очки защитные открытого типа"_s;
const QString kBoots = u"Ботинки кожаные с защитным подноском"_s;
const QString kRespirator = u"Полумаска фильтрующая (респиратор)"_s;
const QString kOfficer = u"Орлова Анна Петровна"_s;

struct Cards : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    EmployeePtr person;

    void SetUp() override {
        store.load();
        Organisation org{u"ООО «Ромашка»"_s};
        org.safetyOfficerName = kOfficer;
        org.safetyOfficerPosition = u"специалист по охране труда"_s;
        store.setOrganisation(org);
        Employee e{u"e1"_s, u"Иванов Иван Иванович"_s, u"Слесарь-ремонтник"_s, {}};
        e.department = u"Цех № 1"_s;
        e.personnelNumber = u"0042"_s;
        e.sex = u"м"_s;
        e.hireDate = day(2015, 2, 2);
        e.height = u"182"_s;
        e.clothingSize = u"52-54"_s;
        e.shoeSize = u"43"_s;
        e.headSize = u"57"_s;
        e.respiratorSize = u"2"_s;
        e.gloveSize = u"9"_s;
        RecordBatch batch;
        batch.employees.push_back(e);
        store.saveImported(batch);
        person = store.employee(u"e1"_s);
        store.savePpeNormSet(PpeNormSet{{},
                                        u"Слесарь-ремонтник"_s,
                                        {},
                                        {normItem(kSuit, PpeKind::clothing, u"шт."_s, 1, 12, u"п. 12"_s),
                                         normItem(kBoots, PpeKind::footwear, u"пара"_s, 1, 12, u"п. 14"_s),
                                         normItem(kGloves, PpeKind::hands, u"пар"_s, 12, 12, u"п. 25"_s),
                                         normItem(kGoggles, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut, u"п. 31"_s),
                                         normItem(kRespirator, PpeKind::respiratory, u"шт."_s, 60, 12, u"п. 40"_s)}});
    }

    PpeIssue issue(const QString& item, PpeKind kind, DateTime at, int quantity, const QString& document = {}) {
        PpeIssue i;
        i.employeeId = person->id;
        i.issuedAt = at;
        i.item = item;
        i.kind = kind;
        i.quantity = quantity;
        i.issuedBy = kOfficer;
        i.documentNumber = document;
        if (!document.isEmpty())
            i.documentDate = at;
        return i;
    }
};

} // namespace

// The front holds the person with every size and the norm's lines; the back every issue with its return, the
// accounting document in the signature cell where there is one, nothing where the worker signs by hand.
TEST_F(Cards, CardShowsThePersonTheNormAndTheIssues) {
    PpeIssue suit = issue(kSuit, PpeKind::clothing, day(2025, 3, 3), 1, u"ТН-17"_s);
    suit.size = u"52-54/182-188"_s;
    suit.model = u"«Мастер» арт. 101"_s;
    suit.certificate = u"ЕАЭС RU С-RU.АЯ46.В.12345"_s;
    const std::vector<PpeIssuePtr> issued = store.issuePpe({suit, issue(kGloves, PpeKind::hands, day(2026, 1, 15), 6)});
    PpeReturn back;
    back.employeeId = person->id;
    back.issueId = issued[0]->id;
    back.returnedAt = day(2026, 3, 2);
    back.reason = u"износ"_s;
    back.receivedBy = u"Петров Пётр Петрович"_s;
    back.documentNumber = u"АС-3"_s;
    back.documentDate = day(2026, 3, 2);
    store.returnPpe(back);

    const QStringList pages = test::pdfPages(ppeCardPdf(store, *person, kNow));
    ASSERT_EQ(pages.size(), 1);
    const QString text = squeezed(pages.join(u' '));
    for (const QString& expected :
         {u"Личная карточка учета выдачи СИЗ"_s, u"ООО «Ромашка»"_s, u"Иванов Иван Иванович"_s,
          u"Структурное подразделение: Цех № 1"_s, u"Профессия (должность): Слесарь-ремонтник"_s,
          u"Дата поступления на работу: 02.02.2015"_s, u"0042 мужской 182 52-54 43 57 2 9"_s, u"п. 12 шт., 12 мес. 1"_s,
          u"п. 25 пар, 12 мес. 12"_s, u"п. 31 шт., до износа 1"_s, u"п. 40 шт., 12 мес. 60"_s,
          u"Ответственное лицо за ведение карточки: Орлова Анна Петровна, специалист по охране труда"_s,
          u"Оборотная сторона"_s,
          u"03.03.2025 1 Орлова А. П. № ТН-17 от 03.03.2025 02.03.2026 1 Петров П. П. № АС-3 от "
          u"02.03.2026"_s,
          u"15.01.2026 6 Орлова А. П."_s, u"«Мастер» арт. 101, ЕАЭС"_s, u"RU С-RU.АЯ46.В.12345"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // The gloves were signed for by hand: their row ends with the issuer.
    EXPECT_TRUE(
        QRegularExpression(u"15\\.01\\.2026\\s+6\\s+Орлова А\\. П\\.\\s*$"_s, QRegularExpression::MultilineOption)
            .match(pages.join(u'\n'))
            .hasMatch())
        << pages.join(u'\n').toStdString();
    EXPECT_EQ(text.count(QRegularExpression(u"№ \\S+ от "_s)), 2);
}

// Years of issues stay on three pages: every one of 200 issues (a fifth of them returned) is there.
TEST_F(Cards, TwoHundredIssuesFitOnThreePages) {
    const struct {
        QString name;
        PpeKind kind;
        int quantity;
    } items[] = {{kGloves, PpeKind::hands, 1},  {kRespirator, PpeKind::respiratory, 5}, {kGloves, PpeKind::hands, 1},
                 {kSuit, PpeKind::clothing, 1}, {kRespirator, PpeKind::respiratory, 5}, {kBoots, PpeKind::footwear, 1},
                 {kGloves, PpeKind::hands, 1},  {kGoggles, PpeKind::eyesFace, 1}};
    std::vector<PpeIssue> issues;
    for (int n = 0; n < 200; ++n) {
        // About one a fortnight over the last eight years, the newest a week ago.
        const qint64 days = qint64(n) * 14 + 7;
        const auto& it = items[n % 8];
        PpeIssue i = issue(it.name, it.kind, DateTime::fromDate(QDate(2026, 3, 20).addDays(-days)), it.quantity,
                           u"ТН-"_s + QString::number(1000 + n));
        if (it.kind == PpeKind::clothing)
            i.size = u"52-54/182-188"_s;
        i.model = u"арт. "_s + QString::number(200 + n % 8);
        issues.push_back(i);
    }
    const std::vector<PpeIssuePtr> issued = store.issuePpe(issues);
    int returned = 0;
    for (const PpeIssuePtr& i : issued) {
        if (i->kind != PpeKind::clothing && i->kind != PpeKind::footwear)
            continue;
        PpeReturn r;
        r.employeeId = person->id;
        r.issueId = i->id;
        r.returnedAt = DateTime::fromDate(std::min(i->issuedAt.date().addDays(300), QDate(2026, 3, 20)));
        r.reason = u"износ"_s;
        r.receivedBy = kOfficer;
        r.documentNumber = u"АС-"_s + QString::number(++returned);
        r.documentDate = r.returnedAt;
        store.returnPpe(r);
    }
    ASSERT_EQ(returned, 50);

    const QByteArray pdf = ppeCardPdf(store, *person, kNow);
    EXPECT_LE(pageCount(pdf), 3);
    const QString text = squeezed(test::pdfPages(pdf).join(u' '));
    for (int n = 0; n < 200; ++n)
        EXPECT_TRUE(text.contains(u"№ ТН-"_s + QString::number(1000 + n) + u" от "_s)) << n;
    EXPECT_TRUE(text.contains(u"№ АС-50 от "_s));
}

TEST_F(Cards, CardWithoutNormOrIssuesIsABlankToFillIn) {
    Employee other{u"e2"_s, u"Петрова Анна"_s, u"Бухгалтер"_s, {}};
    RecordBatch batch;
    batch.employees.push_back(other);
    store.saveImported(batch);
    const QString text = squeezed(test::pdfPages(ppeCardPdf(store, *store.employee(u"e2"_s), kNow)).join(u' '));
    EXPECT_TRUE(text.contains(u"нормы для этой должности не заведены"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Структурное подразделение: ____"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Подпись получившего"_s)) << text.toStdString();
}

TEST(PpeCardFileName, SurnameAndNumberFitForAFileName) {
    const struct {
        QString name;
        QString number;
        QString file;
    } cases[] = {
        {u"Иванов Иван Иванович"_s, u"0042"_s, u"tolvik-ppe-card-Иванов-0042-2026-03-20.pdf"_s},
        {u"Иванов Иван"_s, {}, u"tolvik-ppe-card-Иванов-2026-03-20.pdf"_s},
        {u"Римский-Корсаков Н. А."_s, u"12/3 А"_s, u"tolvik-ppe-card-Римский-Корсаков-12-3-А-2026-03-20.pdf"_s},
    };
    for (const auto& c : cases) {
        Employee e{u"x"_s, c.name, {}, {}};
        e.personnelNumber = c.number;
        EXPECT_EQ(ppeCardFileName(e, kNow), c.file);
    }
}

// What to buy: a line per item and size, a total per unit under them.
TEST(PpeNeedReport, LinesAndTotalsPerUnit) {
    const std::vector<PpeNeedLine> lines{
        {kBoots, PpeKind::footwear, u"пара"_s, u"42"_s, 3, 1, 3},
        {kSuit, PpeKind::clothing, u"шт."_s, u"52-54/182-188"_s, 4, 0, 4},
        {kGloves, PpeKind::hands, u"пара"_s, u"9"_s, 36, 12, 3},
    };
    const QByteArray pdf =
        ppeNeedPdf(lines, day(2026, 1, 1), day(2026, 12, 31), Organisation{u"ООО «Ромашка»"_s}, kNow);
    const QString text = squeezed(test::pdfPages(pdf).join(u' '));
    for (const QString& expected :
         {u"Потребность в СИЗ"_s, u"ООО «Ромашка»"_s, u"На период с 01.01.2026 по 31.12.2026"_s,
          u"1 Ботинки кожаные с защитным подноском обувь 42 пара 3 1 3"_s,
          u"3 Перчатки с полимерным покрытием руки 9 пара 36 12 3"_s, u"Итого пара 39 13"_s, u"Итого шт. 4 0"_s,
          u"Позиций: 3."_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();

    const QString none =
        squeezed(test::pdfPages(ppeNeedPdf({}, day(2026, 1, 1), day(2026, 12, 31), Organisation{}, kNow)).join(u' '));
    EXPECT_TRUE(none.contains(u"Закупать нечего"_s)) << none.toStdString();
}

// Who gets what replaced: the due day, marked when it has passed, or «не выдано».
TEST(PpeReplacementsReport, DueDaysOverdueAndNeverIssued) {
    Employee a{u"a"_s, u"Аксенов Пётр"_s, u"Слесарь"_s, {}};
    a.department = u"Цех № 1"_s;
    const Employee b{u"b"_s, u"Белова Ирина"_s, u"Кладовщик"_s, {}};
    PpeIssue last;
    last.issuedAt = day(2025, 2, 10);
    PpeReplacement overdue{
        &a, PpeDueLine{normItem(kGloves, PpeKind::hands, u"пар"_s, 12, 1), u"9"_s, &last, day(2025, 3, 10)}};
    PpeReplacement coming{
        &a, PpeDueLine{normItem(kSuit, PpeKind::clothing, u"шт."_s, 1, 12), u"52-54"_s, &last, day(2026, 4, 11)}};
    PpeReplacement never{
        &b, PpeDueLine{normItem(kBoots, PpeKind::footwear, u"пара"_s, 1, 12), u"40"_s, nullptr, std::nullopt}};
    const QByteArray pdf = ppeReplacementsPdf({overdue, coming, never}, day(2026, 1, 1), day(2026, 6, 30),
                                              Organisation{u"ООО «Ромашка»"_s}, kNow);
    const QString text = squeezed(test::pdfPages(pdf).join(u' '));
    for (const QString& expected :
         {u"Замена СИЗ"_s, u"10.02.2025 10.03.2025 (просрочено)"_s, u"10.02.2025 11.04.2026"_s, u"Белова Ирина"_s,
          u"не выдано"_s, u"Всего замен: 3."_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(text.count(u"просрочено"_s), 1);
}
