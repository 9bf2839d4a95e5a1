/*
 * Checks which periodic requirements are proposed for a job position and a working-conditions
 * class, with their period, reason and legal basis. Proposals come as an ordered list: shape
 * flattens it to one string, so one comparison covers kinds, months and order, while find picks
 * out a single proposal when its details matter. The day selects the rules in force, and the
 * organisation's own periods can override the catalogue's.
 */
#include "domain/suggestions.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// "kind months" for each proposal, in order: the shape a reader of the dialog sees.
QString shape(const std::vector<Suggestion>& list) {
    QStringList parts;
    for (const Suggestion& s : list)
        parts << s.kind + u' ' + QString::number(s.months);
    return parts.join(u", "_s);
}

// The pointer goes into the given list and lasts only as long as that list; a temporary passed in
// place lives to the end of its statement, which is enough for the checks below. An absent kind
// gives null.
const Suggestion* find(const std::vector<Suggestion>& list, const QString& kind) {
    for (const Suggestion& s : list)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

} // namespace

// A day under the catalogue of 2026, when the psychiatric examination is no longer periodic.
const QDate kDay2026(2026, 12, 16);

TEST(Suggestions, ProposalsByPositionAndClass) {
    const QString base = u"ot_training 36, ot_instr_workplace 6, first_aid 36, "_s;
    struct Case {
        // Matching ignores letter case and outer spaces, as the padded upper-case fitter shows.
        // One person can meet two rules: the foreman of class 4 gets both the yearly set and
        // fire_minimum.
        QString position, workClass, expected;
    } cases[] = {
        {u""_s, u""_s, base + u"medosmotr 24"_s},
        {u"Бухгалтер"_s, u"3.2"_s, base + u"medosmotr 12, siz 12"_s},
        {u"Водитель погрузчика"_s, u""_s, base + u"medosmotr 12, siz 12"_s},
        {u"  СЛЕСАРЬ-РЕМОНТНИК  "_s, u""_s, base + u"medosmotr 12, siz 12"_s},
        {u"Электрогазосварщик"_s, u""_s, base + u"medosmotr 12, siz 12"_s},
        {u"Заместитель директора"_s, u""_s, base + u"medosmotr 24, fire_minimum 36"_s},
        {u"Лифтёр"_s, u""_s, base + u"medosmotr 12, siz 12"_s},
        {u"Оператор ПК"_s, u""_s, base + u"medosmotr 12, siz 12"_s},
        {u"Мастер участка"_s, u"4"_s, base + u"medosmotr 12, siz 12, fire_minimum 36"_s},
        // Only the exact class texts are harmful.
        {u"Бухгалтер"_s, u"3.1 "_s, base + u"medosmotr 24"_s},
        {u"Бухгалтер"_s, u"3"_s, base + u"medosmotr 24"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(suggestFor(c.position, c.workClass, kDay2026, {})), c.expected) << c.position.toStdString();
}

// A harmful class gives the reason even where the position alone would do; next comes the
// position, then the office default.
TEST(Suggestions, MedicalReasonPrefersTheClass) {
    EXPECT_EQ(find(suggestFor(u"", u""), u"medosmotr"_s)->reason, u"офисным работникам — раз в 2 года"_s);
    EXPECT_EQ(find(suggestFor(u"Водитель", u""), u"medosmotr"_s)->reason,
              u"работа связана с вредными или опасными условиями — раз в год"_s);
    EXPECT_EQ(find(suggestFor(u"Водитель", u"3.3"), u"medosmotr"_s)->reason,
              u"класс условий труда 3.3 — медосмотр раз в год"_s);
    EXPECT_EQ(find(suggestFor(u"Директор", u""), u"fire_minimum"_s)->reason,
              u"для руководителей и ответственных за пожарную безопасность"_s);
}

TEST(Suggestions, PeriodsFollowTheRulesOfTheDay) {
    // The psychiatric examination was periodic (every five years) until 31.08.2022 and is proposed only then.
    struct Case {
        // The last day of August and the first of September 2022 stand on either side of the
        // change. The director of 2020 gets no psycho either, so the position has to call for it
        // too.
        QString position;
        QDate day;
        QString expected;
    } cases[] = {
        {u"Водитель"_s, QDate(2022, 6, 1), u"medosmotr 12, siz 12, psycho 60"_s},
        {u"Водитель"_s, QDate(2022, 8, 31), u"medosmotr 12, siz 12, psycho 60"_s},
        {u"Водитель"_s, QDate(2022, 9, 1), u"medosmotr 12, siz 12"_s},
        {u"Водитель"_s, kDay2026, u"medosmotr 12, siz 12"_s},
        {u"Директор"_s, QDate(2020, 1, 1), u"medosmotr 24, fire_minimum 36"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(suggestFor(c.position, u"", c.day, {})),
                  u"ot_training 36, ot_instr_workplace 6, first_aid 36, "_s + c.expected)
            << c.position.toStdString() << " " << c.day.toString().toStdString();

    const auto driver2022 = suggestFor(u"Водитель", u"", QDate(2022, 6, 1), {});
    EXPECT_EQ(find(driver2022, u"psycho"_s)->basis, u"Постановление Правительства РФ от 23.09.2002 № 695"_s);
    EXPECT_EQ(find(suggestFor(u"Водитель", u"", kDay2026, {}), u"medosmotr"_s)->basis,
              u"Приказ Минздрава России от 28.01.2021 № 29н"_s);
}

TEST(Suggestions, OrganisationPeriodsOverrideTheCatalogue) {
    // fire_minimum goes from 36 to 6 and medosmotr from 12 to 24, while siz, absent here, keeps
    // its 12.
    const OrgPeriods org{{u"fire_minimum"_s, 6}, {u"medosmotr"_s, 24}, {u"psycho"_s, 60}};
    EXPECT_EQ(shape(suggestFor(u"Водитель-директор", u"", kDay2026, org)),
              u"ot_training 36, ot_instr_workplace 6, first_aid 36, medosmotr 24, siz 12, fire_minimum 6"_s);
    // The organisation's period does not bring back what the rules of the day no longer make periodic.
    EXPECT_FALSE(find(suggestFor(u"Водитель", u"", kDay2026, org), u"psycho"_s));
    EXPECT_EQ(find(suggestFor(u"Водитель", u"", QDate(2022, 6, 1), {{u"psycho"_s, 36}}), u"psycho"_s)->months, 36);
}
