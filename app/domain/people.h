#pragma once

// What official documents need of a person and of the organisation: the parts of a full name, the insurance
// number (СНИЛС), the taxpayer numbers (ИНН, КПП) with their check digits, the checks of an employee record
// before it is saved, and which people a list or an output covers.

#include "domain/models.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tolvik {


// --- names ---

struct NameParts {
    QString surname;
    QString firstName;
    QString patronymic;

    bool operator==(const NameParts&) const = default;
};

// The first word is the surname, the second the first name, everything after them the patronymic («Гасан оглы»
// stays whole). A hyphen joins, so «Римский-Корсаков» is one word.
NameParts splitFullName(QStringView fullName);
// The parts as corrected by hand, where they were; else as the full name splits.
NameParts nameParts(const Employee& employee);
// Sets the hand-corrected parts of `employee`: none stored when they are what the full name splits into.
void setNameParts(Employee& employee, const NameParts& parts);
// «Иванов И. И.»: the surname with the initials of the first name and the patronymic's first word.
QString shortName(const NameParts& parts);

// --- СНИЛС ---

// The digits of a typed number, every other character (spaces, hyphens) dropped.
QString digitsOnly(QStringView text);
// The check number of the first nine digits: their sum weighted 9 down to 1, taken modulo 101, with 100 as 0.
int snilsCheckNumber(QStringView nineDigits);
// Empty when `digits` is a valid number (11 digits; the check number is verified above 001-001-998, below which
// the rule does not apply); otherwise what is wrong, for the user.
QString snilsProblem(QStringView digits);
// «123-456-789 01» for 11 digits; any other text as it is.
QString formatSnils(const QString& digits);

// --- the organisation's numbers ---

// Empty when `inn` is a valid ИНН: 10 digits (an organisation) or 12 (a person), with the check digits of the
// tax service's rule; otherwise what is wrong.
QString innProblem(QStringView inn);
// Empty when `kpp` is a valid КПП: 9 characters, four digits, two digits or capital Latin letters, three digits.
QString kppProblem(QStringView kpp);

// --- the employee record's other fields ---

// «м» or «ж» for what people type in a list («М», «муж.», «женский», «m», «f»); empty when it is none of them.
QString parseSex(QStringView text);

// One field that cannot be saved, and why. `field` names it as the record does ("snils", "birthDate", ...).
struct FieldProblem {
    QString field;
    QString message;
};

// What is wrong with a record about to be saved: the СНИЛС, a birth date outside 1900 to 14 years before `today`, a
// hire before the 14th birthday, a dismissal before the hire date, a sex other than «м» or «ж», no surname or first
// name. Empty when nothing is.
std::vector<FieldProblem> employeeProblems(const Employee& employee, const DateTime& today);
// The same for the fields that differ from `stored` only: a record read from an older copy keeps what it has until
// someone edits that field.
std::vector<FieldProblem> employeeProblems(const Employee& employee, const Employee& stored, const DateTime& today);
// The same, and a changed СНИЛС that another person of `people` already has.
std::vector<FieldProblem> employeeProblems(const Employee& employee, const Employee& stored, const DateTime& today,
                                           const std::vector<EmployeePtr>& people);

// The first person of `people` other than the one of `employeeId` whose СНИЛС is `snils` (compared by its digits);
// null when nobody else has it or it is empty. Stored data may hold one number twice: nothing here assumes it does not.
const Employee* snilsHolder(QStringView snils, const QString& employeeId, const std::vector<EmployeePtr>& people);
// «СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван Иванович»», for the user.
QString snilsTakenText(const QString& snils, const QString& holderName);

// What is wrong with the organisation's numbers; empty when nothing is.
std::vector<FieldProblem> organisationProblems(const Organisation& organisation);

// Fills the empty fields of `into` with those of `from` (the id and the full name aside); never blanks or changes a
// filled one. Returns whether anything was filled.
bool fillEmptyFields(Employee& into, const Employee& from);

// --- who a list or an output covers ---

// The people one list or output is about: one department or all, with or without the dismissed. The default
// covers everyone still employed, as the lists and outputs always have.
struct PeopleFilter {
    QString department;         // empty: every department; compared as names are (case and spaces aside)
    bool withDismissed = false; // include people whose dismissal day has come
    // The day dismissals are counted by: someone to be dismissed later is still at work. A store's now() where the
    // filter is made from one.
    DateTime today = DateTime::currentLocal();

    bool covers(const Employee& employee) const;
    // Whether it leaves anybody out of `employees`.
    bool limits(const std::vector<EmployeePtr>& employees) const;
};

// The requirements of the covered people, in the order given. Requirements whose person is gone stay only when
// no department is chosen (they belong to none), as the outputs have always listed them.
std::vector<ItemPtr> coveredItems(std::vector<ItemPtr> items, const std::vector<EmployeePtr>& employees,
                                  const PeopleFilter& filter);
// The same for requirements that come with their person (AppStore::sortedRows), in place.
void keepCovered(std::vector<DueRow>& rows, const std::vector<EmployeePtr>& employees, const PeopleFilter& filter);
// The covered people, in the order given.
std::vector<EmployeePtr> coveredEmployees(const std::vector<EmployeePtr>& employees, const PeopleFilter& filter);

// The departments named in `employees`, each once (the first spelling), in the order of names.
QStringList departments(const std::vector<EmployeePtr>& employees);

} // namespace tolvik
