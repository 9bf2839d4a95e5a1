#pragma once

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

    bool operator==(const Suggestion&) const = default;
};

// The typical requirements for a position and a class of working conditions: 4 to 7 entries in a fixed
// order, no kind twice. Reads nothing from the store; what the employee already has is the dialog's business.
std::vector<Suggestion> suggestFor(QStringView position, QStringView workClass);

// True when one of the stems occurs in `text` (already lower-cased).
bool _matches(QStringView text, std::span<const QStringView> stems);

} // namespace tolvik
