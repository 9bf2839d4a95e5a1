// A store shared with other copies (a server): what they save is taken in as it is announced, and a lost connection
// turns saving off until the data is read again.
#include "domain/errors.h"
#include "store/loader.h"
#include "store/server_file.h"
#include "store/store.h"
#include "store/store_private.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The bytes are an own copy, since the rows are read only after readChanges has handed them all
// over.
struct AnnouncedRow {
    qint64 place;
    QByteArray json;
};

// Two overloads under one name, so that takeIn can ask for an id without knowing which of the two
// lists it works on.
const QString& recordId(const EmployeePtr& e) {
    return e->id;
}
const QString& recordId(const ItemPtr& i) {
    return i->id;
}
// Puts the rows another copy wrote or removed into `list`, kept in the order of places as a fresh read would give it.
// A row that does not read keeps what this copy holds.
template <class List, class Make>
void takeIn(List& list, std::vector<qint64>& places, qint64& last, RecordTable table,
            const std::vector<std::pair<RecordTable, qint64>>& dropped, const std::vector<AnnouncedRow>& rows,
            Make make, QStringList* ids) {
    // Removals go first, so a place that was both dropped and written again ends up present.
    for (const auto& [t, place] : dropped) {
        if (t != table)
            continue;
        // `places` is ascending and places[i] belongs to list[i], so both must change at the same
        // index. With places {3, 7, 9}, dropping 7 gives i = 1 and leaves {3, 9}. A place not
        // found is one this copy does not hold, and is passed over.
        const auto at = std::lower_bound(places.begin(), places.end(), place);
        if (at == places.end() || *at != place)
            continue;
        const auto i = at - places.begin();
        // The id is noted before the erase, after which index i would name the next record. Only
        // these two lists have a recordId, hence the check at compile time.
        if constexpr (std::is_same_v<List, std::vector<EmployeePtr>> || std::is_same_v<List, std::vector<ItemPtr>>)
            if (ids)
                *ids << recordId(list[size_t(i)]);
        list.erase(list.begin() + i);
        places.erase(at);
    }
    for (const AnnouncedRow& row : rows) {
        try {
            // Read before the list is touched: a row that throws leaves both `list` and `places`
            // as they were.
            auto record = readRow(row.json, make);
            const auto at = std::lower_bound(places.begin(), places.end(), row.place);
            const auto i = at - places.begin();
            if (at != places.end() && *at == row.place) {
                list[size_t(i)] = std::move(record);
            } else {
                // A new place goes in before the first larger one. Place 7 arriving at {3, 9}
                // finds 9, so i = 1 and the result is {3, 7, 9}.
                list.insert(list.begin() + i, std::move(record));
                places.insert(at, row.place);
            }
            if constexpr (std::is_same_v<List, std::vector<EmployeePtr>> ||
                          std::is_same_v<List, std::vector<ItemPtr>>)
                if (ids)
                    *ids << recordId(list[size_t(i)]);
            // A rewritten old row must not move the mark back: place 4 taken in when `last` is 9
            // leaves it at 9.
            last = std::max(last, row.place);
        } catch (const Error&) {
        }
    }
}

// Wraps a reader so that it yields a shared pointer to a constant record. A changed row then
// replaces the pointer in the list, and whoever still holds the old one keeps the old contents.
template <class Record, class Read> auto sharedRecord(Read read) {
    return [read](const rapidjson::Value& v) { return std::make_shared<const Record>(read(v)); };
}

// A record another user changed or removed, as this copy knew it before reading the server again.
struct RefusedRecord {
    RecordTable table;
    // Empty, like the label, for the records that are told of by one common line.
    QString id;
    QString label;
};

// The result points into `list`, or is null for a place not held. It is good only until the list
// changes, so callers copy what they need before reading the data again.
template <class Ptr>
const Ptr* recordAtPlace(const std::vector<Ptr>& list, const std::vector<qint64>& places, qint64 place) {
    const auto at = std::lower_bound(places.begin(), places.end(), place);
    return at != places.end() && *at == place ? &list[size_t(at - places.begin())] : nullptr;
}

// Searches by id from the front, for use where the place is not known. The pointer is bound to the
// list in the same way.
template <class Ptr>
const Ptr* recordWithId(const std::vector<Ptr>& list, const QString& id) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const Ptr& r) { return r->id == id; });
    return at != list.end() ? &*at : nullptr;
}

// Empty parts are left out rather than joined, so a person with a department but no position reads
// "name, department" without a double comma.
QString personLine(const Employee& e) {
    QStringList parts{e.name};
    if (!e.position.isEmpty())
        parts << e.position;
    if (!e.department.isEmpty())
        parts << e.department;
    if (e.dismissalDate)
        parts << u"уволен(а) "_s + formatDate(*e.dismissalDate);
    return parts.join(u", "_s);
}

QString requirementLine(const ControlItem& item) {
    QString line = item.title + u": пройдено "_s + formatDate(item.passedAt);
    if (const auto due = item.dueAt())
        line += u", следующий срок "_s + formatDate(*due);
    if (!item.note.isEmpty())
        line += u", примечание «"_s + item.note + u"»"_s;
    return line;
}

} // namespace

