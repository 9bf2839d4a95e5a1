// The screens of protective equipment driven as a user does: the issue for several people at once from the «СИЗ»
// page, a return and a deletion taken back from a person's page, the norm editor.

#include "domain/ppe.h"
#include "formats/ppe_files.h"
#include "formats/save_io.h"
#include "reports/ppe_reports.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/ppe_page.h"
#include "ui/pages/ppe_person.h"
#include "ui/shell.h"
#include "ui/widgets/toast.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QTableWidget>

namespace tolvik::test {
namespace {

// The columns of the issue dialog's table and the norm editor's, as a user sees them.
enum IssueColumn { kGive, kItem, kState, kSize, kQuantity, kPeriod, kModel };
enum NormColumn { kNormName, kNormPoint, kNormKind, kNormUnit, kNormQuantity, kNormPeriod, kNormWornOut };

class PpeUi : public UiTest {
protected:
    PpeUi() {
        Organisation org = store.organisation();
        org.safetyOfficerName = u"Соколова Анна Петровна"_s;
        store.setOrganisation(org);
    }

    Shell* openShell() {
        store.completeOnboarding();
        return show(new LirvaApp(ctx, &window))->shell();
    }

    EmployeePtr fitter(const QString& name, const QString& clothing, const QString& shoes) {
        Employee e = *employee(name, u"Слесарь-ремонтник"_s);
        e.height = u"182"_s;
        e.clothingSize = clothing;
        e.shoeSize = shoes;
        store.updateEmployee(e);
        return store.employee(e.id);
    }

    PpeNormPtr fitterNorm() {
        PpeNormSet set;
        set.position = u"Слесарь-ремонтник"_s;
        set.items = {{u"Костюм"_s, u"п. 12"_s, PpeKind::clothing, u"шт."_s, 1, 12},
                     {u"Ботинки"_s, u"п. 12"_s, PpeKind::footwear, u"пара"_s, 1, 12},
                     {u"Каска"_s, u"п. 14"_s, PpeKind::head, u"шт."_s, 1, kUntilWornOut}};
        return store.savePpeNormSet(set);
    }

    PpeIssue issued(const EmployeePtr& who, const QString& item, PpeKind kind, int quantity, int months, DateTime day) {
        PpeIssue i;
        i.employeeId = who->id;
        i.issuedAt = day;
        i.item = item;
        i.kind = kind;
        i.quantity = quantity;
        i.periodMonths = months;
        return i;
    }

    // The row of the table whose column `column` reads `text` from its start; -1 when none.
    static int rowOf(QTableWidget* table, int column, const QString& text, int from = 0) {
        for (int r = from; r < table->rowCount(); ++r)
            if (table->item(r, column) && table->item(r, column)->text().startsWith(text))
                return r;
        return -1;
    }

    QString toastText() {
        auto* toast = window.findChild<QLabel*>(u"toast"_s);
        return toast ? toast->text() : QString();
    }

