#pragma once

// Records put straight into a test's store lists (nothing is saved), the way the importer and the restore do.

#include "core/store.h"

namespace tolvik::test {

inline EmployeePtr addPerson(AppStore& store, const QString& name, const QString& position = {},
                             const QString& id = {}) {
    auto e = std::make_shared<Employee>(Employee{id.isEmpty() ? newId() : id, name, position, {}});
    store.employees.push_back(e);
    return e;
}

inline ItemPtr addItem(AppStore& store, const QString& employeeId, const QString& title, const DateTime& passed,
                       int months, const QString& note = {}, const QString& id = {}) {
    auto i = std::make_shared<ControlItem>();
    i->id = id.isEmpty() ? newId() : id;
    i->employeeId = employeeId;
    i->title = title;
    i->passedAt = passed;
    i->periodMonths = months;
    i->note = note;
    store.items.push_back(i);
    return i;
}

} // namespace tolvik::test
