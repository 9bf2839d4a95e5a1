/*
 * Drives the suggestion, import, export, backup, settings and update screens the way a user would,
 * by clicks and keys, and checks the outcome in three places: the widgets, the store and the
 * recorded calls of the fakes. FlowsTest adds the flow hooks, a dialog anchor, toast reading and
 * file writing to the shared UI fixture; SettingsTest builds on it with a settings page made on
 * first use. A test first queues what the fake picker or share service will answer, then clicks,
 * then reads the toast or the open modal dialog. Toasts outlive the action that raised them, so
 * helpers hide the old one wherever a stale message could pass for a new one. The update tests
 * talk to a real local HTTP server and therefore need a running event loop.
 */
#include "formats/backup.h"
#include "domain/errors.h"
#include "store/record_file.h"
#include "formats/save_io.h"
#include "ui/outputs.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

// A record file that cannot be written: every save of the store fails as on a full or broken disk.
class FailingRecordFile : public RecordFile {
public:
    // Reads succeed with nothing in them, so the sole failure this class produces is the one
    // thrown by write().
    FileEntries readAll() override { return {}; }
    void readRows(RecordTable, const RowReader&) override {}
    // The text of the error is what the user finally sees: the import test expects it after the
    // fixed sentence and a colon in the toast.
    void write(const RecordWrite&) override { throw StoreError(u"диск недоступен"_s); }
};

// Base for the dialog tests. Google Test builds a new object for each test, so the store, the
// fakes and the anchor start afresh and no test depends on the one before it.
class FlowsTest : public UiTest {
protected:
    // The flows have to be in the context before a screen is used, since the employee screen
    // reaches the suggestion dialog through it and not by a direct call.
    FlowsTest() { installFlows(ctx); }

    // The whole message: a path too long for the window is cut in the message and whole in its tooltip.
    QString toastText() {
        // The toast is found by object name in the whole window, so it makes no difference which
        // screen raised it. Before the first message there may be no such label, hence the null
        // check.
        auto* toast = window.findChild<QLabel*>(u"toast"_s);
        // A missing or hidden toast reads as a null string, which Qt compares equal to an empty
        // one; comparing with QString() therefore means that nothing is being said.
        if (!toast || !toast->isVisible())
            return QString();
        // An empty tooltip means the label's own text is complete; otherwise the tooltip wins, so
        // tests can compare long paths without knowing the window's width.
        return toast->toolTip().isEmpty() ? toast->text() : toast->toolTip();
    }
    // Makes toastText() return an empty string until the next message appears. Call it before an
    // action whose message, or silence, is to be checked.
    void hideToast() {
        if (auto* toast = window.findChild<QLabel*>(u"toast"_s))
            toast->hide();
    }
    // The widget the dialogs are opened from. It is made once per test and parented to the window,
    // which deletes it.
    QWidget* anchor() {
        if (!m_anchor)
            m_anchor = show(new QWidget(&window));
        return m_anchor;
    }
    // Puts a file with the given bytes into the test's temporary directory and returns its full
    // path. A second call with the same name replaces the content, which the loop over refused
    // copies relies on. The bytes reach the disk when the QFile is destroyed on return.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot
        // stand in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A click on the box itself (a check box takes clicks on its indicator and its text only).
    static void tick(QCheckBox* box) {
        // A failed ASSERT leaves only this helper; the calling test goes on with the box unticked.
        ASSERT_NE(box, nullptr);
        // Eight pixels from the left edge at half the height lands on the indicator. The default
        // click position is the widget's centre, which may be empty space when the box is wider
        // than its text.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Typing any text, Cyrillic included, one key event per character.
    static void type(QWidget* w, const QString& text) {
        // Goes by UTF-16 units, so a character outside the basic plane would arrive as two halves.
        // The key code is unknown and the text rides in the event, from which the line edit
        // inserts it; sendEvent delivers at once, so the field is up to date on return.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    // Swaps the store's record file for the failing one. Data a test needs must be added before
    // this call, because later saves throw.
    void failWrites() { store.setRecordFile(std::make_unique<FailingRecordFile>()); }

    // Null until anchor() is first called; the window owns the widget.
    QWidget* m_anchor = nullptr;
};

// --- typical requirements ---

TEST_F(FlowsTest, SuggestionsOfferWhatIsMissingAndAddTheTickedOnes) {
    // The position decides the offer: four suggestions for this one, five for the fitter in the
    // employee screen test below.
    const auto clerk = employee(u"Петрова Анна"_s, u"Бухгалтер"_s);
    Dialog* dialog = showSuggestDialog(anchor(), ctx, clerk);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "suggestWho")->text(), u"Петрова Анна · Бухгалтер"_s);
    const auto boxes = dialog->findChildren<QCheckBox*>();
    // The loop and the counts that follow rest on exactly four boxes, so a different number ends
    // the test here.
    ASSERT_EQ(boxes.size(), 4);
    auto* add = child(dialog, "dialogAccept");
    EXPECT_EQ(add->text(), u"Добавить (4)"_s);
    // The boxes start ticked, so a click on each clears them all. With nothing chosen the count
    // leaves the button's text and the button is disabled.
    for (QCheckBox* box : boxes)
        tick(box);
    EXPECT_EQ(add->text(), u"Добавить"_s);
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Return); // Enter cannot press a disabled button
    EXPECT_FALSE(dialog->isFinished());
    // Ticked in the opposite order to the offer: medosmotr first, then ot_training. The saved
    // order checked below is the reverse of this, which shows that it follows the list and not the
    // clicks.
    tick(child<QCheckBox>(dialog, "suggest_medosmotr"));
    tick(child<QCheckBox>(dialog, "suggest_ot_training"));
    EXPECT_EQ(add->text(), u"Добавить (2)"_s);
    click(add);

    const auto& added = store.items();
    ASSERT_EQ(added.size(), 2u);
    // Saved in the order offered, with today as the date passed and the suggestion's own period.
    EXPECT_EQ(added[0]->kind, u"ot_training"_s);
    // The period of 24 months comes from the suggestion, while the title is the preset's, looked
    // up by the same kind.
    EXPECT_EQ(added[1]->kind, u"medosmotr"_s);
    EXPECT_EQ(added[1]->periodMonths, 24);
    EXPECT_EQ(added[1]->title, presetByKind(u"medosmotr"_s).title);
    EXPECT_EQ(added[1]->passedAt, testNow());
    // One change entry for each saved requirement; the employee made by the fixture adds none.
    EXPECT_EQ(store.changes().size(), 2u);
    EXPECT_TRUE(store.changes().back().text.startsWith(u"создано: "_s));

    // A second time only the two not taken are offered; Escape adds nothing.
    dialog = showSuggestDialog(anchor(), ctx, clerk);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChildren<QCheckBox*>().size(), 2);
    // Sent to the focused widget and not to the dialog itself, so it also shows that focus is
    // somewhere from which Escape reaches the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isFinished());
    // Still the two from the first round: neither the requirements nor the change list grew.
    EXPECT_EQ(store.itemsFor(clerk->id).size(), 2u);
    EXPECT_EQ(store.changes().size(), 2u);
}

