/*
 * Checks that installing the Russian locale reaches the text Qt itself supplies, in a save dialog
 * and a popup calendar. The installation comes first because the widgets built after it take their
 * words from the loaded translation. Labels, buttons and day cells are then found by Qt's internal
 * object names. The last check makes sure the program's own dates still come out as
 * day.month.year.
 */
#include "domain/models.h"
#include "ui/russian_locale.h"
#include "ui/widgets/common.h"
#include "ui_fixture.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>

namespace tolvik::test {
namespace {

class RussianLocaleTest : public UiTest {};

TEST_F(RussianLocaleTest, QtsOwnDialogsAndTheCalendarSpeakRussian) {
    EXPECT_FALSE(installRussianLocale().isEmpty()); // qtbase_ru.qm was found and loaded
    EXPECT_EQ(QLocale().language(), QLocale::Russian);

    // The open and save dialogs: labels and buttons.
    QFileDialog files(&window, u"Выберите файл"_s);
    // A native dialog would have no Qt child widgets, so the lookups by object name would find
    // nothing.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(child<QLabel>(&files, "fileNameLabel")->text(), u"&Имя файла:"_s);
    EXPECT_EQ(child<QLabel>(&files, "fileTypeLabel")->text(), u"Типы файлов:"_s);
    QDialogButtonBox* buttons = child<QDialogButtonBox>(&files, "buttonBox");
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text(), u"&Сохранить"_s);

    // The date picker: Russian day and month names, the week from Monday.
    show(new QWidget(&window));
    pickDate(&window, QDate(2025, 12, 10), [](QDate) {});
    auto* calendar = window.findChild<QCalendarWidget*>(u"datePicker"_s);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    auto* view = calendar->findChild<QAbstractItemView*>(u"qt_calendar_calendarview"_s);
    ASSERT_NE(view, nullptr);
    // Row 0 of the calendar's model holds the day names, so columns 0 and 6 are Monday and Sunday.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), u"пн"_s);
    EXPECT_EQ(view->model()->index(0, 6).data().toString(), u"вс"_s);
    auto* month = calendar->findChild<QWidget*>(u"qt_calendar_monthbutton"_s);
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->property("text").toString().toLower(), u"декабрь"_s);

    // The program's own dates keep their pattern.
    EXPECT_EQ(formatDate(DateTime{2025, 3, 7}), u"07.03.2025"_s);
}

} // namespace
} // namespace tolvik::test
