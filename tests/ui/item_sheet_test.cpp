#include "store/attachments.h"
#include "support/memory_record_file.h"
#include "ui/pages/item_sheet.h"
#include "ui/widgets/common.h"
#include "ui/widgets/toast.h"
#include "ui_fixture.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

class ItemSheetTest : public UiTest {
protected:
    ItemSheetTest() { host = show(new QWidget(&window)); }

    BottomSheet* open(const ItemPtr& existing = nullptr) {
        return showItemSheet(host, ctx, existing ? existing->employeeId : owner->id, existing);
    }
    static void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << qPrintable(text);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QString text(QObject* sheet, const char* name) { return child<QLabel>(sheet, name)->text(); }

    EmployeePtr owner = employee(u"Абрамов"_s);
    QWidget* host;
};

TEST_F(ItemSheetTest, NewSheetDefaultsAndKindRules) {
    BottomSheet* sheet = open();
    auto* title = child<QLineEdit>(sheet, "titleField");
    auto* kind = child<QComboBox>(sheet, "kindField");
    auto* period = child<QComboBox>(sheet, "periodField");
    EXPECT_EQ(title->text(), u"Периодический медосмотр"_s);
    EXPECT_EQ(child<QLineEdit>(sheet, "dateField")->text(), u"15.06.2026"_s);
    EXPECT_EQ(period->currentText(), u"1 год"_s);
    EXPECT_EQ(text(sheet, "nextDue"), u"Следующий срок: 15.06.2027 — через 365 дн."_s);
    EXPECT_EQ(text(sheet, "documentsNote"), u"Сканы можно прикрепить после сохранения требования."_s);
    EXPECT_EQ(sheet->findChild<QPushButton*>(u"attachButton"_s), nullptr);

    choose(kind, u"Выдача СИЗ"_s);
    EXPECT_EQ(title->text(), u"Выдача СИЗ"_s);
    EXPECT_EQ(period->currentText(), u"1 год"_s);
    title->setText(u"Каска"_s);
    choose(kind, u"Инструктаж на рабочем месте"_s);
    EXPECT_EQ(title->text(), u"Инструктаж на рабочем месте"_s);
    EXPECT_EQ(period->currentText(), u"6 месяцев"_s);

    choose(period, u"Бессрочно"_s);
    EXPECT_EQ(text(sheet, "nextDue"), u"Срок не истекает: требование разовое."_s);
    title->setText(u"   "_s);
    child<QPlainTextEdit>(sheet, "noteField")->setPlainText(u"\n\n  первая\nвторая  \n\n"_s);
    click(child(sheet, "saveButton"));

    EXPECT_EQ(openModal(), nullptr);
    ASSERT_EQ(store.items().size(), 1u);
    const ControlItem& saved = *store.items()[0];
    EXPECT_EQ(saved.title, u"Инструктаж на рабочем месте"_s); // blank title falls back to the kind's
    EXPECT_EQ(saved.kind, u"ot_instr_workplace"_s);
    EXPECT_EQ(saved.periodMonths, 0);
    EXPECT_EQ(saved.note, u"первая\nвторая"_s);
    EXPECT_EQ(saved.employeeId, owner->id);
    EXPECT_EQ(store.changesFor(saved.id).size(), 1u);
}

TEST_F(ItemSheetTest, ExistingSheetKeepsTheTitleAndSaveLogsOneEntry) {
    // Not one of the offered periods.
    const auto existing =
        editItem(store, item(owner, u"Мой медосмотр"_s, 10), [](ControlItem& x) { x.periodMonths = 18; });
    const size_t changesBefore = store.changes().size();

    BottomSheet* sheet = open(existing);
    auto* period = child<QComboBox>(sheet, "periodField");
    EXPECT_EQ(period->currentText(), u"18 месяцев"_s); // shown among the offered ones, in its place
    EXPECT_NE(sheet->findChild<QPushButton*>(u"deleteButton"_s), nullptr);
    choose(child<QComboBox>(sheet, "kindField"), u"Выдача СИЗ"_s);
    EXPECT_EQ(child<QLineEdit>(sheet, "titleField")->text(), u"Мой медосмотр"_s);
    EXPECT_EQ(period->currentText(), u"1 год"_s);
    click(child(sheet, "saveButton"));

    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(store.item(existing->id)->kind, u"siz"_s);
    EXPECT_EQ(store.item(existing->id)->periodMonths, 12);
    EXPECT_EQ(store.changes().size(), changesBefore + 1);
}