TEST_F(FlowsTest, SuggestionsWithNothingLeftOnlySaySo) {
    const auto clerk = employee(u"Петрова Анна"_s, u"Бухгалтер"_s);
    Dialog* dialog = showSuggestDialog(anchor(), ctx, clerk);
    ASSERT_NE(dialog, nullptr);
    // Accepting with the boxes untouched takes all four, which leaves nothing to offer this
    // employee.
    click(child(dialog, "dialogAccept"));
    ASSERT_EQ(store.itemsFor(clerk->id).size(), 4u);
    // A null result means no dialog was made and a toast explains why, so a caller has to check
    // the pointer before using it.
    EXPECT_EQ(showSuggestDialog(anchor(), ctx, clerk), nullptr);
    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(toastText(), u"Типовые требования для этой должности уже заведены"_s);
}

TEST_F(FlowsTest, TheEmployeeScreenOpensTheSuggestionsThroughTheContext) {
    const auto fitter = employee(u"Смирнов"_s, u"Слесарь"_s);
    auto* page = show(new EmployeePage(ctx, fitter->id, &window));
    // The click goes through the hook put into the context by installFlows(); the dialog is then
    // found as the open modal because the page hands no pointer back.
    click(child(page, "suggestButton"));
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"suggestDialog"_s);
    EXPECT_EQ(child(dialog, "dialogAccept")->text(), u"Добавить (5)"_s);
}

// --- import ---

TEST_F(FlowsTest, ImportRefusesAnEmptyFieldAndReadsAFileWithAByteOrderMark) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    auto* field = child<QPlainTextEdit>(dialog, "importText");
    auto* status = child<QLabel>(dialog, "importStatus");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(status->isHidden());
    // Spaces, tabs and line ends alone count as an empty field: the import is refused in the
    // status line and the dialog stays open for another try.
    field->setPlainText(u"  \n\t\n "_s);
    click(child(dialog, "importRun"));
    EXPECT_EQ(status->text(), u"Вставьте строки из Excel или выберите файл."_s);
    EXPECT_FALSE(status->isHidden());
    EXPECT_FALSE(dialog->isFinished());
    EXPECT_TRUE(store.employees().empty());

    // The byte order mark is a literal of its own because a hex escape runs on over any hex digits
    // that follow; the break between the literals ends it for certain.
    const QString path = writeFile(u"staff.csv"_s, "\xEF\xBB\xBF"
                                                   "ФИО;Должность\nИванов Иван;Слесарь\nПетрова Анна;Бухгалтер\n");
    // The fake answers in the order queued: this path goes to the first click on the choose
    // button, the cancel below to the second.
    fakes.picker.pickPaths({path});
    fakes.picker.cancelNext();
    click(child(dialog, "importChoose"));
    ASSERT_EQ(fakes.picker.pickRequests.size(), 1u);
    EXPECT_EQ(fakes.picker.pickRequests[0].title, u"Список сотрудников (Excel или CSV)"_s);
    EXPECT_EQ(fakes.picker.pickRequests[0].extensions, (QStringList{u"xlsx"_s, u"xlsm"_s, u"csv"_s, u"txt"_s}));
    EXPECT_TRUE(field->toPlainText().startsWith(u"ФИО;"_s)); // the mark is gone
    EXPECT_EQ(status->text(), u"Файл прочитан, проверьте строки и нажмите «Импортировать»."_s);
    EXPECT_TRUE(store.employees().empty()); // nothing imported before the user says so

    // Cancelling a second choice keeps the first file's rows and clears the status line.
    click(child(dialog, "importChoose"));
    EXPECT_TRUE(field->toPlainText().startsWith(u"ФИО;"_s));
    EXPECT_TRUE(status->isHidden());
    // Choosing a file must not leave the dialog busy when the user cancels, so all three buttons
    // have to be usable again.
    for (const char* name : {"dialogCancel", "importChoose", "importRun"})
        EXPECT_TRUE(child(dialog, name)->isEnabled()) << name;

    click(child(dialog, "importRun"));
    EXPECT_TRUE(dialog->isFinished());
    ASSERT_EQ(store.employees().size(), 2u); // the header row was recognised, not imported as a person
    // The import dialog has finished by now, so the open modal is the separate result dialog.
    Dialog* result = openModal<Dialog>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->objectName(), u"importResult"_s);
    EXPECT_EQ(child<QLabel>(result, "importSummary")->text(), u"новых сотрудников: 2"_s);
    // Looked up with findChild because the heading must be absent: an import without problem rows
    // gets no such section.
    EXPECT_EQ(result->findChild<QLabel*>(u"importProblemsHeading"_s), nullptr);
    click(child(result, "dialogAccept"));
    EXPECT_EQ(openModal(), nullptr);
}

