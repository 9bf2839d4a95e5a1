// The people's details on the screens: the grouped form with its checks, the archive, the list's search, filters and
// orders, the home screen's department, and the organisation's block and commission in the settings.
#include "domain/people.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/settings_page.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

// Helpers that let the tests build people, read a list as it is drawn and fill line edits as a
// user would. The tests act through widgets and then compare both the store and the screens.
class PeopleScreens : public UiTest {
protected:
    EmployeePtr person(const QString& name, const QString& department, const QString& number = {},
                       bool dismissed = false) {
        // The employee is first added and then edited, so the pointer returned is that of the
        // edited record. The dismissal date lies before the test's today, 15.06.2026, which puts
        // the person in the archive at once.
        return editEmployee(store, employee(name, u"Слесарь"_s), [&](Employee& e) {
            e.department = department;
            e.personnelNumber = number;
            if (dismissed)
                e.dismissalDate = DateTime::localDate(2026, 5, 31);
        });
    }
    // Rows are read in model order, so comparing the result checks the filter and the sorting
    // together.
    static QStringList names(QListView* list) {
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            out << list->model()->index(r, 0).data(Qt::DisplayRole).toString();
        return out;
    }
    static QString text(QWidget* parent, const char* name) { return child<QLineEdit>(parent, name)->text(); }
    // As typed by the user (QTest types no Cyrillic): the text and the signal of an edit by hand.
    static void type(QWidget* parent, const char* name, const QString& value) {
        QLineEdit* edit = child<QLineEdit>(parent, name);
        // QLineEdit::setText emits textChanged but not textEdited, so code listening for edits by
        // hand would not run without the explicit signal.
        edit->setText(value);
        emit edit->textEdited(value);
    }
};

TEST_F(PeopleScreens, TheFormSaysWhatIsWrongAtTheFieldAndSavesNothingUntilRight) {
    const auto e = employee(u"Абрамов Олег"_s, u"Слесарь"_s);
    auto* page = show(new EmployeePage(ctx, e->id, &window));
    Dialog* dialog = page->_rename();
    // The parts follow the full name as it is typed.
    type(dialog, "nameField", u"Мамедов Эльдар Гасан оглы"_s);
    // The first word is the surname and the second the first name; the two words left, "Гасан
    // оглы", stay together as the patronymic.
    EXPECT_EQ(text(dialog, "surnameField"), u"Мамедов"_s);
    EXPECT_EQ(text(dialog, "patronymicField"), u"Гасан оглы"_s);
    // The digits 112233445 weighted 9 down to 1 give 9+8+14+12+15+12+12+8+5 = 95, so the ending 96
    // is wrong by one.
    type(dialog, "snilsField", u"112-233-445 96"_s);
    type(dialog, "birthField", u"16.06.2026"_s); // the day after the test's today
    type(dialog, "hireField", u"02.03.2020"_s);
    // One day before the hire date typed above, the smallest step that breaks the order of the two
    // dates.
    type(dialog, "dismissalField", u"01.03.2020"_s);
    type(dialog, "departmentField", u"Цех № 2"_s);
    type(dialog, "factorsField", u" 4.2.5, 11.1 "_s);
    click(child(dialog, "dialogAccept"));
    // The same dialog is still the open one: a refused form stays up, with a message under each
    // wrong field and the focus on the SNILS, the first of them.
    EXPECT_EQ(openModal<Dialog>(), dialog);
    EXPECT_EQ(child<QLabel>(dialog, "snilsProblem")->text(), u"Неверное контрольное число СНИЛС"_s);
    EXPECT_EQ(child<QLabel>(dialog, "birthProblem")->text(), u"Дата рождения в будущем"_s);
    EXPECT_EQ(child<QLabel>(dialog, "dismissalProblem")->text(), u"Дата увольнения раньше даты приёма"_s);
    EXPECT_TRUE(child<QLineEdit>(dialog, "snilsField")->hasFocus());
    // This compares pointers, not contents: the store must still hold the very record it had
    // before the dialog was accepted.
    EXPECT_EQ(store.employee(e->id), e);

    // Put right, with a first name of two words corrected by hand.
    type(dialog, "snilsField", u"11223344595"_s);
    // Typing a correct value hides the message at once, before the form is accepted again.
    EXPECT_TRUE(child<QLabel>(dialog, "snilsProblem")->isHidden());
    // A date may be typed without dots: 14031985 is read as 14.03.1985.
    type(dialog, "birthField", u"14031985"_s);
    child<QLineEdit>(dialog, "dismissalField")->clear();
    child<QComboBox>(dialog, "sexField")->setCurrentIndex(1);
    // Splitting the full name would give "Эльдар" and "Гасан оглы". Once the parts are corrected
    // by hand, the later edit of the full name must not split it again, and its trailing space
    // must not reach the saved name.
    type(dialog, "firstNameField", u"Эльдар Гасан"_s);
    type(dialog, "patronymicField", u"оглы"_s);
    type(dialog, "nameField", u"Мамедов Эльдар Гасан оглы "_s); // the parts typed by hand stay
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    // Starting from a copy of the old record makes the comparison cover the untouched fields too:
    // the id and the position must survive the save, and the cleared dismissal date must stay
    // unset.
    Employee expected = *e;
    expected.name = u"Мамедов Эльдар Гасан оглы"_s;
    expected.surname = u"Мамедов"_s, expected.firstName = u"Эльдар Гасан"_s, expected.patronymic = u"оглы"_s;
    expected.snils = u"11223344595"_s, expected.birthDate = DateTime::localDate(1985, 3, 14), expected.sex = u"м"_s;
    expected.hireDate = DateTime::localDate(2020, 3, 2), expected.department = u"Цех № 2"_s;
    expected.harmfulFactors = u"4.2.5, 11.1"_s;
    EXPECT_EQ(*store.employee(e->id), expected);
    EXPECT_EQ(child<QLabel>(page, "employeeInfo")->text(), u"Слесарь · Цех № 2"_s);
    EXPECT_EQ(child<QLabel>(page, "employeeDetails")->text(),
              u"дата рождения 14.03.1985 · пол мужской · СНИЛС 112-233-445 95 · принят 02.03.2020"_s);
}

