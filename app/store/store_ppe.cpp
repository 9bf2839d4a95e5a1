// The store's protective equipment: norm sets, issues and returns, and the one «Выдача СИЗ» requirement per person
// that the issue records drive.

#include "store/store.h"
#include "store/store_private.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The stable sort keeps records with equal times in list order, and times cut to midnight make
// every record of one day equal. Two issues of one day therefore stay in the order in which the
// store holds them.
void byDate(PpePersonRecords& r) {
    std::stable_sort(r.issues.begin(), r.issues.end(),
                     [](const PpeIssue* a, const PpeIssue* b) { return a->issuedAt < b->issuedAt; });
    std::stable_sort(r.returns.begin(), r.returns.end(),
                     [](const PpeReturn* a, const PpeReturn* b) { return a->returnedAt < b->returnedAt; });
}

// Works on a copy, so the caller's set stays as it was. It has to run before ppeNormProblem and
// ppeNormKey, so that the text checked and compared is the same text that gets stored.
PpeNormSet trimmedSet(const PpeNormSet& set) {
    PpeNormSet s = set;
    s.position = s.position.trimmed();
    s.department = s.department.trimmed();
    for (PpeNormItem& i : s.items) {
        i.name = i.name.trimmed();
        i.point = i.point.trimmed();
        i.unit = i.unit.trimmed();
        i.note = i.note.trimmed();
    }
    return s;
}

const QString kPpeWhy = u" (по записям о выдаче СИЗ)"_s;

} // namespace

// Null when no set has this id; copyPpeNormSet relies on that to refuse a source that has gone.
PpeNormPtr AppStore::ppeNormSet(const QString& id) const {
    for (const PpeNormPtr& n : m_ppeNorms)
        if (n->id == id)
            return n;
    return nullptr;
}

PpeIssuePtr AppStore::ppeIssue(const QString& id) const {
    for (const PpeIssuePtr& i : m_ppeIssues)
        if (i->id == id)
            return i;
    return nullptr;
}

// The result holds raw pointers to records owned by m_ppeIssues and m_ppeReturns, so it must not
// outlive them there. Both lists are scanned in full on each call; for many people ppeRecords does
// the same in one pass.
PpePersonRecords AppStore::ppeRecordsFor(const QString& employeeId) const {
    PpePersonRecords r;
    for (const PpeIssuePtr& i : m_ppeIssues)
        if (i->employeeId == employeeId)
            r.issues.push_back(i.get());
    for (const PpeReturnPtr& x : m_ppeReturns)
        if (x->employeeId == employeeId)
            r.returns.push_back(x.get());
    byDate(r);
    return r;
}

// A person with neither issues nor returns has no entry here, so a reader has to allow for a
// missing key.
QHash<QString, PpePersonRecords> AppStore::ppeRecords() const {
    QHash<QString, PpePersonRecords> all;
    for (const PpeIssuePtr& i : m_ppeIssues)
        all[i->employeeId].issues.push_back(i.get());
    for (const PpeReturnPtr& x : m_ppeReturns)
        all[x->employeeId].returns.push_back(x.get());
    for (PpePersonRecords& r : all)
        byDate(r);
    return all;
}

const PpeNormSet* AppStore::ppeNormOf(const Employee& person) const {
    return ppeNormFor(m_ppeNorms, person);
}

std::vector<PpeDueLine> AppStore::ppeDueFor(const QString& employeeId) const {
    const EmployeePtr person = employee(employeeId);
    if (!person)
        return {};
    return ppeDue(*person, ppeNormOf(*person), ppeRecordsFor(employeeId));
}

std::vector<PpeNeedLine> AppStore::ppeNeed(const DateTime& from, const DateTime& to) const {
    // Kept in a named local because PpeNeedInput takes its address; it has to live until the
    // calculation returns.
    const auto records = ppeRecords();
    return tolvik::ppeNeed(PpeNeedInput{&m_employees, &m_ppeNorms, &records}, from, to);
}

std::vector<PpeReplacement> AppStore::ppeReplacements(const DateTime& from, const DateTime& to) const {
    const auto records = ppeRecords();
    // The lines point into the records of this call only through `last`, which is the store's own issue.
    return ppeReplacementsDue(PpeNeedInput{&m_employees, &m_ppeNorms, &records}, from, to);
}

// --- norms ---

