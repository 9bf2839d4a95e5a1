/*
 * Drives the training screens through their real widgets, with input set on the fields and buttons
 * clicked, then checks both what the page shows and what the store holds. Most tests build people
 * in the fixture's store, open the shell, reach a session page from the empty list or by a
 * session's id, and read results from the problem label, the toast or the store. The later tests
 * cover files: protocols, registers and lists are exported into the reports folder, and
 * registration numbers are read back from CSV. Expected dates rest on the fixture's fixed day,
 * 15.06.2026. Pages are fetched again after each reopening, because an earlier pointer belongs to
 * a closed page.
 */
#include "reports/matrix.h"
#include "formats/save_io.h"
#include "support/store_records.h"
#include "ui/lirva_app.h"
#include "ui/outputs.h"
#include "ui/pages/session_page.h"
#include "ui/pages/training_page.h"
#include "ui/shell.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableWidget>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Adds to the common UI fixture a way into the shell past the first-run screen, and readers for
// the toast, which is where the pages report the outcome of a save or an export.
class TrainingTest : public UiTest {
protected:
    // Onboarding is completed before the root widget is built, because over a new store the root
    // shows the first-run screen and shell() is null. People may be added before or after this
    // call.
    Shell* openShell() {
        store.completeOnboarding();
        auto* root = show(new LirvaApp(ctx, &window));
        return root->shell();
    }
    // Searches by object name at every call, so it follows whatever toast is there now. The result
    // is null while no toast exists, hence the assertion before the first use in a test.
    static QLabel* toast(QWidget& window) { return window.findChild<QLabel*>(u"toast"_s); }
    // The whole message: a path too long for the window is cut in the message and whole in its tooltip.
    static QString message(QWidget& window) {
        // A filled tooltip wins over the text because it holds the uncut path. A toast must
        // already exist, since the pointer is used without a check.
        return toast(window)->toolTip().isEmpty() ? toast(window)->text() : toast(window)->toolTip();
    }
};

} // namespace

