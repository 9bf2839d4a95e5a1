// The shots of the periods' catalogue: the notice about psychiatric examinations kept with a period (before and
// after its step), the «Справочник сроков» page, the settings' cards, the basis in a requirement's sheet and the
// typical requirements with their bases.

#include "screenshots_support.h"

#include "ui/app_context.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/rules_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace shots {

namespace {

// Scrolls `scroll` so that its child `name` stands at the top.
void scrollToChild(QScrollArea* scroll, const char* name) {
    if (!scroll)
        return;
    if (QWidget* target = scroll->widget()->findChild<QWidget*>(QString::fromLatin1(name)))
        scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
}

} // namespace

void rulesShots() {
    std::printf("rules\n");
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    richDemo(store);
    Organisation org = store.organisation();
    org.periods = {{u"medosmotr"_s, 24}, {u"ot_instr_workplace"_s, 3}};
    store.setOrganisation(org);
    // Entered before 2022 with the period of the time, and kept so.
    const auto driver = store.addEmployee(u"Сидоренко Олег Иванович"_s, u"Водитель"_s);
    const auto welder = store.addEmployee(u"Гусев Павел Андреевич"_s, u"Электрогазосварщик"_s);
    for (const auto& [e, passed] :
         {std::pair{driver, DateTime{2022, 3, 14}}, std::pair{welder, DateTime{2021, 11, 2}}}) {
        ControlItem item;
        item.id = newId();
        item.employeeId = e->id;
        item.kind = u"psycho"_s;
        item.title = presetByKind(item.kind).title;
        item.passedAt = passed;
        item.periodMonths = 60;
        store.saveItem(item);
    }

    AppContext ctx{store, {}, {}, {}, {}};
    LirvaApp root(ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    shoot(&root, u"r1-psycho-notice"_s);
    if (Modal* notice = openModal(&root))
        press(&root, notice, "psychoApply");
    shoot(&root, u"r2-psycho-notice-done"_s);
    if (QWidget* toast = root.findChild<QWidget*>(u"toast"_s))
        toast->hide();

    Shell* shell = root.shell();
    shell->openRules();
    shoot(&root, u"r3-rules-page"_s);
    scrollToChild(shell->top()->findChild<QScrollArea*>(u"rulesScroll"_s), "rule_psycho");
    shoot(&root, u"r3b-rules-page-psycho"_s);
    shell->back();

    shell->openHelp();
    scrollToChild(shell->top()->findChild<QScrollArea*>(), "helpRules");
    shoot(&root, u"r3c-help-rules-button"_s);
    shell->back();

    shell->select(2);
    scrollToChild(shell->settings()->findChild<QScrollArea*>(u"settingsScroll"_s), "sectionRules");
    shoot(&root, u"r4-settings-rules"_s);
    scrollToChild(shell->settings()->findChild<QScrollArea*>(u"settingsScroll"_s), "sectionOrgPeriods");
    shoot(&root, u"r4b-settings-org-periods"_s);

    shell->select(1);
    shell->openEmployee(driver->id);
    QWidget* page = shell->top();
    BottomSheet* sheet = showItemSheet(page, ctx, driver->id);
    shoot(&root, u"r5-sheet-basis"_s);
    if (auto* kind = sheet->findChild<QComboBox*>(u"kindField"_s)) {
        const int index = kind->findData(u"psycho"_s);
        kind->setCurrentIndex(index);
        emit kind->activated(index);
    }
    shoot(&root, u"r5b-sheet-basis-psycho"_s);
    press(&root, sheet, "whyPeriod");
    shoot(&root, u"r6-sheet-why"_s);
    closeModals(&root);

    const auto newcomer = store.addEmployee(u"Орлов Николай Петрович"_s, u"Водитель погрузчика"_s);
    showSuggestDialog(page, ctx, newcomer);
    shoot(&root, u"r7-suggestions"_s);
    closeModals(&root);
}

} // namespace shots
