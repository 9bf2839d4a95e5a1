/*
 * Works out which requirements a training session changes and how to take that back, leaving the
 * result in `pending` and writing nothing to the store. Both directions read a requirement from
 * `pending` first and from the stored records second, so successive steps of one operation build
 * on each other. recordSession leaves in a participant the id it touched and the date before, and
 * undoSession depends on these two fields. Recording clears them first, so a session recorded
 * again has to be undone with its old fields beforehand.
 */
#include "domain/session_effects.h"

#include "domain/programs.h"
#include "domain/text.h"

#include <QHash>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tolvik {

QString sessionNote(const TrainingSession& s, bool undone) {
    // A briefing is named by type and date even if it has a protocol number. For other sessions
    // number 12 gives « (протокол № 12)», the leading space letting it follow other text.
    const QString what = s.isBriefing() ? u"инструктаж "_s + briefingTitle(s.briefingType) + u' ' + formatDate(s.date)
                         : s.protocolNumber.isEmpty() ? u"обучение "_s + formatDate(s.date)
                                                      : u"протокол № "_s + s.protocolNumber;
    return undone ? u" (отменено: "_s + what + u")"_s : u" ("_s + what + u")"_s;
}

bool sameEffect(const TrainingSession& a, const TrainingSession& b) {
    // Briefing types count only through movesRequirements(): going from "primary" to "repeat"
    // keeps the effect, going to "targeted" changes it.
    if (dayNumber(a.date) != dayNumber(b.date) || a.program != b.program ||
        a.movesRequirements() != b.movesRequirements() || a.participants.size() != b.participants.size())
        return false;
    // Participants are compared by position, so the same people in another order count as a
    // different effect.
    for (size_t i = 0; i < a.participants.size(); ++i)
        if (a.participants[i].employeeId != b.participants[i].employeeId ||
            a.participants[i].passed != b.participants[i].passed)
            return false;
    return true;
}

void undoSession(const TrainingSession& session, const StoredItem& item, PendingItems& pending) {
    for (const SessionParticipant& p : session.participants) {
        if (p.itemId.isEmpty())
            continue;
        std::optional<ControlItem> current;
        // A `pending` entry wins even when it holds none, otherwise a requirement already marked
        // for removal would come back from the store.
        if (const auto it = pending.find(p.itemId); it != pending.end())
            current = it->second;
        else if (const ItemPtr stored = item(p.itemId))
            current = *stored;
        // Gone, or given another date since: the session's change is no longer there to take back.
        if (!current || dayNumber(current->passedAt) != dayNumber(session.date))
            continue;
        if (p.previousPassedAt) {
            current->passedAt = *p.previousPassedAt;
            pending[p.itemId] = std::move(current);
        } else if (current->files.isEmpty()) {
            // With no earlier date the session created the requirement, so it goes; one with files
            // attached stays as it is.
            pending[p.itemId] = std::nullopt;
        }
    }
}

void recordSession(TrainingSession& session, const std::vector<EmployeePtr>& employees,
                   const std::vector<ItemPtr>& items, const StoredItem& item, PendingItems& pending,
                   const OrgPeriods& periods) {
    const TrainingProgram* program = programByKey(session.program);
    int months = 0;
    if (program) {
        const RuleEntry* rule = nearestRule(program->key, session.date.date());
        // contains() decides, not the value, so an organisation's period of 0 is kept. With 12
        // under the kind and nothing under the programme key, 12 wins over a rule's 36.
        months = periods.contains(program->key)        ? periods.value(program->key)
                 : periods.contains(program->itemKind) ? periods.value(program->itemKind)
                 : rule                                ? rule->months
                                                       : program->periodMonths;
    }
    QHash<QString, EmployeePtr> people;
    // A null left here after the next loop marks a participant not found among `employees`, who
    // keeps the recorded name and gets no requirement.
    for (const SessionParticipant& p : session.participants)
        people.insert(p.employeeId, nullptr);
    for (const EmployeePtr& e : employees)
        if (const auto it = people.find(e->id); it != people.end() && !*it)
            *it = e;
    // The requirements of the participants, as this operation leaves them so far.
    QHash<QString, QStringList> itemIds;
    for (const ItemPtr& i : items)
        if (people.contains(i->employeeId))
            itemIds[i->employeeId] << i->id;
    // Requirements created earlier in this operation are not stored yet; the item(id) test keeps
    // stored ones from being listed twice.
    for (const auto& [id, pendingItem] : pending)
        if (pendingItem && !item(id))
            itemIds[pendingItem->employeeId] << id;
    const auto current = [&](const QString& id) -> std::optional<ControlItem> {
        if (const auto it = pending.find(id); it != pending.end())
            return it->second;
        const ItemPtr stored = item(id);
        return stored ? std::optional<ControlItem>(*stored) : std::nullopt;
    };

    for (SessionParticipant& p : session.participants) {
        p.itemId.clear();
        p.previousPassedAt.reset();
        const EmployeePtr person = people.value(p.employeeId);
        if (person) {
            p.name = person->name;
            p.position = person->position;
        }
        if (!p.passed || !program || !person || !session.movesRequirements())
            continue;
        // The requirement of the programme itself, else one of its kind that names no programme yet.
        std::optional<ControlItem> match, unnamed;
        // An exact programme match ends the search, while the first requirement without a
        // programme is only held in reserve.
        for (const QString& id : itemIds.value(p.employeeId)) {
            std::optional<ControlItem> candidate = current(id);
            if (!candidate || candidate->kind != program->itemKind)
                continue;
            if (candidate->program == program->key) {
                match = std::move(candidate);
                break;
            }
            if (candidate->program.isEmpty() && !unnamed)
                unnamed = std::move(candidate);
        }
        if (!match)
            match = std::move(unnamed);
        if (match) {
            // An older protocol entered late must not undo a later training.
            if (dayNumber(session.date) < dayNumber(match->passedAt))
                continue;
            p.itemId = match->id;
            // The old date has to be saved before the next line overwrites it, since undoSession
            // restores from it.
            p.previousPassedAt = match->passedAt;
            match->passedAt = session.date;
            match->program = program->key;
            pending[match->id] = std::move(match);
            continue;
        }
        ControlItem created;
        created.id = newId();
        created.employeeId = p.employeeId;
        created.kind = program->itemKind;
        created.program = program->key;
        created.title = requirementTitle(*program);
        created.passedAt = session.date;
        created.periodMonths = periodWithinCalendar(session.date, months);
        p.itemId = created.id;
        // Listing the new id lets a second row for the same person find this requirement instead
        // of creating another.
        itemIds[p.employeeId] << created.id;
        pending[created.id] = std::move(created);
    }
}

} // namespace tolvik
