/*
 * Builds the plain person and employer records from an employee's single name field and the
 * store's organisation title, leaving empty what those do not hold.
 */
#include "core/registry_people.h"

#include "core/store.h"
#include "core/text.h"

using namespace Qt::StringLiterals;

namespace tolvik {

QString RegistryPerson::fullName() const {
    QStringList parts;
    for (const QString& p : {lastName, firstName, middleName})
        if (const QString t = trimmed(p); !t.isEmpty())
            parts << t;
    return parts.join(u' ');
}

// «Алиев Али Гасан оглы» gives the middle name «Гасан оглы»; a single word fills only the surname,
// because value() returns an empty string for missing words.
RegistryPerson splitFullName(const QString& fullName) {
    const QStringList words = trimmed(fullName).split(u' ', Qt::SkipEmptyParts);
    RegistryPerson p;
    p.lastName = words.value(0);
    p.firstName = words.value(1);
    p.middleName = words.mid(2).join(u' ');
    return p;
}

// snils stays empty, which keeps such a person out of the СНИЛС lookup in _matchRegistryNumbers.
RegistryPerson registryPersonFor(const Employee& employee) {
    RegistryPerson p = splitFullName(employee.name);
    p.position = trimmed(employee.position);
    return p;
}

RegistryEmployer registryEmployerFor(const AppStore& store) {
    return RegistryEmployer{QString(), store.org()};
}

std::vector<SessionCommissionMember> standingCommission(const AppStore&) {
    return {};
}

} // namespace tolvik
