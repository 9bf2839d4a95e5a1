/*
 * Turns an employee, the organisation and its standing commission into the plain records used by
 * training documents. Texts are trimmed and the СНИЛС and ИНН pass through digitsOnly, so
 * differences in how they were typed stop here.
 */
#include "formats/registry_people.h"

#include "domain/people.h"
#include "store/store.h"
#include "domain/text.h"

using namespace Qt::StringLiterals;

namespace tolvik {

// Blank parts are skipped before joining, so a person without a middle name gets "Last First" with
// no double or trailing space.
QString RegistryPerson::fullName() const {
    QStringList parts;
    for (const QString& p : {lastName, firstName, middleName})
        if (const QString t = trimmed(p); !t.isEmpty())
            parts << t;
    return parts.join(u' ');
}

RegistryPerson registryPersonFor(const Employee& employee) {
    const NameParts parts = nameParts(employee);
    RegistryPerson p;
    p.lastName = trimmed(parts.surname);
    p.firstName = trimmed(parts.firstName);
    p.middleName = trimmed(parts.patronymic);
    p.snils = digitsOnly(employee.snils);
    p.position = trimmed(employee.position);
    p.department = trimmed(employee.department);
    return p;
}

RegistryEmployer registryEmployerFor(const AppStore& store) {
    const Organisation& org = store.organisation();
    return RegistryEmployer{digitsOnly(org.inn), trimmed(org.name)};
}

std::vector<SessionCommissionMember> standingCommission(const AppStore& store) {
    std::vector<SessionCommissionMember> out;
    // A member whose name is blank after trimming is left out; every role other than chair becomes
    // kMemberRole.
    for (const CommissionMember& m : store.organisation().commission)
        if (const QString name = trimmed(m.name); !name.isEmpty())
            out.push_back(SessionCommissionMember{name, trimmed(m.position),
                                                  m.role == CommissionRole::chair ? kChairRole : kMemberRole});
    return out;
}

} // namespace tolvik
