// The shots of protective equipment: the «СИЗ» page (norms, the editor, what to buy), the issue dialog for two
// people, a person's section with its history and a return, and the sizes in the person's data.

#include "screenshots_support.h"

#include "domain/ppe.h"
#include "ui/app_context.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/ppe_issue_dialog.h"
#include "ui/pages/ppe_norm_editor.h"
#include "ui/pages/ppe_page.h"
#include "ui/pages/ppe_person.h"
#include "ui/shell.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include <cstdio>

namespace shots {

namespace {

EmployeePtr person(AppStore& store, const QString& name, const QString& position, const QString& department,
                   const QStringList& sizes) {
    Employee e = *store.addEmployee(name, position);
    e.department = department;
    e.height = sizes.value(0);
    e.clothingSize = sizes.value(1);
    e.shoeSize = sizes.value(2);
    e.headSize = sizes.value(3);
    e.respiratorSize = sizes.value(4);
    e.gloveSize = sizes.value(5);
    store.updateEmployee(e);
    return store.employee(e.id);
}

PpeIssue issue(const EmployeePtr& who, const QString& item, PpeKind kind, const QString& unit, int quantity, int months,
               DateTime day, const QString& size) {
    PpeIssue i;
    i.employeeId = who->id;
    i.issuedAt = day;
    i.item = item;
    i.kind = kind;
    i.unit = unit;
    i.quantity = quantity;
    i.periodMonths = months;
    i.size = size;
    i.model = u"Профи"_s;
    i.documentNumber = u"17"_s;
    return i;
}

} // namespace

void ppeShots() {
    std::printf("ppe\n");
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    Organisation org = store.organisation();
    org.name = u"ООО «Северный механический завод»"_s;
    org.safetyOfficerName = u"Соколова Анна Петровна"_s;
    store.setOrganisation(org);

    AppContext ctx{store, {}, {}, {}, {}};
    LirvaApp root(ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    Shell* shell = root.shell();
    shell->select(4);
    shoot(&root, u"p0-ppe-norms-empty"_s);

    PpeNormSet fitter;
    fitter.position = u"Слесарь-ремонтник"_s;
    fitter.items = {
        {u"Костюм для защиты от общих производственных загрязнений"_s, u"п. 12"_s, PpeKind::clothing, u"шт."_s, 1, 12},
        {u"Ботинки кожаные с защитным подноском"_s, u"п. 12"_s, PpeKind::footwear, u"пара"_s, 1, 12},
        {u"Перчатки с полимерным покрытием"_s, u"п. 12"_s, PpeKind::hands, u"пар"_s, 12, 12},
        {u"Каска защитная"_s, u"п. 14"_s, PpeKind::head, u"шт."_s, 1, kUntilWornOut},
        {u"Очки защитные открытые"_s, u"п. 15"_s, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut},
        {u"Респиратор фильтрующий"_s, u"п. 20"_s, PpeKind::respiratory, u"шт."_s, 24, 12, u"при пайке"_s}};
    const PpeNormPtr fitterNorm = store.savePpeNormSet(fitter);
    PpeNormSet storekeeper;
    storekeeper.position = u"Кладовщик"_s;
    storekeeper.items = {{u"Халат для защиты от общих загрязнений"_s, u"п. 31"_s, PpeKind::clothing, u"шт."_s, 1, 12},
                         {u"Перчатки трикотажные"_s, u"п. 31"_s, PpeKind::hands, u"пар"_s, 6, 12}};
    store.savePpeNormSet(storekeeper);
    PpeNormSet welder;
    welder.position = u"Электрогазосварщик"_s;
    welder.department = u"Цех № 2"_s;
    welder.items = {{u"Костюм сварщика"_s, u"п. 40"_s, PpeKind::clothing, u"шт."_s, 1, 12},
                    {u"Щиток защитный лицевой"_s, u"п. 40"_s, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut}};
    store.savePpeNormSet(welder);

    const auto a = person(store, u"Андреев Андрей Викторович"_s, u"Слесарь-ремонтник"_s, u"Цех № 1"_s,
                          {u"182"_s, u"52-54"_s, u"43"_s, u"58"_s, u"2"_s, u"10"_s});
    const auto b = person(store, u"Борисов Олег Николаевич"_s, u"Слесарь-ремонтник"_s, u"Цех № 1"_s,
                          {u"176"_s, u"48-50"_s, u"42"_s, u"57"_s, u"2"_s, u"9"_s});
    const auto c = person(store, u"Волкова Марина Сергеевна"_s, u"Кладовщик"_s, u"Склад"_s,
                          {u"164"_s, u"44-46"_s, u"38"_s, QString(), QString(), u"7"_s});
    person(store, u"Гусев Павел Андреевич"_s, u"Электрогазосварщик"_s, u"Цех № 2"_s,
           {u"188"_s, u"56-58"_s, u"45"_s, u"59"_s, u"3"_s, u"10"_s});
    store.issuePpe(
        {issue(a, fitter.items[0].name, PpeKind::clothing, u"шт."_s, 1, 12, DateTime{2026, 1, 20}, u"52-54/182-188"_s),
         issue(a, fitter.items[1].name, PpeKind::footwear, u"пара"_s, 1, 12, DateTime{2026, 1, 20}, u"43"_s),
         issue(a, fitter.items[2].name, PpeKind::hands, u"пар"_s, 12, 12, DateTime{2025, 12, 1}, u"10"_s),
         issue(a, fitter.items[3].name, PpeKind::head, u"шт."_s, 1, kUntilWornOut, DateTime{2025, 3, 3}, u"58"_s),
         issue(c, storekeeper.items[0].name, PpeKind::clothing, u"шт."_s, 1, 12, DateTime{2025, 11, 10},
               u"44-46/158-164"_s)});
    PpeReturn back;
    back.employeeId = a->id;
    for (const PpeIssuePtr& i : store.ppeIssues())
        if (i->employeeId == a->id && i->kind == PpeKind::hands)
            back.issueId = i->id;
    back.returnedAt = DateTime{2026, 6, 2};
    back.quantity = 4;
    back.reason = u"износ"_s;
    back.receivedBy = org.safetyOfficerName;
    store.returnPpe(back);

    shoot(&root, u"p1-ppe-norms"_s);
    showPpeNormEditor(shell->ppe(), store, fitterNorm);
    shoot(&root, u"p2-ppe-norm-editor"_s);
    closeModals(&root);
    askToCopyPpeNorm(shell->ppe(), store, fitterNorm);
    shoot(&root, u"p2b-ppe-norm-copy"_s);
    closeModals(&root);

    shell->ppe()->showPart(1);
    shoot(&root, u"p3-ppe-need"_s);
    shell->ppe()->showPart(0);

    showPpeIssueDialog(shell->ppe(), store, {a->id, b->id});
    shoot(&root, u"p4-ppe-issue"_s);
    closeModals(&root);

    shell->openEmployee(a->id);
    QWidget* page = shell->top();
    if (auto* section = page->findChild<PpePersonSection*>(u"ppeSection"_s)) {
        if (auto* scroll = page->findChild<QScrollArea*>())
            scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
        shoot(&root, u"p5-employee-ppe"_s);
        section->history()->setCurrentCell(section->history()->rowCount() > 2 ? 2 : 0, 0);
        section->_returnCurrent();
        shoot(&root, u"p6-ppe-return"_s);
        closeModals(&root);
    }
    if (auto* employeePage = qobject_cast<EmployeePage*>(page)) {
        employeePage->_rename(u"heightField"_s);
        settle();
        shoot(&root, u"p7-employee-sizes"_s);
        closeModals(&root);
    }
    shell->back();
}

} // namespace shots
