#pragma once

// The people, the employer and the commission as the official documents of a training session need them: plain
// records, so that the register file and the protocol depend on nothing else.

#include "domain/models.h"
#include "domain/sessions.h"

#include <vector>

namespace tolvik {

class AppStore;

struct RegistryPerson {
    QString lastName;
    QString firstName;
    QString middleName;
    QString snils; // 11 digits, or empty
    QString position;
    QString department;

    QString fullName() const;
};

struct RegistryEmployer {
    QString inn;
    QString title;
};

// Where these records come from: the employee's name parts (as corrected by hand, else as the full name splits),
// СНИЛС, position and department; the organisation's ИНН and name; its standing commission.

RegistryPerson registryPersonFor(const Employee& employee);
RegistryEmployer registryEmployerFor(const AppStore& store);
// The commission a new session starts with: the organisation's standing commission, in its order.
std::vector<SessionCommissionMember> standingCommission(const AppStore& store);

} // namespace tolvik
