#include "domain/people.h"

#include "domain/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The white-space separated words of a text.
QStringList words(QStringView text) {
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool white = i == text.size() || isWhite(text[i].unicode());
        if (white && start >= 0) {
            out << text.sliced(start, i - start).toString();
            start = -1;
        } else if (!white && start < 0) {
            start = i;
        }
    }
    return out;
}

// «И.И.» written without a space is two initials.
bool isJoinedInitials(const QString& word) {
    return word.size() == 4 && word[0].isLetter() && word[1] == u'.' && word[2].isLetter() && word[3] == u'.';
}

QString initial(const QString& word) {
    return word.isEmpty() ? QString() : word.left(1) + u'.';
}

// The digits weighted one by one and summed, the first step of every check digit here.
int weightedSum(QStringView digits, std::initializer_list<int> weights) {
    int sum = 0;
    qsizetype i = 0;
    for (const int w : weights)
        sum += (digits[i++].unicode() - u'0') * w;
    return sum;
}

bool allDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

int digitAt(QStringView text, qsizetype i) {
    return text[i].unicode() - u'0';
}

bool sameDay(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    return a.has_value() == b.has_value() && (!a || dayNumber(*a) == dayNumber(*b));
}

} // namespace

NameParts splitFullName(QStringView fullName) {
    QStringList parts = words(fullName);
    if (parts.size() >= 2 && isJoinedInitials(parts[1])) {
        const QString joined = parts[1];
        parts[1] = joined.left(2);
        parts.insert(2, joined.mid(2));
    }
    NameParts out;
    if (!parts.isEmpty())
        out.surname = parts.takeFirst();
    if (!parts.isEmpty())
        out.firstName = parts.takeFirst();
    out.patronymic = parts.join(u' ');
    return out;
}

NameParts nameParts(const Employee& employee) {
    if (!employee.surname.isEmpty() || !employee.firstName.isEmpty() || !employee.patronymic.isEmpty())
        return NameParts{employee.surname, employee.firstName, employee.patronymic};
    return splitFullName(employee.name);
}

void setNameParts(Employee& employee, const NameParts& parts) {
    const NameParts clean{trimmed(parts.surname), trimmed(parts.firstName), trimmed(parts.patronymic)};
    if (clean == splitFullName(employee.name)) {
        employee.surname.clear(), employee.firstName.clear(), employee.patronymic.clear();
        return;
    }
    employee.surname = clean.surname;
    employee.firstName = clean.firstName;
    employee.patronymic = clean.patronymic;
}

QString shortName(const NameParts& parts) {
    QString out = parts.surname;
    for (const QString& part : {parts.firstName, parts.patronymic})
        if (!part.isEmpty())
            out += (out.isEmpty() ? u""_s : u" "_s) + initial(part);
    return out;
}

QString digitsOnly(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (isDigit(c))
            out += c;
    return out;
}

int snilsCheckNumber(QStringView nineDigits) {
    const int sum = weightedSum(nineDigits, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    const int check = sum % 101;
    return check == 100 ? 0 : check;
}

QString snilsProblem(QStringView text) {
    // Typed numbers come with spaces and hyphens between the groups; anything else is not a number.
    const bool onlyNumberSigns = std::all_of(
        text.begin(), text.end(), [](QChar c) { return isDigit(c) || c == u'-' || c == u' ' || c == QChar(0xA0); });
    const QString digits = digitsOnly(text);
    if (!onlyNumberSigns || digits.size() != 11)
        return u"СНИЛС должен состоять из 11 цифр"_s;
    // Numbers up to 001-001-998 were issued before the check number existed.
    if (QStringView(digits).left(9).toLongLong() <= 1001998)
        return {};
    if (snilsCheckNumber(QStringView(digits).left(9)) != QStringView(digits).right(2).toInt())
        return u"Неверное контрольное число СНИЛС"_s;
    return {};
}

QString formatSnils(const QString& digits) {
    if (digits.size() != 11 || !allDigits(digits))
        return digits;
    return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6, 3) + u' ' + digits.right(2);
}

