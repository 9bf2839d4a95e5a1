#pragma once

// The rules in force: for every requirement kind and training programme, its period and the acts it rests on, kept
// as data (the catalogue shipped in the program's resources, or a newer one the user loaded) with the dates each
// entry holds. What is due when is read from here, never from constants in the code.

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tolvik {

// One act a period rests on: «Приказ Минздрава России от 28.01.2021 № 29н, п. 5».
struct LegalAct {
    QString act;    // the kind of act and who issued it: «Приказ Минздрава России»
    QString number; // «29н»
    QDate date;
    QString point; // optional: «п. 5»

    bool operator==(const LegalAct&) const = default;
};

// One span of time during which a requirement kind or a training programme had one period on one basis.
struct RuleEntry {
    QString id;           // a requirement kind ("medosmotr") or a programme key ("3", "fire", "briefing")
    bool program = false; // a training programme (then the programme fields below hold)
    QString title;
    int months = 0; // 0: no period; an event recorded once, with no deadline
    std::vector<LegalAct> basis;
    QString appliesTo; // whom it concerns
    QString note;      // shown to users
    QDate from, until; // the days it holds, both included; null: open on that side
    QDate checked;     // when the entry was last checked against the acts
    // Programme fields
    int registryId = 0; // the register's number; 0 when the register does not take it
    QString group, shortTitle, itemKind;

    // Whether the entry holds on `day`.
    bool holdsOn(QDate day) const { return (from.isNull() || from <= day) && (until.isNull() || day <= until); }
    bool operator==(const RuleEntry&) const = default;
};

struct RulesCatalogue {
    QString version; // «Справочник сроков от 16.12.2026»
    std::vector<RuleEntry> entries;
};

// Reads and checks a catalogue: its keys and their types, dates (dd.MM.yyyy), months 0..1200, spans in order and not
// overlapping for one id, and every requirement kind the program knows present under its own title. None, with the
// reason in Russian naming the entry and the field, when it is not accepted.
std::optional<RulesCatalogue> parseRulesCatalogue(const QByteArray& json, QString* why);

// The catalogue built into the program.
const RulesCatalogue& shippedRules();
// The catalogue the program goes by: the shipped one unless another was made current. References and entry pointers
// handed out stay valid after a change (earlier catalogues are kept for the life of the program).
const RulesCatalogue& currentRules();
void useRules(RulesCatalogue catalogue);
void useShippedRules();

// The entry of `id` in force on `day`; null when none holds then.
const RuleEntry* ruleFor(QStringView id, QDate day, const RulesCatalogue& catalogue = currentRules());
// The entries in force on `day`: the requirement kinds first in the order of presets(), then the programmes in the
// order lists show them.
std::vector<const RuleEntry*> rulesInForce(QDate day, const RulesCatalogue& catalogue = currentRules());

// The acts an entry rests on, as people cite them: «Приказ Минздрава России от 28.01.2021 № 29н», joined by «; ».
QString basisText(const RuleEntry& entry);
QString basisText(const LegalAct& act);

// The organisation's own periods: requirement kind (or programme key) → months.
using OrgPeriods = QMap<QString, int>;
inline constexpr int kMaxOrgPeriodMonths = 1200;
// The organisation's period for `kind` when it set one, else the catalogue's in force on `day` (the nearest entry of
// the kind when none holds that day; 0 for an id the catalogue does not know).
int periodFor(QStringView kind, QDate day, const OrgPeriods& org, const RulesCatalogue& catalogue = currentRules());

// The requirement kinds the program knows, in order, with the titles that identify them in imports.
struct KnownKind {
    QStringView kind;
    QStringView title;
};
std::span<const KnownKind> knownKinds();

// The entry of `id` in force on `day`, else the nearest one in time (the last ended before it, else the first to
// come); null for an id the catalogue does not know.
const RuleEntry* nearestRule(QStringView id, QDate day, const RulesCatalogue& catalogue = currentRules());
// Counts the changes of the current catalogue, so that tables built from it know when to build again.
int rulesGeneration();

// A table built from the current catalogue as it stands today (the presets, the programmes), built again only when
// the catalogue or the day changes. Earlier tables are kept, so the references handed out stay valid.
template <class T> class RulesTable {
public:
    explicit RulesTable(T (*build)(QDate today))
        : m_build(build) {}
    const T& get() {
        const int generation = rulesGeneration();
        const QDate today = QDate::currentDate();
        QMutexLocker lock(&m_mutex);
        if (m_kept.empty() || generation != m_generation || today != m_day) {
            m_kept.push_back(std::make_unique<const T>(m_build(today)));
            m_generation = generation;
            m_day = today;
        }
        return *m_kept.back();
    }

private:
    T (*m_build)(QDate);
    QMutex m_mutex;
    std::deque<std::unique_ptr<const T>> m_kept;
    int m_generation = -1;
    QDate m_day;
};

} // namespace tolvik