PpeNormPtr AppStore::savePpeNormSet(const PpeNormSet& set) {
    // From here on only the trimmed copy is used: for the checks, the clash message and the stored
    // record.
    PpeNormSet s = trimmedSet(set);
    if (const QString problem = ppeNormProblem(s); !problem.isEmpty())
        throw FormatError(problem);
    const QString key = ppeNormKey(s.position, s.department);
    // Position and department together identify a set, compared through ppeNormKey. Skipping the
    // set's own id lets an edited set keep its key, while a new set still has an empty id here and
    // is compared with all the stored ones.
    for (const PpeNormPtr& n : m_ppeNorms)
        if (n->id != s.id && ppeNormKey(n->position, n->department) == key)
            throw FormatError(u"Нормы для должности «"_s + s.position +
                              (s.department.isEmpty() ? u"»"_s : u"» в подразделении «"_s + s.department + u"»"_s) +
                              u" уже есть."_s);
    if (s.id.isEmpty())
        s.id = newId();
    RecordWrite write;
    auto stored = std::make_shared<const PpeNormSet>(std::move(s));
    const auto it =
        std::find_if(m_ppeNorms.begin(), m_ppeNorms.end(), [&](const PpeNormPtr& n) { return n->id == stored->id; });
    size_t index;
    if (it != m_ppeNorms.end()) {
        // The stored object is const and is swapped for a new one rather than changed, so whoever
        // still holds the old PpeNormPtr goes on seeing the old contents. The row's place stays
        // the same.
        index = size_t(it - m_ppeNorms.begin());
        *it = stored;
    } else {
        index = m_ppeNorms.size();
        m_ppeNorms.push_back(stored);
        // m_ppeNormPlaces runs parallel to m_ppeNorms: entry n is the row of set n. Both must grow
        // together, or takeOut and upsert would drop or overwrite another set's row.
        m_ppeNormPlaces.push_back(_appendPlace(RecordTable::ppeNorms));
    }
    _putPpe(RecordTable::ppeNorms, index, write);
    _commit(std::move(write), StoreChange{StoreChange::ppe, false, {}, {}});
    return stored;
}

void AppStore::importPpeNorms(const std::vector<PpeNormSet>& sets) {
    // Sets are gathered here and m_ppeNorms is touched only after the whole loop, so one bad set
    // throws with nothing imported.
    std::vector<PpeNormSet> ready;
    QHash<QString, QString> idOf; // ppeNormKey → id
    for (const PpeNormPtr& n : m_ppeNorms)
        idOf.insert(ppeNormKey(n->position, n->department), n->id);
    for (const PpeNormSet& set : sets) {
        PpeNormSet s = trimmedSet(set);
        if (const QString problem = ppeNormProblem(s); !problem.isEmpty())
            throw FormatError(u"Нормы «"_s + s.position + u"»: "_s + problem);
        const QString key = ppeNormKey(s.position, s.department);
        // A reference into the hash: an unknown key gets an empty entry, and the new id written
        // through it is found by a later set with the same key. Ids that came with the imported
        // sets are overwritten, since the key alone decides which set is meant.
        QString& id = idOf[key];
        if (id.isEmpty())
            id = newId();
        s.id = id;
        // Two sets of one position in the same file are one set.
        const auto same = std::find_if(ready.begin(), ready.end(), [&](const PpeNormSet& r) { return r.id == id; });
        // Only the items are joined; the other fields stay those of the first set. Two sets with 4
        // and 3 items become one with 7.
        if (same != ready.end())
            same->items.insert(same->items.end(), s.items.begin(), s.items.end());
        else
            ready.push_back(std::move(s));
    }
    RecordWrite write;
    QStringList ids;
    // A stored set with the same key is replaced whole, items included, and keeps its id and
    // place. Stored sets that the import doesn't mention stay.
    upsert(
        m_ppeNorms, m_ppeNormPlaces, ready, RecordTable::ppeNorms,
        [this] { return _appendPlace(RecordTable::ppeNorms); }, write, ids);
    _commit(std::move(write), StoreChange{StoreChange::ppe, true, {}, {}});
}

bool AppStore::deletePpeNormSet(const QString& id) {
    RecordWrite write;
    QStringList ids;
    const auto taken = takeOut(m_ppeNorms, m_ppeNormPlaces, RecordTable::ppeNorms, write, ids,
                               [&](const PpeNormSet& n) { return n.id == id; });
    if (taken.empty())
        return false;
    _commit(std::move(write), StoreChange{StoreChange::ppe, false, {}, {}});
    return true;
}

PpeNormPtr AppStore::copyPpeNormSet(const QString& id, const QString& position, const QString& department) {
    const PpeNormPtr from = ppeNormSet(id);
    if (!from)
        throw FormatError(u"Таких норм уже нет."_s);
    PpeNormSet copy = *from;
    // With the source's id left in, savePpeNormSet would overwrite the source. Cleared, it makes a
    // new set, and copying to the same position and department is refused as a clash with the
    // source.
    copy.id.clear();
    copy.position = position;
    copy.department = department;
    return savePpeNormSet(copy);
}

