/*
 * Checks the catalogue of periods: how it is read from JSON, which entry holds on a given day, how
 * an organisation's own periods override it, and what changes when another catalogue is made
 * current. Most documents under test are the shipped JSON with one thing altered, so a refusal can
 * be traced to that alteration. Parsing only returns a catalogue or a reason; useRules is the
 * separate step that makes one current for the whole process. Presets and training programmes are
 * looked up from the current catalogue, which is why the fixture puts the shipped one back after
 * each test.
 */
#include "domain/models.h"
#include "domain/programs.h"
#include "domain/rules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// Reads the document afresh on each call, so a change made by one case cannot reach another.
// EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
// that returns one.
QJsonObject shippedJson() {
    shippedRules(); // registers the resources
    QFile file(u":/rules/catalogue.json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Applies `change` to every entry of `id` (the `nth` one alone when given).
QJsonObject changed(const QString& id, const std::function<void(QJsonObject&)>& change, int nth = -1) {
    // Qt's JSON values are copies: e is taken out of the array, changed and put back, and the
    // array is then put back into doc. Leaving out either assignment would return the shipped
    // document unchanged.
    QJsonObject doc = shippedJson();
    QJsonArray entries = doc[u"entries"_s].toArray();
    int seen = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject e = entries[i].toObject();
        if (e[u"id"_s].toString() != id)
            continue;
        // seen goes up only for entries with this id, and only when nth is given, so nth counts
        // from 0 among the spans of one id in document order. For siz, 1 means its second entry,
        // wherever that stands in the array.
        if (nth < 0 || seen++ == nth) {
            change(e);
            entries[i] = e;
        }
    }
    doc[u"entries"_s] = entries;
    return doc;
}

// Drops all entries with the id, that is every span of time it has, so the id is missing
// altogether and not just on some days.
QJsonObject without(const QString& id) {
    QJsonObject doc = shippedJson();
    QJsonArray kept;
    for (const QJsonValue& e : doc[u"entries"_s].toArray())
        if (e.toObject()[u"id"_s].toString() != id)
            kept.append(e);
    doc[u"entries"_s] = kept;
    return doc;
}

// Back to text, so that altered documents go through the same parser as a file would.
QByteArray bytes(const QJsonObject& doc) {
    return QJsonDocument(doc).toJson();
}

QDate d(int y, int m, int day) {
    return QDate(y, m, day);
}

// Every test leaves the shipped catalogue current, whatever it made current.
struct Rules : ::testing::Test {
    // The current catalogue is shared by the whole process. TearDown also runs after a failed
    // ASSERT, so a test that stops halfway does not pass its catalogue on to the next one.
    void TearDown() override { useShippedRules(); }
};

} // namespace

TEST_F(Rules, ShippedCatalogueReadsAndKeepsTheKindsAndProgrammes) {
    QString why;
    // The reason is printed on failure, which tells at once which entry of the shipped file is at
    // fault.
    ASSERT_TRUE(parseRulesCatalogue(bytes(shippedJson()), &why)) << why.toStdString();
    EXPECT_EQ(shippedRules().version, u"Справочник сроков от 16.12.2026"_s);
    for (const RuleEntry& e : shippedRules().entries)
        EXPECT_EQ(e.checked, d(2026, 12, 16)) << e.id.toStdString();

    // The kinds in the presets' order with their titles, then the programmes as lists show them.
    QStringList ids;
    // The order is checked along with the contents, since lists show the entries in this order:
    // eight kinds, 28 programmes, then fire and briefing, 38 in all.
    for (const RuleEntry* e : rulesInForce(d(2026, 12, 16)))
        ids << e->id;
    QStringList expected{u"medosmotr"_s, u"psycho"_s,       u"ot_training"_s, u"ot_instr_workplace"_s,
                         u"first_aid"_s, u"fire_minimum"_s, u"siz"_s,         u"custom"_s};
    // Programme keys are the numbers 1 to 29 as text. There is no number 5.
    for (int n = 1; n <= 29; ++n)
        if (n != 5)
            expected << QString::number(n);
    expected << u"fire"_s << u"briefing"_s;
    EXPECT_EQ(ids, expected);
    QStringList presetKinds;
    for (const Preset& p : presets())
        presetKinds << p.kind;
    // The first eight ids must equal the kinds of the presets in order. A kind added on one side
    // only, or moved, fails here.
    EXPECT_EQ(presetKinds, expected.mid(0, 8));

    // The programmes before the training rules of 2022 do not exist yet; the kinds do.
    ids.clear();
    // In June 2022 only ten ids are left: the eight kinds, fire and briefing. The numbered
    // programmes begin on 01.09.2022.
    for (const RuleEntry* e : rulesInForce(d(2022, 6, 1)))
        ids << e->id;
    const QStringList before2022 = expected.mid(0, 8) + QStringList{u"fire"_s, u"briefing"_s};
    EXPECT_EQ(ids, before2022);

    const TrainingProgram* b18 = programByKey(u"18");
    ASSERT_TRUE(b18);
    EXPECT_EQ(b18->group, u"В"_s);
    EXPECT_EQ(b18->shortTitle, u"Программа В — электроустановки"_s);
    EXPECT_EQ(b18->periodMonths, 12);
    // itemKind ties a programme to the kind of requirement it renews; programme and kind have
    // different keys, as with fire and fire_minimum.
    EXPECT_EQ(programByRegistryId(1)->itemKind, u"first_aid"_s);
    EXPECT_EQ(programByKey(u"fire")->itemKind, u"fire_minimum"_s);
}