TEST_F(FlowsTest, ImportReadsTheChosenSheetOfAWorkbook) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    auto* field = child<QPlainTextEdit>(dialog, "importText");
    auto* status = child<QLabel>(dialog, "importStatus");
    auto* sheets = child<QComboBox>(dialog, "importSheet");
    // A broken workbook says why, and leaves the field as it was.
    field->setPlainText(u"Иванов;Слесарь"_s);
    QFile fixture(QStringLiteral(TOLVIK_FIXTURES "/workbooks/libreoffice_layout.xlsx"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // The whole workbook is kept in memory so that a cut copy and a complete one can be written
    // from the same bytes.
    const QByteArray book = fixture.readAll();
    // An .xlsx file is a ZIP archive, whose directory of entries is closed by a record at the very
    // end. Dropping the last 100 bytes removes that record, so the file cannot be opened as an
    // archive.
    fakes.picker.pickPaths({writeFile(u"сломанная.xlsx"_s, book.left(book.size() - 100))});
    click(child(dialog, "importChoose"));
    EXPECT_EQ(status->text(),
              u"Не удалось прочитать файл «сломанная.xlsx»: Файл повреждён или это не книга Excel (.xlsx)."_s);
    EXPECT_EQ(field->toPlainText(), u"Иванов;Слесарь"_s);
    // The check is on the parent, so the whole row around the sheet list is hidden as long as no
    // workbook has been read.
    EXPECT_TRUE(sheets->parentWidget()->isHidden());

    // The first visible sheet is shown; the hidden one can be chosen.
    fakes.picker.pickPaths({writeFile(u"штат.xlsx"_s, book)});
    click(child(dialog, "importChoose"));
    EXPECT_FALSE(sheets->parentWidget()->isHidden());
    ASSERT_EQ(sheets->count(), 2);
    // The hidden sheet keeps its place in the book's order at index 0 and is marked as hidden; the
    // first visible one, at index 1, is the one preselected.
    EXPECT_EQ(sheets->itemText(0), u"Справка (скрытый)"_s);
    EXPECT_EQ(sheets->currentIndex(), 1);
    // Text that comes from a sheet cannot be edited in the field.
    EXPECT_TRUE(field->isReadOnly());
    // Cells apart by tabs, the merged name and position repeated on the person's second row.
    const QStringList lines = field->toPlainText().split(u'\n');
    // Each row ends in a line feed, so splitting seven rows gives seven lines and one empty string
    // after the last feed.
    ASSERT_EQ(lines.size(), 8); // seven rows and the end of the last
    EXPECT_EQ(lines[0], u"ФИО\tДолжность\tТребование\tДата\tПериодичность"_s);
    EXPECT_EQ(lines[2], u"Абрамова Юлия Сергеевна\tБухгалтер\tОказание первой помощи\t28.02.2025\t36"_s);
    EXPECT_EQ(status->text(), u"Лист «Сотрудники» прочитан, проверьте строки и нажмите «Импортировать»."_s);
    // The table below counts the rows without the header and names the fields of its columns.
    auto* count = child<QLabel>(dialog, "importCount");
    auto* table = child<QTableWidget>(dialog, "importPreview");
    // The preview follows the text with a delay, so the count is awaited for up to three seconds.
    // Seven rows less the header make six.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->text() == u"Строк с данными: 6"_s; }, 3000))
        << count->text().toStdString();
    // A note far to the right is a column of its own, left out by the import; the empty ones before it are hidden.
    ASSERT_EQ(table->columnCount(), 27);
    // Columns 0 to 4 hold the five known fields and stay visible, 5 to 25 are empty and hidden,
    // and 26 holds the note and is visible again.
    for (int c = 0; c < 27; ++c)
        EXPECT_EQ(table->isColumnHidden(c), c >= 5 && c < 26) << c;
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), u"Дата → Прошёл"_s);
    EXPECT_EQ(table->horizontalHeaderItem(26)->text(), u"не используется"_s);
    EXPECT_EQ(table->item(0, 26)->text(), u"заметка далеко справа"_s);
    EXPECT_EQ(table->item(1, 0)->text(), u"Абрамова Юлия Сергеевна"_s);
    sheets->setCurrentIndex(0);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
    // user, so the signal is sent by hand to make the dialog read the sheet.
    emit sheets->activated(0);
    EXPECT_EQ(field->toPlainText(), u"Служебный лист, не для импорта\n"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->text() == u"Строк с данными: 1"_s; }, 3000))
        << count->text().toStdString();
    // This sheet has no header row, so its single line counts as data and the heading is the bare
    // field name, with no arrow from a column title.
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), u"Сотрудник"_s);
    // Back to the staff sheet, because the import takes the text that is in the field when the
    // button is pressed.
    sheets->setCurrentIndex(1);
    emit sheets->activated(1);

    click(child(dialog, "importRun"));
    EXPECT_TRUE(dialog->isFinished());
    // Six data rows give five new people, and one row finds a person already in the list, as the
    // summary below says.
    EXPECT_EQ(store.employees().size(), 5u);
    EXPECT_EQ(store.items().size(), 5u);
    Dialog* result = openModal<Dialog>();
    ASSERT_NE(result, nullptr);
    // One date of the workbook lies after the test's today: taken, and said.
    EXPECT_EQ(child<QLabel>(result, "importSummary")->text(),
              u"новых сотрудников: 5, найдено в списке: 1, требований: 5, дат в будущем: 1"_s);
}

// Pasted rows are shown as the import will read them, and the table follows the text as it is edited.
TEST_F(FlowsTest, ImportPreviewNamesTheFieldOfEachColumnAndCountsTheDataRows) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    auto* field = child<QPlainTextEdit>(dialog, "importText");
    auto* count = child<QLabel>(dialog, "importCount");
    auto* table = child<QTableWidget>(dialog, "importPreview");
    // Waits for the text and for visibility together, so a label that already has the right words
    // but is still hidden does not end the wait early.
    const auto waitForCount = [&](const QString& text) {
        return QTest::qWaitFor([&] { return count->text() == text && count->isVisible(); }, 3000);
    };
    EXPECT_TRUE(table->isHidden());
    EXPECT_TRUE(count->isHidden());

    // A header with a column the import does not know: that column is greyed, the header is not counted.
    QGuiApplication::clipboard()->setText(u"ФИО\tДолжность\tТребование\tДата прохождения\tПериодичность\tСмена\n"
                                          u"Иванов Иван Иванович\tСлесарь\tМедосмотр\t01.02.2025\t12\tпервая\n"
                                          u"Петрова Анна\tБухгалтер\n"_s);
    // A real paste from the clipboard and not setPlainText(), so the field's own handling of
    // pasted text is covered too.
    field->paste();
    ASSERT_TRUE(waitForCount(u"Строк с данными: 2"_s)) << count->text().toStdString();
    EXPECT_FALSE(table->isHidden());
    ASSERT_EQ(table->columnCount(), 6);
    ASSERT_EQ(table->rowCount(), 2);
    // A header that already says the field's name is not said twice.
    const QStringList headings{u"ФИО → Сотрудник"_s,           u"Должность"_s,     u"Требование"_s,
                               u"Дата прохождения → Прошёл"_s, u"Периодичность"_s, u"Смена → не используется"_s};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headings[c]);
        // Only the last column has no matching field; both its heading and its cells must take the
        // outline colour, and no other column may.
        const bool greyed = c == 5;
        EXPECT_EQ(table->horizontalHeaderItem(c)->foreground().color() == scheme().outline, greyed) << c;
        EXPECT_EQ(table->item(0, c)->foreground().color() == scheme().outline, greyed) << c;
    }
    EXPECT_EQ(table->item(0, 0)->text(), u"Иванов Иван Иванович"_s);
    EXPECT_EQ(table->item(0, 5)->text(), u"первая"_s);
    EXPECT_EQ(table->item(1, 1)->text(), u"Бухгалтер"_s);
    // The second pasted row has two cells, yet column 3 still has an item with empty text: short
    // rows are filled up to the table's width.
    EXPECT_EQ(table->item(1, 3)->text(), QString());

    // A row typed at the end of the text.
    QTextCursor end = field->textCursor();
    // The pasted text ends in a line feed, so what is typed at its end begins a new row and the
    // count goes from two to three.
    end.movePosition(QTextCursor::End);
    field->setTextCursor(end);
    for (const QChar c : u"Сидоров Сидор"_s) // keyClicks takes Latin letters only
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_TRUE(waitForCount(u"Строк с данными: 3"_s)) << count->text().toStdString();
    EXPECT_EQ(table->item(2, 0)->text(), u"Сидоров Сидор"_s);

    // Without a header every row is data, the columns take the fields in the list's order.
    field->setPlainText(u"Иванов Иван;Слесарь\nПетрова Анна;Бухгалтер;Медосмотр;01.02.2025;12;первая\n"_s);
    // The count was three before this text, so the old preview cannot satisfy the wait.
    ASSERT_TRUE(waitForCount(u"Строк с данными: 2"_s)) << count->text().toStdString();
    // The widest row sets the width: the first line has two cells, the second six. The sixth has
    // no field left to take and is marked as unused.
    ASSERT_EQ(table->columnCount(), 6);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), u"Сотрудник"_s);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), u"Прошёл"_s);
    EXPECT_EQ(table->horizontalHeaderItem(5)->text(), u"не используется"_s);
    EXPECT_EQ(table->item(0, 0)->text(), u"Иванов Иван"_s);

    // A long list: all counted, the first rows shown.
    QString many;
    // Thirty-five rows, more than the preview shows, so the count line must give the full number
    // and the limit. Row index 19 is then the twentieth and last one shown.
    for (int i = 1; i <= 35; ++i)
        many += u"Работник %1;Слесарь\n"_s.arg(i);
    field->setPlainText(many);
    ASSERT_TRUE(waitForCount(u"Строк с данными: 35, показаны первые 20"_s)) << count->text().toStdString();
    EXPECT_EQ(table->rowCount(), kShownImportRows);
    EXPECT_EQ(table->item(19, 0)->text(), u"Работник 20"_s);

    // Emptying the field takes the preview away again, also after the delay.
    field->clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->isHidden() && count->isHidden(); }, 3000));
}