// A new user records a group of forty: finds them by position, takes everyone shown, marks one who failed,
// types the protocol number and saves; the session is listed, found by a participant's name, reopened and
// deleted after the question.
TEST_F(TrainingTest, FortyPeopleRecordedFromTheListThenFoundReopenedAndDeleted) {
    // Numbers are padded to two digits, so n = 5 gives «Слесарев 05 Иванович», the name searched
    // for later in the list of sessions.
    for (int n = 0; n < 40; ++n)
        employee(u"Слесарев %1 Иванович"_s.arg(n, 2, 10, QChar(u'0')), u"Слесарь"_s);
    // These five must stay out of the group: they show that the search narrows the choice from 45
    // people to 40, and later that a non-participant's name finds no session.
    for (int n = 0; n < 5; ++n)
        employee(u"Бухгалтерова %1"_s.arg(n), u"Бухгалтер"_s);
    Shell* shell = openShell();
    shell->select(3);
    ASSERT_TRUE(child<QWidget>(shell, "sessionsEmpty")->isVisible());
    click(child(shell, "emptyAddSessionButton"));
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);

    // The lower-case query has to match the position: the surname «Слесарев» does not contain
    // «слесарь», so all 40 hits come from «Слесарь», whatever the case.
    child<QLineEdit>(page, "participantSearch")->setText(u"слесарь"_s);
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 40);
    // Takes the filtered rows and not the whole staff, so the table gets 40 rows and not 45.
    click(child(page, "chooseShownButton"));
    auto* table = child<QTableWidget>(page, "participantsTable");
    ASSERT_EQ(table->rowCount(), 40);
    EXPECT_EQ(child<QLabel>(page, "chosenCount")->text(), u"Выбрано: 40"_s);
    // Row 7 of the table becomes participants[7] of the saved session, which is why that index is
    // checked below for having no requirement.
    table->item(7, 1)->setCheckState(Qt::Unchecked); // «сдал» taken off: failed

    // Without a protocol number nothing is saved, and the page says why.
    click(child(page, "sessionSaveButton"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(child<QLabel>(page, "sessionProblem")->text(), u"Укажите номер протокола."_s);
    child<QLineEdit>(page, "protocolField")->setText(u"12-ОТ"_s);
    click(child(page, "sessionSaveButton"));
    ASSERT_EQ(store.sessions().size(), 1u);
    // This handle is still read after the session is corrected and even after it is deleted, for
    // the participants' ids. Current contents are therefore fetched from the store by id instead.
    const SessionPtr s = store.sessions().front();
    EXPECT_EQ(s->protocolNumber, u"12-ОТ"_s);
    // The test never picks a programme or a date, so these two checks pin the page's defaults:
    // programme «3» and the fixture's current day.
    EXPECT_EQ(s->program, u"3"_s);
    EXPECT_EQ(s->date, DateTime::localDate(2026, 6, 15));
    EXPECT_EQ(s->participants.size(), 40u);
    // 40 participants less the one unticked in row 7.
    EXPECT_EQ(s->passedCount(), 39);
    ASSERT_NE(toast(window), nullptr);
    // The count is of people who passed: 39, not 40, since a failed participant gets no new term.
    EXPECT_EQ(toast(window)->text(), u"Обучение записано. Сроков у участников обновлено: 39"_s);
    // Participant 0 passed and has one requirement from this session; participant 7 failed and has
    // none.
    EXPECT_EQ(store.itemsFor(s->participants[0].employeeId).size(), 1u);
    EXPECT_TRUE(store.itemsFor(s->participants[7].employeeId).empty());

    // Unticking someone in the list takes them out; saving corrects the stored session.
    auto* choices = child<QListView>(page, "participantChoices");
    const QModelIndex first = choices->model()->index(0, 0);
    // Sets the tick through the model's check role, the way a view does it, so the list and the
    // participants' table must stay in step without a click.
    choices->model()->setData(first, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(table->rowCount(), 39);
    click(child(page, "sessionSaveButton"));
    // Looked up by the same id: the second save has to replace the stored session. The single row
    // in the list below confirms that no second one was added.
    EXPECT_EQ(store.session(s->id)->participants.size(), 39u);

    shell->back();
    TrainingPage* list = shell->training();
    ASSERT_EQ(list->list()->model()->rowCount(), 1);
    EXPECT_EQ(list->list()->model()->index(0, 0).data().toString(), u"Протокол № 12-ОТ · 15.06.2026"_s);
    // The row's own text holds just the protocol number and the date, so this match must come from
    // the participants' names.
    list->search()->setText(u"слесарев 05"_s);
    EXPECT_EQ(list->list()->model()->rowCount(), 1);
    list->search()->clear();
    // No accountant took part, so nothing is found. The search is cleared afterwards because the
    // click below needs the session's row to be visible.
    list->search()->setText(u"бухгалтерова"_s);
    EXPECT_EQ(list->list()->model()->rowCount(), 0);
    list->search()->clear();

    // Open, delete: asked first; cancelling keeps it, confirming removes it and the dates it moved.
    QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {},
                      list->list()->visualRect(list->list()->model()->index(0, 0)).center());
    // The page used so far was closed by back(), so the pointer is taken again from the top of the
    // shell.
    page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLineEdit>(page, "protocolField")->text(), u"12-ОТ"_s);
    click(child(page, "sessionDeleteButton"));
    ASSERT_NE(openModal<Dialog>(), nullptr);
    click(child(openModal<Dialog>(), "dialogCancel"));
    EXPECT_EQ(store.sessions().size(), 1u);
    // The cancelled question is gone, so the button has to be pressed again to raise a new one.
    click(child(page, "sessionDeleteButton"));
    click(child(openModal<Dialog>(), "dialogAccept"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_TRUE(store.itemsFor(s->participants[1].employeeId).empty()); // created by it, untouched since
    // Deleting also closes the session's page and leaves the list on view.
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
    // Found in two steps, because the internship fields on the same page contain a «dateField» of
    // their own.
    auto* date = child<QLineEdit>(child<QWidget>(page, "sessionDate"), "dateField");
    date->setText(u"01.01.2099"_s);
    // QLineEdit does not send textEdited for setText, so the signal is emitted by hand to make the
    // date field treat the text as typed.
    emit date->textEdited(date->text());
    click(child(page, "sessionSaveButton"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(child<QLabel>(page, "sessionProblem")->text(), u"Дата обучения ещё не наступила: 01.01.2099."_s);
    date->setText(u"15.06.2026"_s);
    emit date->textEdited(date->text());
    click(child(page, "sessionSaveButton"));
    // The refusal keeps the page's entries: correcting the date is enough, and neither the
    // participant nor the protocol number is entered again.
    EXPECT_EQ(store.sessions().size(), 1u);
}

// The internship days of a primary briefing are typed as any other date: «ддммгггг» reads as the day and is shown
// with its points once the field is left; a day that does not exist is refused under its field and on the page.
TEST_F(TrainingTest, InternshipDaysTakeEightDigits) {
    employee(u"Слесарев Иван"_s, u"Слесарь"_s);
    Shell* shell = openShell();
    shell->select(3);
    click(child(shell, "emptyAddSessionButton"));
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page, "chooseShownButton"));
    auto* program = child<QComboBox>(page, "programBox");
    // Chosen by the stored key, not by position or caption, so reordering or renaming the entries
    // does not break the test. A missing key would give index -1 and leave nothing selected.
    program->setCurrentIndex(program->findData(u"briefing"_s));
    auto* type = child<QComboBox>(page, "briefingTypeBox");
    type->setCurrentIndex(type->findData(u"primary"_s));
    // No protocol number is typed anywhere in this test, yet the last save succeeds: a briefing
    // does not ask for one as a training does.
    child<QLineEdit>(page, "instructorNameField")->setText(u"Орлова Анна Петровна"_s);
    // Types with real key presses, so the field sees them as the user's edits, and ends with
    // Return, which finishes the editing and lets the field rewrite the text. The inner editor is
    // returned so that the rewritten text can be checked.
    const auto enter = [&](const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(child<QWidget>(page, field), "dateField");
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        return edit;
    };

    // Eight digits in the right shape but naming 31 February, so the refusal comes from the
    // calendar and not from the length.
    QLineEdit* to = enter("internshipToField", u"31022026"_s);
    click(child(page, "sessionSaveButton"));
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(child<QLabel>(page, "sessionProblem")->text(), u"Даты стажировки — в виде ДД.ММ.ГГГГ."_s);
    EXPECT_TRUE(child<QLabel>(child<QWidget>(page, "internshipToField"), "dateProblem")->isVisible());

    QLineEdit* from = enter("internshipFromField", u"16062026"_s);
    enter("internshipToField", u"20062026"_s);
    // Shows the reformatting: «16062026» has become «16.06.2026», and the saved session below
    // holds the same day as a date.
    EXPECT_EQ(from->text(), u"16.06.2026"_s);
    EXPECT_EQ(to->text(), u"20.06.2026"_s);
    click(child(page, "sessionSaveButton"));
    ASSERT_EQ(store.sessions().size(), 1u);
    const SessionPtr saved = store.sessions().front();
    EXPECT_EQ(saved->internshipFrom, DateTime::localDate(2026, 6, 16));
    EXPECT_EQ(saved->internshipTo, DateTime::localDate(2026, 6, 20));
}

// The session's calendar is headed by what the session is: a training or a briefing.
TEST_F(TrainingTest, TheCalendarOfTheSessionsDateNamesTheTrainingOrTheBriefing) {
    Shell* shell = openShell();
    shell->openSession(QString());
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    auto* program = child<QComboBox>(page, "programBox");
    // A training follows the briefing again in the last row, so a heading that changed once and
    // then stuck would be caught.
    const std::pair<QString, QString> table[] = {
        {u"3"_s, u"Дата обучения"_s},
        {u"briefing"_s, u"Дата инструктажа"_s},
        {u"fire"_s, u"Дата обучения"_s},
    };
    for (const auto& [key, title] : table) {
        program->setCurrentIndex(program->findData(key));
        // Makes sure the key was found before the heading is judged; otherwise a missing programme
        // would look like a wrong title.
        ASSERT_EQ(program->currentData().toString(), key);
        click(child(child<QWidget>(page, "sessionDate"), "dateButton"));
        Dialog* calendar = openModal<Dialog>();
        ASSERT_NE(calendar, nullptr) << key.toStdString();
        EXPECT_EQ(child<QLabel>(calendar, "dialogTitle")->text(), title) << key.toStdString();
        // Closes the calendar without taking a date, so the next openModal() finds the new dialog
        // and not this one.
        calendar->finish(false);
    }
    // A primary briefing's internship dates have calendars of their own names.
    program->setCurrentIndex(program->findData(u"briefing"_s));
    auto* type = child<QComboBox>(page, "briefingTypeBox");
    type->setCurrentIndex(type->findData(u"primary"_s));
    for (const auto& [field, title] : {std::pair{"internshipFromField", u"Начало стажировки"_s},
                                       std::pair{"internshipToField", u"Конец стажировки"_s}}) {
        click(child(child<QWidget>(page, field), "dateButton"));
        Dialog* calendar = openModal<Dialog>();
        ASSERT_NE(calendar, nullptr) << field;
        EXPECT_EQ(child<QLabel>(calendar, "dialogTitle")->text(), title) << field;
        calendar->finish(false);
    }
}

// At the program's smallest window the commission's «Роль» shows its whole choice, and «Часов» is a box as tall as
// the fields beside it.
TEST_F(TrainingTest, TheCommissionsRoleIsWholeAndTheHoursAsTallAsTheirNeighbours) {
    window.resize(1280, 720);
    Shell* shell = openShell();
    shell->openSession(QString());
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page, "addMemberButton"));
    // A second member is added so that the roles are measured in more than one row. The check
    // below asks for at least two, leaving room for rows the page provides itself.
    click(child(page, "addMemberButton"));
    QApplication::processEvents();
    auto* table = child<QTableWidget>(page, "commissionTable");
    ASSERT_GE(table->rowCount(), 2);
    table->item(0, 0)->setText(u"Орлова Анна Петровна"_s);
    auto* chair = qobject_cast<QComboBox*>(table->cellWidget(0, 2));
    ASSERT_NE(chair, nullptr);
    chair->setCurrentIndex(0);
    // Sizes are settled by the layout when events are processed, so this has to come after the
    // last change and before any measuring.
    QApplication::processEvents();
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget* role = table->cellWidget(row, 2);
        ASSERT_NE(role, nullptr);
        // Both widths are needed: a column may be wide enough while the box inside it is still
        // narrower than its text.
        EXPECT_GE(table->columnWidth(2), role->sizeHint().width()) << row;
        EXPECT_GE(role->width(), role->sizeHint().width()) << row;
    }
    // The column must also fit its own heading, not just the boxes under it.
    EXPECT_GE(table->columnWidth(2), table->horizontalHeader()->sectionSizeHint(2));

    auto* hours = child<QWidget>(page, "hoursField");
    auto* protocol = child<QWidget>(page, "protocolField");
    auto* date = child<QWidget>(child<QWidget>(page, "sessionDate"), "dateField");
    EXPECT_EQ(hours->height(), protocol->height());
    EXPECT_EQ(hours->height(), date->height());
    // The fields may sit in different parent widgets, so their tops are compared in the page's
    // coordinates.
    EXPECT_EQ(hours->mapTo(page, QPoint()).y(), protocol->mapTo(page, QPoint()).y());
}

