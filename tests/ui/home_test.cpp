#include "ui/outputs.h"
#include "ui/pages/home_page.h"
#include "ui/pages/item_sheet.h"
#include "ui/widgets/toast.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

class HomeTest : public UiTest {
protected:
    HomePage* page() {
        if (!m_page)
            m_page = show(new HomePage(ctx, &window));
        return m_page;
    }
    QString counter(const char* name) { return child<QLabel>(page(), name)->text(); }
    QStringList rows(int role) {
        QStringList out;
        QAbstractItemModel* model = page()->list()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data(role).toString();
        return out;
    }
    QString shownState() { return page()->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    HomePage* m_page = nullptr;
};

TEST_F(HomeTest, CountersAndBadgesOnTheStatusBorders) {
    const auto e = employee(u"Абрамов"_s);
    item(e, u"вчера"_s, -1);
    item(e, u"сегодня"_s, 0);
    item(e, u"30 дней"_s, 30);
    item(e, u"31 день"_s, 31);
    item(e, u"разовое"_s, std::nullopt);

    EXPECT_EQ(counter("counterOverdueNumber"), u"1"_s);
    EXPECT_EQ(counter("counterSoonNumber"), u"2"_s);
    EXPECT_EQ(counter("counterAllNumber"), u"5"_s);
    // Most urgent first, the one-time requirement last; each card reads title, person, due line, badge.
    EXPECT_EQ(rows(Qt::AccessibleTextRole), (QStringList{u"вчера, Абрамов, Срок до 14.06.2026, просрочено"_s,
                                                         u"сегодня, Абрамов, Срок до 15.06.2026, сегодня"_s,
                                                         u"30 дней, Абрамов, Срок до 15.07.2026, через 30 дн."_s,
                                                         u"31 день, Абрамов, Срок до 16.07.2026, через 31 дн."_s,
                                                         u"разовое, Абрамов, Срок не истекает, бессрочно"_s}));

    click(child(page(), "chip2"));
    EXPECT_EQ(rows(Qt::DisplayRole), (QStringList{u"сегодня"_s, u"30 дней"_s}));
    click(child(page(), "chip3"));
    EXPECT_EQ(rows(Qt::DisplayRole), (QStringList{u"31 день"_s, u"разовое"_s}));
    click(child<QWidget>(page(), "counterOverdue"));
    EXPECT_EQ(page()->filter(), HomePage::Filter::overdue);
    EXPECT_EQ(rows(Qt::DisplayRole), QStringList{u"вчера"_s});
}

TEST_F(HomeTest, EmptyStatesAndOutputButtons) {
    EXPECT_EQ(shownState(), u"homeEmpty"_s);
    EXPECT_FALSE(child(page(), "outputPlan")->isVisible());

    // The demonstration button only acts while there are no employees.
    click(child(page(), "homeDemo"));
    EXPECT_FALSE(store.items().empty());
    EXPECT_EQ(shownState(), u"homeList"_s);
    EXPECT_TRUE(child(page(), "outputPlan")->isVisible());

    // A filter with nothing to show keeps counters, chips and outputs and says so.
    RecordBatch later;
    for (const ItemPtr& i : store.items()) {
        later.items.push_back(*i);
        later.items.back().passedAt = DateTime{2026, 6, 1}, later.items.back().periodMonths = 60;
    }
    store.saveImported(later);
    click(child(page(), "chip1"));
    EXPECT_EQ(shownState(), u"homeNothing"_s);
    EXPECT_TRUE(child(page(), "outputPlan")->isVisible());
}

TEST_F(HomeTest, OutputsWithoutEmployeesSayWhatToDoFirst) {
    installFlows(ctx);
    const auto e = employee(u"Абрамов"_s);
    item(e, u"Медосмотр"_s, 5);
    store.deleteEmployee(e->id);
    // A requirement can outlive its employee only through imported data; build one directly.
    auto orphan = item(nullptr, u"Сирота"_s, 5);
    ASSERT_TRUE(store.employees().empty());
    EXPECT_EQ(rows(Qt::AccessibleTextRole).value(0), u"Сирота, Сотрудник удалён, Срок до 20.06.2026, через 5 дн."_s);

    click(child(page(), "outputAdmission"));
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), u"Сначала добавьте сотрудников."_s);
}