TEST_F(FlowsTest, ImportResultListsTwentyOfTwentyFiveProblems) {
    QString text = u"Иванов Иван;Слесарь\n"_s;
    // Neither the day nor the month of this date exists, so each of these rows is a problem. The
    // good row comes first, which puts the problems on rows 2 to 26.
    for (int i = 0; i < 25; ++i)
        text += u"Петров %1;Слесарь;Медосмотр;32.13.2025;12\n"_s.arg(i);
    Dialog* dialog = showImportDialog(anchor(), ctx);
    child<QPlainTextEdit>(dialog, "importText")->setPlainText(text);
    click(child(dialog, "importRun"));
    Dialog* result = openModal<Dialog>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(child<QLabel>(result, "importProblemsHeading")->text(), u"Проблемные строки (25):"_s);
    const QStringList shown = child<QLabel>(result, "importProblemList")->text().split(u'\n');
    // The heading gives the full 25 while the list stops at 20, so it runs from row 2 to row 21.
    ASSERT_EQ(shown.size(), 20);
    EXPECT_TRUE(shown.front().startsWith(u"Строка 2: "_s));
    EXPECT_TRUE(shown.back().startsWith(u"Строка 21: "_s));
    // The height is capped so that a long list cannot stretch the dialog.
    EXPECT_LE(child<QWidget>(result, "importProblems")->maximumHeight(), 180);
}

TEST_F(FlowsTest, ImportWithoutUsableRowsStillReportsAndCancelImportsNothing) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    // A header without data rows is not refused like an empty field: the import runs and its
    // result says that it found nothing.
    child<QPlainTextEdit>(dialog, "importText")->setPlainText(u"ФИО;Должность\n"_s);
    click(child(dialog, "importRun"));
    Dialog* result = openModal<Dialog>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(child<QLabel>(result, "importSummary")->text(), u"строк с данными не найдено"_s);
    // Closes the result, so that the check for an open modal at the end speaks of the cancelled
    // import alone.
    result->finish(false);

    dialog = showImportDialog(anchor(), ctx);
    child<QPlainTextEdit>(dialog, "importText")->setPlainText(u"Иванов;Слесарь\n"_s);
    click(child(dialog, "dialogCancel"));
    EXPECT_TRUE(dialog->isFinished());
    EXPECT_TRUE(store.employees().empty());
    EXPECT_EQ(openModal(), nullptr);
}

// Rows copied from a spreadsheet, one cell typed over two lines (Alt+Enter): one person, the row counted once.
TEST_F(FlowsTest, PastedRowsWithACellOfTwoLinesImportOnePersonPerRow) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    auto* field = child<QPlainTextEdit>(dialog, "importText");
    // Spreadsheets put quotes around a cell that contains a line feed when copying. The second row
    // has the 31st of November, a day that does not exist.
    QGuiApplication::clipboard()->setText(u"Иванов Иван Иванович\t\"Мастер\nучастка\"\tМедосмотр\t01.02.2025\t12\n"
                                          u"Петров Пётр\tТокарь\tМедосмотр\t31.11.2025\t12\n"_s);
    field->paste();
    click(child(dialog, "importRun"));
    ASSERT_EQ(store.employees().size(), 2u);
    // The line feed inside the cell becomes a space.
    EXPECT_EQ(store.employees()[0]->position, u"Мастер участка"_s);
    Dialog* result = openModal<Dialog>();
    ASSERT_NE(result, nullptr);
    // A date that cannot be read costs only the requirement: both people are added, but one
    // requirement instead of two.
    EXPECT_EQ(child<QLabel>(result, "importSummary")->text(), u"новых сотрудников: 2, требований: 1"_s);
    // Row 2 and not 3, although the text has three lines: the number counts table rows, and the
    // quoted line feed does not start one.
    EXPECT_EQ(child<QLabel>(result, "importProblemList")->text(), u"Строка 2: не понятна дата «31.11.2025»."_s);
}

TEST_F(FlowsTest, AFailedImportWriteEndsTheBusyStateWithOneMessage) {
    Dialog* dialog = showImportDialog(anchor(), ctx);
    child<QPlainTextEdit>(dialog, "importText")->setPlainText(u"Иванов;Слесарь\n"_s);
    // Placed after the dialog is ready, so the failure strikes in the write itself and not in
    // opening the dialog.
    failWrites();
    click(child(dialog, "importRun"));
    // The dialog stays open with its buttons enabled, so the user can try again or cancel.
    EXPECT_FALSE(dialog->isFinished());
    for (const char* name : {"dialogCancel", "importChoose", "importRun"})
        EXPECT_TRUE(child(dialog, name)->isEnabled()) << name;
    EXPECT_EQ(toastText(), u"Не удалось импортировать: диск недоступен"_s);
    // No further dialog sits on top of this one, so the toast is the single report of the failure.
    EXPECT_EQ(dialog->findChildren<Dialog*>().size(), 0);
}

// --- settings screen ---

class SettingsTest : public FlowsTest {
protected:
    // Made on first use, so a test can fill the store or change the context before the page is
    // built. A test that deletes the page must also set m_page to null, or the next call would
    // return a dangling pointer.
    SettingsPage* page() {
        if (!m_page)
            m_page = show(new SettingsPage(ctx, &window));
        return m_page;
    }
    // Reads the chips on the screen, not the store, so that tests can compare the two. The result
    // follows the order of dayChoices(). The name built by qPrintable lives only until the end of
    // the condition it stands in, which is long enough for the lookup.
    QList<int> chosenChips() {
        QList<int> out;
        for (int day : SettingsPage::dayChoices())
            if (child(page(), qPrintable(u"day%1"_s.arg(day)))->isChecked())
                out << day;
        return out;
    }
    // The window owns the page; the pointer is null before the first page() call and after a test
    // has deleted the page.
    SettingsPage* m_page = nullptr;
};

