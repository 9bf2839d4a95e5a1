// What a user does to people besides editing them: deleting and taking it back with Ctrl+Z, dismissing from the
// list or instead of deleting, loading the first list from Excel, and the program over data that came another way.
#include "store/record_file.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/onboarding_page.h"
#include "ui/shell.h"
#include "ui/widgets/toast.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

// Drives the program mostly through the whole shell, since undo depends on where the focus is and
// on which message is showing. The helpers cover the steps the tests share: open the list, delete
// a person, press Ctrl+Z, record a training session, read a dialog's buttons.
class EmployeeActions : public UiTest {
protected:
    // The flag is set before LirvaApp is built, because with an empty store and no flag it shows
    // the introduction and shell() is null. People the list should show from the start are added
    // before this call.
    Shell* openEmployees() {
        store.completeOnboarding();
        auto* root = show(new LirvaApp(ctx, &window));
        Shell* shell = root->shell();
        shell->select(1);
        QApplication::processEvents();
        return shell;
    }
    // Makes the first row current and gives the list the focus, so that a key sent to it next
    // arrives as it would from a user. Pending events are handled first to let the focus settle.
    QListView* focusedList(Shell* shell) {
        QListView* list = shell->employees()->list();
        list->setCurrentIndex(list->model()->index(0, 0));
        list->setFocus();
        QApplication::processEvents();
        return list;
    }
    static void ctrlZ(QWidget* target) {
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // Deletes the person through the list's dialog, as the user agrees to it.
    void deleteFromList(Shell* shell, const EmployeePtr& who) {
        // The assertions return from this helper only, not from the calling test, and they need it
        // to return void. A failed deletion is reported here, while the test itself runs on.
        Dialog* dialog = shell->employees()->_delete(who);
        ASSERT_NE(dialog, nullptr);
        click(child(dialog, "dialogAccept"));
        ASSERT_EQ(store.employee(who->id), nullptr);
    }
    // A session of training the person took part in.
    void trained(const EmployeePtr& who) {
        // What matters to the delete dialogs is that the person's id is among the participants;
        // the date, program and protocol number only fill the record.
        TrainingSession s;
        s.date = DateTime::localDate(2026, 6, 1);
        s.program = u"3"_s;
        s.protocolNumber = u"5"_s;
        s.participants = {{who->id, {}, {}, true, {}, {}, {}}};
        store.addSession(s);
    }
    // Reads the buttons in layout order, from the row the cancel button stands in. Spacers and
    // other items that are not buttons fail the cast and are skipped, so a test can compare both
    // the set of buttons and their order.
    static QStringList buttonTexts(Dialog* dialog) {
        QStringList texts;
        QLayout* row = child(dialog, "dialogCancel")->parentWidget()->layout();
        for (int i = 0; i < row->count(); ++i)
            if (auto* button = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
                texts << button->text();
        return texts;
    }
};

// --- Ctrl+Z ---

TEST_F(EmployeeActions, CtrlZOnTheListPutsTheDeletedPersonBackWithTheirRequirements) {
    // Two people are needed: one is deleted and restored, the other keeps the list populated so
    // that it can take the focus, and is deleted later for the second half.
    const auto a = employee(u"Абрамов"_s), b = employee(u"Борисов"_s);
    item(a, u"Медосмотр"_s, 10);
    item(a, u"СИЗ"_s, -2);
    Shell* shell = openEmployees();
    deleteFromList(shell, a);
    EXPECT_TRUE(store.itemsFor(a->id).empty());

    // The key goes to the list while the deletion message is still offering its undo. The person
    // must come back with both requirements, and the message must disappear with the offer it
    // made.
    ctrlZ(focusedList(shell));
    ASSERT_NE(store.employee(a->id), nullptr);
    EXPECT_EQ(store.itemsFor(a->id).size(), 2u);
    EXPECT_EQ(shell->employees()->list()->model()->rowCount(), 2);
    EXPECT_FALSE(window.findChild<QLabel*>(u"toast"_s)->isVisible());

    // Undone once, the offer is gone: Ctrl+Z does not press the button of a message that says something else.
    bool opened = false;
    // This message has a button too, so a shortcut that simply pressed whatever button is showing
    // would set opened. The flag staying false shows that Ctrl+Z is tied to the deletion.
    showToast(shell, u"Сохранено"_s, u"Открыть папку"_s, [&] { opened = true; });
    ctrlZ(focusedList(shell));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(window.findChild<QLabel*>(u"toast"_s)->isVisible());

    // Nor once a later message has taken the place of the offer, as when its time has run out.
    deleteFromList(shell, b);
    // Replacing the message stands in for waiting until it times out. After that the deletion is
    // final, and only the person restored earlier is left.
    showToast(shell, u"Сохранено"_s);
    ctrlZ(focusedList(shell));
    EXPECT_EQ(store.employee(b->id), nullptr);
    EXPECT_EQ(store.employees().size(), 1u);
}

// The employee screen closes once its person is deleted, so the key is sent to whichever widget
// holds the focus afterwards, not to one the test picks.
TEST_F(EmployeeActions, CtrlZAfterDeletingOnTheEmployeeScreenWorksWhereTheFocusLands) {
    const auto a = employee(u"Абрамов"_s);
    item(a, u"Медосмотр"_s, 10);
    Shell* shell = openEmployees();
    shell->openEmployee(a->id);
    auto* page = qobject_cast<EmployeePage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page->_delete(), "dialogAccept"));
    // Objects passed to deleteLater() are not destroyed by a plain processEvents() at this level,
    // so their deletion is delivered explicitly. Only then does the focus check see the state a
    // user would be left in.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(shell->depth(), 0);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The shortcut can reach the shell only if the focused widget lies inside it; on failure the
    // widget's name is printed.
    EXPECT_TRUE(shell->isAncestorOf(focus)) << focus->objectName().toStdString();

