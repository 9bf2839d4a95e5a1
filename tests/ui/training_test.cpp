#include "support/store_records.h"
#include "ui/lirva_app.h"
#include "ui/pages/session_page.h"
#include "ui/pages/training_page.h"
#include "ui/shell.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableWidget>

using namespace tolvik;
using namespace tolvik::test;

namespace {

class TrainingTest : public UiTest {
protected:
    Shell* openShell() {
        store.completeOnboarding();
        auto* root = show(new LirvaApp(ctx, &window));
        return root->shell();
    }
    static QLabel* toast(QWidget& window) { return window.findChild<QLabel*>(u"toast"_s); }
};

} // namespace

// A new user records a group of forty: finds them by position, takes everyone shown, marks one who failed,
// types the protocol number and saves; the session is listed, found by a participant's name, reopened and
// deleted after the question.
TEST_F(TrainingTest, FortyPeopleRecordedFromTheListThenFoundReopenedAndDeleted) {
    for (int n = 0; n < 40; ++n)
        employee(u"Слесарев %1 Иванович"_s.arg(n, 2, 10, QChar(u'0')), u"Слесарь"_s);
    for (int n = 0; n < 5; ++n)
        employee(u"Бухгалтерова %1"_s.arg(n), u"Бухгалтер"_s);
    Shell* shell = openShell();
    shell->select(3);
    ASSERT_TRUE(child<QWidget>(shell, "sessionsEmpty")->isVisible());
    click(child(shell, "emptyAddSessionButton"));
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);

    child<QLineEdit>(page, "participantSearch")->setText(u"слесарь"_s);
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 40);
    click(child(page, "chooseShownButton"));
    auto* table = child<QTableWidget>(page, "participantsTable");
    ASSERT_EQ(table->rowCount(), 40);
    EXPECT_EQ(child<QLabel>(page, "chosenCount")->text(), u"Выбрано: 40"_s);
    table->item(7, 1)->setCheckState(Qt::Unchecked); // «сдал» taken off: failed

    // Without a protocol number nothing is saved, and the page says why.
    click(child(page, "sessionSaveButton"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(child<QLabel>(page, "sessionProblem")->text(), u"Укажите номер протокола."_s);
    child<QLineEdit>(page, "protocolField")->setText(u"12-ОТ"_s);
    click(child(page, "sessionSaveButton"));
    ASSERT_EQ(store.sessions().size(), 1u);
    const SessionPtr s = store.sessions().front();
    EXPECT_EQ(s->protocolNumber, u"12-ОТ"_s);
    EXPECT_EQ(s->program, u"3"_s);
    EXPECT_EQ(s->date, DateTime::localDate(2026, 6, 15));
    EXPECT_EQ(s->participants.size(), 40u);
    EXPECT_EQ(s->passedCount(), 39);
    ASSERT_NE(toast(window), nullptr);
    EXPECT_EQ(toast(window)->text(), u"Обучение записано. Сроков у участников обновлено: 39"_s);
    EXPECT_EQ(store.itemsFor(s->participants[0].employeeId).size(), 1u);
    EXPECT_TRUE(store.itemsFor(s->participants[7].employeeId).empty());

    // Unticking someone in the list takes them out; saving corrects the stored session.
    auto* choices = child<QListView>(page, "participantChoices");
    const QModelIndex first = choices->model()->index(0, 0);
    choices->model()->setData(first, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(table->rowCount(), 39);
    click(child(page, "sessionSaveButton"));
    EXPECT_EQ(store.session(s->id)->participants.size(), 39u);

    shell->back();
    TrainingPage* list = shell->training();
    ASSERT_EQ(list->list()->model()->rowCount(), 1);
    EXPECT_EQ(list->list()->model()->index(0, 0).data().toString(), u"Протокол № 12-ОТ · 15.06.2026"_s);
    list->search()->setText(u"слесарев 05"_s);
    EXPECT_EQ(list->list()->model()->rowCount(), 1);
    list->search()->clear();
    list->search()->setText(u"бухгалтерова"_s);
    EXPECT_EQ(list->list()->model()->rowCount(), 0);
    list->search()->clear();

    // Open, delete: asked first; cancelling keeps it, confirming removes it and the dates it moved.
    QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {},
                      list->list()->visualRect(list->list()->model()->index(0, 0)).center());
    page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLineEdit>(page, "protocolField")->text(), u"12-ОТ"_s);
    click(child(page, "sessionDeleteButton"));
    ASSERT_NE(openModal<Dialog>(), nullptr);
    click(child(openModal<Dialog>(), "dialogCancel"));
    EXPECT_EQ(store.sessions().size(), 1u);
    click(child(page, "sessionDeleteButton"));
    click(child(openModal<Dialog>(), "dialogAccept"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_TRUE(store.itemsFor(s->participants[1].employeeId).empty()); // created by it, untouched since
    EXPECT_EQ(shell->depth(), 0);
}

// The department filter lists the people's departments (each once, whatever its spelling) and hides while nobody
// has one; «Все из подразделения» takes those of the chosen one; the dismissed are not offered.
// A session dated after today is not recorded, and the page says why. (The field itself takes no date before 2000.)
TEST_F(TrainingTest, ADateStillToComeIsRefusedOnThePage) {
    employee(u"Слесарев Иван"_s, u"Слесарь"_s);
    Shell* shell = openShell();
    shell->select(3);
    click(child(shell, "emptyAddSessionButton"));
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page, "chooseShownButton"));
    child<QLineEdit>(page, "protocolField")->setText(u"12-ОТ"_s);
    auto* date = child<QLineEdit>(child<QWidget>(page, "sessionDate"), "dateField");
    date->setText(u"01.01.2099"_s);
    emit date->textEdited(date->text());
    click(child(page, "sessionSaveButton"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(child<QLabel>(page, "sessionProblem")->text(), u"Дата обучения ещё не наступила: 01.01.2099."_s);
    date->setText(u"15.06.2026"_s);
    emit date->textEdited(date->text());
    click(child(page, "sessionSaveButton"));
    EXPECT_EQ(store.sessions().size(), 1u);
}

TEST_F(TrainingTest, DepartmentFilterChoosesTheDepartmentsPeople) {
    const auto setDepartment = [this](const EmployeePtr& e, const QString& department) {
        return editEmployee(store, e, [&](Employee& x) { x.department = department; });
    };
    const auto ivanov = employee(u"Иванов Иван"_s, u"Слесарь"_s);
    Shell* shell = openShell();
    shell->openSession(QString());
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(child<QComboBox>(page, "departmentFilter")->isVisible());
    shell->back();

    setDepartment(ivanov, u"Цех 1"_s);
    setDepartment(employee(u"Петров Пётр"_s, u"Токарь"_s), u"цех  1"_s);
    setDepartment(employee(u"Сидорова Анна"_s, u"Кладовщик"_s), u"Склад"_s);
    editEmployee(store, setDepartment(employee(u"Уволенный Олег"_s, u"Слесарь"_s), u"Цех 1"_s),
                 [](Employee& x) { x.dismissalDate = DateTime::localDate(2026, 5, 1); });
    shell->openSession(QString());
    page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    auto* filter = child<QComboBox>(page, "departmentFilter");
    ASSERT_TRUE(filter->isVisible());
    QStringList shown;
    for (int i = 0; i < filter->count(); ++i)
        shown << filter->itemText(i);
    EXPECT_EQ(shown, (QStringList{u"Все подразделения"_s, u"Склад"_s, u"Цех 1"_s}));
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 3);
    filter->setCurrentIndex(2);
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 2);
    click(child(page, "chooseShownButton"));
    auto* table = child<QTableWidget>(page, "participantsTable");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), u"Иванов Иван"_s);
    EXPECT_EQ(table->item(1, 0)->text(), u"Петров Пётр"_s);
    // The search finds people by their department too.
    filter->setCurrentIndex(0);
    child<QLineEdit>(page, "participantSearch")->setText(u"склад"_s);
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 1);
}