TEST_F(SettingsTest, TheOrganisationIsStoredTrimmedWhileTheFieldKeepsWhatWasTyped) {
    int changes = 0;
    QObject::connect(&store, &AppStore::changed, [&] { ++changes; });
    auto* field = child<QLineEdit>(page(), "orgField");
    EXPECT_EQ(field->placeholderText(), u"ООО «Ромашка» или ИП Иванов"_s);
    // Two spaces, three letters, a space, seven letters and a space: 2 + 3 + 1 + 7 + 1 = 14
    // keystrokes. The spaces at both ends count as well, though the trimmed name stays the same
    // after them.
    type(field, u"  ООО Ромашка "_s);
    EXPECT_EQ(field->text(), u"  ООО Ромашка "_s);
    EXPECT_EQ(store.org(), u"ООО Ромашка"_s);
    EXPECT_EQ(changes, 14); // every keystroke is its own write

    // A later change of the stored name (a restored copy) leaves the field alone.
    store.setOrg(u"ИП Иванов"_s);
    EXPECT_EQ(field->text(), u"  ООО Ромашка "_s);
}

TEST_F(SettingsTest, TextSetThroughTheAccessibilityInterfaceIsStoredToo) {
    auto* field = child<QLineEdit>(page(), "orgField");
    // Neither of the calls below produces key events, so a page that saved only on typed input
    // would miss both changes.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(access, nullptr);
    access->setText(QAccessible::Value, u"ООО «Вектор»"_s); // as a screen reader or voice input does
    EXPECT_EQ(field->text(), u"ООО «Вектор»"_s);
    EXPECT_EQ(store.org(), u"ООО «Вектор»"_s);
    ASSERT_NE(access->editableTextInterface(), nullptr);
    // Inserts at offset 0 through the text interface, a second way in beside replacing the whole
    // value.
    access->editableTextInterface()->insertText(0, u"Наше "_s);
    EXPECT_EQ(store.org(), u"Наше ООО «Вектор»"_s);
}

// A desktop program: its copy goes to another computer, not to a phone (the organisation's own telephone number
// elsewhere on the page is another matter), and nothing on the page speaks of Android.
TEST_F(SettingsTest, TheBackupNoteSpeaksOfAnotherComputer) {
    QStringList backup;
    // Gathers the labels of the backup section alone, because the word forbidden below may be used
    // by other sections.
    for (QLabel* label : child<QFrame>(page(), "sectionBackup")->findChildren<QLabel*>())
        backup << label->text();
    const QString all = backup.join(u'\n');
    EXPECT_TRUE(all.contains(u"переносом на другой компьютер: на новом компьютере нажмите «Загрузить копию»"_s))
        << all.toStdString();
    EXPECT_FALSE(all.contains(u"телефон"_s, Qt::CaseInsensitive)) << all.toStdString();
    // This ban holds for the whole page, so it goes through all its labels; the failing label's
    // text is printed.
    for (QLabel* label : page()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(u"Android"_s, Qt::CaseInsensitive)) << label->text().toStdString();
}

TEST_F(SettingsTest, RemindersSayWhatTheProgramDoesAndOfferToStartWithTheSystem) {
    QStringList texts;
    for (QLabel* label : child<QFrame>(page(), "sectionReminders")->findChildren<QLabel*>())
        texts << label->text();
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(all.contains(u"Уведомление на рабочем столе в 9:00 за выбранные дни до срока"_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"Напоминания показывает сам Толвик, пока он запущен."_s)) << all.toStdString();
    EXPECT_FALSE(all.contains(u"телефон"_s));
    EXPECT_FALSE(all.contains(u"веб-верси"_s));

    auto* autostart = child<QAbstractButton>(page(), "autostartSwitch");
    EXPECT_FALSE(autostart->isChecked());
    click(autostart);
    // The fake stands for the system's autostart entry. Both it and the switch are checked, since
    // the switch must show what the system holds and not what was clicked.
    EXPECT_TRUE(fakes.autostart.on);
    EXPECT_TRUE(autostart->isChecked());

    // The system refuses: the switch shows what really holds, the message says why.
    fakes.autostart.failWith = u"нет доступа к реестру"_s;
    // Tries to turn autostart off while the fake refuses, so both stay on.
    click(autostart);
    EXPECT_TRUE(fakes.autostart.on);
    EXPECT_TRUE(autostart->isChecked());
    EXPECT_EQ(toastText(), u"Не удалось изменить автозапуск: нет доступа к реестру"_s);
    // With the refusal lifted the same click goes through, which shows that the failed attempt did
    // not leave the switch stuck.
    fakes.autostart.failWith.reset();
    click(autostart);
    EXPECT_FALSE(fakes.autostart.on);
    EXPECT_FALSE(autostart->isChecked());
}

TEST_F(SettingsTest, DayChipsKeepAtLeastOneDayAndStoreThemDescending) {
    // The default choice. Removing 7 and then 30 leaves {1}, and a click on that last day changes
    // nothing.
    EXPECT_EQ(chosenChips(), (QList<int>{30, 7, 1}));
    click(child(page(), "day7"));
    click(child(page(), "day30"));
    EXPECT_EQ(store.notifyDays(), (QList<int>{1}));
    click(child(page(), "day1")); // the last chosen day stays chosen
    EXPECT_EQ(store.notifyDays(), (QList<int>{1}));
    EXPECT_EQ(chosenChips(), (QList<int>{1}));
    // Adding 30 gives {30, 1} and removing 1 leaves {30}. Removing that as well would empty the
    // list, so the day falls back to 1.
    click(child(page(), "day30"));
    click(child(page(), "day1"));
    click(child(page(), "day30")); // the last one goes: 1 takes its place
    EXPECT_EQ(store.notifyDays(), (QList<int>{1}));
    click(child(page(), "day30"));
    click(child(page(), "day7"));
    // The days came in the order 1, 30, 7 but are stored from the largest down, so the order of
    // clicks does not matter.
    EXPECT_EQ(store.notifyDays(), (QList<int>{30, 7, 1}));
    EXPECT_EQ(chosenChips(), (QList<int>{30, 7, 1}));

    // The switch leaves the chips as they are and usable.
    auto* toggle = child<QAbstractButton>(page(), "notifySwitch");
    EXPECT_TRUE(toggle->isChecked());
    // Turning notifications off keeps the chosen days, so turning them on again brings back the
    // same reminders.
    click(toggle);
    EXPECT_FALSE(store.notifications());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(chosenChips(), (QList<int>{30, 7, 1}));
    EXPECT_TRUE(child(page(), "day14")->isEnabled());
    toggle->setFocus();
    // The switch has to work from the keyboard as well, with focus and the space bar.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(store.notifications());
}