TEST_F(ItemSheetTest, UnchosenOddPeriodIsSavedUnchanged) {
    const auto existing = editItem(store, item(owner, u"Медосмотр"_s, 10), [](ControlItem& x) { x.periodMonths = 18; });
    click(child(open(existing), "saveButton"));
    EXPECT_EQ(store.item(existing->id)->periodMonths, 18);
}

TEST_F(ItemSheetTest, DismissingStoresNothing) {
    auto existing = item(owner, u"Медосмотр"_s, 10);
    const QByteArray before = store.document();
    const size_t changes = store.changes().size();
    BottomSheet* sheet = open(existing);
    child<QLineEdit>(sheet, "titleField")->setText(u"Другое"_s);
    choose(child<QComboBox>(sheet, "periodField"), u"5 лет"_s);
    QTest::keyClick(child<QLineEdit>(sheet, "titleField"), Qt::Key_Escape);

    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(store.item(existing->id), existing);
    EXPECT_EQ(existing->title, u"Медосмотр"_s);
    EXPECT_EQ(existing->periodMonths, 1);
    EXPECT_EQ(store.document(), before);
    EXPECT_EQ(store.changes().size(), changes);

    // A click on the dimmed area outside the sheet dismisses it too.
    sheet = open(existing);
    child<QLineEdit>(sheet, "titleField")->setText(u"Другое"_s);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(store.item(existing->id), existing);
}

