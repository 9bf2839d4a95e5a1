/*
 * Checks the employee list and the screen of one employee against a real store, using widgets
 * found by object name. The list tests share one page per test, created on first use, and read its
 * rows through the model, so that most expectations are plain lists of strings. The employee
 * screen tests build their page directly, without a shell around it, and watch its labels, dialogs
 * and close signal. People and requirements come from the fixture's helpers, with due dates given
 * as days from today.
 */
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/widgets/card.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

class EmployeesTest : public UiTest {
protected:
    // Created on the first call and reused afterwards. A test can therefore prepare the store or
    // ctx first and have the page built over that, or call this early and watch the page follow
    // later changes.
    EmployeesPage* page() {
        if (!m_page)
            m_page = show(new EmployeesPage(ctx, &window));
        return m_page;
    }
    // The default role gives the whole summary of a row, as a screen reader would get it;
    // Qt::DisplayRole gives the name alone.
    QStringList rows(int role = Qt::AccessibleTextRole) {
        QStringList out;
        QAbstractItemModel* model = page()->list()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data(role).toString();
        return out;
    }
    EmployeesPage* m_page = nullptr;
};

// The order is that of raw UTF-16 values, not of the alphabet: Ё (U+0401) comes before А (U+0410),
// and lower-case а (U+0430) after Я (U+042F).
TEST_F(EmployeesTest, RowsAreOrderedByCodeUnitsAndSummarised) {
    const auto fitter = employee(u"Яковлев"_s, u"Слесарь"_s);
    employee(u"Ёлкин"_s);
    employee(u"абрамов"_s);
    employee(u"Абрамов"_s);
    // The days sit on the edges of the ranges: -1 is overdue, 0 and 30 both count as within 30
    // days, 31 and no date fall in neither group. That gives 5 in all, 1 overdue and 2 soon.
    item(fitter, u"a"_s, -1);
    item(fitter, u"b"_s, 0);
    item(fitter, u"c"_s, 30);
    item(fitter, u"d"_s, 31);
    item(fitter, u"e"_s, std::nullopt);

    EXPECT_EQ(rows(Qt::DisplayRole), (QStringList{u"Ёлкин"_s, u"Абрамов"_s, u"Яковлев"_s, u"абрамов"_s}));
    EXPECT_EQ(rows().value(0), u"Ёлкин, 0 требований"_s);
    EXPECT_EQ(rows().value(2), u"Яковлев, Слесарь · 5 требований · просрочено: 1 · в 30 днях: 2"_s);
    EXPECT_EQ(child<QLabel>(page(), "employeeCount")->text(), u"Сотрудников: 4"_s);
}

// A requirement saved from the sheet redraws its person's row alone; a new person rebuilds the list.
TEST_F(EmployeesTest, ARequirementSavedRedrawsOnlyItsPersonsRow) {
    const auto a = employee(u"Абрамов"_s);
    const auto b = employee(u"Борисов"_s);
    const auto due = item(b, u"Медосмотр"_s, 40);
    // The page is built here, after both people exist, so the spies see only what the later
    // changes cause and not the first filling.
    QAbstractItemModel* model = page()->list()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy rowsChanged(model, &QAbstractItemModel::dataChanged);
    // Moving the date of passing back to 2020 turns a term 40 days ahead into one long past, so
    // the text of the row has to change. Борисов is the second person, hence row 1 below.
    editItem(store, due, [](ControlItem& x) { x.passedAt = DateTime{2020, 1, 1}; });
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(rowsChanged.count(), 1);
    EXPECT_EQ(rowsChanged[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(rows(), (QStringList{u"Абрамов, 0 требований"_s, u"Борисов, 1 требований · просрочено: 1"_s}));
    item(a, u"СИЗ"_s, 5);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rows().value(0), u"Абрамов, 1 требований · в 30 днях: 1"_s);

    // A new person shifts the rows after it, and this is the one step here that may reset the
    // model.
    employee(u"Власов"_s);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows().size(), 3);
}