QString innProblem(QStringView inn) {
    if (!allDigits(inn) || (inn.size() != 10 && inn.size() != 12))
        return u"ИНН должен состоять из 10 цифр (организация) или 12 (предприниматель)"_s;
    bool valid;
    if (inn.size() == 10) {
        valid = weightedSum(inn, {2, 4, 10, 3, 5, 9, 4, 6, 8}) % 11 % 10 == digitAt(inn, 9);
    } else {
        valid = weightedSum(inn, {7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) % 11 % 10 == digitAt(inn, 10) &&
                weightedSum(inn, {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) % 11 % 10 == digitAt(inn, 11);
    }
    return valid ? QString() : u"Неверное контрольное число ИНН"_s;
}

QString kppProblem(QStringView kpp) {
    const auto digitOrLetter = [](QChar c) { return isDigit(c) || (c.unicode() >= u'A' && c.unicode() <= u'Z'); };
    const bool valid = kpp.size() == 9 && allDigits(kpp.left(4)) && digitOrLetter(kpp[4]) && digitOrLetter(kpp[5]) &&
                       allDigits(kpp.right(3));
    return valid ? QString() : u"КПП — 9 знаков, например 773601001"_s;
}

QString parseSex(QStringView text) {
    QString t = lowerCased(trimmed(text));
    while (t.endsWith(u'.'))
        t.chop(1);
    static const QSet<QString> male{u"м"_s, u"муж"_s, u"мужской"_s, u"m"_s, u"male"_s};
    static const QSet<QString> female{u"ж"_s, u"жен"_s, u"женский"_s, u"f"_s, u"female"_s};
    if (male.contains(t))
        return u"м"_s;
    if (female.contains(t))
        return u"ж"_s;
    return {};
}

std::vector<FieldProblem> employeeProblems(const Employee& employee, const DateTime& today) {
    std::vector<FieldProblem> out;
    const NameParts parts = nameParts(employee);
    if (trimmed(parts.surname).isEmpty())
        out.push_back({u"surname"_s, u"Укажите фамилию: без неё сотрудника нельзя внести в документы"_s});
    if (trimmed(parts.firstName).isEmpty())
        out.push_back({u"firstName"_s, u"Укажите имя: без него сотрудника нельзя внести в документы"_s});
    if (!employee.snils.isEmpty())
        if (QString problem = snilsProblem(employee.snils); !problem.isEmpty())
            out.push_back({u"snils"_s, std::move(problem)});
    // Nobody is taken on younger than 14, and nobody born before 1900 is still at work.
    const DateTime youngest = addMonths(today, -14 * 12);
    if (employee.birthDate && dayNumber(*employee.birthDate) > dayNumber(today))
        out.push_back({u"birthDate"_s, u"Дата рождения в будущем"_s});
    else if (employee.birthDate && employee.birthDate->year < 1900)
        out.push_back({u"birthDate"_s, u"Дата рождения раньше 1900 года"_s});
    else if (employee.birthDate && dayNumber(*employee.birthDate) > dayNumber(youngest))
        out.push_back({u"birthDate"_s, u"Дата рождения позже "_s + formatDate(youngest) +
                                           u": сотруднику не может быть меньше 14 лет"_s});
    if (employee.birthDate && employee.hireDate &&
        dayNumber(*employee.hireDate) < dayNumber(addMonths(*employee.birthDate, 14 * 12)))
        out.push_back({u"hireDate"_s, u"Дата приёма раньше, чем сотруднику исполнилось 14 лет"_s});
    if (!employee.sex.isEmpty() && employee.sex != u"м" && employee.sex != u"ж")
        out.push_back({u"sex"_s, u"Пол — «м» или «ж»"_s});
    if (employee.hireDate && employee.dismissalDate &&
        dayNumber(*employee.dismissalDate) < dayNumber(*employee.hireDate))
        out.push_back({u"dismissalDate"_s, u"Дата увольнения раньше даты приёма"_s});
    return out;
}

std::vector<FieldProblem> employeeProblems(const Employee& employee, const Employee& stored, const DateTime& today) {
    std::vector<FieldProblem> all = employeeProblems(employee, today);
    std::erase_if(all, [&](const FieldProblem& p) {
        if (p.field == u"surname" || p.field == u"firstName") {
            const NameParts was = nameParts(stored);
            return trimmed(p.field == u"surname" ? was.surname : was.firstName).isEmpty();
        }
        if (p.field == u"snils")
            return employee.snils == stored.snils;
        if (p.field == u"birthDate")
            return sameDay(employee.birthDate, stored.birthDate);
        if (p.field == u"hireDate")
            return sameDay(employee.birthDate, stored.birthDate) && sameDay(employee.hireDate, stored.hireDate);
        if (p.field == u"sex")
            return employee.sex == stored.sex;
        // Dismissal before hire: either date may have been the one changed.
        return sameDay(employee.dismissalDate, stored.dismissalDate) && sameDay(employee.hireDate, stored.hireDate);
    });
    return all;
}

std::vector<FieldProblem> employeeProblems(const Employee& employee, const Employee& stored, const DateTime& today,
                                           const std::vector<EmployeePtr>& people) {
    std::vector<FieldProblem> all = employeeProblems(employee, stored, today);
    if (digitsOnly(employee.snils) != digitsOnly(stored.snils))
        if (const Employee* holder = snilsHolder(employee.snils, employee.id, people))
            all.push_back({u"snils"_s, snilsTakenText(employee.snils, holder->name)});
    return all;
}

const Employee* snilsHolder(QStringView snils, const QString& employeeId, const std::vector<EmployeePtr>& people) {
    const QString digits = digitsOnly(snils);
    if (digits.isEmpty())
        return nullptr;
    for (const EmployeePtr& e : people)
        if (e->id != employeeId && !e->snils.isEmpty() && digitsOnly(e->snils) == digits)
            return e.get();
    return nullptr;
}

QString snilsTakenText(const QString& snils, const QString& holderName) {
    return u"СНИЛС "_s + formatSnils(digitsOnly(snils)) + u" уже указан у сотрудника «"_s + holderName + u"»"_s;
}

std::vector<FieldProblem> organisationProblems(const Organisation& organisation) {
    std::vector<FieldProblem> out;
    if (!organisation.inn.isEmpty())
        if (QString problem = innProblem(organisation.inn); !problem.isEmpty())
            out.push_back({u"inn"_s, std::move(problem)});
    if (!organisation.kpp.isEmpty())
        if (QString problem = kppProblem(organisation.kpp); !problem.isEmpty())
            out.push_back({u"kpp"_s, std::move(problem)});
    return out;
}

namespace {
template <class T> bool fill(T& into, const T& from) {
    const bool empty = [&] {
        if constexpr (std::is_same_v<T, QString>)
            return into.isEmpty() && !from.isEmpty();
        else
            return !into && from;
    }();
    if (empty)
        into = from;
    return empty;
}
} // namespace

bool fillEmptyFields(Employee& into, const Employee& from) {
    bool filled = false;
    // The parts of the name go together: a correction is one decision about the whole name.
    if (into.surname.isEmpty() && into.firstName.isEmpty() && into.patronymic.isEmpty() &&
        !(from.surname.isEmpty() && from.firstName.isEmpty() && from.patronymic.isEmpty())) {
        into.surname = from.surname, into.firstName = from.firstName, into.patronymic = from.patronymic;
        filled = true;
    }
    for (QString Employee::*field :
         {&Employee::position, &Employee::workClass, &Employee::department, &Employee::personnelNumber,
          &Employee::snils, &Employee::sex, &Employee::harmfulFactors, &Employee::height, &Employee::clothingSize,
          &Employee::shoeSize, &Employee::headSize, &Employee::respiratorSize, &Employee::gloveSize})
        filled |= fill(into.*field, from.*field);
    for (std::optional<DateTime> Employee::*field :
         {&Employee::birthDate, &Employee::hireDate, &Employee::dismissalDate})
        filled |= fill(into.*field, from.*field);
    return filled;
}

bool PeopleFilter::covers(const Employee& employee) const {
    if (!withDismissed && employee.dismissed(today))
        return false;
    return department.isEmpty() || normalizedName(employee.department) == normalizedName(department);
}

bool PeopleFilter::limits(const std::vector<EmployeePtr>& employees) const {
    if (department.isEmpty() && withDismissed)
        return false;
    const QString wanted = normalizedName(department);
    return std::any_of(employees.begin(), employees.end(), [&](const EmployeePtr& e) {
        return (!withDismissed && e->dismissed(today)) ||
               (!wanted.isEmpty() && normalizedName(e->department) != wanted);
    });
}

std::vector<ItemPtr> coveredItems(std::vector<ItemPtr> items, const std::vector<EmployeePtr>& employees,
                                  const PeopleFilter& filter) {
    if (filter.department.isEmpty() && !filter.limits(employees))
        return items;
    // The first employee of an id counts, as everywhere else.
    QHash<QString, bool> covered;
    covered.reserve(qsizetype(employees.size()));
    for (const EmployeePtr& e : employees)
        if (!covered.contains(e->id))
            covered.insert(e->id, filter.covers(*e));
    std::vector<ItemPtr> out;
    out.reserve(items.size());
    for (const ItemPtr& item : items) {
        const auto it = covered.constFind(item->employeeId);
        if (it == covered.cend() ? filter.department.isEmpty() : *it)
            out.push_back(item);
    }
    return out;
}

void keepCovered(std::vector<DueRow>& rows, const std::vector<EmployeePtr>& employees, const PeopleFilter& filter) {
    if (filter.department.isEmpty() && !filter.limits(employees))
        return;
    std::erase_if(rows, [&](const DueRow& row) {
        return row.person ? !filter.covers(*row.person) : !filter.department.isEmpty();
    });
}

std::vector<EmployeePtr> coveredEmployees(const std::vector<EmployeePtr>& employees, const PeopleFilter& filter) {
    if (!filter.limits(employees))
        return employees;
    std::vector<EmployeePtr> out;
    out.reserve(employees.size());
    std::copy_if(employees.begin(), employees.end(), std::back_inserter(out),
                 [&](const EmployeePtr& e) { return filter.covers(*e); });
    return out;
}

QStringList departments(const std::vector<EmployeePtr>& employees) {
    QSet<QString> seen;
    QStringList out;
    for (const EmployeePtr& e : employees) {
        const QString department = trimmed(e->department);
        if (department.isEmpty())
            continue;
        const QString key = normalizedName(department);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << department;
    }
    std::sort(out.begin(), out.end(), nameLess);
    return out;
}

} // namespace tolvik
