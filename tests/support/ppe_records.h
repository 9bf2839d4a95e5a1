#pragma once

// Protective-equipment records for tests, spelt the way a norm's line reads.

#include "domain/ppe.h"

namespace tolvik::test {

inline PpeNormItem normItem(const QString& name, PpeKind kind, const QString& unit, int quantity, int months,
                            const QString& point = {}, const QString& note = {}) {
    PpeNormItem i;
    i.name = name;
    i.point = point;
    i.kind = kind;
    i.unit = unit;
    i.quantity = quantity;
    i.periodMonths = months;
    i.note = note;
    return i;
}

} // namespace tolvik::test