TEST_F(ItemSheetTest, DeleteRemovesAtOnceAndTheMessageTakesItBack) {
    auto first = item(owner, u"Медосмотр"_s, 10);
    auto existing = editItem(store, item(owner, u"Обучение"_s, 20), [](ControlItem& x) { x.note = u"протокол № 5"_s; });
    const QString path = Attachments::pathOf(store.dataDir(), *existing, u"скан.pdf"_s);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("scan");
    }
    existing = editItem(store, existing, [](ControlItem& x) { x.files = QStringList{u"скан.pdf"_s}; });
    const QByteArray before = store.document();

    click(child(open(existing), "deleteButton"));
    EXPECT_EQ(openModal(), nullptr);
    EXPECT_EQ(store.items(), (std::vector<ItemPtr>{first}));
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_TRUE(toast && toast->isVisible());
    EXPECT_EQ(toast->text(), u"Требование удалено"_s);
    EXPECT_TRUE(QFile::exists(path)); // kept while the message shows
    click(child(toast, "toastAction"));
    EXPECT_EQ(store.items(), (std::vector<ItemPtr>{first, existing}));
    EXPECT_EQ(store.document(), before); // note, file and change log as they were
    EXPECT_TRUE(QFile::exists(path));

    // Deleted again, and the message replaced by another: the deletion stays, the file goes.
    click(child(open(existing), "deleteButton"));
    showToast(&window, u"другое сообщение"_s);
    EXPECT_EQ(store.items(), (std::vector<ItemPtr>{first}));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ItemSheetTest, AttachShowsTheSizeAndRemoveAsksFirst) {
    auto existing = item(owner, u"Медосмотр"_s, 10);
    const QString source = dir.file(u"Scan.PDF"_s);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
    }
    BottomSheet* sheet = open(existing);
    EXPECT_EQ(text(sheet, "documentsNote"), u"Сканов пока нет: заключение медосмотра, удостоверение, протокол."_s);

    // Cancelling the picker changes nothing and says nothing.
    fakes.picker.cancelNext();
    click(child(sheet, "attachButton"));
    EXPECT_TRUE(store.item(existing->id)->files.isEmpty());
    EXPECT_EQ(window.findChild<QLabel*>(u"toast"_s), nullptr);

    fakes.picker.pickPaths({source});
    click(child(sheet, "attachButton"));
    ASSERT_EQ(store.item(existing->id)->files, QStringList{u"Scan.PDF"_s});
    EXPECT_EQ(text(sheet, "fileSize"), QString()); // not known yet
    QTRY_COMPARE(sheet->findChild<QLabel*>(u"fileSize"_s) ? sheet->findChild<QLabel*>(u"fileSize"_s)->text()
                                                          : QString(),
                 u"2 КБ"_s);
    EXPECT_EQ(child<QLabel>(sheet, "fileIcon")->property("icon").toString(), fileIconFor(u"x.pdf"_s));
    EXPECT_TRUE(store.document().contains("Scan.PDF"));

    // Clicking the row opens the file with the system's program.
    click(child<QWidget>(sheet, "fileRow"));
    ASSERT_EQ(fakes.launcher.openedFiles.size(), 1u);
    EXPECT_TRUE(fakes.launcher.openedFiles[0].endsWith(u"Scan.PDF"_s));

    // Removing asks first; only "Удалить" removes.
    click(child<QToolButton>(sheet, "fileRemove"));
    Dialog* ask = openModal<Dialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>(ask, "dialogText")->text(), u"«Scan.PDF» будет удалён с компьютера вместе с записью."_s);
    click(child(ask, "dialogCancel"));
    EXPECT_EQ(store.item(existing->id)->files.size(), 1);
    const QString path = Attachments::pathOf(store.dataDir(), *existing, u"Scan.PDF"_s);
    EXPECT_TRUE(QFile::exists(path));

    click(child<QToolButton>(sheet, "fileRemove"));
    click(child(openModal<Dialog>(), "dialogAccept"));
    EXPECT_TRUE(store.item(existing->id)->files.isEmpty());
    EXPECT_FALSE(store.document().contains("Scan.PDF"));
    // «Отменить» in the message brings the document back, file and all, without a line in the log.
    const size_t logged = store.changesFor(existing->id).size();
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Документ «Scan.PDF» удалён"_s);
    EXPECT_TRUE(QFile::exists(path));
    click(child(toast, "toastAction"));
    EXPECT_EQ(store.item(existing->id)->files, QStringList{u"Scan.PDF"_s});
    EXPECT_TRUE(store.document().contains("Scan.PDF"));
    EXPECT_EQ(store.changesFor(existing->id).size(), logged);
    ASSERT_NE(sheet->findChild<QWidget*>(u"fileRow"_s), nullptr);

    // Removed for good once the message is gone.
    click(child<QToolButton>(sheet, "fileRemove"));
    click(child(openModal<Dialog>(), "dialogAccept"));
    showToast(&window, u"другое сообщение"_s);
    EXPECT_TRUE(store.item(existing->id)->files.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ItemSheetTest, OpenFailureIsOneMessage) {
    auto existing = item(owner, u"Медосмотр"_s, 10);
    fakes.picker.pickPaths({dir.file(u"a.txt"_s)});
    {
        QFile f(dir.file(u"a.txt"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a");
    }
    BottomSheet* sheet = open(existing);
    click(child(sheet, "attachButton"));
    fakes.launcher.failWith = u"нет программы"_s;
    click(child<QWidget>(sheet, "fileRow"));
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Не удалось открыть «a.txt»: нет программы"_s);
}

// A record file that keeps the scans itself, as a server does; a viewer's when `viewer` is set.
class ScanKeepingFile : public MemoryRecordFile {
public:
    bool shared() const override { return true; }
    bool readOnly() const override { return viewer; }
    QString readOnlyReason() const override { return viewer ? u"только просмотр"_s : QString(); }
    bool keepsFiles() const override { return true; }
    void putFile(const QString& itemId, const QString&, const QString& name, const QByteArray& bytes) override {
        scans[{itemId, name}] = bytes;
    }
    std::optional<StoredFile> storedFile(const QString& itemId, const QString& name) override {
        const auto it = scans.find({itemId, name});
        if (it == scans.end())
            return std::nullopt;
        return StoredFile{it->second.size(), QCryptographicHash::hash(it->second, QCryptographicHash::Sha256)};
    }
    std::optional<QByteArray> fetchFile(const QString& itemId, const QString& name) override {
        const auto it = scans.find({itemId, name});
        return it == scans.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    void dropFiles(const QString& itemId, const QStringList& names) override {
        for (const QString& name : names)
            scans.erase({itemId, name});
    }

    bool viewer = false;
    std::map<std::pair<QString, QString>, QByteArray> scans;
};

// With the scans kept by the store (a server), the sheet sends them there and opens them from there when this computer
// has no copy; a viewer opens them but is offered neither to attach nor to remove.
TEST_F(ItemSheetTest, ScansKeptByTheStoreOpenFromItAndAViewerOnlyOpensThem) {
    auto owned = std::make_unique<ScanKeepingFile>();
    ScanKeepingFile& file = *owned;
    store.setRecordFile(std::move(owned));
    store.load();
    auto existing = item(employee(u"Петров"_s), u"Медосмотр"_s, 10);
    const QString source = dir.file(u"акт.pdf"_s);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("акт осмотра");
    }
    BottomSheet* sheet = open(existing);
    fakes.picker.pickPaths({source});
    click(child(sheet, "attachButton"));
    ASSERT_EQ(store.item(existing->id)->files, QStringList{u"акт.pdf"_s});
    EXPECT_EQ(file.scans[std::pair(existing->id, u"акт.pdf"_s)], "акт осмотра");
    click(child<QToolButton>(sheet, "fileRemove"));
    Dialog* ask = openModal<Dialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>(ask, "dialogText")->text(), u"«акт.pdf» будет удалён с сервера вместе с записью."_s);
    click(child(ask, "dialogCancel"));

    ASSERT_TRUE(QDir(store.dataDir() + u"/files"_s).removeRecursively());
    file.viewer = true;
    sheet = open(store.item(existing->id));
    EXPECT_TRUE(child(sheet, "attachButton")->isHidden());
    EXPECT_TRUE(child<QToolButton>(sheet, "fileRemove")->isHidden());
    click(child<QWidget>(sheet, "fileRow"));
    ASSERT_EQ(fakes.launcher.openedFiles.size(), 1u);
    QFile opened(fakes.launcher.openedFiles[0]);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "акт осмотра");
}

