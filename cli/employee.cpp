// tolvik employee: the employees listed, their fields changed, dismissed and brought back.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "domain/suggestions.h"
#include "formats/importer.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// A day not set gives an empty string, so its column in the list stays in place.
QString dayText(const std::optional<DateTime>& day) {
    return day ? formatDate(*day) : QString();
}

// Empty text means "clear the field" and becomes nullopt; other text goes to dateArgument together
// with the option it was given for.
std::optional<DateTime> dayOption(const QString& option, const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return dateArgument(text, option);
}

// The field of a size option of `employee set`; null for the other options.
QString Employee::*sizeField(const QString& option) {
    static const std::pair<const char16_t*, QString Employee::*> fields[] = {
        {u"--height", &Employee::height},
        {u"--clothing-size", &Employee::clothingSize},
        {u"--shoe-size", &Employee::shoeSize},
        {u"--head-size", &Employee::headSize},
        {u"--respirator-size", &Employee::respiratorSize},
        {u"--glove-size", &Employee::gloveSize}};
    // The scan returns a pointer to member, so runEmployeeSet can assign the size without a branch
    // for each option. Null doubles as "not a size option" in its chain of conditions.
    for (const auto& [name, member] : fields)
        if (option == QStringView(name))
            return member;
    return nullptr;
}

// Does the work of saving() for one person, with the difference that a FormatError is prefixed
// with the person's name.
void saveEmployee(AppStore& store, const Employee& e) {
    try {
        store.updateEmployee(e);
    } catch (const FormatError& error) {
        throw Failure{e.name + u": "_s + error.message() + u'.'};
    } catch (const ConflictError& error) {
        throw Failure{error.message()};
    } catch (const StoreError& error) {
        throw Failure{u"Не удалось сохранить: "_s + error.message()};
    }
}

int runEmployeeList(const Arguments& o) {
    const auto store = openStore(o, false);
    std::vector<EmployeePtr> people = coveredEmployees(store->employees(), filterOf(o));
    // A stable sort keeps people whose names compare equal in the store's order, so the same data
    // is always listed the same way.
    std::stable_sort(people.begin(), people.end(),
                     [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });
    // The fifteen columns have fixed positions, and the help text describes them in this order; a
    // change here has to be made there too. Missing values leave an empty column rather than
    // shifting the rest.
    for (const EmployeePtr& e : people)
        print(stdout,
              QStringList{field(e->id), field(e->name), field(e->position), field(e->department),
                          field(e->personnelNumber), field(formatSnils(e->snils)), dayText(e->birthDate),
                          dayText(e->hireDate), dayText(e->dismissalDate), field(e->height), field(e->clothingSize),
                          field(e->shoeSize), field(e->headSize), field(e->respiratorSize), field(e->gloveSize)}
                  .join(u'\t'));
    return 0;
}

// Applies the given options to a copy of the employee and saves once at the end. A bad value
// throws on the way, so either all the changes are saved or none is.
int runEmployeeSet(const Arguments& o) {
    if (o.fields.empty())
        throw UsageError{u"Не указано, что изменить: например, --department или --snils."_s};
    // Only the person and whoever may already hold the SNILS given are read.
    QStringList snils;
    if (const auto given = o.fields.find(u"--snils"_s); given != o.fields.end())
        snils << given->second;
    const auto store = openStoreForEdit(o, o.words[2], snils);
    // A copy: the record held by the store stays as it was until saveEmployee hands the changed
    // one back.
    Employee e = *findEmployee(*store, o.words[2]);
    // Taken from the record before any option is applied, so giving one part keeps the other two:
    // for Иванов Иван Петрович, --surname Петров leaves Иван and Петрович in place.
    NameParts parts = nameParts(e);
    bool partsGiven = false;
    for (const auto& [option, value] : o.fields) {
        if (option == u"--name") {
            if (value.isEmpty())
                throw UsageError{u"ФИО не может быть пустым."_s};
            e.name = value;
        } else if (option == u"--position") {
            e.position = value;
        } else if (option == u"--factors") {
            e.harmfulFactors = value;
        } else if (option == u"--department") {
            e.department = value;
        } else if (option == u"--number") {
            e.personnelNumber = value;
        } else if (option == u"--snils") {
            // The value is checked as typed and only then reduced by digitsOnly for storing; the
            // list puts it through formatSnils again. An empty value skips the check and clears
            // the number.
            if (!value.isEmpty() && !snilsProblem(value).isEmpty())
                throw UsageError{snilsProblem(value) + u": «"_s + value + u"»."_s};
            e.snils = digitsOnly(value);
        } else if (option == u"--birth") {
            e.birthDate = dayOption(option, value);
        } else if (option == u"--hired") {
            e.hireDate = dayOption(option, value);
        } else if (option == u"--sex") {
            // An empty result from parseSex has two causes: the value was empty, which clears the
            // field, or it was not understood. Only the second is refused, hence the test of both.
            // The copy is already changed by then, but the throw comes before the save.
            e.sex = parseSex(value);
            if (!value.isEmpty() && e.sex.isEmpty())
                throw UsageError{u"Пол — «м» или «ж», а не «"_s + value + u"»."_s};
        } else if (QString Employee::*size = sizeField(option)) {
            // Sizes are kept as typed with no check, so a range such as 52-54 is as good as a
            // single number.
            e.*size = value;
        } else {
            // Reached by whatever no branch above has taken, and the choice below ends in the
            // patronymic. An option added to the fields needs its own branch before this one, or
            // its value would land there.
            partsGiven = true;
            (option == u"--surname"      ? parts.surname
             : option == u"--first-name" ? parts.firstName
                                         : parts.patronymic) = value;
        }
    }
    // A new full name splits anew unless its parts are given too.
    if (partsGiven)
        setNameParts(e, parts);
    else if (o.fields.count(u"--name"_s))
        setNameParts(e, splitFullName(e.name));
    saveEmployee(*store, e);
    print(stdout, u"Сохранено: "_s + e.name);
    return 0;
}

