#pragma once

// Records for a test's store, saved through its operations as the importer and the sheets save them.

#include "store/store.h"

namespace tolvik::test {

inline EmployeePtr addPerson(AppStore& store, const QString& name, const QString& position = {},
                             const QString& id = {}) {
    RecordBatch batch;
    batch.employees.push_back(Employee{id.isEmpty() ? newId() : id, name, position, {}});
    store.saveImported(batch);
    return store.employee(batch.employees.back().id);
}

inline ItemPtr addItem(AppStore& store, const QString& employeeId, const QString& title, const DateTime& passed,
                       int months, const QString& note = {}, const QString& id = {}) {
    ControlItem i;
    i.id = id.isEmpty() ? newId() : id;
    i.employeeId = employeeId;
    i.title = title;
    i.passedAt = passed;
    i.periodMonths = months;
    i.note = note;
    RecordBatch batch;
    batch.items.push_back(i);
    store.saveImported(batch);
    return store.item(i.id);
}

// A stored record changed as a screen changes it: a copy, edited and saved; returns the stored record.
template <class Edit> ItemPtr editItem(AppStore& store, const ItemPtr& item, Edit edit) {
    ControlItem copy = *item;
    edit(copy);
    return store.saveItem(copy);
}

template <class Edit> EmployeePtr editEmployee(AppStore& store, const EmployeePtr& employee, Edit edit) {
    Employee copy = *employee;
    edit(copy);
    store.updateEmployee(copy);
    return store.employee(copy.id);
}

} // namespace tolvik::test