// Returns true only when something was announced, and then `changed` has been emitted. An Error
// from the reading passes to the caller.
bool AppStore::refresh() {
    if (!m_file || !m_file->shared() || m_partial)
        return false;
    std::vector<AnnouncedRow> rows[std::size(kRecordTables)];
    RecordFile::Changes changes;
    m_file->readChanges(
        [&](RecordTable table, qint64 place, QByteArrayView json) {
            rows[int(table)].push_back({place, QByteArray(json.data(), json.size())});
        },
        changes);
    const bool anyRow = std::any_of(std::begin(rows), std::end(rows), [](const auto& r) { return !r.empty(); });
    if (!anyRow && changes.dropped.empty() && !changes.entries)
        return false;

    // Taken once, so that every row of this batch is read against the same moment.
    const DateTime now = m_clock();
    StoreChange change;
    change.whole = true;
    // A part is marked by what was announced, not by what was taken in: a row that did not read
    // still marks its table.
    const auto touched = [&](RecordTable table, unsigned part) {
        const bool any = !rows[int(table)].empty() ||
                         std::any_of(changes.dropped.begin(), changes.dropped.end(),
                                     [&](const auto& d) { return d.first == table; });
        if (any)
            change.parts |= part;
    };
    // One mark for each table, passed by reference so that takeIn moves it forward.
    qint64* last = m_lastPlace;
    const auto& dropped = changes.dropped;
    takeIn(m_employees, m_employeePlaces, last[int(RecordTable::employees)], RecordTable::employees, dropped,
           rows[int(RecordTable::employees)], sharedRecord<Employee>([](const auto& v) { return json::readEmployee(v); }),
           &change.employeeIds);
    takeIn(m_items, m_itemPlaces, last[int(RecordTable::items)], RecordTable::items, dropped,
           rows[int(RecordTable::items)], sharedRecord<ControlItem>([&](const auto& v) { return json::readItem(v, now); }),
           &change.itemIds);
    // The log is held by value, so its reader needs no sharedRecord. Ids are gathered for people
    // and requirements alone; the other tables pass null.
    takeIn(m_changes, m_changePlaces, last[int(RecordTable::changes)], RecordTable::changes, dropped,
           rows[int(RecordTable::changes)], [&](const auto& v) { return json::readChange(v, now); }, nullptr);
    takeIn(m_sessions, m_sessionPlaces, last[int(RecordTable::sessions)], RecordTable::sessions, dropped,
           rows[int(RecordTable::sessions)],
           sharedRecord<TrainingSession>([&](const auto& v) { return json::readSession(v, now); }), nullptr);
    takeIn(m_ppeNorms, m_ppeNormPlaces, last[int(RecordTable::ppeNorms)], RecordTable::ppeNorms, dropped,
           rows[int(RecordTable::ppeNorms)], sharedRecord<PpeNormSet>(json::readPpeNormSet), nullptr);
    takeIn(m_ppeIssues, m_ppeIssuePlaces, last[int(RecordTable::ppeIssues)], RecordTable::ppeIssues, dropped,
           rows[int(RecordTable::ppeIssues)], sharedRecord<PpeIssue>(json::readPpeIssue), nullptr);
    takeIn(m_ppeReturns, m_ppeReturnPlaces, last[int(RecordTable::ppeReturns)], RecordTable::ppeReturns, dropped,
           rows[int(RecordTable::ppeReturns)], sharedRecord<PpeReturn>(json::readPpeReturn), nullptr);
    touched(RecordTable::employees, StoreChange::employees);
    touched(RecordTable::items, StoreChange::items);
    touched(RecordTable::changes, StoreChange::changes);
    touched(RecordTable::sessions, StoreChange::sessions);
    for (const RecordTable t : {RecordTable::ppeNorms, RecordTable::ppeIssues, RecordTable::ppeReturns})
        touched(t, StoreChange::ppe);
    // Settings do not come as rows with places, so any change among them means reading them anew
    // as a whole.
    if (changes.entries) {
        _readSettings(_withPersonal(m_file->readAll()));
        change.parts |= StoreChange::settings;
    }
    _itemsMoved();
    // Sent last, when every list and its places agree again, because a directly connected slot may
    // query the store at once.
    emit changed(change);
    return true;
}

// There is no separate flag: the reason for being read-only is itself the state. A store that is
// read-only for another reason still counts as connected.
bool AppStore::connected() const {
    return m_readOnlyReason != _lostText();
}

// One string serves both for setting the state and for comparing with it, so the two cannot drift
// apart.
const QString& AppStore::_lostText() {
    static const QString lost =
        u"нет связи с сервером: изменения не сохраняются, пока данные не прочитаны снова"_s;
    return lost;
}

