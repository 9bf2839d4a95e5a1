// The store's operations: settings, edits of people and requirements with their change log, deletions that can
// be taken back, imports, and training sessions with what they do to the requirements.

#include "store/store.h"

#include "store/attachments.h"
#include "store/store_private.h"
#include "domain/errors.h"
#include "domain/people.h"
#include "domain/session_effects.h"
#include "domain/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {
// A notice for writes that touch settings alone: the id lists stay empty because no person or
// requirement changes, and the flag stays false, being true in this file just for imports and
// replaceAll.
StoreChange settingsChange() {
    return StoreChange{StoreChange::settings, false, {}, {}};
}
} // namespace

// Changes the name in memory and writes that one entry; the other details of the organisation are
// left as they are, unlike in setOrganisation, which writes them too.
void AppStore::setOrg(const QString& text) {
    m_org.name = trimmed(text);
    _commit(RecordWrite{{{kOrgKey, m_org.name.toUtf8()}}, {}, false, {}, {}}, settingsChange());
}

namespace {
// Builds a cleaned copy instead of editing in place: texts are trimmed, and commission members
// without a name and periods without a key are left out. A period of 0 months is kept, while one
// below 0 or above kMaxOrgPeriodMonths is silently dropped rather than reported.
Organisation trimmedOrganisation(const Organisation& org) {
    Organisation out{trimmed(org.name)};
    for (const auto& [key, field] : kOrgTexts)
        out.*field = trimmed(org.*field);
    for (const CommissionMember& m : org.commission)
        if (!trimmed(m.name).isEmpty())
            out.commission.push_back(CommissionMember{trimmed(m.name), trimmed(m.position), m.role});
    for (auto it = org.periods.cbegin(); it != org.periods.cend(); ++it)
        if (!trimmed(it.key()).isEmpty() && it.value() >= 0 && it.value() <= kMaxOrgPeriodMonths)
            out.periods.insert(trimmed(it.key()), it.value());
    return out;
}
} // namespace

// Trims first and checks afterwards, so organisationProblems judges exactly what would be stored.
// When it finds problems, the first one is thrown as a FormatError before m_org or the file has
// been touched.
void AppStore::setOrganisation(const Organisation& organisation) {
    Organisation org = trimmedOrganisation(organisation);
    if (const auto problems = organisationProblems(org); !problems.empty())
        throw FormatError(problems.front().message);
    m_org = std::move(org);
    RecordWrite write;
    // The name has its own entry, the same one setOrg writes, so it is set here next to the
    // entries that _organisationEntries adds.
    write.entries[kOrgKey] = m_org.name.toUtf8();
    _organisationEntries(write);
    _commit(std::move(write), settingsChange());
}

void AppStore::setNotifications(bool flag) {
    m_notifications = flag;
    _commit(RecordWrite{{{kNotificationsKey, flag}}, {}, false, {}, {}}, settingsChange());
}

// Keeps the days in descending order whatever order they come in: 7, 30, 14 is stored as 30, 14,
// 7. Duplicates are not removed.
void AppStore::setNotifyDays(const QList<int>& days) {
    m_notifyDays = days;
    std::stable_sort(m_notifyDays.begin(), m_notifyDays.end(), std::greater<>());
    RecordWrite write;
    // Takes the value from the full set of settings entries, so it has the same form here as
    // there. The member must already be assigned and sorted by this point, because
    // _settingsEntries gets no arguments.
    write.entries[kNotifyDaysKey] = _settingsEntries().at(kNotifyDaysKey);
    _commit(std::move(write), settingsChange());
}

// The new person gets a fresh id and trimmed texts. The record is returned as stored, so the
// caller can learn the id from it.
EmployeePtr AppStore::addEmployee(const QString& name, const QString& position) {
    auto e = std::make_shared<const Employee>(Employee{newId(), trimmed(name), trimmed(position), {}});
    m_employees.push_back(e);
    // m_employees and m_employeePlaces run in parallel: position i in one belongs to position i in
    // the other. Both must have grown before _putEmployee is given the index of the new last
    // record.
    m_employeePlaces.push_back(_appendPlace(RecordTable::employees));
    RecordWrite write;
    _putEmployee(m_employees.size() - 1, write);
    _commit(std::move(write), StoreChange{StoreChange::employees, false, {e->id}, {}});
    return e;
}

