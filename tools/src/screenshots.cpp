// Writes a PNG of every screen, sheet and dialog, with demonstration data and empty, on the offscreen platform:
//   tolvik_screenshots <output folder>
#include "core/attachments.h"
#include "core/store.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/item_sheet.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

QString g_out;

void settle(int ms = 350) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(QWidget* window, const QString& name) {
    settle();
    const QString path = QDir(g_out).filePath(name + u".png"_s);
    if (!window->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

void closeModals(QWidget* window) {
    for (Modal* m : window->findChildren<Modal*>())
        m->finish(false);
    settle(50);
}

DateTime fixedNow() {
    return DateTime{2026, 12, 15, 10, 30};
}

ItemPtr addItem(AppStore& store, const EmployeePtr& e, const char* kind, DateTime passed, int period,
                const QString& note = {}) {
    auto item = std::make_shared<ControlItem>();
    item->id = newId();
    item->employeeId = e->id;
    item->kind = QString::fromLatin1(kind);
    item->title = presetByKind(item->kind).title;
    item->passedAt = passed;
    item->periodMonths = period;
    item->note = note;
    store.saveItem(item);
    return item;
}

void richDemo(AppStore& store) {
    store.seedDemo();
    store.setOrg(u"ООО «Ромашка»"_s);
    const DateTime now = fixedNow();
    const auto e1 = store.addEmployee(u"Кузнецова Мария Викторовна"_s, u"Бухгалтер"_s);
    const auto e2 = store.addEmployee(u"Смирнов Алексей Павлович"_s, u"Электромонтёр"_s);
    const auto e3 = store.addEmployee(u"Волков Дмитрий Олегович"_s, u"Кладовщик"_s);
    e2->workClass = u"3.2"_s;
    store.saveImported();
    addItem(store, e1, "ot_training", addMonths(now, -37), 36);
    addItem(store, e1, "medosmotr", DateTime{2026, 1, 10}, 12, u"Клиника на Ленина, договор № 7"_s);
    addItem(store, e2, "medosmotr", addMonths(now, -12), 12);
    addItem(store, e2, "ot_instr_workplace", DateTime{2026, 7, 2}, 6);
    addItem(store, e2, "first_aid", DateTime{2025, 3, 15}, 36);
    addItem(store, e2, "siz", DateTime{2026, 2, 20}, 12);
    addItem(store, e2, "psycho", DateTime{2024, 5, 20}, 0, u"Разовое освидетельствование"_s);
    addItem(store, e3, "fire_minimum", DateTime{2024, 1, 12}, 36);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    applyTheme(app);

    // --- empty data ---
    {
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        AppContext ctx{store, {}, {}, {}, {}};
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        shoot(&root, u"01-onboarding"_s);
        root.resize(400, 640);
        shoot(&root, u"02-onboarding-narrow"_s);
        root.resize(1280, 720);
        store.completeOnboarding();
        Shell* shell = root.shell();
        shoot(&root, u"03-home-empty"_s);
        shell->select(1);
        shoot(&root, u"04-employees-empty"_s);
        shell->employees()->_add();
        shoot(&root, u"05-add-employee-dialog"_s);
        closeModals(&root);
        shell->select(2);
        shoot(&root, u"06-settings"_s);
        shell->openHelp();
        shoot(&root, u"07-help"_s);
        shell->back();
        const auto lone = store.addEmployee(u"Орлов Николай Петрович"_s, QString());
        shell->select(1);
        shell->openEmployee(lone->id);
        shoot(&root, u"08-employee-without-requirements"_s);
        shell->back();
        shell->select(0);
        shoot(&root, u"09-home-employees-without-requirements"_s);
    }

    // --- demonstration data ---
    {
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        store.completeOnboarding();
        richDemo(store);
        AppContext ctx{store, {}, {}, {}, {}};
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        Shell* shell = root.shell();
        shoot(&root, u"10-home"_s);
        shell->home()->setFilter(HomePage::Filter::overdue);
        shoot(&root, u"11-home-overdue"_s);
        shell->home()->setFilter(HomePage::Filter::all);
        shell->home()->findChild<QAbstractButton*>(u"outputPlan"_s);
        showToast(&root, u"Сохранено: tolvik-plan-2026-12-15.pdf"_s);
        shoot(&root, u"12-home-message"_s);
        if (QWidget* toast = root.findChild<QWidget*>(u"toast"_s))
            toast->hide();
        shell->select(1);
        shoot(&root, u"13-employees"_s);
        shell->employees()->_delete(shell->employees()->employeeAt(0));
        shoot(&root, u"14-delete-employee-dialog"_s);
        closeModals(&root);

        EmployeePtr electrician;
        for (const auto& e : store.employees)
            if (e->position == u"Электромонтёр"_s)
                electrician = e;
        shell->openEmployee(electrician->id);
        shoot(&root, u"15-employee"_s);
        auto* page = qobject_cast<EmployeePage*>(shell->top());
        page->_rename();
        shoot(&root, u"16-employee-edit-dialog"_s);
        closeModals(&root);
        page->_delete();
        shoot(&root, u"17-employee-delete-dialog"_s);
        closeModals(&root);

        showItemSheet(page, ctx, electrician->id);
        shoot(&root, u"18-sheet-new"_s);
        closeModals(&root);

        // An existing requirement with two documents and a history of changes.
        ItemPtr item = store.itemsFor(electrician->id).front();
        for (const QString& name : {u"Заключение медосмотра.pdf"_s, u"Скан удостоверения.jpg"_s}) {
            QFile file(Attachments::dir(store.dataDir(), *item) + u"/"_s + name);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(name.size() * 4000, 'x'));
            item->files.append(name);
        }
        store.saveItem(item);
        for (int i = 0; i < 3; ++i) {
            const ControlItem before = *item;
            item->note = u"Клиника №%1"_s.arg(i + 2);
            store.saveItem(item, before);
        }
        BottomSheet* sheet = showItemSheet(page, ctx, electrician->id, item);
        shoot(&root, u"19-sheet-existing"_s);
        if (auto* history = sheet->findChild<CollapsibleSection*>())
            history->setExpanded(true);
        settle(100);
        sheet->scrollArea()->ensureVisible(0, 4000);
        shoot(&root, u"20-sheet-history"_s);
        closeModals(&root);
        pickDate(page, item->passedAt.date(), [](QDate) {});
        shoot(&root, u"21-date-picker"_s);
        closeModals(&root);
        shell->back();

        shell->select(2);
        shoot(&root, u"22-settings-with-org"_s);
    }
    return 0;
}