    ctrlZ(focus);
    ASSERT_NE(store.employee(a->id), nullptr);
    EXPECT_EQ(store.itemsFor(a->id).size(), 1u);
}

// A text field has its own meaning for Ctrl+Z, and the two must not mix: the field undoes typing,
// the list undoes the deletion.
TEST_F(EmployeeActions, CtrlZInATextFieldUndoesTheTypingThereAndLeavesTheDeletion) {
    const auto a = employee(u"Абрамов"_s);
    employee(u"Борисов"_s);
    Shell* shell = openEmployees();
    deleteFromList(shell, a);
    QLineEdit* search = shell->employees()->search();
    search->setFocus();
    QTest::keyClicks(search, u"bor"_s);
    ASSERT_EQ(search->text(), u"bor"_s);

    // The three typed letters form one undo step in the field, so a single key press empties it.
    // That also clears the filter, leaving a row for focusedList() to select further down.
    ctrlZ(search);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(store.employee(a->id), nullptr);
    // With nothing more to undo the field still keeps the key.
    ctrlZ(search);
    EXPECT_EQ(store.employee(a->id), nullptr);

    // The offer has survived both presses in the field, and the same key on the list now takes it.
    ctrlZ(focusedList(shell));
    EXPECT_NE(store.employee(a->id), nullptr);
}

// --- dismissal ---