TEST_F(Rules, DamagedCataloguesAreRefusedWithTheReason) {
    // Makes a change that sets one field. The key and the value are captured by copy because the
    // returned function is called after set has ended.
    const auto set = [](const char16_t* key, QJsonValue value) {
        return [k = QString::fromUtf16(key), value](QJsonObject& e) { e[k] = value; };
    };
    // why is compared as a beginning only, so a case may stop after the entry and field and leave
    // the rest of the message open. The span cases turn on single dates: medosmotr's first entry
    // is stretched to 30.06.2021 while the second starts on 01.04.2021, and psycho's second entry
    // ends on 31.08.2022, one day before it starts.
    struct Case {
        const char* name;
        QByteArray json;
        QString why;
    } cases[] = {
        {"not JSON", "{\"version\": ", u"Справочник не принят: файл не читается как JSON"_s},
        {"not an object", "[]", u"Справочник не принят: нужен объект JSON"_s},
        {"a format to come", bytes([] {
             QJsonObject doc = shippedJson();
             doc[u"format"_s] = 2;
             return doc;
         }()),
         u"Справочник не принят: формат справочника не тот, что знает программа (нужен «format»: 1)"_s},
        {"a kind missing", bytes(without(u"siz"_s)), u"Справочник не принят: нет записи «siz» (Выдача СИЗ)"_s},
        {"a kind renamed", bytes(changed(u"psycho"_s, set(u"title", u"Психиатрия"_s))),
         u"Справочник не принят: запись «psycho», поле «title»: вид требования называется «Психиатрическое "
         u"освидетельствование», название менять нельзя"_s},
        {"negative months", bytes(changed(u"psycho"_s, set(u"months", -1))),
         u"Справочник не принят: запись «psycho», поле «months»: нужно целое число от 0 до 1200"_s},
        {"months beyond the range", bytes(changed(u"siz"_s, set(u"months", 1201))),
         u"Справочник не принят: запись «siz», поле «months»: нужно целое число от 0 до 1200"_s},
        {"months as text", bytes(changed(u"siz"_s, set(u"months", u"12"_s))),
         u"Справочник не принят: запись «siz», поле «months»"_s},
        {"months missing", bytes(changed(u"custom"_s, [](QJsonObject& e) { e.remove(u"months"_s); })),
         u"Справочник не принят: запись «custom», поле «months»: поле обязательно"_s},
        {"overlapping spans", bytes(changed(u"medosmotr"_s, set(u"until", u"30.06.2021"_s), 0)),
         u"Справочник не принят: записи «medosmotr» действуют в одно время: по 30.06.2021 и с 01.04.2021"_s},
        {"two open spans",
         bytes(changed(
             u"siz"_s, [](QJsonObject& e) { e.remove(u"until"_s); }, 0)),
         u"Справочник не принят: записи «siz» действуют в одно время"_s},
        {"until before from", bytes(changed(u"psycho"_s, set(u"until", u"31.08.2022"_s), 1)),
         u"Справочник не принят: запись «psycho», поле «until»: дата окончания 31.08.2022 раньше даты начала "
         u"01.09.2022"_s},
        {"an ISO date", bytes(changed(u"custom"_s, set(u"checked", u"2026-12-16"_s))),
         u"Справочник не принят: запись «custom», поле «checked»: нужна дата в виде ДД.ММ.ГГГГ"_s},
        {"no such day", bytes(changed(u"siz"_s, set(u"from", u"31.02.2023"_s), 1)),
         u"Справочник не принят: запись «siz», поле «from»: нужна дата в виде ДД.ММ.ГГГГ"_s},
        {"an act without a date",
         bytes(changed(u"siz"_s,
                       [](QJsonObject& e) {
                           // Three levels of copies: the act is taken from the list, the list from
                           // the entry. Each has to be written back in turn, or the date would
                           // still be there.
                           QJsonArray basis = e[u"basis"_s].toArray();
                           QJsonObject act = basis[0].toObject();
                           act.remove(u"date"_s);
                           basis[0] = act;
                           e[u"basis"_s] = basis;
                       })),
         u"Справочник не принят: запись «siz», акт № 1, поле «date»: поле обязательно"_s},
        {"a programme for an unknown kind", bytes(changed(u"3"_s, set(u"itemKind", u"courses"_s))),
         u"Справочник не принят: запись «3», поле «itemKind»"_s},
        {"a new kind", bytes([] {
             // A copy of a valid entry under an id the program does not know. An unknown id as
             // such is not forbidden: a later test adds programme 30, which names a known
             // itemKind.
             QJsonObject doc = shippedJson();
             QJsonArray entries = doc[u"entries"_s].toArray();
             QJsonObject e = entries[0].toObject();
             e[u"id"_s] = u"vaccination"_s;
             entries.append(e);
             doc[u"entries"_s] = entries;
             return doc;
         }()),
         u"Справочник не принят: запись «vaccination», поле «id»: такого вида требования программа не знает"_s},
    };
    // Taken before the loop and compared by address afterwards: a refused document must leave the
    // very same catalogue object current, not an equal one.
    const RulesCatalogue* before = &currentRules();
    for (const Case& c : cases) {
        // A new string for each case, so a reason left from the case before cannot satisfy the
        // check.
        QString why;
        EXPECT_FALSE(parseRulesCatalogue(c.json, &why)) << c.name;
        EXPECT_TRUE(why.startsWith(c.why)) << c.name << ": " << why.toStdString();
    }
    EXPECT_EQ(&currentRules(), before);
}