// Each query replaces the previous one on the same page, so the table also shows that a filter is
// fully lifted again. The results keep the list's order, whatever the query.
TEST_F(EmployeesTest, SearchFiltersByNameOrPositionCaseAndYoAside) {
    employee(u"Фёдоров Пётр"_s, u"Слесарь"_s);
    employee(u"Абрамова Анна"_s, u"Бухгалтер"_s);
    employee(u"Сидоров Иван"_s, u"Главный бухгалтер"_s);
    // The first query finds ё when typed as е, the second ignores case and matches positions, and
    // the third is trimmed and matches inside a word. With "ров", Сидоров and Фёдоров match while
    // Абрамова does not. An empty query brings everyone back.
    const std::pair<QString, QStringList> table[] = {
        {u"федоров"_s, {u"Фёдоров Пётр"_s}},
        {u"БУХГАЛТЕР"_s, {u"Абрамова Анна"_s, u"Сидоров Иван"_s}},
        {u"  ров "_s, {u"Сидоров Иван"_s, u"Фёдоров Пётр"_s}},
        {u"водитель"_s, {}},
        {QString(), {u"Абрамова Анна"_s, u"Сидоров Иван"_s, u"Фёдоров Пётр"_s}},
    };
    for (const auto& [query, names] : table) {
        page()->search()->setText(query);
        EXPECT_EQ(rows(Qt::DisplayRole), names) << query.toStdString();
    }
    page()->search()->setText(u"бух"_s);
    EXPECT_EQ(child<QLabel>(page(), "employeeCount")->text(), u"Найдено: 2 из 3"_s);
}

TEST_F(EmployeesTest, TheLastRowCanBeScrolledClearOfTheFloatingButton) {
    // A fixed size makes the row count at which scrolling begins independent of the window's
    // default.
    window.resize(1024, 640);
    QWidget* fab = child<QWidget>(page(), "addEmployeeFab");
    QListView* list = page()->list();
    // Every length of list, from one that fits with room to spare to one that scrolls: scrolled to the end,
    // the last row (and the menu at its right end) lies wholly above the button.
    for (int n = 1; n <= 16; ++n) {
        // The number is padded to two digits, so person 2 is "02" and sorts before "10"; each
        // newcomer is thus the last row, the one under test.
        employee(u"Сотрудник %1"_s.arg(n, 2, 10, QChar(u'0')), u"Слесарь"_s);
        QApplication::processEvents();
        // Events are handled before this so that the scroll range includes the new row, and again
        // after it so that the row's position is current when measured.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QApplication::processEvents();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        // visualRect() is relative to the viewport while the button's geometry is relative to its
        // parent, so the row is moved into the page's coordinates before the two are compared.
        const QRect row = list->visualRect(last).translated(list->viewport()->mapTo(page(), QPoint(0, 0)));
        EXPECT_FALSE(row.intersects(fab->geometry())) << n << " rows";
        EXPECT_LE(row.bottom(), list->viewport()->mapTo(page(), QPoint(0, list->viewport()->height())).y()) << n;
    }
}