// --- issues and returns ---

void AppStore::_syncPpe(const QStringList& employeeIds, RecordWrite& write, StoreChange& change) {
    // Callers change the issue and return lists first and commit afterwards: the due date is
    // worked out from the lists as they now stand, and the requirement's rows travel in the same
    // write as the records that caused them.
    if (employeeIds.isEmpty())
        return;
    const QSet<QString> people(employeeIds.begin(), employeeIds.end());
    // One pass over each list for everybody concerned: an issue to a thousand people must not scan the lists a
    // thousand times.
    QHash<QString, PpePersonRecords> records;
    for (const PpeIssuePtr& i : m_ppeIssues)
        if (people.contains(i->employeeId))
            records[i->employeeId].issues.push_back(i.get());
    for (const PpeReturnPtr& r : m_ppeReturns)
        if (people.contains(r->employeeId))
            records[r->employeeId].returns.push_back(r.get());
    QHash<QString, ItemPtr> own;
    // Only requirements carrying kPpeSource are taken up, so those from other sources are left
    // alone. If a person has several, the first in the list counts.
    for (const ItemPtr& i : m_items)
        if (i->source == kPpeSource && people.contains(i->employeeId) && !own.contains(i->employeeId))
            own.insert(i->employeeId, i);
    QSet<QString> removed;
    for (const QString& id : people) {
        // value() gives empty records for somebody whose last issue has just been deleted, so that
        // person is still gone through.
        const auto next = ppeNextDue(records.value(id));
        const ItemPtr current = own.value(id);
        if (!next) {
            if (current)
                removed.insert(current->id);
            continue;
        }
        ControlItem item;
        // Starting from the existing requirement keeps its id and its other fields; only the date
        // and the period are set below.
        if (current) {
            item = *current;
        } else {
            item.id = newId();
            item.employeeId = id;
            item.kind = u"siz"_s;
            item.title = presetByKind(u"siz").title;
            item.source = kPpeSource;
        }
        // An unchanged day and period means nothing to save, so no row is written and no change
        // reported. Days are compared, not times, so a different hour on the same date doesn't
        // count.
        if (current && dayNumber(item.passedAt) == dayNumber(next->passedAt) && item.periodMonths == next->periodMonths)
            continue;
        item.passedAt = next->passedAt;
        item.periodMonths = next->periodMonths;
        _saveItem(item, write, kPpeWhy);
        change.itemIds << item.id;
        change.parts |= StoreChange::items | StoreChange::changes;
    }
    // Removals wait until the loop is over and go in one pass. Taking out an item shifts those
    // behind it: with the second of three removed, the third moves from index 1 + 1 to index 1.
    if (!removed.isEmpty()) {
        _itemsMoved();
        takeOut(m_items, m_itemPlaces, RecordTable::items, write, change.itemIds,
                [&](const ControlItem& i) { return removed.contains(i.id); });
        change.parts |= StoreChange::items;
    }
}

std::vector<PpeIssuePtr> AppStore::issuePpe(const std::vector<PpeIssue>& issues) {
    // Read once, so that all the issues of one call are checked against the same moment.
    const DateTime today = m_clock();
    QSet<QString> people;
    people.reserve(qsizetype(m_employees.size()));
    for (const EmployeePtr& e : m_employees)
        people.insert(e->id);
    QSet<QString> taken;
    for (const PpeIssuePtr& i : m_ppeIssues)
        taken.insert(i->id);
    // Each issue is completed and checked here before the first is stored, so a single bad one
    // leaves the store untouched.
    std::vector<PpeIssue> ready;
    ready.reserve(issues.size());
    for (const PpeIssue& issue : issues) {
        PpeIssue i = issue;
        if (!people.contains(i.employeeId))
            throw FormatError(u"Сотрудника, которому выдаются СИЗ, нет в списке."_s);
        i.item = i.item.trimmed();
        i.unit = i.unit.trimmed().isEmpty() ? u"шт."_s : i.unit.trimmed();
        // Dates lose their time of day before the check and before storing, which byDate counts on
        // for records of one day.
        i.issuedAt = i.issuedAt.atMidnight();
        if (i.documentDate)
            i.documentDate = i.documentDate->atMidnight();
        if (i.issuedBy.trimmed().isEmpty())
            i.issuedBy = m_org.safetyOfficerName;
        for (QString& m : i.markings)
            m = m.trimmed();
        if (const QString problem = ppeIssueProblem(i, today); !problem.isEmpty())
            throw FormatError(problem);
        // An issue is always added and never replaces a stored one: an id already in use gives way
        // to a new one, also when it repeats within this call. Callers should take the ids from
        // the returned records.
        if (i.id.isEmpty() || taken.contains(i.id))
            i.id = newId();
        taken.insert(i.id);
        ready.push_back(std::move(i));
    }
    RecordWrite write;
    StoreChange change{StoreChange::ppe, false, {}, {}};
    std::vector<PpeIssuePtr> stored;
    stored.reserve(ready.size());
    m_ppeIssues.reserve(m_ppeIssues.size() + ready.size());
    QStringList concerned;
    QSet<QString> seen;
    for (PpeIssue& i : ready) {
        // Each person is listed once, in order of first appearance: issues to A, B and A give A,
        // B. This has to come before the move below, which empties the issue.
        if (!seen.contains(i.employeeId))
            seen.insert(i.employeeId), concerned << i.employeeId;
        m_ppeIssues.push_back(std::make_shared<const PpeIssue>(std::move(i)));
        m_ppeIssuePlaces.push_back(_appendPlace(RecordTable::ppeIssues));
        _putPpe(RecordTable::ppeIssues, m_ppeIssues.size() - 1, write);
        stored.push_back(m_ppeIssues.back());
    }
    change.employeeIds = concerned;
    // Called once after all the issues are in the list, so several issues to one person lead to
    // one update of the requirement.
    _syncPpe(concerned, write, change);
    _commit(std::move(write), change);
    return stored;
}

