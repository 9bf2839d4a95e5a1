#pragma once

// Training sessions («Обучение и проверка знаний»): one event for many people, with its commission, protocol and
// results, and what recording it did to each person's requirement.

#include "domain/errors.h"
#include "domain/models.h"
#include "domain/models_json.h"

#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

// A member of a session's commission, as its protocol names them. (Not the organisation's standing commission:
// a session keeps its own copy, edited per session.)
struct SessionCommissionMember {
    QString name;
    QString position;
    QString role; // kChairRole or kMemberRole

    bool isChair() const;
    bool operator==(const SessionCommissionMember&) const = default;
};

inline const QString kChairRole = QStringLiteral("председатель");
inline const QString kMemberRole = QStringLiteral("член");

struct SessionParticipant {
    QString employeeId;
    // The person as the session found them, shown when the employee has been deleted since.
    QString name;
    QString position;
    bool passed = true;
    QString registryNumber; // the number the register assigned, once it is known
    // What recording the session did to the person's requirement, so that deleting it can put it back: the
    // requirement it moved forward or created (empty when it changed none), and its date before (none when
    // the session created it).
    QString itemId;
    std::optional<DateTime> previousPassedAt;

    bool operator==(const SessionParticipant&) const = default;
};

struct TrainingSession {
    QString id;
    DateTime date;   // local midnight of the day
    QString program; // a key of trainingPrograms()
    int hours = 0;   // 0: not given
    QString protocolNumber;
    std::vector<SessionCommissionMember> commission;
    // The organisation that trained; empty: the employer itself.
    QString trainerName;
    QString trainerInn;
    QString note;
    std::vector<SessionParticipant> participants;
    // A briefing («Инструктаж», programme "briefing") keeps what its journals need; all of it stays empty (and out
    // of the stored record) for every other session.
    QString briefingType{}; // one of briefingTypes(): "induction", "primary", "repeat", "unplanned", "targeted"
    QString instructorName{};
    QString instructorPosition{};
    QString briefingReason{}; // why an unplanned or targeted briefing was given
    QString instructions{};   // the numbers of the labour-protection instructions, as typed («ИОТ-01, ИОТ-07»)
    int internshipShifts = 0; // a primary briefing's internship at the workplace; 0: none
    std::optional<DateTime> internshipFrom{};
    std::optional<DateTime> internshipTo{};

    int passedCount() const;
    bool isBriefing() const { return !briefingType.isEmpty(); }
    // Whether recording it moves the participants' requirement forward. An induction briefing is given before the
    // workplace one and a targeted briefing concerns one piece of work: neither is the periodic workplace briefing.
    bool movesRequirements() const;
    const SessionCommissionMember* chair() const;
    bool operator==(const TrainingSession&) const = default;
};

using SessionPtr = std::shared_ptr<const TrainingSession>;

// What is wrong with a session about to be recorded, for the user; empty when nothing is. Sessions and briefings are
// dated from 1 January 1990 to `today`; an internship lies within a year after its briefing. Against `stored` (the
// session as it is kept) only what differs counts: a session from an older copy keeps what it has.
QString sessionProblem(const TrainingSession& session, const DateTime& today, const TrainingSession* stored = nullptr);

// «сдал» / «не сдал»
QString resultText(bool passed);

// The five kinds of briefing of ГОСТ 12.0.004-2015, in the journals' order.
struct BriefingType {
    QString key;   // "induction" and so on: what sessions keep and the command line takes
    QString title; // «вводный», «первичный на рабочем месте» …
};
const std::vector<BriefingType>& briefingTypes();
// The title of a key; the key itself for one this version does not know.
QString briefingTitle(QStringView key);
inline const QString kBriefingProgram = QStringLiteral("briefing");

namespace json {

// Keys that hold nothing are left out, so that a session carries only what it has.
template <class Writer> void write(Writer& w, const TrainingSession& s) {
    const auto required = [&w](const char* key, const QString& text) { w.Key(key), writeString(w, text); };
    const auto optional = [&w](const char* key, const QString& text) { writeText(w, key, text); };
    const auto date = [&w](const char* key, const DateTime& dt) {
        char buf[40];
        const size_t n = writeIso(dt, buf);
        w.Key(key);
        w.String(buf, static_cast<rapidjson::SizeType>(n));
    };
    w.StartObject();
    required("id", s.id);
    date("date", s.date);
    required("program", s.program);
    if (s.hours > 0)
        w.Key("hours"), w.Int(s.hours);
    required("protocol", s.protocolNumber);
    if (!s.commission.empty()) {
        w.Key("commission");
        w.StartArray();
        for (const SessionCommissionMember& m : s.commission) {
            w.StartObject();
            required("name", m.name);
            optional("position", m.position);
            required("role", m.role);
            w.EndObject();
        }
        w.EndArray();
    }
    optional("trainerName", s.trainerName);
    optional("trainerInn", s.trainerInn);
    optional("note", s.note);
    optional("briefingType", s.briefingType);
    optional("instructorName", s.instructorName);
    optional("instructorPosition", s.instructorPosition);
    optional("briefingReason", s.briefingReason);
    optional("instructions", s.instructions);
    if (s.internshipShifts > 0)
        w.Key("internshipShifts"), w.Int(s.internshipShifts);
    writeDay(w, "internshipFrom", s.internshipFrom);
    writeDay(w, "internshipTo", s.internshipTo);
    w.Key("participants");
    w.StartArray();
    for (const SessionParticipant& p : s.participants) {
        w.StartObject();
        required("employeeId", p.employeeId);
        optional("name", p.name);
        optional("position", p.position);
        w.Key("passed"), w.Bool(p.passed);
        optional("registryNumber", p.registryNumber);
        optional("itemId", p.itemId);
        if (p.previousPassedAt)
            date("previousPassedAt", *p.previousPassedAt);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// `v` must be a JSON object (FormatError otherwise); missing keys take their defaults, a value of the wrong type
// throws FormatError, an unreadable session date becomes `now`.
TrainingSession readSession(const rapidjson::Value& v, const DateTime& now);

} // namespace json

} // namespace tolvik
