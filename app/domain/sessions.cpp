#include "domain/sessions.h"

using namespace Qt::StringLiterals;

namespace tolvik {

bool SessionCommissionMember::isChair() const {
    return role == kChairRole;
}

int TrainingSession::passedCount() const {
    int n = 0;
    for (const SessionParticipant& p : participants)
        n += p.passed ? 1 : 0;
    return n;
}

const SessionCommissionMember* TrainingSession::chair() const {
    for (const SessionCommissionMember& m : commission)
        if (m.isChair())
            return &m;
    return nullptr;
}

bool TrainingSession::movesRequirements() const {
    return briefingType != u"induction" && briefingType != u"targeted";
}

const std::vector<BriefingType>& briefingTypes() {
    static const std::vector<BriefingType> list = {
        {u"induction"_s, u"вводный"_s}, {u"primary"_s, u"первичный на рабочем месте"_s},
        {u"repeat"_s, u"повторный"_s},  {u"unplanned"_s, u"внеплановый"_s},
        {u"targeted"_s, u"целевой"_s},
    };
    return list;
}

QString briefingTitle(QStringView key) {
    for (const BriefingType& t : briefingTypes())
        if (t.key == key)
            return t.title;
    return key.toString();
}

QString sessionProblem(const TrainingSession& session, const DateTime& today, const TrainingSession* stored) {
    const bool briefing = session.isBriefing();
    if (!stored || dayNumber(stored->date) != dayNumber(session.date)) {
        const QString what = briefing ? u"Дата инструктажа"_s : u"Дата обучения"_s;
        if (session.date.year < 1990)
            return what + u" раньше 1990 года: "_s + formatDate(session.date);
        if (dayNumber(session.date) > dayNumber(today))
            return what + u" ещё не наступила: "_s + formatDate(session.date);
    }
    const auto sameDay = [](const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
        return a.has_value() == b.has_value() && (!a || dayNumber(*a) == dayNumber(*b));
    };
    if (stored && dayNumber(stored->date) == dayNumber(session.date) &&
        sameDay(stored->internshipFrom, session.internshipFrom) && sameDay(stored->internshipTo, session.internshipTo))
        return {};
    const qint64 first = dayNumber(session.date);
    const qint64 last = dayNumber(addMonths(session.date, 12));
    for (const std::optional<DateTime>& day : {session.internshipFrom, session.internshipTo}) {
        if (day && dayNumber(*day) < first)
            return u"Стажировка не может начаться раньше инструктажа ("_s + formatDate(session.date) + u')';
        if (day && dayNumber(*day) > last)
            return u"Стажировка проходит в течение года после инструктажа, до "_s +
                   formatDate(addMonths(session.date, 12));
    }
    if (session.internshipFrom && session.internshipTo &&
        dayNumber(*session.internshipTo) < dayNumber(*session.internshipFrom))
        return u"Стажировка не может кончиться раньше, чем началась"_s;
    return {};
}

QString resultText(bool passed) {
    return passed ? u"сдал"_s : u"не сдал"_s;
}

namespace json {

namespace {

[[noreturn]] void wrongType(const char* key) {
    throw FormatError(u"Неверный тип значения «"_s + QLatin1String(key) + u"»."_s);
}

const rapidjson::Value* member(const rapidjson::Value& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

QString text(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = member(obj, key);
    if (!v)
        return {};
    if (!v->IsString())
        wrongType(key);
    return QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength()));
}

std::optional<DateTime> date(const rapidjson::Value& obj, const char* key, bool atMidnight = true) {
    const rapidjson::Value* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->IsString())
        wrongType(key);
    const auto dt = parseIso(v->GetString(), v->GetStringLength());
    if (!dt || dt->year < 1 || dt->year > 9999)
        return std::nullopt;
    return atMidnight ? dt->atMidnight() : *dt;
}

const rapidjson::Value* array(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = member(obj, key);
    if (v && !v->IsArray())
        wrongType(key);
    return v;
}

void requireObject(const rapidjson::Value& v) {
    if (!v.IsObject())
        throw FormatError(u"Запись должна быть объектом JSON."_s);
}

} // namespace

TrainingSession readSession(const rapidjson::Value& v, const DateTime& now) {
    requireObject(v);
    TrainingSession s;
    s.id = text(v, "id");
    if (s.id.isEmpty())
        throw FormatError(u"Нет обязательного значения «id»."_s);
    s.date = date(v, "date").value_or(now.atMidnight());
    s.program = text(v, "program");
    if (const rapidjson::Value* h = member(v, "hours")) {
        if (!h->IsInt())
            wrongType("hours");
        s.hours = std::max(0, h->GetInt());
    }
    s.protocolNumber = text(v, "protocol");
    if (const rapidjson::Value* list = array(v, "commission")) {
        for (const auto& m : list->GetArray()) {
            requireObject(m);
            SessionCommissionMember member{text(m, "name"), text(m, "position"), text(m, "role")};
            if (member.role != kChairRole)
                member.role = kMemberRole;
            s.commission.push_back(std::move(member));
        }
    }
    s.trainerName = text(v, "trainerName");
    s.trainerInn = text(v, "trainerInn");
    s.note = text(v, "note");
    s.briefingType = text(v, "briefingType");
    s.instructorName = text(v, "instructorName");
    s.instructorPosition = text(v, "instructorPosition");
    s.briefingReason = text(v, "briefingReason");
    s.instructions = text(v, "instructions");
    if (const rapidjson::Value* n = member(v, "internshipShifts")) {
        if (!n->IsInt())
            wrongType("internshipShifts");
        s.internshipShifts = std::max(0, n->GetInt());
    }
    if (const auto from = date(v, "internshipFrom"))
        s.internshipFrom = DateTime::localDate(from->year, from->month, from->day);
    if (const auto to = date(v, "internshipTo"))
        s.internshipTo = DateTime::localDate(to->year, to->month, to->day);
    if (const rapidjson::Value* list = array(v, "participants")) {
        s.participants.reserve(list->Size());
        for (const auto& p : list->GetArray()) {
            requireObject(p);
            SessionParticipant person;
            person.employeeId = text(p, "employeeId");
            person.name = text(p, "name");
            person.position = text(p, "position");
            if (const rapidjson::Value* passed = member(p, "passed")) {
                if (!passed->IsBool())
                    wrongType("passed");
                person.passed = passed->GetBool();
            }
            person.registryNumber = text(p, "registryNumber");
            person.itemId = text(p, "itemId");
            person.previousPassedAt = date(p, "previousPassedAt", false);
            s.participants.push_back(std::move(person));
        }
    }
    return s;
}

} // namespace json

} // namespace tolvik