PpeReturnPtr AppStore::returnPpe(const PpeReturn& ret) {
    const PpeIssuePtr issue = ppeIssue(ret.issueId);
    if (!issue)
        throw FormatError(u"Такой выдачи СИЗ нет."_s);
    PpeReturn r = ret;
    // The person comes from the issue, whatever the caller filled in. Records are gathered by each
    // one's own employeeId, so a differing value would part the return from its issue.
    r.employeeId = issue->employeeId;
    r.returnedAt = r.returnedAt.atMidnight();
    if (r.documentDate)
        r.documentDate = r.documentDate->atMidnight();
    if (r.receivedBy.trimmed().isEmpty())
        r.receivedBy = m_org.safetyOfficerName;
    // An issue can come back in portions. With earlier returns of 3 and 2, already is 5, and
    // ppeReturnProblem judges the new quantity with that in view.
    int already = 0;
    for (const PpeReturnPtr& x : m_ppeReturns)
        if (x->issueId == issue->id)
            already += x->quantity;
    if (const QString problem = ppeReturnProblem(r, *issue, already, m_clock()); !problem.isEmpty())
        throw FormatError(problem);
    if (r.id.isEmpty() ||
        std::any_of(m_ppeReturns.begin(), m_ppeReturns.end(), [&](const PpeReturnPtr& x) { return x->id == r.id; }))
        r.id = newId();
    RecordWrite write;
    StoreChange change{StoreChange::ppe, false, {r.employeeId}, {}};
    m_ppeReturns.push_back(std::make_shared<const PpeReturn>(std::move(r)));
    m_ppeReturnPlaces.push_back(_appendPlace(RecordTable::ppeReturns));
    _putPpe(RecordTable::ppeReturns, m_ppeReturns.size() - 1, write);
    // The id is taken from the issue because r has been moved from by now.
    _syncPpe({issue->employeeId}, write, change);
    _commit(std::move(write), change);
    return m_ppeReturns.back();
}

Deletion AppStore::deletePpeRecord(const QString& id) {
    Deletion deletion;
    QString person;
    // The id may belong to an issue or to a return, and issues are looked up first. The person
    // must be noted before the record is taken out; an unknown id gives an empty Deletion and
    // writes nothing.
    if (const PpeIssuePtr issue = ppeIssue(id))
        person = issue->employeeId;
    else if (const auto r = std::find_if(m_ppeReturns.begin(), m_ppeReturns.end(),
                                         [&](const PpeReturnPtr& x) { return x->id == id; });
             r != m_ppeReturns.end())
        person = (*r)->employeeId;
    else
        return deletion;
    RecordWrite write;
    StoreChange change{StoreChange::ppe, false, {person}, {}};
    QStringList ids;
    // Each record is kept with the index it stood at, the form putBack takes to restore it. For
    // the id of a return this takes out nothing.
    deletion.ppeIssues = takeOut(m_ppeIssues, m_ppeIssuePlaces, RecordTable::ppeIssues, write, ids,
                                 [&](const PpeIssue& i) { return i.id == id; });
    // An issue goes with its returns.
    deletion.ppeReturns = takeOut(m_ppeReturns, m_ppeReturnPlaces, RecordTable::ppeReturns, write, ids,
                                  [&](const PpeReturn& r) { return r.id == id || r.issueId == id; });
    _syncPpe({person}, write, change);
    _commit(std::move(write), change);
    return deletion;
}

} // namespace tolvik