TEST_F(Rules, EntriesHoldFromTheirFirstDayToTheirLast) {
    // The rows mostly come in pairs, the last day of one entry and the first day of the next. For
    // psycho, 31.08.2022 still gives 60 months and 01.09.2022 gives 0, so both ends of a span are
    // included. Where the months stay the same, as for siz, the act's number tells the two entries
    // apart.
    struct Case {
        const char16_t* id;
        QDate day;
        int months;      // -1: none in force
        const char* act; // the number of the last act it rests on
    } cases[] = {
        {u"psycho", d(2022, 6, 1), 60, "695"},
        {u"psycho", d(2022, 8, 31), 60, "695"},
        {u"psycho", d(2022, 9, 1), 0, "342н"},
        {u"psycho", d(2026, 2, 28), 0, "342н"},
        {u"psycho", d(2026, 3, 1), 0, "392н"},
        {u"psycho", d(2026, 12, 16), 0, "392н"},
        {u"medosmotr", d(2021, 3, 31), 12, "302н"},
        {u"medosmotr", d(2021, 4, 1), 12, "29н"},
        {u"ot_training", d(2022, 8, 31), 36, "1/29"},
        {u"ot_training", d(2022, 9, 1), 36, "2464"},
        {u"fire_minimum", d(2022, 2, 28), 36, "645"},
        {u"fire_minimum", d(2022, 3, 1), 36, "806"},
        {u"siz", d(2023, 8, 31), 12, "290н"},
        {u"siz", d(2023, 9, 1), 12, "766н"},
        {u"briefing", d(2022, 9, 1), 6, "2464"},
        {u"3", d(2022, 8, 31), -1, nullptr},
        {u"3", d(2022, 9, 1), 36, "2464"},
        {u"9", d(2026, 12, 16), 12, "2464"},
        {u"unknown", d(2026, 12, 16), -1, nullptr},
    };
    for (const Case& c : cases) {
        const RuleEntry* e = ruleFor(c.id, c.day);
        // Id and day go into each message, because a failure inside the loop would not show which
        // row it came from.
        const std::string name = QString::fromUtf16(c.id).toStdString() + " " + c.day.toString().toStdString();
        // No entry in force is reported as a null pointer. The row must be left here, since both e
        // and act are null and are used below.
        if (c.months < 0) {
            EXPECT_FALSE(e) << name;
            continue;
        }
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(e->months, c.months) << name;
        // Acts are listed in order and the last one decides. On 16.12.2026 psycho rests on two,
        // 342н and then 392н, so 392н is expected; on 28.02.2026 the last is still 342н.
        EXPECT_EQ(e->basis.back().number, QString::fromUtf8(c.act)) << name;
    }
    // Acts are joined with a semicolon, and the clause is added only where the act has one. An
    // entry without acts, such as custom, gives an empty text.
    EXPECT_EQ(basisText(*ruleFor(u"psycho", d(2026, 12, 16))),
              u"Приказ Минздрава России от 20.05.2022 № 342н, п. 5; Приказ Минздрава России от 02.07.2025 № 392н"_s);
    EXPECT_EQ(basisText(*ruleFor(u"medosmotr", d(2026, 12, 16))), u"Приказ Минздрава России от 28.01.2021 № 29н"_s);
    EXPECT_EQ(basisText(*ruleFor(u"custom", d(2026, 12, 16))), QString());
}

