#include "store/record_file.h"
#include "ui/lirva_app.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/onboarding_page.h"
#include "ui/shell.h"
#include "ui/widgets/title_bar.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

class ShellTest : public UiTest {};

TEST_F(ShellTest, EitherOnboardingButtonOpensTheShellAndOnlyTheDemoOneAddsData) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo);
        TempDir folder;
        AppStore fresh(folder.path(), &testNow);
        fresh.load();
        AppContext context{fresh, fakes.platform(), {}, {}, {}};
        auto* root = show(new LirvaApp(context, &window));
        ASSERT_NE(root->onboarding(), nullptr);
        EXPECT_EQ(root->shell(), nullptr);

        click(child(root, demo ? "onboardingDemo" : "onboardingStart"));

        ASSERT_NE(root->shell(), nullptr);
        EXPECT_TRUE(root->shell()->isVisible());
        EXPECT_EQ(root->shell()->current(), 0);
        EXPECT_TRUE(fresh.onboarded());
        EXPECT_EQ(fresh.employees().empty(), !demo);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(root->onboarding(), nullptr);
        delete root;
    }
}

TEST_F(ShellTest, DemoButtonOnAStoreWithEmployeesOnlyCompletesTheOnboarding) {
    employee(u"Абрамов"_s);
    // The root shows the shell over a store with people; the introduction on its own still must not add the demo.
    auto* root = show(new OnboardingPage(ctx, &window));
    click(child(root, "onboardingDemo"));
    EXPECT_TRUE(store.onboarded());
    EXPECT_EQ(store.employees().size(), 1u);
    EXPECT_TRUE(store.items().empty());
}

TEST_F(ShellTest, OrgLineFollowsTheStoreAtOnceAndIsHiddenOnSettings) {
    store.completeOnboarding();
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    TitleBar* bar = shell->titleBar();
    EXPECT_EQ(bar->title(), u"Толвик"_s);
    EXPECT_FALSE(bar->subtitleVisible());

    store.setOrg(u"ООО Ромашка"_s);
    EXPECT_TRUE(bar->subtitleVisible());
    EXPECT_EQ(bar->subtitle(), u"ООО Ромашка"_s);

    click(child<QToolButton>(shell, "nav1"));
    EXPECT_EQ(bar->title(), u"Сотрудники"_s);
    EXPECT_TRUE(bar->subtitleVisible());

    click(child<QToolButton>(shell, "nav2"));
    EXPECT_EQ(bar->title(), u"Настройки"_s);
    EXPECT_FALSE(bar->subtitleVisible());

    click(child<QToolButton>(shell, "nav0"));
    store.setOrg(QString());
    EXPECT_FALSE(bar->subtitleVisible());
    EXPECT_EQ(bar->title(), u"Толвик"_s);
}

TEST_F(ShellTest, DestinationsKeepTheirStateAcrossSwitches) {
    store.completeOnboarding();
    item(employee(u"Абрамов"_s), u"Медосмотр"_s, -3);
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    HomePage* home = shell->home();

    click(child(home, "chip1"));
    EXPECT_EQ(home->filter(), HomePage::Filter::overdue);
    click(child<QToolButton>(shell, "nav1"));
    EXPECT_FALSE(home->isVisible());
    click(child<QToolButton>(shell, "nav0"));
    EXPECT_EQ(shell->home(), home);
    EXPECT_EQ(home->filter(), HomePage::Filter::overdue);
    EXPECT_TRUE(child(home, "chip1")->isChecked());
    EXPECT_FALSE(child(home, "chip0")->isChecked());
}

