#include "domain/ppe.h"
#include "support/dates.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

PpeIssue issue(const QString& id, const QString& person, const QString& item, DateTime on, int months, int qty = 1) {
    PpeIssue i;
    i.id = id;
    i.employeeId = person;
    i.item = item;
    i.issuedAt = on;
    i.periodMonths = months;
    i.quantity = qty;
    return i;
}

PpeNormSet welderNorm() {
    return PpeNormSet{u"n1"_s,
                      u"Сварщик"_s,
                      {},
                      {
                          {u"Костюм сварщика"_s, u"п. 12"_s, PpeKind::clothing, u"шт."_s, 1, 12},
                          {u"Ботинки кожаные"_s, u"п. 12"_s, PpeKind::footwear, u"пара"_s, 1, 12},
                          {u"Перчатки"_s, u"п. 12"_s, PpeKind::hands, u"пар"_s, 12, 12},
                          {u"Щиток защитный"_s, u"п. 12"_s, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut},
                      }};
}

Employee welder() {
    Employee e{u"e1"_s, u"Иванов Иван Иванович"_s, u"сварщик "_s, {}};
    e.height = u"182-188"_s;
    e.clothingSize = u"52-54"_s;
    e.shoeSize = u"43"_s;
    e.gloveSize = u"10"_s;
    return e;
}

} // namespace

TEST(Ppe, KindsAndWearPeriodsReadAsPeopleWriteThem) {
    for (const PpeKind k : kPpeKinds) {
        EXPECT_EQ(ppeKindFromText(ppeKindLabel(k)), k);
        EXPECT_EQ(ppeKindFromText(QString::fromLatin1(ppeKindKey(k))), k);
    }
    EXPECT_EQ(ppeKindFromText(u" Спецобувь "), PpeKind::footwear);
    EXPECT_EQ(ppeKindFromText(u"СИЗОД"), PpeKind::respiratory);
    EXPECT_FALSE(ppeKindFromText(u"зонтик"));

    const struct {
        QString text;
        std::optional<int> months;
    } cases[] = {{u"до износа"_s, kUntilWornOut}, {u"До износа"_s, kUntilWornOut}, {u"12"_s, 12},
                 {u"24 мес."_s, 24},              {u"36 месяцев"_s, 36},           {u"12 лет"_s, std::nullopt},
                 {u"1201"_s, std::nullopt},       {u""_s, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ppeWearFromText(c.text), c.months) << c.text.toStdString();
    EXPECT_EQ(ppeNormText(12, u"пар"_s, 12), u"12 пар на 12 мес."_s);
    EXPECT_EQ(ppeNormText(1, u"шт."_s, kUntilWornOut), u"1 шт. до износа"_s);
}

TEST(Ppe, ANormOfThePersonsDepartmentWinsOverThePositionsOwn) {
    std::vector<PpeNormPtr> norms;
    norms.push_back(std::make_shared<const PpeNormSet>(welderNorm()));
    PpeNormSet shop = welderNorm();
    shop.id = u"n2"_s;
    shop.department = u"Цех № 2"_s;
    norms.push_back(std::make_shared<const PpeNormSet>(shop));

    Employee e = welder();
    EXPECT_EQ(ppeNormFor(norms, e)->id, u"n1"_s);
    e.department = u"цех № 2"_s;
    EXPECT_EQ(ppeNormFor(norms, e)->id, u"n2"_s);
    e.department = u"Цех № 3"_s;
    EXPECT_EQ(ppeNormFor(norms, e)->id, u"n1"_s);
    e.position = u"Кладовщик"_s;
    EXPECT_EQ(ppeNormFor(norms, e), nullptr);
}

TEST(Ppe, DueLinesFollowTheLatestIssueOfEachItemAndItsReturns) {
    const Employee e = welder();
    const PpeNormSet norm = welderNorm();
    const PpeIssue oldSuit = issue(u"i1"_s, e.id, u"Костюм сварщика"_s, day(2024, 1, 10), 12);
    const PpeIssue suit = issue(u"i2"_s, e.id, u"костюм сварщика"_s, day(2025, 1, 10), 12);
    const PpeIssue boots = issue(u"i3"_s, e.id, u"Ботинки кожаные"_s, day(2024, 6, 1), 12);
    const PpeIssue shield = issue(u"i4"_s, e.id, u"Щиток защитный"_s, day(2024, 6, 1), kUntilWornOut);
    PpeReturn bootsBack{u"r1"_s, e.id, u"i3"_s, day(2025, 2, 3), 1, u"износ"_s};
    PpePersonRecords records{{&oldSuit, &boots, &shield, &suit}, {&bootsBack}};

    const auto lines = ppeDue(e, &norm, records);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].last, &suit);
    EXPECT_EQ(lines[0].size, u"52-54/182-188"_s);
    EXPECT_EQ(lines[0].dueAt, day(2026, 1, 10));
    EXPECT_EQ(lines[1].dueAt, day(2025, 2, 3)) << "all of it returned: to be replaced from the return";
    EXPECT_EQ(lines[1].size, u"43"_s);
    EXPECT_TRUE(lines[2].notIssued());
    EXPECT_FALSE(lines[2].dueAt);
    EXPECT_EQ(lines[3].last, &shield);
    EXPECT_FALSE(lines[3].dueAt) << "worn until worn out";

    // The requirement follows the item due first among those still held: the returned boots no longer count.
    const auto next = ppeNextDue(records);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->passedAt, day(2025, 1, 10));
    EXPECT_EQ(next->periodMonths, 12);
    // Nothing with a period held: nothing for the requirement.
    EXPECT_FALSE(ppeNextDue(PpePersonRecords{{&shield}, {}}));
    EXPECT_FALSE(ppeNextDue(PpePersonRecords{{&boots}, {&bootsBack}}));
}