void AppStore::_watch() {
    // The old watchers go before the conditions are checked, so a second call never leaves two
    // sets, and a store that no longer qualifies is left with none.
    m_watch.reset();
    m_watchTimer.reset();
    // Heard through the event loop of the thread the store lives on; a thread without one (a worker of a test, the
    // command line's single pass) reads what is there when it reads.
    if (!m_file || !m_file->shared() || m_partial || !thread()->eventDispatcher())
        return;
    const qintptr socket = m_file->changeSocket();
    if (socket < 0)
        return;
    m_watch = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    // Shared by the socket and the timer. The check before refresh() keeps an idle tick from
    // reading anything, and an Error from either call is taken as a lost connection.
    const auto hear = [this] {
        try {
            if (m_file->changesArrived())
                refresh();
        } catch (const Error&) {
            _lose();
        }
    };
    connect(m_watch.get(), &QSocketNotifier::activated, this, hear);
    // This copy's own statements read the socket too, and what they read waits in the connection, heard by nobody:
    // looked at a few times a second (no message to the server, nothing to pay).
    m_watchTimer = std::make_unique<QTimer>();
    connect(m_watchTimer.get(), &QTimer::timeout, this, hear);
    m_watchTimer->start(300);
}

void AppStore::_lose() {
    m_watch.reset();
    m_watchTimer.reset();
    // Asked before the reason is overwritten, since connected() compares that very text. The
    // signal thus goes out only on the step from connected to lost.
    const bool was = connected();
    m_readOnlyReason = _lostText();
    if (was)
        emit connectionChanged(false);
    _retry();
}

// Each attempt plans the next one itself, and only while the store is still cut off, so attempts
// of one chain never overlap. With `this` as the context, the timer does nothing once the store is
// destroyed.
void AppStore::_retry() {
    // Tried again every few seconds; the data is read anew once it is back, so nothing saved meanwhile is missed.
    QTimer::singleShot(3000, this, [this] {
        if (connected())
            return;
        if (m_file->reconnect())
            _reloadShared(); // says it is back
        // Asks the state rather than the result of reconnect(): a connection that came back but
        // whose reload left the store cut off is tried again too.
        if (!connected())
            _retry();
    });
}

QStringList AppStore::visibleDepartments() const {
    return m_file ? m_file->visibleDepartments() : QStringList();
}

// Works in three steps: notes what this copy knew of the refused rows, reads the data again, then
// fills `refused.current` with lines on how those records stand now. The first step cannot come
// later, as the places and old names belong to the lists before the reload.
void AppStore::_reloadAfterConflict(ConflictError& refused) {
    std::vector<RefusedRecord> was;
    // Looks in m_employees at the moment of the call, so it gives the old name before the reload
    // and the current one after it. An unknown person gives an empty name.
    const auto nameOf = [this](const QString& employeeId) {
        const EmployeePtr* e = recordWithId(m_employees, employeeId);
        return e ? (*e)->name : QString();
    };
    for (const auto& [table, place] : refused.rows) {
        if (table == RecordTable::employees) {
            if (const EmployeePtr* e = recordAtPlace(m_employees, m_employeePlaces, place))
                was.push_back({table, (*e)->id, (*e)->name});
        } else if (table == RecordTable::items) {
            if (const ItemPtr* i = recordAtPlace(m_items, m_itemPlaces, place))
                was.push_back({table, (*i)->id, nameOf((*i)->employeeId) + u" — "_s + (*i)->title});
        } else if (table == RecordTable::sessions) {
            if (const auto* s = recordAtPlace(m_sessions, m_sessionPlaces, place))
                was.push_back({table, (*s)->id, u"Обучение от "_s + formatDate((*s)->date)});
        } else if (table != RecordTable::changes) { // the log follows its requirement, told above
            was.push_back({table, {}, {}});
        }
    }
    _reloadShared();
    if (!connected())
        return; // memory may still hold the refused change: nothing to show as the server's
    QStringList& now = refused.current;
    bool otherPpe = false;
    for (const RefusedRecord& r : was) {
        // Found again by id, the record is described as it is now; otherwise the label noted
        // before the reload is all that is left to name it by.
        if (r.table == RecordTable::employees) {
            const EmployeePtr* e = recordWithId(m_employees, r.id);
            now << (e ? personLine(**e) : r.label + u": удалён(а) другим пользователем"_s);
        } else if (r.table == RecordTable::items) {
            const ItemPtr* i = recordWithId(m_items, r.id);
            now << (i ? nameOf((*i)->employeeId) + u" — "_s + requirementLine(**i)
                      : r.label + u": требование удалено другим пользователем"_s);
        } else if (r.table == RecordTable::sessions) {
            now << (recordWithId(m_sessions, r.id) ? r.label + u": изменено другим пользователем"_s
                                                   : r.label + u": удалено другим пользователем"_s);
        } else if (!otherPpe) {
            // However many such rows were refused, they give a single line: three of them set the
            // flag once and add one text.
            otherPpe = true;
            now << u"Записи о средствах защиты изменены другим пользователем"_s;
        }
    }
    if (!refused.entries.isEmpty())
        now << (m_org.name.isEmpty()
                    ? u"Настройки и сведения об организации изменены другим пользователем"_s
                    : u"Настройки и сведения об организации «%1» изменены другим пользователем"_s.arg(m_org.name));
}

} // namespace tolvik
