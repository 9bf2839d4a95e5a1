#pragma once

// Protective equipment (СИЗ) as the employer keeps it: its own norms per position, what was issued to whom and
// returned or written off, and what follows from that: replacements due, items never issued, what to buy.

#include "domain/errors.h"
#include "domain/models.h"
#include "domain/models_json.h"

#include <rapidjson/document.h>

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

enum class PpeKind { clothing, footwear, head, hands, eyesFace, respiratory, hearing, fall, dermatological };
inline constexpr PpeKind kPpeKinds[] = {PpeKind::clothing, PpeKind::footwear, PpeKind::head,
                                        PpeKind::hands,    PpeKind::eyesFace, PpeKind::respiratory,
                                        PpeKind::hearing,  PpeKind::fall,     PpeKind::dermatological};

// «одежда», «обувь», «голова», «руки», «глаза/лицо», «органы дыхания», «слух», «от падения», «дерматологические».
const QString& ppeKindLabel(PpeKind kind);
// The stored key: "clothing", "footwear", "head", "hands", "eyesFace", "respiratory", "hearing", "fall",
// "dermatological".
const char* ppeKindKey(PpeKind kind);
// A key or a label as people type it (any case, «глаза», «дыхание», «дерматологические средства» too); none when
// unknown.
std::optional<PpeKind> ppeKindFromText(QStringView text);

// A wear period of 0 months: worn until it is worn out, with no date of replacement.
inline constexpr int kUntilWornOut = 0;
// «до износа», «12 мес.».
QString ppeWearLabel(int months);
// «1 шт. на 12 мес.», «12 пар на 12 мес.», «1 шт. до износа».
QString ppeNormText(int quantity, const QString& unit, int months);
// Parses «до износа» (any case), «12», «12 мес.», «12 месяцев»; none when it does not read or is over 1200.
std::optional<int> ppeWearFromText(QStringView text);

// One line of a norm: what a worker of the position gets, how much and for how long.
struct PpeNormItem {
    QString name; // «Костюм для защиты от общих производственных загрязнений»
    QString point; // the point of the standard norms it comes from, as typed: «п. 12»
    PpeKind kind = PpeKind::clothing;
    QString unit = QStringLiteral("шт.");
    int quantity = 1;
    int periodMonths = 12; // kUntilWornOut: until worn out
    QString note{};        // «зимой», the hazard

    bool operator==(const PpeNormItem&) const = default;
};

// The employer's norm for a position, narrowed to one department when `department` is set.
struct PpeNormSet {
    QString id;
    QString position;
    QString department{};
    std::vector<PpeNormItem> items;

    bool operator==(const PpeNormSet&) const = default;
};

struct PpeIssue {
    QString id;
    QString employeeId;
    DateTime issuedAt; // local midnight of the day
    QString item;      // the name, as the norm has it
    PpeKind kind = PpeKind::clothing;
    QString unit = QStringLiteral("шт.");
    QString size{};        // as issued: «52-54/182-188», «42»
    QString model{};       // model, brand, article
    QString certificate{}; // certificate or declaration of conformity
    QStringList markings{};
    int quantity = 1;
    int periodMonths = 12; // kUntilWornOut: until worn out
    QString issuedBy{};
    // The accounting document that carries the worker's signature where the card is kept electronically.
    QString documentNumber{};
    std::optional<DateTime> documentDate{};
    QString note{};

    // Issue date + wear period; none for «до износа».
    std::optional<DateTime> dueAt() const;
    bool operator==(const PpeIssue&) const = default;
};

// A return or a write-off of (part of) an issue.
struct PpeReturn {
    QString id;
    QString employeeId;
    QString issueId;
    DateTime returnedAt;
    int quantity = 1;
    QString reason{}; // «износ», «увольнение», «списание»
    QString receivedBy{};
    QString documentNumber{};
    std::optional<DateTime> documentDate{};

    bool operator==(const PpeReturn&) const = default;
};

using PpeNormPtr = std::shared_ptr<const PpeNormSet>;
using PpeIssuePtr = std::shared_ptr<const PpeIssue>;
using PpeReturnPtr = std::shared_ptr<const PpeReturn>;

// The mark of the one requirement per person that the issue records drive (ControlItem::source).
inline const QString kPpeSource = QStringLiteral("ppe");

// What is wrong with a record, in words for the user; empty when nothing. `today` bounds the dates: nothing issued
// or returned after it.
QString ppeNormProblem(const PpeNormSet& set);
QString ppeIssueProblem(const PpeIssue& issue, const DateTime& today);
QString ppeReturnProblem(const PpeReturn& ret, const PpeIssue& issue, int alreadyReturned, const DateTime& today);

// What tells one norm set from another: position and department as people type them (case and runs of spaces
// aside). Items are matched to issues by their names compared the same way.
QString ppeNormKey(const QString& position, const QString& department);

// The norm that applies to a person: the set of their position and department, else of their position alone
// (names compared without case and outer spaces); null when none.
const PpeNormSet* ppeNormFor(const std::vector<PpeNormPtr>& norms, const Employee& person);
// The person's size for items of that kind: clothing «52-54/182-188» (size/height), footwear, head, hands,
// respiratory as entered; empty for the other kinds or when not entered.
QString ppeSizeFor(const Employee& person, PpeKind kind);

// The issue records of one person, with their returns, as the views use them.
struct PpePersonRecords {
    std::vector<const PpeIssue*> issues;   // by date
    std::vector<const PpeReturn*> returns; // by date
    int returned(const PpeIssue& issue) const;
    // Quantity still held of an issue: issued less returned, never below 0.
    int held(const PpeIssue& issue) const { return std::max(0, issue.quantity - returned(issue)); }
};

