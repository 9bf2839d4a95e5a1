#pragma once

#include "domain/rules.h"

#include <QString>
#include <QStringView>

#include <span>
#include <vector>

namespace tolvik {

// One proposed requirement for an employee.
struct Suggestion {
    QString kind;
    int months = 0;
    QString reason;
    QString basis; // the acts the period rests on, as basisText() cites them; empty for none

    bool operator==(const Suggestion&) const = default;
};

// The typical requirements for a position and a class of working conditions: 4 to 7 entries in a fixed
// order, no kind twice. Reads nothing from the store; what the employee already has is the dialog's business.
// The periods are those of the catalogue of rules in force on `day`, or the organisation's own where it set one
// (kind → months); the psychiatric examination is proposed only while the catalogue gives it a period. Without a day:
// today and the current catalogue, no periods of the organisation's.
std::vector<Suggestion> suggestFor(QStringView position, QStringView workClass);
std::vector<Suggestion> suggestFor(QStringView position, QStringView workClass, QDate day, const OrgPeriods& periods);

// True when one of the stems occurs in `text` (already lower-cased).
bool _matches(QStringView text, std::span<const QStringView> stems);

} // namespace tolvik