TEST(Ppe, NeedCountsEveryPurchaseInThePeriodBySize) {
    std::vector<EmployeePtr> people;
    people.push_back(std::make_shared<const Employee>(welder()));
    Employee second = welder();
    second.id = u"e2"_s;
    second.shoeSize = u"41"_s;
    people.push_back(std::make_shared<const Employee>(second));
    Employee gone = welder();
    gone.id = u"e3"_s;
    gone.dismissalDate = day(2025, 1, 1);
    people.push_back(std::make_shared<const Employee>(gone));
    PpeNormSet norm = welderNorm();
    norm.items[2].periodMonths = 6; // gloves twice a year
    std::vector<PpeNormPtr> norms{std::make_shared<const PpeNormSet>(norm)};

    // e1: suit overdue since December, gloves due in March; boots and shield never issued. e2: nothing issued.
    const PpeIssue suit = issue(u"i1"_s, u"e1"_s, u"Костюм сварщика"_s, day(2024, 12, 1), 12);
    const PpeIssue gloves = issue(u"i2"_s, u"e1"_s, u"Перчатки"_s, day(2025, 9, 15), 6, 12);
    QHash<QString, PpePersonRecords> records;
    records[u"e1"_s] = PpePersonRecords{{&suit, &gloves}, {}};

    const auto need = ppeNeed(PpeNeedInput{&people, &norms, &records}, day(2026, 1, 1), day(2026, 12, 31));
    const auto find = [&](const QString& item, const QString& size) -> const PpeNeedLine* {
        for (const PpeNeedLine& l : need)
            if (l.item == item && l.size == size)
                return &l;
        return nullptr;
    };
    const PpeNeedLine* suits = find(u"Костюм сварщика"_s, u"52-54/182-188"_s);
    ASSERT_TRUE(suits);
    // e1: overdue, bought on 1 January and again on 1 January 2027 (outside); e2: never issued.
    EXPECT_EQ(suits->quantity, 2);
    EXPECT_EQ(suits->notIssued, 1);
    EXPECT_EQ(suits->people, 2);
    // e1's gloves: March and September 2026, 12 pairs each; e2's: never issued, 12 pairs.
    const PpeNeedLine* gloveLine = find(u"Перчатки"_s, u"10"_s);
    ASSERT_TRUE(gloveLine);
    EXPECT_EQ(gloveLine->quantity, 36);
    EXPECT_EQ(gloveLine->notIssued, 12);
    ASSERT_TRUE(find(u"Ботинки кожаные"_s, u"43"_s));
    ASSERT_TRUE(find(u"Ботинки кожаные"_s, u"41"_s));
    EXPECT_EQ(find(u"Ботинки кожаные"_s, u"43"_s)->quantity, 1);
    int dismissed = 0;
    for (const PpeNeedLine& l : need)
        dismissed += l.people > 2;
    EXPECT_EQ(dismissed, 0) << "the dismissed need nothing";
}

