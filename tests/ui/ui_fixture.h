#pragma once

// A store on a temporary folder with a fixed clock, fake platform facilities, and a shown window to put
// screens in, so widget tests drive real widgets offscreen.

#include "store/store.h"
#include "support/fake_platform.h"
#include "support/store_records.h"
#include "support/temp_dir.h"
#include "ui/app_context.h"
#include "ui/russian_locale.h"
#include "ui/theme.h"
#include "ui/widgets/modal.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tolvik::test {

using namespace Qt::StringLiterals;

// 15 June 2026, 10:30 local time.
inline DateTime testNow() {
    return DateTime{2026, 6, 15, 10, 30};
}

class UiTest : public ::testing::Test {
protected:
    UiTest()
        : store(dir.path(), [this] { return clockNow; })
        , ctx{store, fakes.platform(), {}, {}, {}} {
        store.load();
        // The program runs in Russian: Qt's own words and the calendar as a user sees them.
        static const bool themed = (installRussianLocale(), applyTheme(*qApp), true);
        (void)themed;
        window.resize(1100, 760);
        window.setLayout(new QVBoxLayout);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    template <typename W> W* show(W* widget) {
        window.layout()->addWidget(widget);
        if (!window.isVisible()) {
            window.show();
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        QApplication::processEvents();
        return widget;
    }

    // The dialog or sheet currently open over the window, or null.
    template <typename M = Modal> M* openModal() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (M* m : window.findChildren<M*>())
            if (!m->isFinished() && m->isVisible())
                return m;
        return nullptr;
    }

    template <typename W = QPushButton> static W* child(QObject* parent, const char* name) {
        W* w = parent->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }

    EmployeePtr employee(const QString& name, const QString& position = {}) {
        return store.addEmployee(name, position);
    }

    // A requirement with a one-month period whose due date lies `days` days from the test's today;
    // days = nullopt makes it one-time.
    ItemPtr item(const EmployeePtr& owner, const QString& title, std::optional<int> days) {
        ControlItem i;
        i.id = newId();
        i.employeeId = owner ? owner->id : u"gone"_s;
        i.kind = u"custom"_s;
        i.title = title;
        if (days) {
            i.passedAt = DateTime::fromDate(testNow().date().addDays(*days).addMonths(-1));
            i.periodMonths = 1;
        } else {
            i.passedAt = DateTime{2026, 1, 10};
            i.periodMonths = 0;
        }
        return store.saveItem(i);
    }

    // The store's clock: testNow() unless a test moves it on.
    DateTime clockNow = testNow();
    TempDir dir;
    FakePlatform fakes;
    AppStore store;
    AppContext ctx;
    QWidget window;
};

} // namespace tolvik::test