// Replaces the record with the same id and returns false, writing nothing, when there is none.
// Records are shared and const, so an edit puts a new object in the slot, and holders of the old
// pointer keep seeing the old state.
bool AppStore::updateEmployee(const Employee& employee) {
    const auto it = std::find_if(m_employees.begin(), m_employees.end(),
                                 [&](const EmployeePtr& e) { return e->id == employee.id; });
    if (it == m_employees.end())
        return false;
    // The check needs the stored record as well as the new one, so it has to run before the slot
    // is overwritten. A FormatError thrown here leaves memory and file unchanged.
    if (const auto problems = employeeProblems(employee, **it, m_clock(), m_employees); !problems.empty())
        throw FormatError(problems.front().message);
    *it = std::make_shared<const Employee>(employee);
    RecordWrite write;
    _putEmployee(size_t(it - m_employees.begin()), write);
    _commit(std::move(write), StoreChange{StoreChange::employees, false, {employee.id}, {}});
    return true;
}

// The notice names the change log as well as the requirements, even when _saveItem found nothing
// worth logging.
ItemPtr AppStore::saveItem(const ControlItem& item) {
    RecordWrite write;
    ItemPtr stored = _saveItem(item, write);
    _commit(std::move(write), StoreChange{StoreChange::items | StoreChange::changes, false, {}, {item.id}});
    return stored;
}

// Updates memory and adds the rows to `write`, but does not commit. That lets _writePending gather
// many requirements into one commit together with the session that caused them. `why` is appended
// to the log text.
ItemPtr AppStore::_saveItem(const ControlItem& item, RecordWrite& write, const QString& why) {
    auto stored = std::make_shared<const ControlItem>(item);
    const std::optional<size_t> found = _findItem(item.id);
    size_t index;
    if (!found) {
        _addChange(item, u"создано: "_s + item.title + why, write);
        m_items.push_back(stored);
        // The place is appended right after the record to keep both lists parallel, and before
        // _putItem below uses the index.
        m_itemPlaces.push_back(_appendPlace(RecordTable::items));
        index = m_items.size() - 1;
        // The id index is extended only while it is marked whole. Replacing an existing
        // requirement needs no update here, since its position does not change.
        if (m_itemIndexWhole)
            m_itemIndex.emplace(item.id, index);
    } else {
        // Attaching or removing documents changes nothing the log follows, so such saves stay out of it.
        index = *found;
        // Must come before the slot is overwritten in the next line, because the old state is read
        // from it.
        _logChanges(*m_items[index], item, write, why);
        m_items[index] = stored;
    }
    _putItem(index, write);
    return stored;
}

// Collects the differences into one log entry per save, joined with semicolons; with no difference
// in the four fields compared, no entry is made. For example, a changed period and an emptied note
// give «периодичность … → …; заметка удалена», followed by `why`.
void AppStore::_logChanges(const ControlItem& old, const ControlItem& now, RecordWrite& write, const QString& why) {
    QStringList parts;
    // Dates are compared as the text the user sees, so a difference that formatDate does not show
    // is not logged.
    const QString oldDate = formatDate(old.passedAt), newDate = formatDate(now.passedAt);
    if (oldDate != newDate)
        parts << u"дата прохождения "_s + oldDate + u" → "_s + newDate;
    if (old.periodMonths != now.periodMonths)
        parts << u"периодичность "_s + periodLabel(old.periodMonths) + u" → "_s + periodLabel(now.periodMonths);
    if (old.title != now.title)
        parts << u"название «"_s + old.title + u"» → «"_s + now.title + u"»"_s;
    // Only the fact of the change is logged; the text of the note, old or new, does not go into
    // the log.
    if (old.note != now.note)
        parts << (now.note.isEmpty() ? u"заметка удалена"_s : u"заметка изменена"_s);
    if (!parts.isEmpty())
        _addChange(now, parts.join(u"; "_s) + why, write);
}

