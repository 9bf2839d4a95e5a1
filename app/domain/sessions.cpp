/*
 * Holds the rules of a training session on its own: who chairs it, whether it moves requirements,
 * whether its dates are acceptable, and how it is read from JSON. readSession normalises what it
 * reads but does not check the dates against each other; that is left to sessionProblem, which
 * reports the first problem it meets. Dates are compared as whole days through dayNumber, so the
 * time of day plays no part.
 */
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

// Returns the first chair found, or null when the commission has none. The pointer leads into
// `commission`, so it must not be used after that vector changes.
const SessionCommissionMember* TrainingSession::chair() const {
    for (const SessionCommissionMember& m : commission)
        if (m.isChair())
            return &m;
    return nullptr;
}

// An ordinary session has an empty briefingType and so passes this test, as does a type the
// program does not know.
bool TrainingSession::movesRequirements() const {
    return briefingType != u"induction" && briefingType != u"targeted";
}

const std::vector<BriefingType>& briefingTypes() {
    // Built once on first use and kept, so references to the list and its titles stay valid.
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
    // The date is checked only for a new session or when its day has changed, so a stored session
    // dated 1989 can still have its other fields edited.
    if (!stored || dayNumber(stored->date) != dayNumber(session.date)) {
        const QString what = briefing ? u"Дата инструктажа"_s : u"Дата обучения"_s;
        if (session.date.year < 1990)
            return what + u" раньше 1990 года: "_s + formatDate(session.date);
        if (dayNumber(session.date) > dayNumber(today))
            return what + u" ещё не наступила: "_s + formatDate(session.date);
    }
    // Two absent days count as equal; one absent and one present do not.
    const auto sameDay = [](const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
        return a.has_value() == b.has_value() && (!a || dayNumber(*a) == dayNumber(*b));
    };
    // The internship limits derive from the session's date, so a changed date brings the check
    // back even if both internship days stayed the same.
    if (stored && dayNumber(stored->date) == dayNumber(session.date) &&
        sameDay(stored->internshipFrom, session.internshipFrom) && sameDay(stored->internshipTo, session.internshipTo))
        return {};
    const qint64 first = dayNumber(session.date);
    // Both ends are included: for a briefing on 15.03.2024 the internship days may run from
    // 15.03.2024 to 15.03.2025.
    const qint64 last = dayNumber(addMonths(session.date, 12));
    for (const std::optional<DateTime>& day : {session.internshipFrom, session.internshipTo}) {
        if (day && dayNumber(*day) < first)
            return u"Стажировка не может начаться раньше инструктажа ("_s + formatDate(session.date) + u')';
        if (day && dayNumber(*day) > last)
            return u"Стажировка проходит в течение года после инструктажа, до "_s +
                   formatDate(addMonths(session.date, 12));
    }
    // Compared only when both days are given; an internship that starts and ends on the same day
    // passes.
    if (session.internshipFrom && session.internshipTo &&
        dayNumber(*session.internshipTo) < dayNumber(*session.internshipFrom))
        return u"Стажировка не может кончиться раньше, чем началась"_s;
    return {};
}

QString resultText(bool passed) {
    return passed ? u"сдал"_s : u"не сдал"_s;
}

namespace json {

TrainingSession readSession(const rapidjson::Value& v, const DateTime& now) {
    requireObject(v);
    TrainingSession s;
    s.id = optionalText(v, "id");
    // The id has no default to fall back on, unlike the other fields read here.
    if (s.id.isEmpty())
        missing("id");
    // The fallback `now` is cut to midnight as well, keeping the rule that a session's date is the
    // start of its day.
    s.date = optionalDate(v, "date").value_or(now).atMidnight();
    s.program = optionalText(v, "program");
    // Negative hours become 0, which means not given and is left out when the session is written.
    if (const auto hours = optionalInt(v, "hours"))
        s.hours = std::max(0, *hours);
    s.protocolNumber = optionalText(v, "protocol");
    if (const rapidjson::Value* list = optionalArray(v, "commission")) {
        for (const auto& m : list->GetArray()) {
            requireObject(m);
            SessionCommissionMember member{optionalText(m, "name"), optionalText(m, "position"),
                                           optionalText(m, "role")};
            // Any role other than the exact chair text becomes a plain member, so the role is
            // always one of the two constants after reading.
            if (member.role != kChairRole)
                member.role = kMemberRole;
            s.commission.push_back(std::move(member));
        }
    }
    s.trainerName = optionalText(v, "trainerName");
    s.trainerInn = optionalText(v, "trainerInn");
    s.note = optionalText(v, "note");
    s.briefingType = optionalText(v, "briefingType");
    s.instructorName = optionalText(v, "instructorName");
    s.instructorPosition = optionalText(v, "instructorPosition");
    s.briefingReason = optionalText(v, "briefingReason");
    s.instructions = optionalText(v, "instructions");
    if (const auto shifts = optionalInt(v, "internshipShifts"))
        s.internshipShifts = std::max(0, *shifts);
    s.internshipFrom = optionalDay(v, "internshipFrom");
    s.internshipTo = optionalDay(v, "internshipTo");
    if (const rapidjson::Value* list = optionalArray(v, "participants")) {
        s.participants.reserve(list->Size());
        for (const auto& p : list->GetArray()) {
            requireObject(p);
            SessionParticipant person;
            person.employeeId = optionalText(p, "employeeId");
            person.name = optionalText(p, "name");
            person.position = optionalText(p, "position");
            // Without the key the participant keeps the default and counts as passed.
            if (const auto passed = optionalBool(p, "passed"))
                person.passed = *passed;
            person.registryNumber = optionalText(p, "registryNumber");
            person.itemId = optionalText(p, "itemId");
            // Has to stay empty when the key is absent: together with an itemId that tells
            // undoSession the session created the requirement, which it may then remove.
            person.previousPassedAt = optionalDate(p, "previousPassedAt");
            s.participants.push_back(std::move(person));
        }
    }
    return s;
}

} // namespace json

} // namespace tolvik