TEST_F(EmployeeActions, TheRowMenuOffersDismissalBesideDeletionForThoseAtWork) {
    const auto a = employee(u"Абрамов"_s);
    employee(u"Борисов"_s);
    Shell* shell = openEmployees();
    EmployeesPage* page = shell->employees();
    // Opens the row's menu from the keyboard and returns it with the texts of its actions. Menus
    // closed earlier may still exist under the same name, so the visible one is chosen. If none
    // opened, the menu is null and the list empty, which the callers check first.
    const auto menuTexts = [&](int row) {
        QListView* list = page->list();
        list->setCurrentIndex(list->model()->index(row, 0));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu* menu = nullptr;
        for (QMenu* m : page->findChildren<QMenu*>(u"employeeMenu"_s))
            if (m->isVisible())
                menu = m;
        QStringList texts;
        if (menu)
            for (QAction* action : menu->actions())
                texts << action->text();
        return std::make_pair(menu, texts);
    };

    // Row 0 is Абрамов, who sorts before Борисов. The order of the two actions is part of the
    // expectation.
    auto [menu, texts] = menuTexts(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts, (QStringList{u"Уволить…"_s, u"Удалить сотрудника"_s}));
    menu->findChild<QAction*>(u"actionDismiss"_s)->trigger();
    menu->close();
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), u"Уволить Абрамов?"_s);
    // The date is typed as day.month.year, so 31.05.2026 must be stored as localDate(2026, 5, 31).
    child<QLineEdit>(dialog, "dismissalField")->setText(u"31.05.2026"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    EXPECT_EQ(store.employee(a->id)->dismissalDate, DateTime::localDate(2026, 5, 31));
    EXPECT_EQ(window.findChild<QLabel*>(u"toast"_s)->text(), u"Сотрудник перенесён в архив"_s);

    // The dismissed, shown on request, are not offered it again.
    page->showDismissed()->setChecked(true);
    // Confirms that the archived person is back at row 0 before the menu of that row is opened;
    // otherwise the next check could be reading the menu of Борисов.
    ASSERT_EQ(page->employeeAt(0)->id, a->id);
    auto [again, archivedTexts] = menuTexts(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(archivedTexts, QStringList{u"Удалить сотрудника"_s});
    again->close();
}

// Both delete dialogs, the list's and the employee screen's, with and without sessions on record.
TEST_F(EmployeeActions, DeleteDialogsOfferDismissalToThoseWhoTookPartInSessions) {
    // The three people cover the rule for offering dismissal: sessions on record and still at
    // work, no sessions, and sessions but already dismissed. Only the first is offered it.
    const auto trainedPerson = employee(u"Абрамов"_s);
    const auto untrained = employee(u"Борисов"_s);
    const auto gone = editEmployee(store, employee(u"Власов"_s),
                                   [](Employee& e) { e.dismissalDate = DateTime::localDate(2026, 5, 31); });
    trained(trainedPerson);
    trained(gone);
    Shell* shell = openEmployees();
    const QString note = u"По сотруднику есть записи об обучении и инструктажах. Если он ушёл из организации, лучше "
                         u"уволить его: он уйдёт в архив вместе с требованиями и историей."_s;

    struct Case {
        bool onScreen;
        EmployeePtr who;
        bool offered;
    };
    // trainedPerson appears twice, once per dialog, and is really dismissed each time, so the end
    // of the offered branch clears the date again. Without that, the second run would meet a
    // dismissed person and get no offer.
    for (const Case& c : {Case{false, untrained, false}, Case{false, trainedPerson, true}, Case{true, untrained, false},
                          Case{true, trainedPerson, true}, Case{true, gone, false}}) {
        // Adds the person and the dialog to failure messages, since all five cases run through the
        // same lines.
        SCOPED_TRACE(c.who->name.toStdString() + (c.onScreen ? " on the screen" : " in the list"));
        EmployeePage* page = nullptr;
        Dialog* dialog = nullptr;
        if (c.onScreen) {
            shell->openEmployee(c.who->id);
            page = qobject_cast<EmployeePage*>(shell->top());
            ASSERT_NE(page, nullptr);
            dialog = page->_delete();
        } else {
            dialog = shell->employees()->_delete(c.who);
        }
        ASSERT_NE(dialog, nullptr);
        // The dialog's own words stay as they were.
        EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(),
                  c.onScreen ? u"Удалить "_s + c.who->name + u"?"_s : u"Удалить сотрудника?"_s);
        EXPECT_TRUE(child<QLabel>(dialog, "dialogText")->text().startsWith(
            c.onScreen ? u"Вместе с сотрудником удалятся"_s : c.who->name + u"\n\nВместе с ним удалятся"_s));
        // Absence is a valid result here, so the line is looked up with a plain findChild(), which
        // gives null when there is none.
        auto* line = dialog->findChild<QLabel*>(u"dismissInsteadNote"_s);
        if (!c.offered) {
            EXPECT_EQ(line, nullptr);
            EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Отмена"_s, u"Удалить"_s}));
            click(child(dialog, "dialogCancel"));
        } else {
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(), note);
            EXPECT_TRUE(line->isVisible());
            EXPECT_EQ(buttonTexts(dialog), (QStringList{u"Уволить…"_s, u"Отмена"_s, u"Удалить"_s}));
            EXPECT_TRUE(child(dialog, "dialogCancel")->hasFocus()); // Enter keeps the person, as before

            // The button finishes the delete dialog and opens the dismissal one in its place, so
            // after accepting the second no dialog may remain open.
            click(child(dialog, "dismissInstead"));
            EXPECT_TRUE(dialog->isFinished());
            Dialog* dismissal = openModal<Dialog>();
            ASSERT_NE(dismissal, nullptr);
            EXPECT_EQ(child<QLabel>(dismissal, "dialogTitle")->text(), u"Уволить "_s + c.who->name + u"?"_s);
            child<QLineEdit>(dismissal, "dismissalField")->setText(u"01.06.2026"_s);
            click(child(dismissal, "dialogAccept"));
            EXPECT_EQ(openModal<Dialog>(), nullptr);
            EXPECT_EQ(store.employee(c.who->id)->dismissalDate, DateTime::localDate(2026, 6, 1));
            // Back at work for the next case.
            editEmployee(store, store.employee(c.who->id), [](Employee& e) { e.dismissalDate.reset(); });
        }
        ASSERT_NE(store.employee(c.who->id), nullptr); // nothing deleted either way
        // Leaves the employee screen, so that the next case starts from the list again.
        if (page)
            shell->back();
    }
}