TEST_F(SettingsTest, ScreenShowsItsSectionsInOrderWithTheSupportLine) {
    QStringList sections;
    // findChildren goes through the children in the order their parent holds them, so the list
    // gives the order of the sections as well as their names. The prefix leaves out other frames.
    for (QFrame* f : page()->findChildren<QFrame*>())
        if (f->objectName().startsWith(u"section"_s))
            sections << f->accessibleName();
    EXPECT_EQ(sections, (QStringList{u"Организация"_s, u"Комиссия по проверке знаний"_s, u"Справочник сроков"_s,
                                     u"Сроки по приказу организации"_s, u"Импорт сотрудников"_s, u"Напоминания"_s,
                                     u"Журнал"_s, u"Папка для отчётов"_s, u"Перенос данных"_s,
                                     u"Подключение к серверу"_s, u"О программе"_s}));
    EXPECT_EQ(child<QLabel>(page(), "versionLine")->text(), u"Версия 1.1.2 · Windows и Linux"_s);
    auto* support = child<QLabel>(page(), "supportLine");
    EXPECT_TRUE(support->text().startsWith(u"Поддержка: "_s));
    EXPECT_TRUE(support->text().contains(u'@'));
    // The user must be able to select the address in the line to copy it.
    EXPECT_TRUE(support->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The import reads workbooks as they are: the card says so, and asks no one to save a CSV first.
    EXPECT_EQ(child(page(), "settingsImport")->text(), u"Импортировать из Excel или CSV"_s);
    QStringList importTexts;
    for (QLabel* label : child<QFrame>(page(), "sectionImport")->findChildren<QLabel*>())
        importTexts << label->text();
    EXPECT_TRUE(importTexts.join(u' ').contains(u"Книгу Excel (.xlsx) можно выбрать как есть."_s))
        << importTexts.join(u' ').toStdString();
    EXPECT_FALSE(importTexts.join(u' ').contains(u"CSV UTF-8"_s));

    click(child(page(), "settingsImport"));
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"importDialog"_s);
}

// --- outputs ---

TEST_F(SettingsTest, EveryExportIsKeptInTheReportsFolderAndShownOnRequest) {
    // The day of the test clock in the form used in the file names.
    const QString day = u"2026-06-15"_s;
    const QString folder = QDir(fakes.folders.documentsDir()).filePath(u"Толвик"_s);
    const QString shownFolder = QDir::toNativeSeparators(folder);
    auto* home = show(new HomePage(ctx, &window));
    // Hides the old toast before the click, so the text returned can only come from this action.
    const auto press = [&](QWidget* screen, const char* name) {
        hideToast();
        click(child(screen, name));
        return toastText();
    };
    // Gives empty bytes for a missing file as well as for an empty one, so one isEmpty() check
    // below covers both.
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Uses the action button of the toast now on the screen, so it has to follow press() directly.
    // The plain if keeps a missing button from being clicked after the expectation has failed.
    const auto openFolder = [&] {
        auto* action = window.findChild<QPushButton*>(u"toastAction"_s);
        EXPECT_TRUE(action && action->isVisible());
        if (action)
            click(action);
    };

    // Nobody yet: the home outputs say what to do first; the journal still comes out (header only).
    exportOutput(home, ctx, HomeOutput::admission);
    EXPECT_EQ(toastText(), u"Сначала добавьте сотрудников."_s);
    EXPECT_EQ(press(page(), "journalCsv"),
              u"Список сохранён: "_s + QDir::toNativeSeparators(QDir(folder).filePath(u"tolvik-"_s + day + u".csv"_s)));
    // One line feed means the header row and nothing else.
    EXPECT_EQ(bytesOf(QDir(folder).filePath(u"tolvik-"_s + day + u".csv"_s)).count('\n'), 1);
    EXPECT_TRUE(fakes.share.shared.empty()); // nothing pops up unasked

    const auto e = employee(u"Абрамов Пётр"_s, u"Слесарь"_s);
    item(e, u"Медосмотр"_s, 5);
    // The order matters in the last row: the journal was already saved as CSV above on the same
    // day, so this one gets the number (2), while the PDF is the first of its name.
    const std::tuple<QWidget*, const char*, QString, QString> table[] = {
        {home, "outputAdmission", u"Лист допуска сохранён"_s, u"tolvik-list-"_s + day + u".pdf"_s},
        {home, "outputPlan", u"План медосмотров сохранён"_s, u"tolvik-plan-"_s + day + u".pdf"_s},
        {home, "outputCalendar", u"Календарь сохранён"_s, u"tolvik-calendar-"_s + day + u".ics"_s},
        {page(), "journalPdf", u"Журнал сохранён"_s, u"tolvik-"_s + day + u".pdf"_s},
        {page(), "journalCsv", u"Список сохранён"_s, u"tolvik-"_s + day + u" (2).csv"_s}, // the first one stays
    };
    for (const auto& [screen, name, saved, file] : table) {
        EXPECT_EQ(press(screen, name), saved + u": "_s + QDir::toNativeSeparators(QDir(folder).filePath(file))) << name;
        EXPECT_FALSE(bytesOf(QDir(folder).filePath(file)).isEmpty()) << name;
        openFolder();
        // The loop stops if nothing was shared, because back() on an empty list is undefined.
        ASSERT_FALSE(fakes.share.shared.empty()) << name;
        EXPECT_EQ(QDir::fromNativeSeparators(fakes.share.shared.back().path), QDir(folder).filePath(file)) << name;
    }

    // The same report again the same day: a third file beside the two.
    EXPECT_TRUE(press(home, "outputPlan").contains(u"tolvik-plan-"_s + day + u" (2).pdf"_s));
    // One CSV before the table, five files from the table and the second plan make seven.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 7);

    // Showing the folder fails: the message says both that the file is saved and that the folder did not open.
    fakes.share.failWith = u"не найдена программа для открытия папок"_s;
    // The journal's PDF was saved once in the table, so this one is number (2), the name the
    // message below must give.
    press(page(), "journalPdf");
    openFolder();
    EXPECT_EQ(toastText(), u"Файл tolvik-"_s + day + u" (2).pdf сохранён в папке «"_s + shownFolder +
                               u"», но открыть папку не удалось: не найдена программа для открытия папок"_s);

    // The folder chosen in the settings is used from then on; one that cannot be made is a failure.
    const QString chosen = QDir(dir.path()).filePath(u"Отчёты"_s);
    // Nothing here creates this folder; the plan found in it below shows that the program does.
    // The plan has no number because names are counted within the folder they go to.
    fakes.picker.folders.push_back(chosen);
    click(child(page(), "outputFolderChange"));
    EXPECT_EQ(outputFolder(store, fakes.folders), chosen);
    EXPECT_TRUE(child<QLabel>(page(), "outputFolderPath")->text().contains(QDir::toNativeSeparators(chosen)));
    EXPECT_TRUE(press(home, "outputPlan").contains(QDir::toNativeSeparators(chosen)));
    EXPECT_TRUE(QFileInfo::exists(QDir(chosen).filePath(u"tolvik-plan-"_s + day + u".pdf"_s)));

    // A plain file where a parent folder would have to be makes creating "blocked/inside" fail on
    // any system.
    writeFile(u"blocked"_s, "a file, not a folder");
    setOutputFolder(store, QDir(dir.path()).filePath(u"blocked/inside"_s));
    // The fixed sentence first, then the cause.
    const QString cause = u"» — файл, а не папка."_s;
    // The opening sentence differs with the output, while the cause at the end is the same for
    // all.
    const std::pair<const char*, QString> failing[] = {
        {"outputAdmission", u"Не удалось сохранить PDF. Не удалось создать папку"_s},
        {"outputCalendar", u"Не удалось сохранить календарь. Не удалось создать папку"_s},
    };
    for (const auto& [name, message] : failing) {
        const QString text = press(home, name);
        EXPECT_TRUE(text.startsWith(message) && text.endsWith(cause)) << name << ' ' << text.toStdString();
    }
    const QString text = press(page(), "journalCsv");
    EXPECT_TRUE(text.startsWith(u"Не удалось сохранить: Не удалось создать папку"_s) && text.endsWith(cause))
        << text.toStdString();
}