// Appends to the log in memory and to `write` at once, then trims the oldest entries so that the
// log never ends longer than kMaxChanges.
void AppStore::_addChange(const ControlItem& item, const QString& text, RecordWrite& write) {
    m_changes.push_back(ChangeRecord{item.id, item.employeeId, m_clock(), text});
    m_changePlaces.push_back(_appendPlace(RecordTable::changes));
    write.rows.push_back({RecordTable::changes, m_changePlaces.back(), rowJson(m_changes.back())});
    if (m_changes.size() > size_t(kMaxChanges)) {
        // Usually 1, but it can be more when replaceAll brought in a longer log. With kMaxChanges
        // + 3 entries it is 3: the first three places go to dropRows, then both lists lose their
        // first three elements.
        const auto over = std::ptrdiff_t(m_changes.size()) - kMaxChanges;
        // The places are copied to dropRows before they are erased below; afterwards nothing would
        // tell which rows to delete.
        for (auto place = m_changePlaces.begin(); place != m_changePlaces.begin() + over; ++place)
            write.dropRows.emplace_back(RecordTable::changes, *place);
        m_changes.erase(m_changes.begin(), m_changes.begin() + over);
        m_changePlaces.erase(m_changePlaces.begin(), m_changePlaces.begin() + over);
    }
}


// Wraps the people and requirements of the batch in shared records. The batch is still passed on,
// because _saveImported takes the sessions, the PPE records and the organisation from it.
void AppStore::saveImported(const RecordBatch& batch) {
    std::vector<EmployeePtr> employees;
    employees.reserve(batch.employees.size());
    for (const Employee& e : batch.employees)
        employees.push_back(std::make_shared<const Employee>(e));
    std::vector<ItemPtr> items;
    items.reserve(batch.items.size());
    for (const ControlItem& i : batch.items)
        items.push_back(std::make_shared<const ControlItem>(i));
    _saveImported(std::move(employees), std::move(items), batch);
}

void AppStore::saveImported(std::vector<EmployeePtr> employees, std::vector<ItemPtr> items) {
    // With an empty batch, the steps for sessions, PPE and the organisation are skipped, and just
    // people and requirements are written.
    _saveImported(std::move(employees), std::move(items), RecordBatch{});
}

// Merges everything into memory first and ends in a single commit. People go in before the PPE
// step, which looks them up. Imported requirements are not logged one by one, and the change log
// is left alone.
void AppStore::_saveImported(std::vector<EmployeePtr> employees, std::vector<ItemPtr> items, const RecordBatch& batch) {
    RecordWrite write;
    StoreChange change{StoreChange::employees | StoreChange::items, true, {}, {}};
    // The people's and requirements' rows are made as the file writes them: an import of hundreds of thousands
    // of them would otherwise hold every row's text beside the records.
    PlacedRecords<Employee> placedPeople;
    PlacedRecords<ControlItem> placedItems;
    // This form of upsert collects the records with their places instead of putting finished rows
    // into `write`; the one used for sessions and PPE below puts them there directly.
    upsert(
        m_employees, m_employeePlaces, std::move(employees), [this] { return _appendPlace(RecordTable::employees); },
        placedPeople, change.employeeIds);
    upsert(
        m_items, m_itemPlaces, std::move(items), [this] { return _appendPlace(RecordTable::items); }, placedItems,
        change.itemIds);
    // The lambda refers to two local variables of this method, so it may be run only while the
    // _commit at the end is in progress; it must not be kept and called later.
    write.madeRows = [&placedPeople, &placedItems](const RecordWrite::RowSink& put) {
        RowTexts json;
        for (const auto& [place, e] : placedPeople)
            put(RecordTable::employees, place, json(*e));
        for (const auto& [place, i] : placedItems)
            put(RecordTable::items, place, json(*i));
    };
    _itemsMoved();
    // Sessions are stored as they come, without recordSession, so importing them does not alter
    // any requirement; those arrive in their own list.
    if (!batch.sessions.empty()) {
        QStringList sessionIds;
        upsert(
            m_sessions, m_sessionPlaces, batch.sessions, RecordTable::sessions,
            [this] { return _appendPlace(RecordTable::sessions); }, write, sessionIds);
        change.parts |= StoreChange::sessions;
    }
    if (!batch.ppeNorms.empty() || !batch.ppeIssues.empty() || !batch.ppeReturns.empty()) {
        // Filled because upsert asks for a list, but not passed on: the notice reports PPE as a
        // changed part without ids.
        QStringList ids;
        upsert(
            m_ppeNorms, m_ppeNormPlaces, batch.ppeNorms, RecordTable::ppeNorms,
            [this] { return _appendPlace(RecordTable::ppeNorms); }, write, ids);
        upsert(
            m_ppeIssues, m_ppeIssuePlaces, batch.ppeIssues, RecordTable::ppeIssues,
            [this] { return _appendPlace(RecordTable::ppeIssues); }, write, ids);
        upsert(
            m_ppeReturns, m_ppeReturnPlaces, batch.ppeReturns, RecordTable::ppeReturns,
            [this] { return _appendPlace(RecordTable::ppeReturns); }, write, ids);
        change.parts |= StoreChange::ppe;
        QStringList people;
        QSet<QString> seen;
        // Collects each person once, however many issues they have, and leaves out those the store
        // does not know. People from this same import are found, since they were merged above.
        for (const PpeIssue& i : batch.ppeIssues)
            if (!seen.contains(i.employeeId) && employee(i.employeeId))
                seen.insert(i.employeeId), people << i.employeeId;
        _syncPpe(people, write, change);
    }
    if (batch.organisation) {
        m_org = *batch.organisation;
        _organisationEntries(write);
        write.entries[kOrgKey] = m_org.name.toUtf8();
        change.parts |= StoreChange::settings;
    }
    _commit(std::move(write), std::move(change));
}