// Works in two passes: the page is opened while nobody has a department, then opened anew after
// four people get theirs, one of them dismissed. The list, the filter and the search are then
// checked against the same people.
TEST_F(TrainingTest, DepartmentFilterChoosesTheDepartmentsPeople) {
    // Passes on the employee returned by editEmployee, so a second edit, such as the dismissal
    // below, starts from the record that already has the department.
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
    // Differs from «Цех 1» in case and by a doubled space, and must still count as the same
    // department.
    setDepartment(employee(u"Петров Пётр"_s, u"Токарь"_s), u"цех  1"_s);
    setDepartment(employee(u"Сидорова Анна"_s, u"Кладовщик"_s), u"Склад"_s);
    // Dismissed on 1 May, before the test's day in June. He shares «Цех 1» and would make the
    // counts below 4 and 3 if he were offered, instead of 3 and 2.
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
    // «Склад» comes before «Цех 1» although it was entered later, and the two spellings of the
    // workshop give one entry, in the first person's spelling.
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
    // The filter is reset first, since «Цех 1» would hide the storekeeper. Her position
    // «Кладовщик» does not contain «склад», so the single hit comes from the department.
    child<QLineEdit>(page, "participantSearch")->setText(u"склад"_s);
    EXPECT_EQ(child<QListView>(page, "participantChoices")->model()->rowCount(), 1);
}

