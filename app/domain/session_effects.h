#pragma once

// What recording a training session does to its participants' requirements, and what taking it back does: worked
// out on the records alone, for the store to write.

#include "domain/models.h"
#include "domain/rules.h"
#include "domain/sessions.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvik {

// Requirements by id as an operation is to leave them; none: to be removed.
using PendingItems = std::map<QString, std::optional<ControlItem>>;
// The stored requirement of an id; null when there is none.
using StoredItem = std::function<ItemPtr(const QString& id)>;

// What a change-log entry of a session says after the change itself.
QString sessionNote(const TrainingSession& s, bool undone);
// Whether two versions of a session would change the same requirements in the same way.
bool sameEffect(const TrainingSession& a, const TrainingSession& b);

// Puts back what `session` changed into `pending`, where a requirement is unchanged since: its date before, or
// none (to be removed) for one it created that has no documents.
void undoSession(const TrainingSession& session, const StoredItem& item, PendingItems& pending);
// Records `session` into `pending`: every passed participant's requirement of the session's programme gets the
// session's date (never moved back), a participant without one gets one made from the programme. Fills in each
// participant's name and position from `employees` and what was changed, so that it can be taken back. A requirement
// made takes the organisation's period for the programme or its kind when `periods` has one, else the catalogue's
// in force on the session's day.
void recordSession(TrainingSession& session, const std::vector<EmployeePtr>& employees,
                   const std::vector<ItemPtr>& items, const StoredItem& item, PendingItems& pending,
                   const OrgPeriods& periods = {});

} // namespace tolvik