TEST_F(ShellTest, PagesOverTheShellCloseByBackEscapeAndAltLeft) {
    store.completeOnboarding();
    const auto e = employee(u"Абрамов"_s);
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    click(child<QToolButton>(shell, "nav1"));

    const auto openEmployee = [&] {
        QListView* list = shell->employees()->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(120, 20));
        QApplication::processEvents();
        ASSERT_EQ(shell->depth(), 1);
        EXPECT_EQ(shell->top()->objectName(), u"employeePage"_s);
    };

    openEmployee();
    click(child<QToolButton>(shell->top(), "backButton"));
    EXPECT_EQ(shell->depth(), 0);

    openEmployee();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell->top(), Qt::Key_Escape);
    EXPECT_EQ(shell->depth(), 0);

    openEmployee();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell->top(), Qt::Key_Left,
                    Qt::AltModifier);
    EXPECT_EQ(shell->depth(), 0);
    EXPECT_EQ(shell->current(), 1);
}

TEST_F(ShellTest, TheWholeRoundWorksFromTheKeyboard) {
    auto* root = show(new LirvaApp(ctx, &window));
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "the focus is nowhere: keys would go unheard";
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QApplication::processEvents();
    };

    // Enter presses the focused button of the first-run screen, as Space does.
    child(root, "onboardingStart")->setFocus();
    press(Qt::Key_Return);
    ASSERT_NE(root->shell(), nullptr);
    Shell* shell = root->shell();
    shell->setFocus();
    const auto e = employee(u"Абрамов"_s); // with someone in the store the first-run screen is not shown

    // Ctrl+2 goes to the employees, Ctrl+N there asks for a new employee.
    press(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(shell->current(), 1);
    press(Qt::Key_N, Qt::ControlModifier);
    Dialog* add = openModal<Dialog>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->objectName().isEmpty(), false);
    press(Qt::Key_Escape);
    EXPECT_EQ(openModal(), nullptr);

    // On an employee's screen Ctrl+N opens a new requirement, Ctrl+S saves it.
    shell->openEmployee(e->id);
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(openModal(), nullptr);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_EQ(openModal(), nullptr);

    // A tile opened with Enter gets the focus back when its sheet closes, even though the save redrew the
    // tiles; then Escape still closes the page.
    QWidget* tile = child<QWidget>(shell->top(), "itemTile");
    tile->setFocus();
    press(Qt::Key_Return);
    ASSERT_NE(openModal(), nullptr);
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(openModal(), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"itemTile"_s);

    // Delete on the focused tile asks first; Enter on the focused «Удалить» confirms.
    press(Qt::Key_Delete);
    Dialog* ask = openModal<Dialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(store.items().size(), 1u);
    child(ask, "dialogCancel")->setFocus();
    press(Qt::Key_Return); // the focused button, not the dialog's main one
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"itemTile"_s);
    press(Qt::Key_Delete);
    child(openModal<Dialog>(), "dialogAccept")->setFocus();
    press(Qt::Key_Return);
    EXPECT_TRUE(store.items().empty());

    press(Qt::Key_Escape);
    EXPECT_EQ(shell->depth(), 0);

    // F1 opens the help over any page; Ctrl+1 closes it and goes to the first destination.
    press(Qt::Key_F1);
    EXPECT_EQ(shell->top()->objectName(), u"helpPage"_s);
    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(shell->depth(), 0);
    EXPECT_EQ(shell->current(), 0);
    EXPECT_TRUE(child<QToolButton>(shell, "nav2")->toolTip().contains(u"Ctrl+3"_s));

    // Ctrl+F: the employees' search box, from anywhere.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(shell->current(), 1);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(shell->employees()->search()));
}

TEST_F(ShellTest, EveryControlHasANameAndDialogsKeepTheKeyboardInside) {
    store.completeOnboarding();
    item(employee(u"Абрамов"_s, u"Слесарь"_s), u"Медосмотр"_s, 3);
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    shell->openEmployee(store.employees()[0]->id);
    shell->openHelp();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
        EXPECT_FALSE(name.trimmed().isEmpty()) << button->objectName().toStdString();
    }
    shell->back();
    shell->back();

    // Tab and Shift+Tab cycle through the dialog's own controls and never reach the screen below.
    Dialog* dialog = shell->employees()->_add();
    QWidget* name = child<QWidget>(dialog, "nameField");
    QWidget* position = child<QWidget>(dialog, "positionField");
    QWidget* details = child<QWidget>(dialog, "detailsToggle");
    QWidget* cancel = child<QWidget>(dialog, "dialogCancel");
    QWidget* accept = child<QWidget>(dialog, "dialogAccept");
    const std::vector<QWidget*> cycle{name, position, details, cancel, accept, name};
    ASSERT_EQ(QApplication::focusWidget(), name);
    for (size_t i = 1; i < cycle.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cycle[i]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), accept);
}

