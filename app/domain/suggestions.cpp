#include "domain/suggestions.h"

#include "domain/rules.h"
#include "domain/text.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// Production and manual work.
constexpr QStringView kWorkerStems[] = {
    u"водител",     u"слесар",   u"электромонт", u"электрик",  u"сварщ",    u"грузчик",    u"машинист",  u"крановщик",
    u"стропальщик", u"токар",    u"фрезеровщ",   u"монтажник", u"плотник",  u"столяр",     u"маляр",     u"штукатур",
    u"каменщик",    u"бетонщик", u"арматурщ",    u"наладчик",  u"оператор", u"аппаратчик", u"лаборант",  u"повар",
    u"кондитер",    u"пекарь",   u"продавец",    u"охранник",  u"дворник",  u"уборщ",      u"кладовщик", u"тракторист",
    u"кочегар",     u"лифт",     u"сантехник",   u"швея",      u"механик",
};
static_assert(std::size(kWorkerStems) == 37);

// Work that needs a psychiatric examination.
constexpr QStringView kPsychoStems[] = {
    u"водител", u"охранник", u"крановщик", u"стропальщик",      u"монтажник",
    u"сварщ",   u"машинист", u"лифт",      u"электрогазосварщ",
};

// Managers and those who answer for fire safety.
constexpr QStringView kManagerStems[] = {
    u"руководител", u"директор", u"заведующ", u"начальник", u"мастер", u"бригадир", u"главный", u"заместител",
};

bool isHarmfulClass(QStringView workClass) {
    return workClass == u"3.1" || workClass == u"3.2" || workClass == u"3.3" || workClass == u"3.4" ||
           workClass == u"4";
}

} // namespace

bool _matches(QStringView text, std::span<const QStringView> stems) {
    for (QStringView stem : stems)
        if (text.contains(stem))
            return true;
    return false;
}

std::vector<Suggestion> suggestFor(QStringView position, QStringView workClass) {
    return suggestFor(position, workClass, QDate::currentDate(), {});
}

std::vector<Suggestion> suggestFor(QStringView position, QStringView workClass, QDate day, const OrgPeriods& periods) {
    const QString p = trimmed(lowerCased(position));
    const bool worker = _matches(p, kWorkerStems);
    const bool harmful = isHarmfulClass(workClass);

    std::vector<Suggestion> out;
    out.reserve(7);
    // Each proposal takes the organisation's period, else the catalogue's; `usual` stands in for the catalogue's
    // where the proposal's own wording gives a period of its own (office medical examinations every two years).
    const auto add = [&](const QString& kind, QString reason, std::optional<int> usual = std::nullopt) {
        const RuleEntry* rule = nearestRule(kind, day);
        const int months = periods.contains(kind) ? periods.value(kind) : usual ? *usual : rule ? rule->months : 0;
        out.push_back({kind, months, std::move(reason), rule ? basisText(*rule) : QString()});
    };
    add(u"ot_training"_s, u"нужно всем работникам, не реже одного раза в 3 года"_s);
    add(u"ot_instr_workplace"_s, u"повторный инструктаж — каждые 6 месяцев"_s);
    add(u"first_aid"_s, u"входит в программу обучения по охране труда"_s);

    // The class of working conditions is the stronger fact, so its wording wins when both hold.
    QString medReason;
    if (harmful)
        medReason = u"класс условий труда "_s + workClass.toString() + u" — медосмотр раз в год"_s;
    else if (worker)
        medReason = u"работа связана с вредными или опасными условиями — раз в год"_s;
    else
        medReason = u"офисным работникам — раз в 2 года"_s;
    add(u"medosmotr"_s, medReason, worker || harmful ? std::nullopt : std::optional<int>(24));

    if (worker || harmful)
        add(u"siz"_s, u"выдача средств индивидуальной защиты и их срок носки"_s);
    // Proposed only while the acts in force on the day make it periodic.
    const RuleEntry* psycho = ruleFor(u"psycho", day);
    if (_matches(p, kPsychoStems) && psycho && psycho->months > 0)
        add(u"psycho"_s, u"психиатрическое освидетельствование — раз в 5 лет"_s);
    if (_matches(p, kManagerStems))
        add(u"fire_minimum"_s, u"для руководителей и ответственных за пожарную безопасность"_s);
    return out;
}

} // namespace tolvik