    ItemPtr ppeRequirement(const EmployeePtr& who) {
        for (const ItemPtr& i : store.itemsFor(who->id))
            if (i->source == kPpeSource)
                return i;
        return nullptr;
    }
};

// Two fitters are ticked in the issue dialog: each gets the lines of the norm in their own sizes, ticked where never
// issued, and the helmet one of them still wears stays unticked; one press records every ticked line as one issue
// with the day, the issuer and the size shown, and dates each person's «Выдача СИЗ».
TEST_F(PpeUi, TheIssueDialogFillsWhatIsDueInTheSizesOfEachPersonAndIssuesItAtOnce) {
    fitterNorm();
    const EmployeePtr a = fitter(u"Андреев Андрей"_s, u"52-54"_s, u"42"_s);
    const EmployeePtr b = fitter(u"Борисов Борис"_s, u"48-50"_s, u"44"_s);
    employee(u"Васильева Вера"_s, u"Бухгалтер"_s);
    store.issuePpe({issued(b, u"Каска"_s, PpeKind::head, 1, kUntilWornOut, DateTime{2026, 2, 1})});
    Shell* shell = openShell();
    shell->select(4);
    click(child(shell->ppe(), "ppeIssueButton"));
    Modal* dialog = openModal();
    ASSERT_NE(dialog, nullptr);

    auto* people = child<QListView>(dialog, "ppeIssuePeople");
    child<QLineEdit>(dialog, "ppeIssueSearch")->setText(u"слесарь"_s);
    ASSERT_EQ(people->model()->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        people->model()->setData(people->model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    auto* lines = child<QTableWidget>(dialog, "ppeIssueLines");
    ASSERT_EQ(lines->rowCount(), 8); // a heading and three lines each

    struct Expected {
        EmployeePtr who;
        const char16_t* item;
        QString size;
        bool ticked;
        const char16_t* state;
    };
    const int aRows = rowOf(lines, kItem, a->name), bRows = rowOf(lines, kItem, b->name);
    ASSERT_GE(aRows, 0);
    ASSERT_GE(bRows, 0);
    for (const Expected& e :
         {Expected{a, u"Костюм", ppeSizeFor(*a, PpeKind::clothing), true, u"не выдано"},
          Expected{a, u"Ботинки", u"42"_s, true, u"не выдано"}, Expected{a, u"Каска", QString(), true, u"не выдано"},
          Expected{b, u"Костюм", ppeSizeFor(*b, PpeKind::clothing), true, u"не выдано"},
          Expected{b, u"Ботинки", u"44"_s, true, u"не выдано"},
          Expected{b, u"Каска", QString(), false, u"выдано, до износа"}}) {
        const int row = rowOf(lines, kItem, QString::fromUtf16(e.item), e.who == a ? aRows : bRows);
        ASSERT_GE(row, 0) << QString::fromUtf16(e.item).toStdString();
        EXPECT_EQ(lines->item(row, kSize)->text(), e.size) << QString::fromUtf16(e.item).toStdString();
        EXPECT_EQ(lines->item(row, kGive)->checkState() == Qt::Checked, e.ticked)
            << QString::fromUtf16(e.item).toStdString();
        EXPECT_EQ(lines->item(row, kState)->text(), QString::fromUtf16(e.state))
            << QString::fromUtf16(e.item).toStdString();
    }
    EXPECT_FALSE(ppeSizeFor(*a, PpeKind::clothing).isEmpty());
    // Two suits for one of them, of a model typed in.
    const int suit = rowOf(lines, kItem, u"Костюм"_s, aRows);
    lines->item(suit, kQuantity)->setData(Qt::EditRole, 2);
    lines->item(suit, kModel)->setText(u"Механик-2"_s);
    EXPECT_EQ(child<QLineEdit>(dialog, "ppeIssuer")->text(), u"Соколова Анна Петровна"_s);

    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal(), nullptr);
    ASSERT_EQ(store.ppeIssues().size(), 6u); // the helmet of before and five new lines
    int suits = 0;
    for (const PpeIssuePtr& i : store.ppeIssues()) {
        if (i->issuedAt == DateTime{2026, 2, 1})
            continue;
        EXPECT_EQ(i->issuedAt, DateTime::localDate(2026, 6, 15));
        EXPECT_EQ(i->issuedBy, u"Соколова Анна Петровна"_s);
        if (i->employeeId == a->id && i->item == u"Костюм") {
            ++suits;
            EXPECT_EQ(i->quantity, 2);
            EXPECT_EQ(i->model, u"Механик-2"_s);
            EXPECT_EQ(i->size, ppeSizeFor(*a, PpeKind::clothing));
        }
        if (i->item == u"Ботинки") {
            EXPECT_EQ(i->size, i->employeeId == a->id ? u"42"_s : u"44"_s);
        }
    }
    EXPECT_EQ(suits, 1);
    for (const EmployeePtr& who : {a, b}) {
        const ItemPtr due = ppeRequirement(who);
        ASSERT_NE(due, nullptr) << who->name.toStdString();
        EXPECT_EQ(due->passedAt, DateTime::localDate(2026, 6, 15));
        EXPECT_EQ(due->periodMonths, 12);
    }
    EXPECT_EQ(toastText(), u"СИЗ выданы: позиций 5, сотрудников 2"_s);
}

// Nothing ticked, nothing issued: the dialog stays and says why.
TEST_F(PpeUi, TheIssueDialogRefusesAnEmptyIssueInWords) {
    fitterNorm();
    const EmployeePtr a = fitter(u"Андреев Андрей"_s, u"52-54"_s, u"42"_s);
    Shell* shell = openShell();
    shell->openEmployee(a->id);
    click(child(shell->top(), "ppeIssueButton"));
    Modal* dialog = openModal();
    ASSERT_NE(dialog, nullptr);
    auto* lines = child<QTableWidget>(dialog, "ppeIssueLines");
    ASSERT_EQ(lines->rowCount(), 4); // the person of the page is chosen already
    for (int r = 1; r < lines->rowCount(); ++r)
        lines->item(r, kGive)->setCheckState(Qt::Unchecked);
    QTest::keyClick(child<QLineEdit>(dialog, "ppeIssuer"), Qt::Key_Return);
    EXPECT_EQ(openModal(), dialog);
    EXPECT_TRUE(store.ppeIssues().empty());
    EXPECT_EQ(child<QLabel>(dialog, "ppeIssueProblem")->text(), u"Отметьте, что выдать."_s);
    QTest::keyClick(child<QLineEdit>(dialog, "ppeIssuer"), Qt::Key_Escape);
    EXPECT_EQ(openModal(), nullptr);
}

// On a person's page: part of an issue is returned, then the issue is deleted and Ctrl+Z puts it back with its
// return and the requirement it dates; the sizes are changed through the person's data.
TEST_F(PpeUi, APersonsPageReturnsPartOfAnIssueAndTakesADeletionBack) {
    fitterNorm();
    const EmployeePtr a = fitter(u"Андреев Андрей"_s, u"52-54"_s, u"42"_s);
    const PpeIssuePtr gloves =
        store.issuePpe({issued(a, u"Перчатки"_s, PpeKind::hands, 6, 1, DateTime{2026, 6, 1})}).front();
    Shell* shell = openShell();
    shell->openEmployee(a->id);
    auto* section = child<PpePersonSection>(shell->top(), "ppeSection");
    QTableWidget* history = section->history();
    ASSERT_EQ(history->rowCount(), 1);
    history->setCurrentCell(0, 0);
    click(child(section, "ppeReturnButton"));
    Modal* dialog = openModal();
    ASSERT_NE(dialog, nullptr);
    auto* quantity = child<QSpinBox>(dialog, "ppeReturnQuantity");
    EXPECT_EQ(quantity->value(), 6); // all of it, unless told
    quantity->setValue(2);
    child<QComboBox>(dialog, "ppeReturnReason")->setCurrentText(u"износ"_s);
    click(child(dialog, "dialogAccept"));
    ASSERT_EQ(store.ppeReturns().size(), 1u);
    const PpeReturnPtr ret = store.ppeReturns().front();
    EXPECT_EQ(ret->issueId, gloves->id);
    EXPECT_EQ(ret->quantity, 2);
    EXPECT_EQ(ret->reason, u"износ"_s);
    EXPECT_EQ(ret->receivedBy, u"Соколова Анна Петровна"_s);
    ASSERT_EQ(history->rowCount(), 2);
    EXPECT_EQ(history->item(0, 4)->text(), u"4"_s); // still held

    history->setCurrentCell(0, 0);
    click(child(section, "ppeDeleteButton"));
    click(child(openModal(), "dialogAccept"));
    EXPECT_TRUE(store.ppeIssues().empty());
    EXPECT_TRUE(store.ppeReturns().empty());
    EXPECT_EQ(ppeRequirement(a), nullptr);
    EXPECT_EQ(child<QLabel>(section, "ppeNoHistory")->isVisible(), true);
    QTest::keyClick(history, Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(store.ppeIssues().size(), 1u);
    EXPECT_EQ(store.ppeIssues().front()->id, gloves->id);
    ASSERT_EQ(store.ppeReturns().size(), 1u);
    EXPECT_EQ(store.ppeReturns().front()->id, ret->id);
    ASSERT_NE(ppeRequirement(a), nullptr);
    EXPECT_EQ(ppeRequirement(a)->passedAt, DateTime::localDate(2026, 6, 1));
    EXPECT_EQ(history->rowCount(), 2);

    click(child(section, "ppeEditSizes"));
    Modal* form = openModal();
    ASSERT_NE(form, nullptr);
    auto* height = child<QLineEdit>(form, "heightField");
    EXPECT_TRUE(height->hasFocus());
    height->setText(u"176"_s);
    child<QLineEdit>(form, "gloveSizeField")->setText(u"9"_s);
    click(child(form, "dialogAccept"));
    EXPECT_EQ(store.employee(a->id)->height, u"176"_s);
    EXPECT_EQ(store.employee(a->id)->gloveSize, u"9"_s);
    EXPECT_TRUE(child<QLabel>(section, "ppeSizes")->text().contains(u"рост 176"_s));
}

// The editor saves a set as its table reads (the kind chosen, a period or «до износа»), refuses one without a
// position, and a deleted norm comes back with «Отменить».
TEST_F(PpeUi, TheNormEditorSavesASetAndADeletedOneComesBack) {
    Shell* shell = openShell();
    shell->select(4);
    PpePage* page = shell->ppe();
    click(child(page, "ppeEmptyAddNorm"));
    Modal* editor = openModal();
    ASSERT_NE(editor, nullptr);
    auto* items = child<QTableWidget>(editor, "ppeNormItems");
    ASSERT_EQ(items->rowCount(), 1);
    items->item(0, kNormName)->setText(u"Сапоги резиновые"_s);
    items->item(0, kNormKind)->setData(Qt::EditRole, 1); // обувь
    items->item(0, kNormUnit)->setText(u"пара"_s);
    items->item(0, kNormPeriod)->setData(Qt::EditRole, 24);
    click(child(editor, "ppeNormAddRow"));
    ASSERT_EQ(items->rowCount(), 2);
    items->item(1, kNormName)->setText(u"Очки защитные"_s);
    items->item(1, kNormKind)->setData(Qt::EditRole, 4); // глаза/лицо
    items->item(1, kNormWornOut)->setCheckState(Qt::Checked);
    click(child(editor, "ppeNormAddRow")); // a row left empty is no item

    click(child(editor, "dialogAccept"));
    EXPECT_TRUE(store.ppeNorms().empty());
    EXPECT_EQ(child<QLabel>(editor, "ppeNormProblem")->text(), u"Укажите должность, для которой эта норма."_s);
    child<QLineEdit>(editor, "ppeNormPosition")->setText(u"  Кладовщик "_s);
    click(child(editor, "dialogAccept"));
    EXPECT_EQ(openModal(), nullptr);
    ASSERT_EQ(store.ppeNorms().size(), 1u);
    const PpeNormSet saved = *store.ppeNorms().front();
    EXPECT_EQ(saved.position, u"Кладовщик"_s);
    const std::vector<PpeNormItem> expected{
        {u"Сапоги резиновые"_s, QString(), PpeKind::footwear, u"пара"_s, 1, 24},
        {u"Очки защитные"_s, QString(), PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut}};
    EXPECT_EQ(saved.items, expected);
    ASSERT_EQ(page->norms()->rowCount(), 1);
    EXPECT_EQ(page->norms()->item(0, 2)->text(), u"2"_s);

    page->norms()->setCurrentCell(0, 0);
    click(child(page, "ppeDeleteNorm"));
    click(child(openModal(), "dialogAccept"));
    EXPECT_TRUE(store.ppeNorms().empty());
    ASSERT_TRUE(pressToastAction(page));
    ASSERT_EQ(store.ppeNorms().size(), 1u);
    EXPECT_EQ(*store.ppeNorms().front(), saved);
}

// The page's and the person's outputs land in the output folder under their own names; the norms written out come
// back in through «Загрузить нормы» as they were.
TEST_F(PpeUi, OutputsAreWrittenAndTheNormsWorkbookLoadsBack) {
    const PpeNormSet before = *fitterNorm();
    const EmployeePtr a = fitter(u"Андреев Андрей"_s, u"52-54"_s, u"42"_s);
    Shell* shell = openShell();
    shell->select(4);
    PpePage* page = shell->ppe();
    const QDir folder(outputFolder(store, fakes.folders));
    const DateTime today = store.now();

    click(child(page, "ppeSaveNorms"));
    const QString norms = folder.filePath(ppeNormsFileName(today, true));
    ASSERT_TRUE(QFile::exists(norms)) << toastText().toStdString();
    store.deletePpeNormSet(before.id);
    fakes.picker.pick({{u"нормы.xlsx"_s, QUrl::fromLocalFile(norms)}});
    click(child(page, "ppeLoadNorms"));
    EXPECT_EQ(toastText(), u"Загружено норм: 1"_s);
    ASSERT_EQ(store.ppeNorms().size(), 1u);
    EXPECT_EQ(store.ppeNorms().front()->position, before.position);
    EXPECT_EQ(store.ppeNorms().front()->items, before.items);

    page->showPart(1);
    const DateTime to = DateTime::localDate(2027, 6, 14); // the next twelve months, unless changed
    EXPECT_EQ(child<QLineEdit>(child<QWidget>(page, "ppeNeedTo"), "dateField")->text(), u"14.06.2027"_s);
    ASSERT_GT(page->need()->rowCount(), 0);
    click(child(page, "ppeNeedXlsx"));
    EXPECT_TRUE(QFile::exists(folder.filePath(ppeNeedFileName(today.atMidnight(), to, true))))
        << toastText().toStdString();
    click(child(page, "ppeNeedPdf"));
    EXPECT_TRUE(QFile::exists(folder.filePath(ppeNeedFileName(today.atMidnight(), to, false))))
        << toastText().toStdString();

    shell->openEmployee(a->id);
    click(child(shell->top(), "ppeCardButton"));
    const QString card = folder.filePath(ppeCardFileName(*a, today));
    ASSERT_TRUE(QFile::exists(card)) << toastText().toStdString();
    QFile pdf(card);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

} // namespace
} // namespace tolvik::test