TEST_F(ItemSheetTest, DatePickerIsLimitedAndOnlyAPickedDateCounts) {
    BottomSheet* sheet = open();
    auto* date = child(sheet, "dateButton");
    click(date);
    Dialog* picker = openModal<Dialog>();
    ASSERT_NE(picker, nullptr);
    auto* calendar = child<QCalendarWidget>(picker, "datePicker");
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 6, 15));
    calendar->setSelectedDate(QDate(2025, 1, 31));
    click(child(picker, "dialogCancel"));
    auto* field = child<QLineEdit>(sheet, "dateField");
    EXPECT_EQ(field->text(), u"15.06.2026"_s);

    click(date);
    picker = openModal<Dialog>();
    child<QCalendarWidget>(picker, "datePicker")->setSelectedDate(QDate(2025, 1, 31));
    click(child(picker, "dialogAccept"));
    EXPECT_EQ(field->text(), u"31.01.2025"_s);
    choose(child<QComboBox>(sheet, "periodField"), u"1 месяц"_s);
    EXPECT_TRUE(text(sheet, "nextDue").startsWith(u"Следующий срок: 28.02.2025 — просрочено на "_s));
    click(child(sheet, "saveButton"));
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->passedAt, (DateTime{2025, 1, 31}));
}

TEST_F(ItemSheetTest, DatesAreTypedAndImpossibleOnesRefusedBesideTheField) {
    BottomSheet* sheet = open();
    auto* field = child<QLineEdit>(sheet, "dateField");
    auto* problem = child<QLabel>(sheet, "dateProblem");
    const auto type = [&](const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab); // leaving the field finishes the entry
        QApplication::processEvents();
    };
    // Every accepted spelling becomes the same date, written out in full, and moves the next due date.
    const std::pair<QString, QString> accepted[] = {
        {u"07.03.2021"_s, u"07.03.2021"_s}, {u"7.3.21"_s, u"07.03.2021"_s},     {u"07032021"_s, u"07.03.2021"_s},
        {u"070321"_s, u"07.03.2021"_s},     {u"29.02.2024"_s, u"29.02.2024"_s},
    };
    for (const auto& [typed, shown] : accepted) {
        type(typed);
        EXPECT_EQ(field->text(), shown) << typed.toStdString();
        EXPECT_FALSE(problem->isVisible()) << typed.toStdString();
    }
    EXPECT_TRUE(text(sheet, "nextDue").startsWith(u"Следующий срок: 28.02.2025"_s));

    const std::pair<QString, QString> refused[] = {
        {u"31.02.2025"_s, u"Такой даты нет: 31.02.2025"_s},
        {u"29.02.2023"_s, u"Такой даты нет: 29.02.2023"_s},
        {u"abc"_s, u"Не понятна дата: нужна в виде дд.мм.гггг"_s},
        {u"01.01.1999"_s, u"Дата должна быть не раньше 01.01.2000 и не позже 01.01.2100."_s},
    };
    for (const auto& [typed, message] : refused) {
        type(typed);
        EXPECT_TRUE(problem->isVisible()) << typed.toStdString();
        EXPECT_EQ(problem->text(), message);
        EXPECT_EQ(field->text(), typed); // left for the user to correct
    }
    // Saving with a refused date saves nothing and puts the cursor back into the field.
    click(child(sheet, "saveButton"));
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(field->hasFocus());

    type(u"1.2.2024"_s);
    click(child(sheet, "saveButton"));
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->passedAt, (DateTime{2024, 2, 1}));
}