// The protocol goes to the output folder; the register file is refused while the organisation has no ИНН,
// naming what is missing.
TEST_F(TrainingTest, ProtocolSavedAndRegisterFileRefusedWithTheReason) {
    // Sets the name alone, so the organisation has no ИНН and the register file has a reason to be
    // refused.
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = employee(u"Иванов Иван Иванович"_s, u"Слесарь"_s);
    TrainingSession s;
    s.date = DateTime::localDate(2026, 6, 1);
    s.program = u"3"_s;
    s.protocolNumber = u"5"_s;
    // Filled by position: a field inserted into the participant's structure would shift these
    // values, here and in the tests below.
    s.participants = {{a->id, {}, {}, true, {}, {}, {}}};
    const SessionPtr stored = store.addSession(s);
    Shell* shell = openShell();
    shell->openSession(stored->id);
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);
    click(child(page, "protocolButton"));
    ASSERT_NE(toast(window), nullptr);
    const QString folder = QDir::toNativeSeparators(outputFolder(store, fakes.folders)) + QDir::separator();
    // The file is named by the protocol number and the session's own date, 1 June, not by the day
    // of the export.
    EXPECT_EQ(message(window), u"Протокол сохранён: "_s + folder + u"protocol-5-2026-06-01.pdf"_s);
    click(child(page, "participantsButton"));
    EXPECT_EQ(message(window), u"Список участников сохранён: "_s + folder + u"participants-5-2026-06-01.xlsx"_s);
    click(child(page, "registryButton"));
    EXPECT_TRUE(toast(window)->text().contains(u"не указан ИНН организации-работодателя"_s))
        << toast(window)->text().toStdString();
}

