#include "formats/save_io.h"
#include "ui/outputs.h"
#include "ui/pages/settings_page.h"
#include "ui_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

// The message after an output is saved (the outputs themselves are tested in settings_test.cpp and
// training_test.cpp).

namespace tolvik::test {
namespace {

class SavedFileMessageTest : public UiTest {
protected:
    SavedFileMessageTest() { installFlows(ctx); }
};

// A saved file's path too long for the message stays on one line, cut in its middle: the start of the path and
// the file's name are both seen, the whole message is in the tooltip.
TEST_F(SavedFileMessageTest, ALongPathStaysOnOneLineCutInTheMiddle) {
    QString folder = dir.path();
    for (int n = 0; n < 8; ++n)
        folder += u"/Отдел охраны труда и промышленной безопасности %1"_s.arg(n);
    ASSERT_TRUE(QDir().mkpath(folder));
    setOutputFolder(store, folder);
    const QString file = u"tolvik-2026-06-15.csv"_s;
    const QString whole = u"Список сохранён: "_s + QDir::toNativeSeparators(QDir(folder).filePath(file));

    click(child(show(new SettingsPage(ctx, &window)), "journalCsv"));
    auto* toast = window.findChild<QLabel*>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(toast->isVisible());
    const QString shown = toast->text();
    EXPECT_FALSE(shown.contains(u'\n')) << shown.toStdString();
    EXPECT_FALSE(toast->wordWrap());
    EXPECT_LE(toast->height(), toast->fontMetrics().lineSpacing() + 28); // one line, not two
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    EXPECT_LT(shown.size(), whole.size());
    // Cut in the middle: the start up to the temporary folder and the end with the file's name are kept.
    EXPECT_TRUE(shown.startsWith(u"Список сохранён: "_s + QDir::toNativeSeparators(dir.path()))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QDir::separator() + file)) << shown.toStdString();
    EXPECT_EQ(toast->toolTip(), whole);
    EXPECT_LE(toast->fontMetrics().horizontalAdvance(shown), toast->contentsRect().width());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(file)));

    // A path that fits is shown whole, still on one line, with no tooltip.
    const QString near = QDir(dir.path()).filePath(u"Отчёты"_s);
    ASSERT_TRUE(QDir().mkpath(near));
    setOutputFolder(store, near);
    click(child(window.findChild<SettingsPage*>(), "journalCsv"));
    EXPECT_EQ(toast->text(), u"Список сохранён: "_s + QDir::toNativeSeparators(QDir(near).filePath(file)));
    EXPECT_TRUE(toast->toolTip().isEmpty()) << toast->toolTip().toStdString();
    EXPECT_LE(toast->height(), toast->fontMetrics().lineSpacing() + 28);
}

} // namespace
} // namespace tolvik::test