TEST_F(ItemSheetTest, HistoryShowsTheTenNewestOfAllEntries) {
    auto existing = item(owner, u"Медосмотр"_s, 10);
    for (int i = 0; i < 11; ++i)
        existing = editItem(store, existing, [i](ControlItem& x) { x.note = QString::number(i); });
    ASSERT_EQ(store.changesFor(existing->id).size(), 12u);
    BottomSheet* sheet = open(existing);
    auto* history = sheet->findChild<CollapsibleSection*>(u"historySection"_s);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->isExpanded());
    EXPECT_EQ(text(sheet, "sectionSubtitle"), u"записей: 12"_s);
    click(history->header());
    EXPECT_TRUE(history->isExpanded());
    EXPECT_EQ(history->findChildren<QWidget*>(u"historyRow"_s).size(), 10);

    // A requirement without entries has no history section.
    ControlItem copy = *existing;
    copy.id = newId();
    RecordBatch batch;
    batch.items.push_back(copy);
    store.saveImported(batch);
    const ItemPtr fresh = store.item(copy.id);
    EXPECT_EQ(open(fresh)->findChild<CollapsibleSection*>(), nullptr);
}

TEST(ItemSheetTexts, IconsAndNextDue) {
    const std::pair<const char16_t*, const char16_t*> icons[] = {
        {u"Scan.PDF", u"picture_as_pdf"}, {u"photo.HEIC", u"image"},   {u"a.jpeg", u"image"},
        {u"letter.odt", u"description"},  {u"t.xlsx", u"table_chart"}, {u"archive.zip", u"insert_drive_file"}};
    for (const auto& [name, icon] : icons)
        EXPECT_EQ(fileIconFor(QString::fromUtf16(name)), QString::fromUtf16(icon))
            << QString::fromUtf16(name).toStdString();

    const DateTime now{2025, 3, 1, 9, 0};
    EXPECT_EQ(nextDueText(DateTime{2025, 1, 31}, 1, DateTime{2025, 2, 1}),
              u"Следующий срок: 28.02.2025 — через 27 дн."_s);
    EXPECT_EQ(nextDueText(DateTime{2025, 2, 1}, 1, now), u"Следующий срок: 01.03.2025 — через 0 дн."_s);
    EXPECT_EQ(nextDueText(DateTime{2025, 1, 28}, 1, now), u"Следующий срок: 28.02.2025 — просрочено на 1 дн."_s);
}

} // namespace
} // namespace tolvik::test
