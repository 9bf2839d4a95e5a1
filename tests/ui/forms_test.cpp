// The forms as a new user meets them: every dialog and sheet keeps its fields whole in a small window with all its
// messages shown, the new person's dialog takes the details too, and a date field says what is wrong with a date
// as soon as it is left.
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/session_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui_fixture.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

class Forms : public UiTest {
protected:
    // As typed by the user (QTest types no Cyrillic): the text and the signal of an edit by hand.
    static void type(QWidget* parent, const char* name, const QString& value) {
        QLineEdit* edit = child<QLineEdit>(parent, name);
        edit->setText(value);
        emit edit->textEdited(value);
    }
    // Typed into the field, which is then left by Tab as a user leaves it.
    static void typeAndLeave(QWidget* parent, const char* name, const QString& value) {
        QLineEdit* edit = child<QLineEdit>(parent, name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, value);
        QTest::keyClick(edit, Qt::Key_Tab);
        QApplication::processEvents();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // The messages shown in `root`.
    static QStringList messages(QWidget* root) {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>())
            if ((l->property("role").toString() == u"error"_s || l->objectName().endsWith(u"Problem"_s)) &&
                l->isVisibleTo(root) && !l->text().isEmpty())
                out << l->text();
        return out;
    }
    // The fields of `root` that are smaller than they ask to be, or cut by what holds them, each said in words.
    static QStringList cutFields(QWidget* root, int& checked) {
        QStringList out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool line = qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) &&
                              !qobject_cast<QAbstractSpinBox*>(w->parentWidget());
            if (!(line || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) || !w->isVisibleTo(root))
                continue;
            ++checked;
            const QString name = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
            const QSize hint = w->sizeHint();
            if (w->height() < hint.height() || w->width() < hint.width())
                out << u"%1: %2×%3 of %4×%5"_s.arg(name)
                           .arg(w->width())
                           .arg(w->height())
                           .arg(hint.width())
                           .arg(hint.height());
            // Nothing between the field and the form clips it; a scrolled area may hide it, not cut it.
            QRect box = w->rect();
            for (QWidget* p = w; p != root && p->parentWidget(); p = p->parentWidget()) {
                box.translate(p->pos());
                QWidget* holder = p->parentWidget();
                const auto* area = qobject_cast<QAbstractScrollArea*>(holder->parentWidget());
                if (area && area->viewport() == holder)
                    break;
                if (!holder->rect().contains(box))
                    out << name + u": cut by "_s + QString::fromLatin1(holder->metaObject()->className());
            }
        }
        return out;
    }
};

// Each form opened with its messages shown; returns the widget that holds the form (the dialog's or sheet's panel,
// or the page).
struct FormCase {
    const char* name;
    int messages; // at least so many are shown
    bool fields;  // has line edits, combo boxes or spin boxes
    std::function<QWidget*()> open;
};

TEST_F(Forms, EveryFormKeepsItsFieldsWholeWithItsMessagesInASmallWindow) {
    const auto e = employee(u"Абрамов Олег Петрович"_s, u"Слесарь"_s);
    auto* employeePage = show(new EmployeePage(ctx, e->id, &window));
    auto* employeesPage = show(new EmployeesPage(ctx, &window));
    auto* settingsPage = show(new SettingsPage(ctx, &window));
    const QString wrongSnils = u"112-233-445 96"_s;
    const FormCase forms[] = {
        {"Данные сотрудника", 6, true,
         [&]() -> QWidget* {
             Dialog* d = employeePage->_rename();
             type(d, "nameField", QString());
             type(d, "snilsField", wrongSnils);
             type(d, "birthField", u"31.02.1985"_s);
             type(d, "hireField", u"abc"_s);
             type(d, "dismissalField", u"32.01.2020"_s);
             type(d, "surnameField", QString());
             type(d, "firstNameField", QString());
             click(child(d, "dialogAccept"));
             return d->panel();
         }},
        {"Новый сотрудник", 4, true,
         [&]() -> QWidget* {
             Dialog* d = employeesPage->_add();
             click(child(d, "detailsToggle"));
             type(d, "snilsField", wrongSnils);
             type(d, "birthField", u"31.02.1985"_s);
             type(d, "hireField", u"1985"_s);
             click(child(d, "dialogAccept"));
             return d->panel();
         }},
        {"Уволить", 1, true,
         [&]() -> QWidget* {
             Dialog* d = employeePage->_dismiss();
             type(d, "dismissalField", u"31.02.2026"_s);
             click(child(d, "dialogAccept"));
             return d->panel();
         }},
        {"Требование", 1, true,
         [&]() -> QWidget* {
             BottomSheet* s = showItemSheet(employeePage, ctx, e->id);
             typeAndLeave(s, "dateField", u"31.02.2025"_s);
             click(child(s, "saveButton"));
             return s->panel();
         }},
        {"Член комиссии", 0, true, [&]() -> QWidget* { return settingsPage->_addCommissionMember()->panel(); }},
        {"Импорт сотрудников", 0, false, [&]() -> QWidget* { return showImportDialog(employeesPage, ctx)->panel(); }},
        {"Типовые требования", 1, true,
         [&]() -> QWidget* {
             Dialog* d = showSuggestDialog(employeePage, ctx, e);
             if (!d)
                 return nullptr;
             auto* date = child<DateField>(d, "suggestDate");
             date->edit()->setText(u"31.02.2026"_s);
             click(child(d, "dialogAccept"));
             return d->panel();
         }},
        {"Календарь", 0, false,
         [&]() -> QWidget* {
             pickDate(employeePage, QDate(2026, 6, 15), [](QDate) {});
             return openModal<Dialog>()->panel();
         }},
        {"Обучение", 1, true,
         [&]() -> QWidget* {
             auto* page = show(new SessionPage(ctx, QString(), &window));
             page->_save();
             return page;
         }},
    };
    for (const QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
        window.resize(size);
        settle();
        for (const FormCase& form : forms) {
            SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(size.width()) + "×" +
                         std::to_string(size.height()));
            QWidget* root = form.open();
            ASSERT_NE(root, nullptr);
            settle();
            EXPECT_GE(messages(root).size(), form.messages) << messages(root).join(u" | "_s).toStdString();
            // The dialog stays inside the window.
            EXPECT_TRUE(window.rect().contains(QRect(root->mapTo(&window, QPoint()), root->size())));
            // A dialog's body scrolls only when the dialog already takes all the height the window has.
            if (auto* body = root->findChild<QScrollArea*>(u"dialogBody"_s);
                body && body->verticalScrollBar()->maximum() > 0) {
                EXPECT_GE(root->height(), window.height() - 32) << "scrolls while there is room";
            }
            int checked = 0;
            const QStringList cut = cutFields(root, checked);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u"\n"_s).toStdString();
            EXPECT_EQ(checked > 0, form.fields);
            if (Modal* modal = openModal())
                modal->finish(false);
            else
                delete root;
            settle();
        }
    }
}