// --- the empty list and the start ---

TEST_F(EmployeeActions, TheEmptyListOffersTheImportBesideAdding) {
    // The page is shown on its own, without a shell, over a store nobody has been added to.
    auto* page = show(new EmployeesPage(ctx, &window));
    EXPECT_TRUE(child<QWidget>(page, "employeesEmpty")->isVisible());
    EXPECT_TRUE(child(page, "emptyAddButton")->isVisible());
    auto* import = child(page, "emptyImportButton");
    EXPECT_TRUE(import->isVisible());
    EXPECT_EQ(import->text(), u"Загрузить из Excel"_s);

    click(import);
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"importDialog"_s);
}

// What decides between the introduction and the shell at the start is checked in both directions:
// either people or the flag are enough for the shell, and having people does not set the flag.
TEST_F(EmployeeActions, PeopleInTheStoreOpenTheShellWithoutTheFlagWhichStaysUnwritten) {
    // An empty store without the flag keeps the introduction.
    {
        // The braces and the delete keep this first instance from living on beside the second one
        // in the same window.
        auto* root = show(new LirvaApp(ctx, &window));
        EXPECT_NE(root->onboarding(), nullptr);
        EXPECT_EQ(root->shell(), nullptr);
        delete root;
    }
    // As the command line's import leaves it: people, and no flag.
    const auto a = addPerson(store, u"Абрамов"_s);
    // Guards the premise: if adding a person set the flag, the shell would open for the wrong
    // reason and the test would prove nothing.
    ASSERT_FALSE(store.onboarded());
    auto* root = show(new LirvaApp(ctx, &window));
    ASSERT_NE(root->shell(), nullptr);
    EXPECT_TRUE(root->shell()->isVisible());
    EXPECT_EQ(root->onboarding(), nullptr);

    // Deleting the last of them keeps the shell.
    store.deleteEmployee(a->id, AppStore::AttachedFiles::remove);
    // The store is now as empty as in the first block and still has no flag, yet the running
    // program must not fall back to the introduction.
    EXPECT_NE(root->shell(), nullptr);
    EXPECT_EQ(root->onboarding(), nullptr);
    EXPECT_FALSE(store.onboarded());
    // Looks at what is on disk as well as at the store's answer: the key must be absent from the
    // file, not merely stored as false.
    const FileEntries stored = openRecordFile(dir.file(u"tolvik.sqlite3"_s))->readAll();
    EXPECT_EQ(stored.count(u"lirva.onboarded"_s), 0u);
}

} // namespace
} // namespace tolvik::test
