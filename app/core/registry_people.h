#pragma once

// The people, the employer and the commission as the official documents of a training session need them: plain
// records, so that the register file and the protocol depend on nothing else.

#include "core/models.h"
#include "core/sessions.h"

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

// Surname, first name and patronymic of a full name: the first word, the second, the rest.
RegistryPerson splitFullName(const QString& fullName);

// ---------------------------------------------------------------------------------------------------------
// Where these records come from. The employee and organisation records do not yet keep the surname, first
// name and patronymic apart, the СНИЛС, the department, the ИНН or a standing commission; until they do, these
// three take what there is: the full name split by words, and nothing for the rest.

RegistryPerson registryPersonFor(const Employee& employee);
RegistryEmployer registryEmployerFor(const AppStore& store);
// The commission a new session starts with.
std::vector<SessionCommissionMember> standingCommission(const AppStore& store);

} // namespace tolvik