TEST_F(Rules, OrganisationPeriodsComeFirst) {
    // One of these replaces a period the catalogue sets (36 becomes 6), the other gives a period
    // where the catalogue has 0 on that day (0 becomes 24).
    const OrgPeriods org{{u"fire_minimum"_s, 6}, {u"psycho"_s, 24}};
    EXPECT_EQ(periodFor(u"fire_minimum", d(2026, 12, 16), org), 6);
    EXPECT_EQ(periodFor(u"fire_minimum", d(2026, 12, 16), {}), 36);
    // Without an organisation period the day decides: 60 months in June 2022, 0 in December 2026.
    EXPECT_EQ(periodFor(u"psycho", d(2022, 6, 1), {}), 60);
    EXPECT_EQ(periodFor(u"psycho", d(2026, 12, 16), {}), 0);
    EXPECT_EQ(periodFor(u"psycho", d(2026, 12, 16), org), 24);
    // No entry holds that day: the nearest one does.
    EXPECT_EQ(periodFor(u"9", d(2021, 1, 1), {}), 12);
    // An id with no entry at all has no nearest one to fall back on, so the result is 0.
    EXPECT_EQ(periodFor(u"unknown", d(2026, 12, 16), {}), 0);
}

TEST_F(Rules, LoadedCatalogueChangesPeriodsAndAddsProgrammes) {
    // Index 1 is the second fire_minimum entry, the one in force from 01.03.2022. The earlier span
    // keeps its 36 months.
    QJsonObject doc = changed(
        u"fire_minimum"_s, [](QJsonObject& e) { e[u"months"_s] = 12; }, 1);
    QJsonArray entries = doc[u"entries"_s].toArray();
    // Copying an existing entry brings along its dates and acts, which a new entry needs as well;
    // only what makes it a programme of its own is then replaced.
    QJsonObject added = entries.last().toObject(); // the workplace briefing from 2022
    added[u"id"_s] = u"30"_s;
    added[u"title"_s] = u"Новая программа"_s;
    added[u"shortTitle"_s] = u"Программа В — новая"_s;
    added[u"itemKind"_s] = u"ot_training"_s;
    added[u"registryId"_s] = 30;
    added[u"months"_s] = 24;
    // Appended last, which is what the check on the last training programme relies on.
    entries.append(added);
    doc[u"entries"_s] = entries;
    doc[u"version"_s] = u"Справочник сроков от 01.01.2027"_s;
    QString why;
    auto catalogue = parseRulesCatalogue(bytes(doc), &why);
    ASSERT_TRUE(catalogue) << why.toStdString();

    // Taken before the switch on purpose. Callers may hold such pointers for long, so useRules
    // must neither free nor overwrite the presets of the catalogue it replaces.
    const Preset* firePreset = &presetByKind(u"fire_minimum");
    // Only now do lookups change; parsing alone left the shipped catalogue current. The parsed
    // catalogue is moved from and must not be used afterwards.
    useRules(std::move(*catalogue));
    EXPECT_EQ(currentRules().version, u"Справочник сроков от 01.01.2027"_s);
    EXPECT_EQ(presetByKind(u"fire_minimum").defaultMonths, 12);
    EXPECT_EQ(firePreset->defaultMonths, 36); // what was handed out before stays valid, as it was
    ASSERT_TRUE(programByKey(u"30"));
    EXPECT_EQ(programByKey(u"30")->periodMonths, 24);
    EXPECT_EQ(trainingPrograms().back().key, u"30"_s);

    // Going back restores the 36 months and removes programme 30, so nothing of the loaded
    // catalogue remains in the lookups.
    useShippedRules();
    EXPECT_EQ(presetByKind(u"fire_minimum").defaultMonths, 36);
    EXPECT_FALSE(programByKey(u"30"));
}