TEST_F(Forms, TheNewPersonIsEnteredWholeInOneDialog) {
    auto* page = show(new EmployeesPage(ctx, &window));
    Dialog* dialog = page->_add();
    auto* details = child<QWidget>(dialog, "detailsSection");
    EXPECT_FALSE(details->isVisible()); // folded at first: the name alone is enough
    type(dialog, "nameField", u"Петрова Анна Сергеевна"_s);
    type(dialog, "positionField", u"Кладовщик"_s);
    click(child(dialog, "detailsToggle"));
    EXPECT_TRUE(details->isVisible());
    type(dialog, "departmentField", u"Склад"_s);
    type(dialog, "numberField", u"0042"_s);
    type(dialog, "snilsField", u"112-233-445 95"_s);
    child<QComboBox>(dialog, "sexField")->setCurrentIndex(2);
    type(dialog, "birthField", u"14031985"_s);
    type(dialog, "hireField", u"2.3.20"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    ASSERT_EQ(store.employees().size(), 1u);
    const Employee& e = *store.employees()[0];
    EXPECT_EQ(e.name, u"Петрова Анна Сергеевна"_s);
    EXPECT_EQ(e.position, u"Кладовщик"_s);
    EXPECT_EQ(e.department, u"Склад"_s);
    EXPECT_EQ(e.personnelNumber, u"0042"_s);
    EXPECT_EQ(e.snils, u"11223344595"_s);
    EXPECT_EQ(e.sex, u"ж"_s);
    EXPECT_EQ(e.birthDate, DateTime::localDate(1985, 3, 14));
    EXPECT_EQ(e.hireDate, DateTime::localDate(2020, 3, 2));

    // The name alone, details folded, is a person as before.
    dialog = page->_add();
    type(dialog, "nameField", u"Сидоров"_s);
    click(child(dialog, "dialogAccept"));
    EXPECT_EQ(openModal<Dialog>(), nullptr);
    ASSERT_EQ(store.employees().size(), 2u);
    EXPECT_EQ(store.employees()[1]->name, u"Сидоров"_s);
    EXPECT_TRUE(store.employees()[1]->department.isEmpty());
}

TEST_F(Forms, AWrongDetailKeepsTheNewPersonUnsavedAndSaysWhyAtItsField) {
    employee(u"Иванов Иван"_s); // the count below starts from him
    auto* page = show(new EmployeesPage(ctx, &window));
    struct Case {
        const char* field;
        QString text;
        const char* problem;
        QString message;
    } cases[] = {
        {"snilsField", u"112-233-445 96"_s, "snilsProblem", u"Неверное контрольное число СНИЛС"_s},
        {"birthField", u"31.02.1985"_s, "birthProblem", u"Такой даты нет: 31.02.1985"_s},
        {"birthField", u"16.06.2026"_s, "birthProblem", u"Дата рождения в будущем"_s},
        {"hireField", u"2020"_s, "hireProblem", u"Не понятна дата: нужна в виде дд.мм.гггг"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Dialog* dialog = page->_add();
        type(dialog, "nameField", u"Петрова Анна"_s);
        click(child(dialog, "detailsToggle"));
        type(dialog, c.field, c.text);
        click(child(dialog, "detailsToggle")); // folded again before saving: the mistake unfolds it
        click(child(dialog, "dialogAccept"));
        EXPECT_EQ(openModal<Dialog>(), dialog);
        EXPECT_EQ(store.employees().size(), 1u);
        EXPECT_TRUE(child<QWidget>(dialog, "detailsSection")->isVisible());
        auto* problem = child<QLabel>(dialog, c.problem);
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text(), c.message);
        EXPECT_TRUE(child<QLineEdit>(dialog, c.field)->hasFocus());
        dialog->finish(false);
        QApplication::processEvents();
    }
}

TEST_F(Forms, TabGoesThroughTheNewPersonAsTheEyeReads) {
    auto* page = show(new EmployeesPage(ctx, &window));
    Dialog* dialog = page->_add();
    const auto tabs = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            QWidget* now = QApplication::focusWidget();
            out << (now ? now->objectName() : u"—"_s);
            QTest::keyClick(now ? now : static_cast<QWidget*>(dialog), Qt::Key_Tab);
        }
        return out;
    };
    EXPECT_EQ(tabs(6), (QStringList{u"nameField"_s, u"positionField"_s, u"detailsToggle"_s, u"dialogCancel"_s,
                                    u"dialogAccept"_s, u"nameField"_s}));
    child<QWidget>(dialog, "positionField")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // unfolds
    ASSERT_TRUE(child<QWidget>(dialog, "detailsSection")->isVisible());
    child<QWidget>(dialog, "nameField")->setFocus();
    EXPECT_EQ(tabs(20),
              (QStringList{u"nameField"_s, u"positionField"_s, u"detailsToggle"_s, u"departmentField"_s,
                           u"numberField"_s, u"snilsField"_s, u"sexField"_s, u"birthField"_s, u"dateButton"_s,
                           u"hireField"_s, u"dateButton"_s, u"heightField"_s, u"clothingSizeField"_s,
                           u"shoeSizeField"_s, u"headSizeField"_s, u"respiratorSizeField"_s, u"gloveSizeField"_s,
                           u"dialogCancel"_s, u"dialogAccept"_s, u"nameField"_s}));
}