// Dismissed, or brought back from the archive.
int runDismissal(const Arguments& o) {
    // Serves both dismiss and restore; the declarations below let no other second word through to
    // here, so anything but dismiss means restore.
    const bool dismiss = o.words[1] == u"dismiss";
    // --date is the day of the dismissal, not a day to count from: the checks are made against today.
    Arguments opened = o;
    // openWith would build the store's clock from the date. With a dismissal set for next month,
    // store->now() would then be that day and the message below would be chosen as if the day had
    // come. The date itself is still read from o.
    opened.date.reset();
    const auto store = openStoreForEdit(opened, o.words[2]);
    Employee e = *findEmployee(*store, o.words[2]);
    // Both the given date and the present moment are cut to midnight, so the record holds a day
    // and not the hour the command was run.
    if (dismiss)
        e.dismissalDate = o.date.value_or(store->now()).atMidnight();
    else
        e.dismissalDate.reset();
    saveEmployee(*store, e);
    // Printed only once the save has succeeded. Whether the person is already in the archive is
    // asked of the changed record against the store's clock, so a later date gets the wording that
    // they stay in the list until then.
    if (!dismiss)
        print(stdout, e.name + u" возвращён(а) из архива."_s);
    else if (e.dismissed(store->now()))
        print(stdout, e.name + u" уволен(а) "_s + formatDate(*e.dismissalDate) + u" и перенесён(а) в архив."_s);
    else
        print(stdout,
              e.name + u" будет уволен(а) "_s + formatDate(*e.dismissalDate) + u"; до этого дня остаётся в списке."_s);
    return 0;
}

// The usual requirements for the person's position and class, from the catalogue in force on the day and the
// organisation's own periods.
int runEmployeeSuggest(const Arguments& o) {
    const auto store = openStore(o, false);
    const EmployeePtr e = findEmployee(*store, o.words[2]);
    // The day comes from the store's clock, which --date sets, so the catalogue is read as of that
    // day, or of today when no date is given.
    const QDate day = store->now().date();
    for (const Suggestion& s : suggestFor(e->position, e->workClass, day, store->organisation().periods))
        print(stdout, QStringList{s.kind, QString::number(s.months), field(s.reason)}.join(u'\t'));
    return 0;
}

} // namespace

// What a command accepts follows from its usage lines: dismiss and restore run the same function,
// but only dismiss shows --date, so restore does not take it. An option handled in runEmployeeSet
// has to be shown in the usage of set as well.
std::vector<Command> employeeCommands() {
    return {
        {
            .family = u"employee"_s,
            .names = {u"list"_s},
            .usage = {u"[--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s},
            .description = {u"Сотрудники по ФИО, поля через табуляцию: идентификатор, ФИО, должность, подразделение,"_s,
                            u"табельный номер, СНИЛС, дата рождения, дата приёма, дата увольнения, рост, размеры"_s,
                            u"одежды, обуви, головного убора, СИЗОД и перчаток."_s},
            .run = runEmployeeList,
        },
        {
            .family = u"employee"_s,
            .names = {u"set"_s},
            .arguments = {u"ID|ФИО"_s},
            .usage = {u"[--name ФИО] [--position Д] [--department П] [--number Н]"_s,
                      u"[--snils С] [--birth ДД.ММ.ГГГГ] [--sex м|ж] [--hired ДД.ММ.ГГГГ]"_s, u"[--factors ПУНКТЫ]"_s,
                      u"[--surname Ф] [--first-name И] [--patronymic О]"_s,
                      u"[--height Р] [--clothing-size Р] [--shoe-size Р] [--head-size Р]"_s,
                      u"[--respirator-size Р] [--glove-size Р]"_s},
            .description = {u"Изменить только указанные поля; пустое значение («») очищает поле. Рост и размеры для"_s,
                            u"выдачи СИЗ — как их пишут: --height 182, --clothing-size 52-54, --shoe-size 42."_s},
            .summary = u"tolvik employee set ID|ФИО --department П --snils С --birth ДД.ММ.ГГГГ …"_s,
            .run = runEmployeeSet,
        },
        {
            .family = u"employee"_s,
            .names = {u"dismiss"_s},
            .arguments = {u"ID|ФИО"_s},
            .usage = {u"[--date ДД.ММ.ГГГГ]"_s},
            .description = {u"Уволить (без --date — сегодняшним днём): сотрудник уходит в архив со всеми сроками;"_s,
                            u"с датой позже сегодняшней он остаётся в списках до этого дня."_s},
            .run = runDismissal,
        },
        {
            .family = u"employee"_s,
            .names = {u"restore"_s},
            .arguments = {u"ID|ФИО"_s},
            .description = {u"Вернуть уволенного из архива."_s},
            .run = runDismissal,
        },
        {
            .family = u"employee"_s,
            .names = {u"suggest"_s},
            .arguments = {u"ID|ФИО"_s},
            .usage = {u"[--date ДД.ММ.ГГГГ]"_s},
            .description = {u"Обычные требования для должности и класса условий труда, по строке на требование,"_s,
                            u"поля через табуляцию: вид, периодичность в месяцах, причина. Сроки — по справочнику,"_s,
                            u"действующему на этот день (без --date — на сегодня), и срокам организации."_s},
            .run = runEmployeeSuggest,
        },
    };
}

} // namespace tolvik::cli