TEST(Ppe, RecordsRoundTripThroughJsonAndOptionalKeysStayOut) {
    PpeIssue i = issue(u"i1"_s, u"e1"_s, u"Перчатки"_s, day(2025, 3, 1), 6, 12);
    i.kind = PpeKind::hands;
    i.unit = u"пар"_s;
    i.markings = {u"0104600000000000211abc"_s, u"0104600000000000211abd"_s};
    i.documentNumber = u"Т-17"_s;
    i.documentDate = day(2025, 3, 1);
    PpeReturn r{u"r1"_s, u"e1"_s, u"i1"_s, day(2025, 4, 1), 2, u"износ"_s, u"Петров"_s};
    PpeNormSet n = welderNorm();
    n.items[0].note = u"зимой"_s;

    const auto text = [](const auto& record) {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        json::write(w, record);
        return std::string(b.GetString(), b.GetSize());
    };
    const auto parse = [](const std::string& s) {
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(s.c_str());
        return d;
    };
    EXPECT_EQ(json::readPpeIssue(*parse(text(i))), i);
    EXPECT_EQ(json::readPpeReturn(*parse(text(r))), r);
    EXPECT_EQ(json::readPpeNormSet(*parse(text(n))), n);

    const std::string bare = text(issue(u"i2"_s, u"e1"_s, u"Каска"_s, day(2025, 3, 1), 24));
    for (const char* key : {"markings", "model", "documentNumber", "documentDate", "size", "issuedBy"})
        EXPECT_EQ(bare.find(key), std::string::npos) << key;

    EXPECT_THROW(json::readPpeIssue(*parse(R"({"id":"x","employeeId":"e","item":"Каска"})")), FormatError);
    EXPECT_THROW(json::readPpeIssue(*parse(R"({"id":"x","employeeId":"e","issuedAt":"2025-01-01","item":"К",)"
                                           R"("kind":"зонтик"})")),
                 FormatError);
}

TEST(Ppe, ProblemsOfIssuesAndReturns) {
    const DateTime today = day(2025, 6, 1);
    PpeIssue ok = issue(u"i"_s, u"e"_s, u"Каска"_s, day(2025, 5, 1), 24, 2);
    EXPECT_TRUE(ppeIssueProblem(ok, today).isEmpty());
    const struct {
        void (*spoil)(PpeIssue&);
        const char16_t* words;
    } cases[] = {
        {[](PpeIssue& i) { i.item = u"  "_s; }, u"Укажите"},
        {[](PpeIssue& i) { i.quantity = 0; }, u"Количество"},
        {[](PpeIssue& i) { i.periodMonths = 1300; }, u"Срок носки"},
        {[](PpeIssue& i) { i.issuedAt = day(2025, 6, 2); }, u"позже сегодняшнего"},
        {[](PpeIssue& i) { i.issuedAt = day(1989, 1, 1); }, u"1990"},
    };
    for (const auto& c : cases) {
        PpeIssue bad = ok;
        c.spoil(bad);
        EXPECT_TRUE(ppeIssueProblem(bad, today).contains(QStringView(c.words))) << ppeIssueProblem(bad, today).toStdString();
    }
    PpeReturn r{u"r"_s, u"e"_s, u"i"_s, day(2025, 5, 20), 2};
    EXPECT_TRUE(ppeReturnProblem(r, ok, 0, today).isEmpty());
    EXPECT_TRUE(ppeReturnProblem(r, ok, 1, today).contains(u"не больше"));
    r.quantity = 1;
    r.returnedAt = day(2025, 4, 1);
    EXPECT_TRUE(ppeReturnProblem(r, ok, 0, today).contains(u"раньше даты выдачи"));
}