TEST_F(Forms, ADateFieldSaysWhatIsWrongWithTheDateWhenLeft) {
    const auto e = employee(u"Абрамов Олег"_s, u"Слесарь"_s);
    auto* employeePage = show(new EmployeePage(ctx, e->id, &window));
    auto* employeesPage = show(new EmployeesPage(ctx, &window));
    const std::pair<QString, QString> typed[] = {
        {u"31.02.1985"_s, u"Такой даты нет: 31.02.1985"_s},
        {u"29.02.1985"_s, u"Такой даты нет: 29.02.1985"_s},
        {u"12.13.1985"_s, u"Такой даты нет: 12.13.1985"_s},
        {u"31041985"_s, u"Такой даты нет: 31041985"_s},
        {u"1985-02-30"_s, u"Такой даты нет: 1985-02-30"_s},
        {u"12.1985"_s, u"Не понятна дата: нужна в виде дд.мм.гггг"_s},
        {u"1985"_s, u"Не понятна дата: нужна в виде дд.мм.гггг"_s},
        {u"14.03.1985 x"_s, u"Не понятна дата: нужна в виде дд.мм.гггг"_s},
        {u"14.03.1985"_s, QString()},
        {u"14031985"_s, QString()},
        {QString(), QString()},
    };
    // In the form of a person and in the new person's details, the same.
    const std::pair<const char*, std::function<Dialog*()>> forms[] = {
        {"Данные сотрудника", [&] { return employeePage->_rename(); }},
        {"Новый сотрудник",
         [&] {
             Dialog* d = employeesPage->_add();
             click(child(d, "detailsToggle"));
             return d;
         }},
    };
    for (const auto& [form, open] : forms) {
        Dialog* dialog = open();
        auto* edit = child<QLineEdit>(dialog, "birthField");
        auto* problem = child<QLabel>(dialog, "birthProblem");
        for (const auto& [text, message] : typed) {
            SCOPED_TRACE(std::string(form) + ": " + text.toStdString());
            typeAndLeave(dialog, "birthField", text);
            EXPECT_EQ(problem->isVisible(), !message.isEmpty());
            if (message.isEmpty())
                continue;
            EXPECT_EQ(problem->text(), message);
            EXPECT_EQ(edit->text(), text); // left as typed, to be put right
            // Under its own field: below it and starting where it starts.
            const QRect field(edit->mapTo(dialog, QPoint()), edit->size());
            const QRect below(problem->mapTo(dialog, QPoint()), problem->size());
            EXPECT_GE(below.top(), field.bottom());
            EXPECT_EQ(below.left(), field.left());
        }
        dialog->finish(false);
        QApplication::processEvents();
    }
}

} // namespace
} // namespace tolvik::test