TEST_F(PeopleScreens, ADismissedPersonLeavesTheDeadlinesAndComesBack) {
    const auto e = person(u"Абрамов Олег"_s, u"Цех 1"_s);
    item(e, u"Медосмотр"_s, -3);
    item(employee(u"Борисов"_s), u"СИЗ"_s, 10);
    // The home screen is built before the dismissal and kept open, so the later checks also show
    // that it redraws when the store changes.
    auto* home = show(new HomePage(ctx, &window));
    EXPECT_EQ(child<QLabel>(home, "counterOverdueNumber")->text(), u"1"_s);

    auto* page = show(new EmployeePage(ctx, e->id, &window));
    Dialog* dialog = page->_dismiss();
    type(dialog, "dismissalField", u"31.05.2026"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    EXPECT_EQ(store.employee(e->id)->dismissalDate, DateTime::localDate(2026, 5, 31));
    EXPECT_TRUE(child<QLabel>(page, "employeeArchived")->isVisible());
    // Only the list and the counters drop the dismissed person's requirement: the overdue count
    // goes from 1 to 0, and the total covers just the other employee's.
    EXPECT_EQ(names(home->list()), QStringList{u"СИЗ"_s});
    EXPECT_EQ(child<QLabel>(home, "counterOverdueNumber")->text(), u"0"_s);
    EXPECT_EQ(child<QLabel>(home, "counterAllNumber")->text(), u"1"_s);
    EXPECT_EQ(store.itemsFor(e->id).size(), 1u); // the requirement stays with him

    page->_bringBack();
    // Bringing back clears the date itself, and the requirement returns to its place by due date:
    // three days overdue comes before ten days ahead.
    EXPECT_FALSE(store.employee(e->id)->dismissalDate);
    EXPECT_FALSE(child<QLabel>(page, "employeeArchived")->isVisible());
    EXPECT_EQ(names(home->list()), (QStringList{u"Медосмотр"_s, u"СИЗ"_s}));
}

TEST_F(PeopleScreens, TheListSearchesFiltersAndSorts) {
    person(u"Васильев Василий"_s, u"Склад"_s, u"10"_s);
    person(u"Андреев Андрей"_s, u"Цех 1"_s, u"9"_s);
    person(u"Борисов Борис"_s, u"цех 1"_s, u"0011"_s);
    // Dismissed, so this person is left out of the list and out of the total of 3 until the
    // archive box is ticked.
    person(u"Григорьев Григорий"_s, u"Склад"_s, u"2"_s, true);
    auto* page = show(new EmployeesPage(ctx, &window));
    QListView* list = page->list();
    QLabel* count = child<QLabel>(page, "employeeCount");
    EXPECT_EQ(names(list), (QStringList{u"Андреев Андрей"_s, u"Борисов Борис"_s, u"Васильев Василий"_s}));
    EXPECT_EQ(count->text(), u"Сотрудников: 3"_s);

    // The search looks at the department and the personnel number too.
    const std::pair<QString, QStringList> searches[] = {
        {u"склад"_s, {u"Васильев Василий"_s}},
        {u"001"_s, {u"Борисов Борис"_s}},
        {u"ЦЕХ"_s, {u"Андреев Андрей"_s, u"Борисов Борис"_s}},
    };
    // Each query replaces the one before. Matching is by substring and ignores case: "001" is
    // found inside "0011", and "ЦЕХ" finds both spellings. The last query stays in the box, which
    // the count of 2 out of 3 below relies on.
    for (const auto& [query, expected] : searches) {
        page->search()->setText(query);
        EXPECT_EQ(names(list), expected) << query.toStdString();
    }
    EXPECT_EQ(count->text(), u"Найдено: 2 из 3"_s);
    page->search()->clear();

    // One department (spelt in two ways, listed once), the archive with it, and the orders.
    QComboBox* department = page->departmentFilter();
    // The three entries are the one for all departments at index 0, "Склад", and a single entry
    // for "Цех 1" and "цех 1".
    ASSERT_EQ(department->count(), 3);
    department->setCurrentIndex(department->findText(u"Склад"_s));
    EXPECT_EQ(names(list), QStringList{u"Васильев Василий"_s});
    page->showDismissed()->setChecked(true);
    EXPECT_EQ(names(list), (QStringList{u"Васильев Василий"_s, u"Григорьев Григорий"_s}));
    EXPECT_TRUE(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString().contains(u"уволен 31.05.2026"_s));
    // Back to all departments with the archive box still ticked, so the orders below are checked
    // on four people.
    department->setCurrentIndex(0);
    page->sortOrder()->setCurrentIndex(int(EmployeesPage::Sort::personnelNumber));
    // The numbers are compared by value. As plain text "0011" would come first and "10" would
    // stand before "2" and "9".
    EXPECT_EQ(names(list), (QStringList{u"Григорьев Григорий"_s, u"Андреев Андрей"_s, u"Васильев Василий"_s,
                                        u"Борисов Борис"_s})); // 2, 9, 10, 0011
    page->sortOrder()->setCurrentIndex(int(EmployeesPage::Sort::department));
    EXPECT_EQ(names(list).first(), u"Васильев Василий"_s);
}

TEST_F(PeopleScreens, TheHomeDepartmentLimitsTheListTheCountersAndTheOutputs) {
    item(person(u"Андреев"_s, u"Цех 1"_s), u"Медосмотр"_s, -1);
    item(person(u"Борисов"_s, u"Склад"_s), u"СИЗ"_s, 5);
    item(nullptr, u"Перчатки"_s, 100); // a requirement whose person is gone belongs to no department
    std::vector<PeopleFilter> asked;
    // Replaces the real export with a recorder, so the click below only shows which filter the
    // screen passes on.
    ctx.exportOutput = [&](QWidget*, HomeOutput, const PeopleFilter& filter) { asked.push_back(filter); };
    auto* home = show(new HomePage(ctx, &window));
    EXPECT_EQ(names(home->list()), (QStringList{u"Медосмотр"_s, u"СИЗ"_s, u"Перчатки"_s}));
    home->departmentFilter()->setCurrentIndex(home->departmentFilter()->findText(u"Склад"_s));
    EXPECT_EQ(names(home->list()), QStringList{u"СИЗ"_s});
    // The overdue requirement belongs to "Цех 1", so with "Склад" chosen the counters see just the
    // one due in 5 days.
    EXPECT_EQ(child<QLabel>(home, "counterOverdueNumber")->text(), u"0"_s);
    EXPECT_EQ(child<QLabel>(home, "counterSoonNumber")->text(), u"1"_s);
    click(child(home, "outputPlan"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].department, u"Склад"_s);
    EXPECT_FALSE(asked[0].withDismissed);
}

TEST_F(PeopleScreens, SettingsKeepTheOrganisationsNumbersOnlyWhenRightAndItsCommission) {
    auto* page = show(new SettingsPage(ctx, &window));
    QLineEdit* inn = child<QLineEdit>(page, "innField");
    inn->setFocus();
    // The weights 2, 4, 10, 3, 5, 9, 4, 6, 8 over the first nine digits sum to 267, and 267 mod 11
    // is 3. The last digit must therefore be 3, and the 4 typed here is refused.
    QTest::keyClicks(inn, u"7707083894"_s);
    QTest::keyClick(inn, Qt::Key_Return); // leaving the field
    EXPECT_EQ(child<QLabel>(page, "innProblem")->text(), u"Неверное контрольное число ИНН"_s);
    EXPECT_EQ(store.organisation().inn, QString());
    // Replacing the last digit is enough: the number is stored as soon as it is right, with no
    // Enter or change of focus.
    QTest::keyClick(inn, Qt::Key_Backspace);
    QTest::keyClicks(inn, u"3"_s);
    EXPECT_EQ(store.organisation().inn, u"7707083893"_s);
    EXPECT_TRUE(child<QLabel>(page, "innProblem")->isHidden());
    child<QLineEdit>(page, "safetyOfficerField")->setText(u"Петрова Анна"_s);
    EXPECT_EQ(store.organisation().safetyOfficerName, u"Петрова Анна"_s);

    // The first element names std::pair so that the type of the list can be deduced; the second
    // takes it over. Both people are entered as chairman on purpose.
    for (const auto& [name, chair] : {std::pair{u"Сидоров Пётр"_s, true}, {u"Орлова Ольга"_s, true}}) {
        Dialog* dialog = page->_addCommissionMember();
        child<QLineEdit>(dialog, "memberName")->setText(name);
        child<QComboBox>(dialog, "memberRole")->setCurrentIndex(chair ? 1 : 0);
        click(child(dialog, "dialogAccept"));
    }
    // One chairman: the second takes the place of the first.
    EXPECT_EQ(store.organisation().commission,
              (std::vector<CommissionMember>{{u"Сидоров Пётр"_s, {}, CommissionRole::member},
                                             {u"Орлова Ольга"_s, {}, CommissionRole::chair}}));
    // A widget released with deleteLater remains a child of the page until its DeferredDelete
    // event is handled. Handling these events now keeps findChildren from returning a remove
    // button of a row already replaced.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    click(page->findChildren<QToolButton*>(u"commissionRemove"_s).first());
    ASSERT_EQ(store.organisation().commission.size(), 1u);
    EXPECT_EQ(store.organisation().commission[0].name, u"Орлова Ольга"_s);
}

TEST_F(PeopleScreens, TheFormRefusesAnotherPersonsSnilsAndAClearedName) {
    // The other person's number is stored as bare digits, while the form gets it with dashes and a
    // space. The two must still be recognised as equal, and since the control number is right,
    // only the duplicate check can refuse it.
    editEmployee(store, employee(u"Иванов Иван Иванович"_s), [](Employee& e) { e.snils = u"11223344595"_s; });
    const auto e = employee(u"Абрамов Олег"_s, u"Слесарь"_s);
    auto* page = show(new EmployeePage(ctx, e->id, &window));
    Dialog* dialog = page->_rename();
    type(dialog, "snilsField", u"112-233-445 95"_s);
    type(dialog, "surnameField", QString());
    type(dialog, "firstNameField", QString());
    type(dialog, "patronymicField", u"Петрович"_s);
    click(child(dialog, "dialogAccept"));
    // An assertion that stops the test, because the lookups below need the dialog to be still
    // open.
    ASSERT_EQ(openModal<Dialog>(), dialog);
    EXPECT_EQ(child<QLabel>(dialog, "snilsProblem")->text(),
              u"СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван Иванович»"_s);
    EXPECT_EQ(child<QLabel>(dialog, "surnameProblem")->text(),
              u"Укажите фамилию: без неё сотрудника нельзя внести в документы"_s);
    EXPECT_EQ(child<QLabel>(dialog, "firstNameProblem")->text(),
              u"Укажите имя: без него сотрудника нельзя внести в документы"_s);
    // The SNILS is wrong as well and was typed first, yet the focus goes to the surname.
    EXPECT_TRUE(child<QLineEdit>(dialog, "surnameField")->hasFocus());
    EXPECT_EQ(store.employee(e->id), e);
}

TEST_F(PeopleScreens, ADismissalStillToComeKeepsThePersonAtWork) {
    const auto e = person(u"Абрамов Олег"_s, u"Цех 1"_s);
    item(e, u"Медосмотр"_s, -3);
    auto* home = show(new HomePage(ctx, &window));
    auto* page = show(new EmployeePage(ctx, e->id, &window));
    Dialog* dialog = page->_dismiss();
    // Counted from the store's clock, so the date lies ahead whatever day the tests run.
    const DateTime later = addMonths(store.now(), 1);
    type(dialog, "dismissalField", formatDate(later));
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    // The field holds only a day, so the time of day carried by `later` is dropped before
    // comparing.
    EXPECT_EQ(store.employee(e->id)->dismissalDate, later.atMidnight());
    EXPECT_FALSE(child<QLabel>(page, "employeeArchived")->isVisible());
    // The overdue requirement stays on the home screen, since the person counts as working until
    // the date arrives.
    EXPECT_EQ(names(home->list()), QStringList{u"Медосмотр"_s});
    ASSERT_NE(window.findChild<QLabel*>(u"toast"_s), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>(u"toast"_s)->text(),
              u"Увольнение записано: до "_s + formatDate(later) + u" сотрудник остаётся в списках"_s);
}

} // namespace
} // namespace tolvik::test