// Every output of the program goes into the reports folder by its full path, whatever folder the program was
// started in (the installer's shortcut starts it in the program's own folder, where nothing may be written).
TEST_F(TrainingTest, EveryOutputGoesToTheReportsFolderNotTheCurrentOne) {
    Organisation org{u"ООО «Ромашка»"_s};
    // Unlike in the test above, the ИНН is given, so the register file can be written.
    org.inn = u"7707083893"_s;
    store.setOrganisation(org);
    const auto a = editEmployee(store, employee(u"Аксенов Пётр Ильич"_s, u"Слесарь"_s), [](Employee& e) {
        e.snils = u"11223344595"_s;
        e.department = u"Цех № 1"_s;
    });
    ControlItem medical;
    medical.id = newId();
    medical.employeeId = a->id;
    medical.kind = u"medosmotr"_s;
    medical.title = u"Периодический медосмотр"_s;
    // With a 12-month period this falls due on 01.07.2026, inside the range from 01.06.2026 to
    // 31.05.2027 used for the medical list and the referrals.
    medical.passedAt = DateTime::localDate(2025, 7, 1);
    medical.periodMonths = 12;
    store.saveItem(medical);
    TrainingSession s;
    s.date = DateTime::localDate(2026, 6, 1);
    s.program = u"3"_s;
    s.protocolNumber = u"5"_s;
    s.participants = {{a->id, {}, {}, true, {}, {}, {}}};
    const SessionPtr session = store.addSession(s);

    TempDir elsewhere;
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    auto* anchor = show(new QWidget);
    const DateTime from = DateTime::localDate(2026, 6, 1), to = DateTime::localDate(2027, 5, 31);
    // Each entry must write exactly one file, because the number of files is compared with the
    // size of this array. A new kind of output needs just a new entry here.
    const std::function<void()> outputs[] = {
        [&] { exportOutput(anchor, ctx, HomeOutput::admission); },
        [&] { exportOutput(anchor, ctx, HomeOutput::plan); },
        [&] { exportOutput(anchor, ctx, HomeOutput::calendar); },
        [&] { exportJournal(anchor, ctx, OutputKind::journalPdf); },
        [&] { exportJournal(anchor, ctx, OutputKind::listCsv); },
        [&] { exportListXlsx(anchor, ctx); },
        [&] { exportMatrix(anchor, ctx, {}, OutputKind::matrixXlsx); },
        [&] { exportMatrix(anchor, ctx, {}, OutputKind::matrixPdf); },
        [&] { exportProtocol(anchor, ctx, *session); },
        [&] { exportParticipants(anchor, ctx, *session); },
        [&] { exportRegistryFile(anchor, ctx, *session); },
        [&] { exportRegistryFile(anchor, ctx, *session); }, // the name taken: « (2)» on the set
        [&] { exportBriefingJournal(anchor, ctx, BriefingJournalKind::workplace, OutputKind::briefingJournalPdf); },
        [&] { exportBriefingJournal(anchor, ctx, BriefingJournalKind::workplace, OutputKind::briefingJournalCsv); },
        [&] { exportMedicalList(anchor, ctx, from, to, OutputKind::medicalListPdf); },
        [&] { exportMedicalList(anchor, ctx, from, to, OutputKind::medicalListCsv); },
        [&] { exportReferrals(anchor, ctx, from, to); },
    };
    const QString folder = outputFolder(store, fakes.folders);
    QStringList messages;
    for (const auto& output : outputs) {
        output();
        // Read straight after its own output, because the toast holds the latest message.
        messages << message(window);
    }
    // The current folder belongs to the whole process, so it is put back for the tests that follow
    // and before the temporary folder is removed.
    QDir::setCurrent(started);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    const QStringList written = QDir(folder).entryList(QDir::Files);
    // Equal counts also show that no output overwrote another: without « (2)» the repeated
    // register file would leave one file fewer.
    EXPECT_EQ(written.size(), std::size(outputs)) << written.join(u", "_s).toStdString() << '\n'
                                                  << messages.join(u'\n').toStdString();
    EXPECT_TRUE(written.contains(u"reg-5-2026-06-01.xml"_s) && written.contains(u"reg-5-2026-06-01 (2).xml"_s))
        << written.join(u", "_s).toStdString();
    // A bare file name in a message would fail here: the full folder must follow the colon.
    for (const QString& m : messages)
        EXPECT_TRUE(m.contains(u": "_s + QDir::toNativeSeparators(folder) + QDir::separator())) << m.toStdString();
}