void AppStore::replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items,
                          std::vector<ChangeRecord> changes, const QString& org,
                          std::vector<TrainingSession> sessions) {
    replaceAll(std::move(employees), std::move(items), std::move(changes), Organisation{org}, std::move(sessions));
}

// Replaces the records, log included, whole, but merges the organisation: an empty name, text,
// commission or period list in `org` leaves the present value standing.
void AppStore::replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items,
                          std::vector<ChangeRecord> changes, const Organisation& org,
                          std::vector<TrainingSession> sessions, PpeBook ppe) {
    m_employees.clear();
    m_employees.reserve(employees.size());
    for (Employee& e : employees)
        m_employees.push_back(std::make_shared<const Employee>(std::move(e)));
    _itemsMoved();
    m_items.clear();
    m_items.reserve(items.size());
    for (ControlItem& i : items)
        m_items.push_back(std::make_shared<const ControlItem>(std::move(i)));
    m_changes = std::move(changes);
    m_sessions.clear();
    m_sessions.reserve(sessions.size());
    for (TrainingSession& s : sessions)
        m_sessions.push_back(std::make_shared<const TrainingSession>(std::move(s)));
    m_sessionPlaces.assign(m_sessions.size(), 0);
    // Does for the three PPE lists what is written out above for the others. The records are moved
    // out of `ppe`, which is this method's own copy. The places are sized to match and set to 0,
    // since the rewrite gives new ones.
    const auto take = [](auto& list, std::vector<qint64>& places, auto& records) {
        using Record = typename std::decay_t<decltype(list)>::value_type::element_type;
        list.clear();
        list.reserve(records.size());
        for (auto& r : records)
            list.push_back(std::make_shared<const Record>(std::move(r)));
        places.assign(list.size(), 0);
    };
    take(m_ppeNorms, m_ppeNormPlaces, ppe.norms);
    take(m_ppeIssues, m_ppeIssuePlaces, ppe.issues);
    take(m_ppeReturns, m_ppeReturnPlaces, ppe.returns);
    m_employeePlaces.assign(m_employees.size(), 0);
    m_itemPlaces.assign(m_items.size(), 0);
    m_changePlaces.assign(m_changes.size(), 0);
    if (!org.name.isEmpty())
        m_org.name = org.name;
    for (const auto& [key, field] : kOrgTexts)
        if (!(org.*field).isEmpty())
            m_org.*field = org.*field;
    if (!org.commission.empty())
        m_org.commission = org.commission;
    if (!org.periods.isEmpty())
        m_org.periods = org.periods;
    m_rewrite = true; // every row anew, at fresh places
    // The write is empty because m_rewrite makes the commit store the whole contents instead of
    // single rows.
    _commit(RecordWrite{}, StoreChange{StoreChange::everything, true, {}, {}});
}