// The protocol goes to the output folder; the register file is refused while the organisation has no ИНН,
// naming what is missing.
TEST_F(TrainingTest, ProtocolSavedAndRegisterFileRefusedWithTheReason) {
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = employee(u"Иванов Иван Иванович"_s, u"Слесарь"_s);
    TrainingSession s;
    s.date = DateTime::localDate(2026, 6, 1);
    s.program = u"3"_s;
    s.protocolNumber = u"5"_s;
    s.participants = {{a->id, {}, {}, true, {}, {}, {}}};
    const SessionPtr stored = store.addSession(s);
    Shell* shell = openShell();
    shell->openSession(stored->id);
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page, "protocolButton"));
    ASSERT_NE(toast(window), nullptr);
    EXPECT_TRUE(toast(window)->text().startsWith(u"Протокол сохранён: protocol-5-2026-06-01.pdf"_s))
        << toast(window)->text().toStdString();
    click(child(page, "participantsButton"));
    EXPECT_TRUE(toast(window)->text().startsWith(u"Список участников сохранён: participants-5-2026-06-01.xlsx"_s))
        << toast(window)->text().toStdString();
    click(child(page, "registryButton"));
    EXPECT_TRUE(toast(window)->text().contains(u"не указан ИНН организации-работодателя"_s))
        << toast(window)->text().toStdString();
}
