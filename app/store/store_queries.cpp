// The store's queries: lookups, and the requirements in the order of their due dates.

#include "store/store.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// Days of the calendar's last date and one more: the key of requirements without a due date that go last.
const qint64 kAfterEveryDate = dayNumber(DateTime{9999, 12, 31}) + 1;
// Added to a day number to make it positive: the first day of year 1 is some 719,000 days before 1970.
constexpr qint64 kDayBias = 1'000'000;

// The stored positions of the requirements `keep` takes, ordered by due date (`undated` is the day of those without
// one) and, within a day, as they are stored. Each is sorted as one 8-byte number, the biased day above the
// position, so no two are equal and the sort needs neither a stable algorithm's buffer nor the records themselves.
template <class Keep> std::vector<quint64> dueOrder(const std::vector<ItemPtr>& items, qint64 undated, Keep keep) {
    std::vector<quint64> order;
    order.reserve(items.size()); // address space only where few are taken: the pages untouched stay unused
    for (size_t i = 0; i < items.size(); ++i) {
        if (!keep(*items[i]))
            continue;
        const auto due = items[i]->dueAt();
        order.push_back(quint64((due ? dayNumber(*due) : undated) + kDayBias) << 32 | quint64(i));
    }
    std::sort(order.begin(), order.end());
    return order;
}

size_t positionOf(quint64 key) {
    return size_t(key & 0xffff'ffffu);
}

template <class Keep> std::vector<ItemPtr> sortedByDue(const std::vector<ItemPtr>& items, qint64 undated, Keep keep) {
    const std::vector<quint64> order = dueOrder(items, undated, keep);
    std::vector<ItemPtr> out;
    out.reserve(order.size());
    for (const quint64 key : order)
        out.push_back(items[positionOf(key)]);
    return out;
}

} // namespace

namespace {
// Where a person's requirements without a due date stand among their dated ones.
const qint64 kUndatedForPerson = dayNumber(DateTime{9999, 1, 1});
} // namespace

std::vector<ItemPtr> AppStore::itemsFor(const QString& employeeId) const {
    return sortedByDue(m_items, kUndatedForPerson, [&](const ControlItem& i) { return i.employeeId == employeeId; });
}

std::unordered_map<QString, std::vector<ItemPtr>> AppStore::itemsByEmployee() const {
    std::unordered_map<QString, std::vector<ItemPtr>> out;
    for (ItemPtr& item : sortedByDue(m_items, kUndatedForPerson, [](const ControlItem&) { return true; }))
        out[item->employeeId].push_back(std::move(item));
    return out;
}

EmployeeFinder::EmployeeFinder(const std::vector<EmployeePtr>& employees) {
    m_byId.reserve(qsizetype(employees.size()));
    for (const EmployeePtr& e : employees)
        if (!m_byId.contains(e->id))
            m_byId.insert(e->id, e.get());
}

const Employee* EmployeeFinder::find(const QString& id) const {
    // The same text is the same id only at the same length: a shorter string may start at the same address.
    if (id.constData() == m_lastText && id.size() == m_lastSize)
        return m_last;
    m_lastText = id.constData();
    m_lastSize = id.size();
    m_last = m_byId.value(id);
    return m_last;
}

std::vector<DueRow> AppStore::sortedRows() const {
    // The people are found in the stored order, where one person's requirements stand together, then sorted.
    const EmployeeFinder people(m_employees);
    std::vector<const Employee*> persons;
    persons.reserve(m_items.size());
    for (const ItemPtr& item : m_items)
        persons.push_back(people.find(item->employeeId));
    const std::vector<quint64> order = dueOrder(m_items, kAfterEveryDate, [](const ControlItem&) { return true; });
    std::vector<DueRow> out;
    out.reserve(order.size());
    for (const quint64 key : order)
        out.push_back(DueRow{m_items[positionOf(key)].get(), persons[positionOf(key)]});
    return out;
}

std::vector<ItemPtr> AppStore::sortedItems() const {
    return sortedByDue(m_items, kAfterEveryDate, [](const ControlItem&) { return true; });
}

EmployeePtr AppStore::employee(const QString& id) const {
    for (const auto& e : m_employees)
        if (e->id == id)
            return e;
    return nullptr;
}

ItemPtr AppStore::item(const QString& id) const {
    const std::optional<size_t> index = _findItem(id);
    return index ? m_items[*index] : nullptr;
}

std::optional<size_t> AppStore::_findItem(const QString& id) const {
    const bool whole = m_itemIndexWhole && m_itemIndex.size() == m_items.size();
    if (const auto hit = m_itemIndex.find(id); hit != m_itemIndex.end()) {
        if (hit->second < m_items.size() && m_items[hit->second]->id == id)
            return hit->second;
    } else if (whole) {
        return std::nullopt;
    }
    m_itemIndex.clear();
    m_itemIndex.reserve(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        m_itemIndex.emplace(m_items[i]->id, i);
    m_itemIndexWhole = true;
    if (const auto hit = m_itemIndex.find(id); hit != m_itemIndex.end())
        return hit->second;
    return std::nullopt;
}

std::vector<ChangeRecord> AppStore::changesFor(const QString& itemId) const {
    std::vector<ChangeRecord> out;
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it)
        if (it->itemId == itemId)
            out.push_back(*it);
    return out;
}

SessionPtr AppStore::session(const QString& id) const {
    for (const SessionPtr& s : m_sessions)
        if (s->id == id)
            return s;
    return nullptr;
}

} // namespace tolvik