// Returns what was taken out, so that restore can put it back. An unknown id gives an empty
// Deletion.
Deletion AppStore::deleteItem(const QString& id, AttachedFiles files) {
    Deletion deletion;
    RecordWrite write;
    StoreChange change{StoreChange::items, false, {}, {}};
    _itemsMoved();
    deletion.items = takeOut(m_items, m_itemPlaces, RecordTable::items, write, change.itemIds,
                             [&](const ControlItem& i) { return i.id == id; });
    // The commit comes before the purge: should it throw, the attached files are still there for
    // the requirement whose row was not deleted.
    _commit(std::move(write), std::move(change));
    if (files == AttachedFiles::remove)
        purge(deletion);
    return deletion;
}

// Takes the person out with their requirements, PPE issues and PPE returns in one write, so these
// go together. Training sessions and the change log are not touched.
Deletion AppStore::deleteEmployee(const QString& id, AttachedFiles files) {
    Deletion deletion;
    RecordWrite write;
    StoreChange change{StoreChange::employees | StoreChange::items, false, {}, {}};
    deletion.employees = takeOut(m_employees, m_employeePlaces, RecordTable::employees, write, change.employeeIds,
                                 [&](const Employee& e) { return e.id == id; });
    _itemsMoved();
    deletion.items = takeOut(m_items, m_itemPlaces, RecordTable::items, write, change.itemIds,
                             [&](const ControlItem& i) { return i.employeeId == id; });
    // Shared by both calls below and used just to see whether any PPE record was taken, which
    // decides if PPE is named in the notice.
    QStringList ppeIds;
    deletion.ppeIssues = takeOut(m_ppeIssues, m_ppeIssuePlaces, RecordTable::ppeIssues, write, ppeIds,
                                 [&](const PpeIssue& i) { return i.employeeId == id; });
    deletion.ppeReturns = takeOut(m_ppeReturns, m_ppeReturnPlaces, RecordTable::ppeReturns, write, ppeIds,
                                  [&](const PpeReturn& r) { return r.employeeId == id; });
    if (!ppeIds.isEmpty())
        change.parts |= StoreChange::ppe;
    _commit(std::move(write), std::move(change));
    if (files == AttachedFiles::remove)
        purge(deletion);
    return deletion;
}