// Part of the stored data could not be read: the start says so once, in a dialog over the first screen, with
// where the copy is and how to bring it back.
TEST_F(ShellTest, DataThatCouldNotBeReadIsToldOnceAtStart) {
    TempDir folder;
    openRecordFile(folder.file(u"tolvik.sqlite3"_s))
        ->writeAll({{u"lirva.data.v1"_s, QByteArray(R"({"employees":[{"id":"a","name":"Иванов"}],
                      "items":[{"id":"1","employeeId":"a"},{"id":"2","employeeId":"a","periodMonths":"12"}]})")},
                    {u"lirva.onboarded"_s, true}});
    AppStore damaged(folder.path(), &testNow);
    damaged.load();
    AppContext context{damaged, fakes.platform(), {}, {}, {}};
    auto* root = show(new LirvaApp(context, &window));
    QApplication::processEvents();
    auto* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"unreadDataDialog"_s);
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), u"Часть данных не прочитана"_s);
    EXPECT_EQ(child<QLabel>(dialog, "unreadNotice")->text(),
              u"Часть сохранённых данных не удалось прочитать: загружено сотрудников — 1, требований — 1. Всё, что "
              u"удалось прочитать (сотрудников — 1, требований — 1), сохранено в резервную копию:"_s);
    const QStringList kept = QDir(folder.path()).entryList({u"unreadable-*.json"_s}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(child<QLineEdit>(dialog, "unreadCopyPath")->text(),
              QDir::toNativeSeparators(QDir(folder.path()).absoluteFilePath(kept[0])));
    EXPECT_TRUE(child<QLabel>(dialog, "unreadHowTo")->text().contains(u"«Загрузить копию»"_s));

    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    ASSERT_NE(root->shell(), nullptr);
    // Later changes of the store (a save, a restore) do not bring it back.
    damaged.setOrg(u"ООО"_s);
    QApplication::processEvents();
    EXPECT_EQ(openModal<Dialog>(), nullptr);
}

// The start of ordinary data shows no dialog.
TEST_F(ShellTest, DataReadWholeStartsWithoutANotice) {
    store.completeOnboarding();
    show(new LirvaApp(ctx, &window));
    QApplication::processEvents();
    EXPECT_EQ(openModal<Dialog>(), nullptr);
}


// At 200 % a 1920 x 1080 screen leaves about 960 x 500 logical pixels for the window: every destination and page
// fits in it with the title and the navigation bar in view; what does not fit scrolls between them.
TEST_F(ShellTest, EveryScreenFitsAFullHdScreenAtTwiceTheScale) {
    store.seedDemo();
    store.completeOnboarding();
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    ASSERT_NE(shell, nullptr);
    const QSize room(960, 480);
    for (int destination = 0; destination < 3; ++destination) {
        shell->select(destination);
        QApplication::processEvents();
        const QSize needed = root->minimumSizeHint();
        EXPECT_TRUE(needed.width() <= room.width() && needed.height() <= room.height())
            << destination << ": " << needed.width() << "x" << needed.height();
    }
    shell->openEmployee(store.employees().front()->id);
    QApplication::processEvents();
    EXPECT_LE(root->minimumSizeHint().height(), room.height());
    shell->back();
    window.resize(room);
    QApplication::processEvents();
    auto* nav = child<QWidget>(shell, "navBar");
    EXPECT_TRUE(nav->isVisible());
    EXPECT_LE(nav->mapTo(&window, QPoint(0, nav->height())).y(), room.height());
}

} // namespace
} // namespace tolvik::test