// --- backup ---

TEST_F(SettingsTest, SavingACopyWritesTheChosenFileOrNothing) {
    const auto e = employee(u"Абрамов Пётр"_s, u"Слесарь"_s);
    item(e, u"Медосмотр"_s, 5);
    // A cancelled save still records its request, so the proposed name can be checked, and it
    // leaves no message.
    fakes.picker.cancelNextSave();
    click(child(page(), "backupSave"));
    ASSERT_EQ(fakes.picker.saveRequests.size(), 1u);
    EXPECT_EQ(fakes.picker.saveRequests[0].proposedName, u"tolvik-backup-2026-06-15.json"_s);
    EXPECT_TRUE(fakes.picker.saveRequests[0].extensions.isEmpty());
    EXPECT_EQ(toastText(), QString());

    const QString path = QDir(dir.path()).filePath(u"copy.json"_s);
    fakes.picker.saveTo(path);
    // The message gives the proposed name although the fake stored the bytes as copy.json.
    click(child(page(), "backupSave"));
    EXPECT_EQ(toastText(), u"Копия сохранена: tolvik-backup-2026-06-15.json"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the saved bytes back shows that the file is a usable copy, not merely that something
    // was written.
    const BackupData back = Backup::parseBytes(file.readAll(), testNow());
    EXPECT_EQ(back.employees.size(), 1u);
    EXPECT_EQ(back.items.size(), 1u);

    // The folders on this path do not exist, so the write fails and the user is told.
    fakes.picker.saveTo(QDir(dir.path()).filePath(u"missing/folder/copy.json"_s));
    click(child(page(), "backupSave"));
    EXPECT_TRUE(toastText().startsWith(u"Не удалось сохранить копию: "_s)) << qPrintable(toastText());
}

TEST_F(SettingsTest, RestoringAsksThenReplacesOrMerges) {
    // The copy: two people, one requirement, org name; saved from another store.
    TempDir other;
    AppStore source(other.path(), &testNow);
    source.load();
    source.setOrg(u"ООО Копия"_s);
    // The name has two spaces here, while the same person is in the current store in lower case
    // with one; the merge below must see them as one.
    const auto a = source.addEmployee(u"Иванов  Иван"_s, u"Слесарь"_s);
    source.addEmployee(u"Петрова Анна"_s, u"Бухгалтер"_s);
    ControlItem req;
    req.id = newId();
    // Ties the requirement to the first person by id, the link that has to be carried over to the
    // matching employee in a merge.
    req.employeeId = a->id;
    req.title = u"Медосмотр"_s;
    req.periodMonths = 12;
    req.passedAt = DateTime{2026, 1, 10};
    source.saveItem(req);
    const QString path = writeFile(u"copy.json"_s, Backup::toJson(source));

    store.setOrg(u"ООО Здесь"_s);
    employee(u"иванов иван"_s);
    employee(u"Сидоров"_s);

    // Cancel: nothing changes.
    fakes.picker.pickPaths({path});
    click(child(page(), "backupLoad"));
    ASSERT_EQ(fakes.picker.pickRequests.back().title, u"Файл резервной копии"_s);
    EXPECT_EQ(fakes.picker.pickRequests.back().extensions, QStringList{u"json"_s});
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "dialogText")->text(),
              u"В файле: сотрудников: 2, требований: 1, копия от 15.06.2026.\n\n«Заменить» — текущие данные удалятся и "
              u"заменятся копией.\n«Добавить» — сотрудники из копии добавятся к тем, что уже есть."_s);
    QStringList buttons;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        buttons << b->text();
    // The order of the buttons is part of what is checked: cancel, merge, replace.
    EXPECT_EQ(buttons, (QStringList{u"Отмена"_s, u"Добавить"_s, u"Заменить"_s}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(store.employees().size(), 2u);

    // Merge: Иванов is found whatever the case and spacing; his requirement joins him.
    fakes.picker.pickPaths({path});
    click(child(page(), "backupLoad"));
    click(child(openModal<Dialog>(), "restoreMerge"));
    EXPECT_EQ(toastText(), u"Добавлено сотрудников: 1."_s);
    // Two here and two in the copy, one of them shared, make three.
    EXPECT_EQ(store.employees().size(), 3u);
    // The person already in the list stays first and receives the copy's requirement.
    EXPECT_EQ(store.itemsFor(store.employees()[0]->id).size(), 1u);
    // A merge keeps the organisation's own name; only a replacement takes the copy's.
    EXPECT_EQ(store.org(), u"ООО Здесь"_s);

    // Replace: the copy's content and organisation, by Enter on the main action.
    fakes.picker.pickPaths({path});
    click(child(page(), "backupLoad"));
    dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(toastText(), u"Данные заменены содержимым копии."_s);
    ASSERT_EQ(store.employees().size(), 2u);
    // A replacement keeps the ids of the copy, and the people added by the merge are gone.
    EXPECT_EQ(store.employees()[0]->id, a->id);
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.org(), u"ООО Копия"_s);
}