TEST_F(EmployeesTest, AddDialogRefusesABlankNameAndTrimsTheRest) {
    std::vector<QString> suggested;
    // Replaces the suggestion step with a recorder, set before the first page() call builds the
    // page from ctx.
    ctx.suggest = [&](QWidget*, const EmployeePtr& e) { suggested.push_back(e->name); };
    EXPECT_EQ(page()->findChild<QStackedWidget*>()->currentWidget()->objectName(), u"employeesEmpty"_s);

    click(child(page(), "addEmployeeFab"));
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    auto* name = child<QLineEdit>(dialog, "nameField");
    EXPECT_TRUE(name->hasFocus());
    QTest::keyClicks(name, u"   "_s);
    click(child(dialog, "dialogAccept"));
    // The very same dialog must still be open: a name of spaces alone is refused without closing
    // it, and nothing is stored.
    EXPECT_EQ(openModal<Dialog>(), dialog);
    EXPECT_TRUE(store.employees().empty());

    // Only the outer spaces are removed; the double space inside the name is kept, as the stored
    // value shows.
    name->setText(u"  Иванов  Иван "_s);
    QTest::keyClick(name, Qt::Key_Return); // Enter is the main action
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(store.employees()[0]->name, u"Иванов  Иван"_s);
    EXPECT_TRUE(suggested.empty()); // no position, no suggestions

    click(child(page(), "addEmployeeFab"));
    dialog = openModal<Dialog>();
    child<QLineEdit>(dialog, "nameField")->setText(u"Петров"_s);
    child<QLineEdit>(dialog, "positionField")->setText(u"Водитель"_s);
    click(child(dialog, "dialogAccept"));
    // Exactly one entry, so suggestions were asked for once, for the person who has a position.
    EXPECT_EQ(suggested, std::vector<QString>{u"Петров"_s});

    // Escape cancels.
    click(child(page(), "addEmployeeFab"));
    dialog = openModal<Dialog>();
    child<QLineEdit>(dialog, "nameField")->setText(u"Сидоров"_s);
    QTest::keyClick(child<QLineEdit>(dialog, "nameField"), Qt::Key_Escape);
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    EXPECT_EQ(store.employees().size(), 2u);
}

TEST_F(EmployeesTest, DeletingTheLastEmployeeShowsTheEmptyState) {
    const auto e = employee(u"Абрамов"_s);
    item(e, u"a"_s, 5);
    item(e, u"b"_s, 50);
    item(e, u"c"_s, 500);
    // Kept to compare with the rows after the undo, so that the restored row must match in its
    // summary too, not just in the name.
    const QStringList shown = rows();

    Dialog* dialog = page()->_delete(page()->employeeAt(0));
    EXPECT_EQ(child<QLabel>(dialog, "dialogText")->text(),
              u"Абрамов\n\nВместе с ним удалятся его требования и сроки: 3.\nОтменить удаление можно, пока внизу "
              u"окна видно сообщение о нём."_s);
    // The cancelled round comes first and shows that opening the dialog and leaving it deletes
    // nothing.
    click(child(dialog, "dialogCancel"));
    EXPECT_EQ(store.employees().size(), 1u);

    dialog = page()->_delete(page()->employeeAt(0));
    click(child(dialog, "dialogAccept"));
    EXPECT_TRUE(store.employees().empty());
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(page()->findChild<QStackedWidget*>()->currentWidget()->objectName(), u"employeesEmpty"_s);
    // With nobody left, the import button of the filled page gives way to the empty state, while
    // the button for adding stays.
    EXPECT_FALSE(child(page(), "importButton")->isVisible());
    EXPECT_TRUE(child(page(), "addEmployeeFab")->isVisible());

    // «Отменить» while the message shows: the person is back with every requirement.
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Сотрудник удалён"_s);
    // The undo is taken here through the message's own button, and it has to restore the person
    // and all three requirements together.
    click(child(toast, "toastAction"));
    EXPECT_EQ(store.employees(), (std::vector<EmployeePtr>{e}));
    EXPECT_EQ(store.items().size(), 3u);
    EXPECT_EQ(rows(), shown);
}

class EmployeePageTest : public UiTest {};

