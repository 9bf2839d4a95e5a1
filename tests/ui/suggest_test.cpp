#include "ui/pages/suggest_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui_fixture.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

// The date the typical requirements are recorded as passed (the dialog's other behaviour is tested with the
// flows in settings_test.cpp).

namespace tolvik::test {
namespace {

class SuggestDateTest : public UiTest {
protected:
    QWidget* anchor() {
        if (!m_anchor)
            m_anchor = show(new QWidget(&window));
        return m_anchor;
    }
    // A click on the box itself (a check box takes clicks on its indicator and its text only).
    static void tick(QCheckBox* box) {
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    QWidget* m_anchor = nullptr;
};

// A user who knows when the requirements were really passed enters that date once for every ticked row; a date
// still to come or no date at all is refused under the field and keeps the dialog open.
TEST_F(SuggestDateTest, OneEarlierDateForEveryTickedRow) {
    const auto clerk = employee(u"Петрова Анна"_s, u"Бухгалтер"_s);
    Dialog* dialog = showSuggestDialog(anchor(), ctx, clerk);
    ASSERT_NE(dialog, nullptr);
    auto* field = child<DateField>(dialog, "suggestDate");
    auto* edit = child<QLineEdit>(field, "dateField");
    auto* problem = child<QLabel>(field, "dateProblem");
    auto* note = child<QLabel>(dialog, "suggestDateNote");
    const QString rest = u". Даты потом можно поправить в карточке."_s;
    EXPECT_EQ(field->date(), testNow().date());
    EXPECT_EQ(edit->text(), u"15.06.2026"_s);
    EXPECT_EQ(note->text(), u"Дата прохождения — сегодня"_s + rest);
    const auto enter = [&](const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };

    const std::pair<QString, QString> refused[] = {
        {u"16.06.2026"_s, u"Дата прохождения в будущем: укажите сегодняшнюю или более раннюю."_s},
        {u"31.02.2026"_s, u"Такой даты нет: 31.02.2026"_s},
        {QString(), u"Укажите дату в виде дд.мм.гггг."_s},
    };
    for (const auto& [text, reason] : refused) {
        enter(text);
        if (text.isEmpty())
            edit->clear();
        click(child(dialog, "dialogAccept"));
        EXPECT_FALSE(dialog->isFinished()) << text.toStdString();
        EXPECT_TRUE(problem->isVisible()) << text.toStdString();
        EXPECT_EQ(problem->text(), reason);
    }
    EXPECT_TRUE(store.items().empty());

    // The calendar beside the field ends today.
    click(child(field, "dateButton"));
    auto* picker = window.findChild<QCalendarWidget*>(u"datePicker"_s);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->maximumDate(), testNow().date());
    Dialog* calendar = nullptr;
    for (QWidget* w = picker; w && !calendar; w = w->parentWidget())
        calendar = dynamic_cast<Dialog*>(w);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(child<QLabel>(calendar, "dialogTitle")->text(), u"Дата прохождения"_s);
    calendar->finish(false);

    enter(u"03.02.2026"_s);
    EXPECT_FALSE(problem->isVisible());
    EXPECT_EQ(note->text(), u"Дата прохождения — 03.02.2026"_s + rest);
    enter(u"15.06.2026"_s); // back to today
    EXPECT_EQ(note->text(), u"Дата прохождения — сегодня"_s + rest);
    enter(u"3.2.26"_s);
    EXPECT_EQ(note->text(), u"Дата прохождения — 03.02.2026"_s + rest);
    tick(child<QCheckBox>(dialog, "suggest_medosmotr"));
    click(child(dialog, "dialogAccept"));
    EXPECT_TRUE(dialog->isFinished());

    const auto added = store.itemsFor(clerk->id);
    ASSERT_EQ(added.size(), 3u);
    for (const ItemPtr& item : added) {
        EXPECT_NE(item->kind, u"medosmotr"_s);
        EXPECT_EQ(item->passedAt, DateTime::localDate(2026, 2, 3)) << item->kind.toStdString();
    }
}

} // namespace
} // namespace tolvik::test