// What the store kept aside of a damaged document is a copy this screen restores.
TEST_F(SettingsTest, TheCopyKeptOfDamagedDataRestores) {
    // One employee and three requirements, the second with a number where its title should be.
    // That one record is unreadable, so the copy is announced with two requirements and one
    // unreadable record.
    TempDir damagedDir;
    openRecordFile(damagedDir.file(u"tolvik.sqlite3"_s))
        ->writeAll({{u"lirva.data.v1"_s, QByteArray(R"({"employees":[{"id":"a","name":"Иванов"}],"items":[
                         {"id":"1","employeeId":"a","title":"Медосмотр"},{"id":"2","employeeId":"a","title":7},
                         {"id":"3","employeeId":"a","title":"СИЗ"}]})")}});
    AppStore damaged(damagedDir.path(), &testNow);
    damaged.load();
    // Loading a partly damaged document does not fail; the store reports it through unreadData(),
    // whose path is then picked as an ordinary copy.
    ASSERT_TRUE(damaged.unreadData().has_value());
    employee(u"Сидоров"_s);

    fakes.picker.pickPaths({damaged.unreadData()->copyPath});
    click(child(page(), "backupLoad"));
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(child<QLabel>(dialog, "dialogText")
                    ->text()
                    .startsWith(u"В файле: сотрудников: 1, требований: 2, копия от 15.06.2026, нечитаемых записей (в "
                                u"данные не войдут): 1.\n"_s));
    click(child(dialog, "restoreReplace"));
    EXPECT_EQ(toastText(), u"Данные заменены содержимым копии."_s);
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(store.employees()[0]->name, u"Иванов"_s);
    EXPECT_EQ(store.items().size(), 2u);
}

TEST_F(SettingsTest, ARestoreChosenAfterTheScreenWentStillReplacesSilently) {
    employee(u"Сидоров"_s);
    // Declared before the store that uses it, so the directory is removed only after that store is
    // gone.
    TempDir other;
    AppStore source(other.path(), &testNow);
    source.load();
    source.addEmployee(u"Иванов"_s, QString());
    fakes.picker.pickPaths({writeFile(u"copy.json"_s, Backup::toJson(source))});
    click(child(page(), "backupLoad"));
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog is still open and has to outlive the page that started it. The store is replaced
    // all the same, but with the page gone no message is shown.
    delete m_page;
    m_page = nullptr;
    click(child(dialog, "restoreReplace"));
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(store.employees()[0]->name, u"Иванов"_s);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(SettingsTest, RestoringRefusesWhatIsNotACopy) {
    // Valid JSON that is not a copy: an object that names another program, and an array where an
    // object is expected.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"app":"other","employees":[]})", u"Не удалось прочитать файл: Файл создан другой программой."_s},
        {"[]", u"Не удалось прочитать файл: Это не файл резервной копии «Толвика»."_s},
    };
    employee(u"Сидоров"_s);
    for (const auto& [bytes, message] : cases) {
        fakes.picker.pickPaths({writeFile(u"x.json"_s, bytes)});
        click(child(page(), "backupLoad"));
        // The two messages differ, so the toast left from the first case cannot pass for the
        // second.
        EXPECT_EQ(toastText(), message);
        EXPECT_EQ(openModal(), nullptr);
    }
    // The JSON breaks off in the middle. Only the fixed beginning of the message is compared.
    fakes.picker.pickPaths({writeFile(u"broken.json"_s, "{\"app\": ")});
    click(child(page(), "backupLoad"));
    EXPECT_TRUE(toastText().startsWith(u"Не удалось прочитать файл: "_s));
    EXPECT_EQ(store.employees().size(), 1u);

    // Cancelling the picker says nothing.
    hideToast();
    // No answer is queued, which the fake picker treats as a cancel.
    click(child(page(), "backupLoad"));
    EXPECT_EQ(toastText(), QString());
    EXPECT_EQ(openModal(), nullptr);
}

// --- update check ---

// A real HTTP server on 127.0.0.1 answering every request with `response`.
class LocalServer : public QObject {
public:
    // Read when a request has arrived in full, so a test can change the answer between two
    // requests.
    QByteArray response;
    LocalServer() {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; endpoint()
        // asks for the number afterwards.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // A request may arrive in pieces. peek() leaves the bytes in the buffer, so each
                // new piece is checked together with the earlier ones until the blank line that
                // ends the headers is there. The wait would not end for headers longer than 8192
                // bytes.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->peek(8192).contains("\r\n\r\n"))
                        return;
                    socket->readAll();
                    socket->write(response);
                    // Sends what is still buffered before closing, so the answer is not cut off.
                    socket->disconnectFromHost();
                });
                // The socket is freed once the connection has closed; deleteLater is needed
                // because the signal comes from the socket itself.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    UpdateEndpoint endpoint() const {
        return UpdateEndpoint{QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort())), 5000, true};
    }
    // Builds a complete HTTP answer. The length is taken from the body's bytes, so the client
    // knows where it ends, and Cyrillic text is counted right.
    void answer(int status, const QByteArray& body) {
        response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    QTcpServer server;
};

TEST_F(SettingsTest, UpdateCheckTellsTheOutcomeAndCopiesTheAddress) {
    LocalServer server;
    // Set before page() is first called, so the screen is built with the local address.
    ctx.updateEndpoint = server.endpoint();
    // The answer comes through the event loop, so the click alone is not enough: the loop runs
    // until a toast or a modal dialog appears, looked for every 10 ms. After eight seconds it ends
    // anyway, and the expectation that follows fails instead of hanging. An open dialog would end
    // the wait at once, so close it first.
    const auto pressAndWait = [&] {
        hideToast();
        QEventLoop loop;
        QTimer::singleShot(8000, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!toastText().isEmpty() || openModal())
                loop.quit();
        });
        poll.start(10);
        click(child(page(), "checkUpdates"));
        loop.exec();
    };

    // A server error is reported with the same words as a missing connection.
    server.answer(500, "{}");
    pressAndWait();
    EXPECT_EQ(toastText(), u"Не удалось проверить обновления. Нужен интернет."_s);

    server.answer(200, R"({"version":"1.1.2.9","url":"https://example.org/a.zip"})");
    pressAndWait();
    EXPECT_EQ(toastText(), u"У вас последняя версия — 1.1.2."_s);

    // The top level repeats the installed version and the windows entry has 1.2.0. The dialog
    // takes version and address from that entry and the notes from the top level.
    server.answer(200, R"({"version":"1.1.2","notes":"Исправления","windows":{"version":"1.2.0",)"
                       R"("url":"https://example.org/tolvik-1.2.0.zip"}})");
    pressAndWait();
    Dialog* dialog = openModal<Dialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accessibleName(), u"Доступна новая версия"_s);
    EXPECT_EQ(child<QLabel>(dialog, "updateVersion")->text(), u"Версия 1.2.0. У вас 1.1.2."_s);
    EXPECT_EQ(child<QLabel>(dialog, "updateNotes")->text(), u"Исправления"_s);
    EXPECT_EQ(child<QLabel>(dialog, "updateUrl")->text(), u"https://example.org/tolvik-1.2.0.zip"_s);
    EXPECT_EQ(child(dialog, "dialogCancel")->text(), u"Закрыть"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(fakes.clipboard.text(), u"https://example.org/tolvik-1.2.0.zip"_s);
    EXPECT_EQ(toastText(), u"Ссылка скопирована."_s);
    EXPECT_EQ(openModal(), nullptr);

    // "Закрыть" copies nothing.
    pressAndWait();
    click(child(openModal<Dialog>(), "dialogCancel"));
    // Still the one text copied through the first dialog.
    EXPECT_EQ(fakes.clipboard.texts.size(), 1u);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(SettingsTest, AnUpdateAnswerForADiscardedScreenIsDropped) {
    LocalServer server;
    server.answer(200, R"({"version":"9.0.0"})");
    ctx.updateEndpoint = server.endpoint();
    // Called directly so that the page can be deleted right after it. The event loop has not run
    // in between, so the answer cannot have been handled yet.
    page()->_checkUpdates();
    delete m_page;
    m_page = nullptr;
    // Gives the server and the client time to finish the exchange. The page is gone by then, so
    // the answer must open no dialog and show no message, although 9.0.0 is newer.
    QTest::qWait(300);
    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(toastText(), QString());
}

} // namespace
} // namespace tolvik::test