// One item a person's norm provides, with where it stands.
struct PpeDueLine {
    PpeNormItem norm;
    QString size;
    const PpeIssue* last = nullptr; // the latest issue of the item; null: never issued («не выдано»)
    // When it is to be replaced: the latest issue's date + period; the day of the return when all of it has been
    // returned or written off; none for «до износа» still held and for items never issued.
    std::optional<DateTime> dueAt;
    bool notIssued() const { return last == nullptr; }
};

// One line per item of the norm (an empty list without a norm). Items are matched to issues by name, without case.
std::vector<PpeDueLine> ppeDue(const Employee& person, const PpeNormSet* norm, const PpePersonRecords& records);

// What the person's «Выдача СИЗ» requirement is to say: the issue date and wear period of the item due first among
// the latest issue of each item still held (norm or not); none when no item with a period is held.
struct PpeNextDue {
    DateTime passedAt;
    int periodMonths = 0;
    QString item;
};
std::optional<PpeNextDue> ppeNextDue(const PpePersonRecords& records);

// A line of what to buy: item × size, summed over everyone due in the period.
struct PpeNeedLine {
    QString item;
    PpeKind kind = PpeKind::clothing;
    QString unit;
    QString size;
    int quantity = 0;  // everything to buy
    int notIssued = 0; // of it, for items never issued
    int people = 0;    // how many people
};

// Needs for [from, to] of the people at work on `to` with a norm: an item never issued counts its norm quantity
// once; an item due (overdue ones at `from`) counts once per replacement that falls in the period. Sorted by item
// then size.
struct PpeNeedInput {
    const std::vector<EmployeePtr>* employees;
    const std::vector<PpeNormPtr>* norms;
    // The records of each person (by employee id); people without any are absent.
    const QHash<QString, PpePersonRecords>* records;
};
std::vector<PpeNeedLine> ppeNeed(const PpeNeedInput& input, const DateTime& from, const DateTime& to);

// A replacement due by the end of a period (overdue ones and items never issued included), for the list of
// replacements; `from` is where the period the list names begins.
struct PpeReplacement {
    const Employee* person;
    PpeDueLine line;
};
std::vector<PpeReplacement> ppeReplacementsDue(const PpeNeedInput& input, const DateTime& from, const DateTime& to);

namespace json {

template <class Writer> void write(Writer& w, const PpeNormItem& i) {
    w.StartObject();
    w.Key("name"), writeString(w, i.name);
    writeText(w, "point", i.point);
    w.Key("kind"), w.String(ppeKindKey(i.kind));
    w.Key("unit"), writeString(w, i.unit);
    w.Key("quantity"), w.Int(i.quantity);
    w.Key("periodMonths"), w.Int(i.periodMonths);
    writeText(w, "note", i.note);
    w.EndObject();
}

template <class Writer> void write(Writer& w, const PpeNormSet& s) {
    w.StartObject();
    w.Key("id"), writeString(w, s.id);
    w.Key("position"), writeString(w, s.position);
    writeText(w, "department", s.department);
    w.Key("items");
    w.StartArray();
    for (const PpeNormItem& i : s.items)
        write(w, i);
    w.EndArray();
    w.EndObject();
}

template <class Writer> void write(Writer& w, const PpeIssue& i) {
    w.StartObject();
    w.Key("id"), writeString(w, i.id);
    w.Key("employeeId"), writeString(w, i.employeeId);
    w.Key("issuedAt"), writeDay(w, i.issuedAt);
    w.Key("item"), writeString(w, i.item);
    w.Key("kind"), w.String(ppeKindKey(i.kind));
    w.Key("unit"), writeString(w, i.unit);
    writeText(w, "size", i.size);
    writeText(w, "model", i.model);
    writeText(w, "certificate", i.certificate);
    if (!i.markings.isEmpty()) {
        w.Key("markings");
        w.StartArray();
        for (const QString& m : i.markings)
            writeString(w, m);
        w.EndArray();
    }
    w.Key("quantity"), w.Int(i.quantity);
    w.Key("periodMonths"), w.Int(i.periodMonths);
    writeText(w, "issuedBy", i.issuedBy);
    writeText(w, "documentNumber", i.documentNumber);
    writeDay(w, "documentDate", i.documentDate);
    writeText(w, "note", i.note);
    w.EndObject();
}

template <class Writer> void write(Writer& w, const PpeReturn& r) {
    w.StartObject();
    w.Key("id"), writeString(w, r.id);
    w.Key("employeeId"), writeString(w, r.employeeId);
    w.Key("issueId"), writeString(w, r.issueId);
    w.Key("returnedAt"), writeDay(w, r.returnedAt);
    w.Key("quantity"), w.Int(r.quantity);
    writeText(w, "reason", r.reason);
    writeText(w, "receivedBy", r.receivedBy);
    writeText(w, "documentNumber", r.documentNumber);
    writeDay(w, "documentDate", r.documentDate);
    w.EndObject();
}

// Readers as the other records': a wrong JSON type throws FormatError naming the key; a record that cannot stand
// (no id, no person, no item, an unreadable date) throws FormatError too.
PpeNormSet readPpeNormSet(const rapidjson::Value& v);
PpeIssue readPpeIssue(const rapidjson::Value& v);
PpeReturn readPpeReturn(const rapidjson::Value& v);

} // namespace json

} // namespace tolvik