// Puts records back into the lists first and makes rows afterwards, when their places are settled.
// People return before the PPE part, because that part asks whether each person exists.
void AppStore::restore(const Deletion& deletion) {
    StoreChange change{StoreChange::employees | StoreChange::items, false, {}, {}};
    // The sizes tell later whether putBack really added anything; if not, the scan for rows to
    // write is skipped.
    const size_t employeesBefore = m_employees.size(), itemsBefore = m_items.size();
    // Both lists go back whatever room the first had.
    if (!putBack(m_employees, m_employeePlaces, m_lastPlace[int(RecordTable::employees)], deletion.employees,
                 change.employeeIds))
        m_rewrite = true;
    _itemsMoved();
    if (!putBack(m_items, m_itemPlaces, m_lastPlace[int(RecordTable::items)], deletion.items, change.itemIds))
        m_rewrite = true;
    RecordWrite write;
    // Finds the returned records by id, because their positions in the list are not known here,
    // and the index is what the functions making the rows need.
    const auto put = [&](const auto& list, const QStringList& ids, auto putOne) {
        for (size_t i = 0; i < list.size(); ++i)
            if (ids.contains(list[i]->id))
                putOne(i);
    };
    if (m_employees.size() != employeesBefore)
        put(m_employees, change.employeeIds, [&](size_t i) { _putEmployee(i, write); });
    if (m_items.size() != itemsBefore)
        put(m_items, change.itemIds, [&](size_t i) { _putItem(i, write); });
    if (!deletion.ppeIssues.empty() || !deletion.ppeReturns.empty()) {
        QStringList ids, people;
        const size_t issuesBefore = m_ppeIssues.size(), returnsBefore = m_ppeReturns.size();
        if (!putBack(m_ppeIssues, m_ppeIssuePlaces, m_lastPlace[int(RecordTable::ppeIssues)], deletion.ppeIssues, ids))
            m_rewrite = true;
        if (!putBack(m_ppeReturns, m_ppeReturnPlaces, m_lastPlace[int(RecordTable::ppeReturns)], deletion.ppeReturns,
                     ids))
            m_rewrite = true;
        if (m_ppeIssues.size() != issuesBefore)
            put(m_ppeIssues, ids, [&](size_t i) { _putPpe(RecordTable::ppeIssues, i, write); });
        if (m_ppeReturns.size() != returnsBefore)
            put(m_ppeReturns, ids, [&](size_t i) { _putPpe(RecordTable::ppeReturns, i, write); });
        for (const auto& [at, issue] : deletion.ppeIssues)
            if (!people.contains(issue->employeeId))
                people << issue->employeeId;
        for (const auto& [at, ret] : deletion.ppeReturns)
            if (!people.contains(ret->employeeId))
                people << ret->employeeId;
        change.parts |= StoreChange::ppe;
        // The requirement follows the records again, unless the person is gone.
        QStringList present;
        for (const QString& id : people)
            if (employee(id))
                present << id;
        // Runs after issues and returns are both back, so the requirement is worked out from the
        // complete set of records.
        _syncPpe(present, write, change);
    }
    _commit(std::move(write), std::move(change));
}

// Deletes the attached files of requirements already taken out. The try block is inside the loop,
// so a failure with one requirement does not keep the files of the next from being removed.
void AppStore::purge(const Deletion& deletion) {
    for (const auto& entry : deletion.items) {
        const ItemPtr& item = entry.second;
        // Restored meanwhile (undo raced the message's end): its files are in use again.
        if (std::any_of(m_items.cbegin(), m_items.cend(), [&](const ItemPtr& i) { return i == item; }))
            continue;
        try {
            // A copy, because the shared record is const and the Deletion goes on holding it.
            ControlItem gone = *item;
            Attachments::removeAll(*this, gone);
        } catch (...) {
            // The requirement is gone regardless; a leftover file is harmless.
        }
    }
}

void AppStore::completeOnboarding() {
    // After a failed save the flag is already set in memory; pressing the button again must still save.
    if (m_onboarded && !m_unsaved)
        return;
    // Set before the commit, which is why the check above also looks at m_unsaved.
    m_onboarded = true;
    _commit(RecordWrite{{{kOnboardedKey, true}}, {}, false, {}, {}}, settingsChange());
}

// --- training sessions ---

void AppStore::_writePending(const PendingItems& pending, const QString& why, RecordWrite& write, StoreChange& change) {
    // An entry of `pending` with a record is saved, and one without a record means the requirement
    // is to be removed. Removals are gathered and done after the loop in one pass, so the
    // positions _saveItem relies on do not shift between saves.
    QSet<QString> removed;
    for (const auto& [id, pendingItem] : pending) {
        change.itemIds << id;
        if (pendingItem)
            _saveItem(*pendingItem, write, why);
        else
            removed.insert(id);
    }
    if (!removed.isEmpty()) {
        // Needed for the call but dropped afterwards: the loop above has already put these ids
        // into change.itemIds.
        QStringList ids;
        _itemsMoved();
        takeOut(m_items, m_itemPlaces, RecordTable::items, write, ids,
                [&](const ControlItem& i) { return removed.contains(i.id); });
    }
}