TEST_F(EmployeePageTest, InfoLineAndTileBadges) {
    const auto e = editEmployee(store, employee(u"Абрамов"_s), [](Employee& x) { x.workClass = u"3.2"_s; });
    // Each requirement stands on an edge of a status: one day late is overdue, today and 30 days
    // are soon, 31 days is ok. One without a term counts as ok as well, with a text of its own.
    item(e, u"вчера"_s, -1);
    item(e, u"сегодня"_s, 0);
    item(e, u"30"_s, 30);
    item(e, u"31"_s, 31);
    const auto once =
        editItem(store, item(e, u"разовое"_s, std::nullopt), [](ControlItem& x) { x.note = u"Клиника №2"_s; });

    auto* page = show(new EmployeePage(ctx, e->id, &window));
    EXPECT_EQ(child<QLabel>(page, "employeeInfo")->text(), u"СОУТ: вредный 3.2"_s);
    QStringList badges;
    std::vector<DueStatus> statuses;
    // Text and status are collected in the same pass, so entry n of both lists belongs to the same
    // badge.
    for (auto* badge : page->findChildren<StatusBadge*>()) {
        badges << badge->text();
        statuses.push_back(badge->status());
    }
    EXPECT_EQ(badges, (QStringList{u"просрочено на 1 дн."_s, u"срок сегодня"_s, u"через 30 дн."_s, u"через 31 дн."_s,
                                   u"бессрочно"_s}));
    EXPECT_EQ(statuses, (std::vector<DueStatus>{DueStatus::overdue, DueStatus::soon, DueStatus::soon, DueStatus::ok,
                                                DueStatus::ok}));
    EXPECT_EQ(tileSubtitle(*once), u"прошёл 10.01.2026 · периодичность: бессрочно · Клиника №2"_s);
}

TEST_F(EmployeePageTest, BlankNameInTheEditDialogChangesNothing) {
    const auto e = employee(u"Абрамов"_s, u"Слесарь"_s);
    auto* page = show(new EmployeePage(ctx, e->id, &window));

    // The dialog stays open and says what is missing next to the field.
    Dialog* dialog = page->_rename();
    child<QLineEdit>(dialog, "nameField")->setText(u"   "_s);
    // The position is cleared as well, to show that a refused save drops the valid changes along
    // with the invalid one.
    child<QLineEdit>(dialog, "positionField")->clear();
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), dialog);
    EXPECT_EQ(child<QLabel>(dialog, "nameProblem")->text(), u"Укажите ФИО"_s);
    EXPECT_TRUE(child<QLineEdit>(dialog, "nameField")->hasFocus());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    EXPECT_EQ(store.employee(e->id), e); // not even written again

    dialog = page->_rename();
    child<QLineEdit>(dialog, "nameField")->setText(u" Абрамов Олег "_s);
    child<QLineEdit>(dialog, "positionField")->clear();
    // Entry 4 of the list must come out as class 3.2 in the store, so adding or reordering entries
    // breaks this line.
    child<QComboBox>(dialog, "workClassField")->setCurrentIndex(4);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(store.employee(e->id)->name, u"Абрамов Олег"_s);
    EXPECT_EQ(store.employee(e->id)->workClass, u"3.2"_s);
    // The position was cleared in the same save, which is why the line holds the working
    // conditions alone.
    EXPECT_EQ(child<QLabel>(page, "employeeInfo")->text(), u"СОУТ: вредный 3.2"_s);
}

TEST_F(EmployeePageTest, DeleteClosesThePageAndShowsTheDeletedState) {
    const auto e = employee(u"Абрамов"_s);
    auto* page = show(new EmployeePage(ctx, e->id, &window));
    int closed = 0;
    // No shell is there to act on the signal, so it is only counted. The page therefore stays
    // alive after the deletion, and its state for a missing person can be examined.
    QObject::connect(page, &EmployeePage::closeRequested, [&] { ++closed; });

    // Cancelling must neither delete nor ask to be closed; the count is checked before the second
    // dialog, so the single signal expected later can come only from the accepted one.
    click(child(page->_delete(), "dialogCancel"));
    EXPECT_EQ(closed, 0);
    Dialog* dialog = page->_delete();
    EXPECT_EQ(dialog->accessibleName(), u"Удалить Абрамов?"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_TRUE(store.employees().empty());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(child<QLabel>(page, "employeeGone")->isVisible());
    EXPECT_FALSE(child(page, "addItemFab")->isVisible());
}

} // namespace
} // namespace tolvik::test