TEST_F(HomeTest, ACardOpensTheSheetOfItsRequirement) {
    const auto e = employee(u"Абрамов"_s);
    const auto i = item(e, u"Медосмотр"_s, 5);
    QListView* list = page()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    auto* sheet = openModal<BottomSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(child<QLineEdit>(sheet, "titleField")->text(), u"Медосмотр"_s);
    sheet->finish(false);

    // Keyboard: Enter on the current card opens it too.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_NE(openModal<BottomSheet>(), nullptr);
}

TEST_F(HomeTest, DeleteOnAFocusedCardAsksAndCanBeUndone) {
    const auto e = employee(u"Абрамов"_s);
    item(e, u"Медосмотр"_s, 5);
    item(e, u"Инструктаж"_s, 40);
    const QStringList before = rows(Qt::DisplayRole);
    QListView* list = page()->list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    const QString first = list->model()->index(0, 0).data(Qt::DisplayRole).toString();

    QTest::keyClick(list, Qt::Key_Delete);
    Dialog* ask = openModal<Dialog>();
    ASSERT_NE(ask, nullptr);
    click(child(ask, "dialogCancel"));
    EXPECT_EQ(store.items().size(), 2u);

    QTest::keyClick(list, Qt::Key_Delete);
    click(child(openModal<Dialog>(), "dialogAccept"));
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_FALSE(rows(Qt::DisplayRole).contains(first));
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Требование удалено"_s);
    click(child(toast, "toastAction"));
    EXPECT_EQ(rows(Qt::DisplayRole), before);
}

// The list is rebuilt for changes of requirements and people, not for a setting.
TEST_F(HomeTest, OnlyChangesOfRecordsRebuildTheList) {
    const auto e = employee(u"Абрамов"_s);
    const auto i = item(e, u"Медосмотр"_s, 5);
    QAbstractItemModel* model = page()->list()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    store.setOrg(u"ООО"_s);
    store.setNotifyDays({7});
    EXPECT_EQ(resets.count(), 0);
    editItem(store, i, [](ControlItem& x) { x.title = u"Периодический медосмотр"_s; });
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(model->index(0, 0).data(Qt::AccessibleTextRole).toString().contains(u"Периодический медосмотр"_s));
}

TEST_F(HomeTest, StatusesMoveOnOnlyWhenTheFilterIsChosen) {
    DateTime now = testNow();
    TempDir folder;
    AppStore clocked(folder.path(), [&now] { return now; });
    clocked.load();
    AppContext context{clocked, fakes.platform(), {}, {}, {}};
    const auto e = clocked.addEmployee(u"Абрамов"_s, QString());
    ControlItem due;
    due.id = newId();
    due.employeeId = e->id;
    due.title = u"Медосмотр"_s;
    due.passedAt = DateTime{2026, 5, 15};
    due.periodMonths = 1;
    clocked.saveItem(due);
    auto* home = show(new HomePage(context, &window));
    const auto badge = [&] { return home->list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(); };
    EXPECT_TRUE(badge().endsWith(u", сегодня"_s));

    now = DateTime{2026, 6, 16, 0, 5}; // past midnight
    clocked.setOrg(u"ООО Ромашка"_s);  // a store change redraws with the same moment
    EXPECT_TRUE(badge().endsWith(u", сегодня"_s));
    click(child(home, "chip0")); // choosing a chip, even the selected one, takes a new moment
    EXPECT_TRUE(badge().endsWith(u", просрочено"_s));
    EXPECT_EQ(child<QLabel>(home, "counterOverdueNumber")->text(), u"1"_s);
}

} // namespace
} // namespace tolvik::test
