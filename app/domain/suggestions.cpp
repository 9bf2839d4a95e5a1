#include "domain/suggestions.h"

#include "domain/text.h"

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
    const QString p = trimmed(lowerCased(position));
    const bool worker = _matches(p, kWorkerStems);
    const bool harmful = isHarmfulClass(workClass);

    std::vector<Suggestion> out;
    out.reserve(7);
    out.push_back({u"ot_training"_s, 36, u"нужно всем работникам, не реже одного раза в 3 года"_s});
    out.push_back({u"ot_instr_workplace"_s, 6, u"повторный инструктаж — каждые 6 месяцев"_s});
    out.push_back({u"first_aid"_s, 36, u"входит в программу обучения по охране труда"_s});

    // The class of working conditions is the stronger fact, so its wording wins when both hold.
    QString medReason;
    if (harmful)
        medReason = u"класс условий труда "_s + workClass.toString() + u" — медосмотр раз в год"_s;
    else if (worker)
        medReason = u"работа связана с вредными или опасными условиями — раз в год"_s;
    else
        medReason = u"офисным работникам — раз в 2 года"_s;
    out.push_back({u"medosmotr"_s, worker || harmful ? 12 : 24, medReason});

    if (worker || harmful)
        out.push_back({u"siz"_s, 12, u"выдача средств индивидуальной защиты и их срок носки"_s});
    if (_matches(p, kPsychoStems))
        out.push_back({u"psycho"_s, 60, u"психиатрическое освидетельствование — раз в 5 лет"_s});
    if (_matches(p, kManagerStems))
        out.push_back({u"fire_minimum"_s, 36, u"для руководителей и ответственных за пожарную безопасность"_s});
    return out;
}

} // namespace tolvik