// Someone trained twice (protocol 10, programme А; protocol 11, first aid): numbers loaded on protocol 10's page
// from an export without protocol or programme say which training is unclear and change nothing; with the
// programme, only protocol 10's number goes in here.
TEST_F(TrainingTest, NumbersFromTheRegisterGoOnlyWhereTheRowSaysWhich) {
    const auto a = employee(u"Аксёнов Пётр Ильич"_s, u"Слесарь"_s);
    Employee withSnils = *a;
    // The same digits as «112-233-445 95» in the files below, so the numbers have to match
    // whatever their punctuation.
    withSnils.snils = u"11223344595"_s;
    store.updateEmployee(withSnils);
    TrainingSession first;
    first.date = DateTime::localDate(2026, 6, 1);
    first.program = u"3"_s;
    first.protocolNumber = u"10"_s;
    first.participants = {{a->id, {}, {}, true, {}, {}, {}}};
    // Copied so that the person and the date are the same and just the programme and the protocol
    // differ; those two are what can tell the trainings apart.
    TrainingSession aid = first;
    aid.program = u"1"_s;
    aid.protocolNumber = u"11"_s;
    const SessionPtr tenth = store.addSession(first);
    const SessionPtr eleventh = store.addSession(aid);
    const QString bare = dir.path() + u"/bare.csv"_s, withProgram = dir.path() + u"/program.csv"_s;
    for (const auto& [path, text] :
         {std::pair{bare, u"СНИЛС;ФИО;Регистрационный номер\n112-233-445 95;Аксёнов Пётр Ильич;R-1\n"
                          u"112-233-445 95;Аксёнов Пётр Ильич;R-2\n"_s},
          std::pair{withProgram,
                    u"СНИЛС;ФИО;Программа;Регистрационный номер\n"
                    u"112-233-445 95;Аксёнов Пётр Ильич;3;R-1\n112-233-445 95;Аксенов Петр Ильич;1;R-2\n"_s}}) {
        // The file object ends with each pass of the loop, which closes it and puts the text on
        // disk before the page reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    Shell* shell = openShell();
    shell->openSession(tenth->id);
    auto* page = qobject_cast<SessionPage*>(shell->top());
    ASSERT_NE(page, nullptr);

    // The answer of the file picker is set before the click, since the button asks for it at once.
    fakes.picker.pickPaths({bare});
    click(child(page, "numbersButton"));
    ASSERT_NE(toast(window), nullptr);
    // Both rows fit protocol 10 and protocol 11 alike, so neither number is entered and both are
    // named.
    EXPECT_EQ(toast(window)->text(), u"Номеров из реестра внесено: 0. Не внесены строки, которые подходят к "
                                     u"нескольким обучениям человека (2): Аксёнов Пётр Ильич (R-1), Аксёнов Пётр "
                                     u"Ильич (R-2)."_s);
    EXPECT_TRUE(store.session(tenth->id)->participants[0].registryNumber.isEmpty());
    EXPECT_TRUE(store.session(eleventh->id)->participants[0].registryNumber.isEmpty());

    fakes.picker.pickPaths({withProgram});
    click(child(page, "numbersButton"));
    // The row with programme 3 belongs to this page's session and gives R-1. The row with
    // programme 1 fits protocol 11 alone, so here it is reported as having no participant, with
    // the name as spelt in the file.
    EXPECT_EQ(toast(window)->text(), u"Номеров из реестра внесено: 1. Не найдено участников для строк (1): Аксенов "
                                     u"Петр Ильич (R-2)."_s);
    EXPECT_EQ(store.session(tenth->id)->participants[0].registryNumber, u"R-1"_s);
    // Its number was in the file, but loading from protocol 10's page must not touch another
    // session.
    EXPECT_TRUE(store.session(eleventh->id)->participants[0].registryNumber.isEmpty());
}