// Records a session and carries its results over to the requirements in the same commit. The given
// session is copied, since its id and date may be replaced and recordSession works on that copy.
SessionPtr AppStore::addSession(const TrainingSession& session) {
    TrainingSession s = session;
    // An id already in use is replaced by a new one, so adding never overwrites an existing
    // session.
    if (s.id.isEmpty() || this->session(s.id))
        s.id = newId();
    // The time of day is cut off before the check, so the date that is checked is the date that is
    // stored.
    s.date = s.date.atMidnight();
    if (const QString problem = sessionProblem(s, m_clock()); !problem.isEmpty())
        throw FormatError(problem);
    const StoredItem stored = [this](const QString& id) { return item(id); };
    // The effects on requirements are collected here first and reach the store in _writePending,
    // which also logs them with the session's note.
    PendingItems pending;
    recordSession(s, m_employees, m_items, stored, pending, m_org.periods);
    RecordWrite write;
    StoreChange change{StoreChange::sessions | StoreChange::items | StoreChange::changes, false, {}, {}};
    // The note has to be made before `s` is moved into the list on the next line.
    _writePending(pending, sessionNote(s, false), write, change);
    m_sessions.push_back(std::make_shared<const TrainingSession>(std::move(s)));
    m_sessionPlaces.push_back(_appendPlace(RecordTable::sessions));
    _putSession(m_sessions.size() - 1, write);
    _commit(std::move(write), change);
    return m_sessions.back();
}

// An edit with a changed effect is handled as taking back the old session and recording the new
// one. Returns false when the id is unknown, and throws FormatError before anything has changed
// when the session is not acceptable.
bool AppStore::updateSession(const TrainingSession& session) {
    const auto it =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const SessionPtr& s) { return s->id == session.id; });
    if (it == m_sessions.end())
        return false;
    const size_t index = size_t(it - m_sessions.begin());
    TrainingSession s = session;
    s.date = s.date.atMidnight();
    if (const QString problem = sessionProblem(s, m_clock(), it->get()); !problem.isEmpty())
        throw FormatError(problem);
    RecordWrite write;
    // Starts with sessions alone; requirements and log are added further down only if the edit
    // affects them.
    StoreChange change{StoreChange::sessions, false, {}, {}};
    // The loop below pairs participants by position, so it relies on sameEffect being true only
    // for lists of the same length and order.
    if (sameEffect(**it, s)) {
        // Numbers from the register, a note, the commission: the requirements stay as they are.
        for (size_t i = 0; i < s.participants.size(); ++i) {
            // Taken from the stored session whatever the caller passed, because recordSession does
            // not run in this branch.
            s.participants[i].itemId = (*it)->participants[i].itemId;
            s.participants[i].previousPassedAt = (*it)->participants[i].previousPassedAt;
        }
    } else {
        const StoredItem stored = [this](const QString& itemId) { return item(itemId); };
        PendingItems pending;
        // Undo must come first, and both calls share `pending`, so the old and new effects are
        // brought together before any requirement is written.
        undoSession(**it, stored, pending);
        recordSession(s, m_employees, m_items, stored, pending, m_org.periods);
        change.parts |= StoreChange::items | StoreChange::changes;
        _writePending(pending, sessionNote(s, false), write, change);
    }
    // The old session is replaced only now, because undoSession above still had to read it.
    m_sessions[index] = std::make_shared<const TrainingSession>(std::move(s));
    _putSession(index, write);
    _commit(std::move(write), change);
    return true;
}

// Takes back what the session did to the requirements, then removes it. An unknown id returns
// without a commit.
void AppStore::deleteSession(const QString& id) {
    const auto it =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const SessionPtr& s) { return s->id == id; });
    if (it == m_sessions.end())
        return;
    const size_t index = size_t(it - m_sessions.begin());
    const StoredItem stored = [this](const QString& itemId) { return item(itemId); };
    PendingItems pending;
    undoSession(**it, stored, pending);
    RecordWrite write;
    StoreChange change{StoreChange::sessions | StoreChange::items | StoreChange::changes, false, {}, {}};
    _writePending(pending, sessionNote(**it, true), write, change);
    // The place is noted for deletion, and the session's note made, before the two erasures below;
    // after them `it` is invalid and the index points at the next session.
    write.dropRows.emplace_back(RecordTable::sessions, m_sessionPlaces[index]);
    m_sessions.erase(m_sessions.begin() + std::ptrdiff_t(index));
    m_sessionPlaces.erase(m_sessionPlaces.begin() + std::ptrdiff_t(index));
    _commit(std::move(write), change);
}

} // namespace tolvik
