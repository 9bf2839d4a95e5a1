// Writes a PNG of every screen, sheet and dialog, with demonstration data and empty, on the offscreen platform:
//   tolvik_screenshots <output folder>
#include "domain/errors.h"
#include "domain/people.h"
#include "formats/xlsx_writer.h"
#include "screenshots_support.h"
#include "store/attachments.h"
#include "store/record_file.h"
#include "store/store.h"
#include "ui/lirva_app.h"
#include "ui/outputs.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/session_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/russian_locale.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <deque>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvik;
using namespace shots;

namespace shots {

QString g_out;

void settle(int ms) {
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
    ControlItem item;
    item.id = newId();
    item.employeeId = e->id;
    item.kind = QString::fromLatin1(kind);
    item.title = presetByKind(item.kind).title;
    item.passedAt = passed;
    item.periodMonths = period;
    item.note = note;
    return store.saveItem(item);
}

void richDemo(AppStore& store) {
    store.seedDemo();
    store.setOrg(u"ООО «Ромашка»"_s);
    const DateTime now = fixedNow();
    const auto e1 = store.addEmployee(u"Кузнецова Мария Викторовна"_s, u"Бухгалтер"_s);
    const auto e2 = store.addEmployee(u"Смирнов Алексей Павлович"_s, u"Электромонтёр"_s);
    const auto e3 = store.addEmployee(u"Волков Дмитрий Олегович"_s, u"Кладовщик"_s);
    Employee classed = *e2;
    classed.workClass = u"3.2"_s;
    store.updateEmployee(classed);
    addItem(store, e1, "ot_training", addMonths(now, -37), 36);
    addItem(store, e1, "medosmotr", DateTime{2026, 1, 10}, 12, u"Клиника на Ленина, договор № 7"_s);
    addItem(store, e2, "medosmotr", addMonths(now, -12), 12);
    addItem(store, e2, "ot_instr_workplace", DateTime{2026, 7, 2}, 6);
    addItem(store, e2, "first_aid", DateTime{2025, 3, 15}, 36);
    addItem(store, e2, "siz", DateTime{2026, 2, 20}, 12);
    addItem(store, e2, "psycho", DateTime{2024, 5, 20}, 0, u"Разовое освидетельствование"_s);
    addItem(store, e3, "fire_minimum", DateTime{2024, 1, 12}, 36);

    // Departments, personnel numbers and the other details, one person in the archive, the organisation's numbers.
    const struct {
        const char16_t* name;
        const char16_t* department;
        const char16_t* number;
        const char16_t* snils;
        DateTime birth;
    } details[] = {
        {u"Иванов Иван Иванович", u"Цех № 1", u"0101", u"112-233-445 95", DateTime::localDate(1979, 4, 2)},
        {u"Петрова Анна Сергеевна", u"Бухгалтерия", u"0007", u"", DateTime::localDate(1988, 11, 23)},
        {u"Сидоров Пётр Алексеевич", u"Транспортный участок", u"0213", u"", DateTime::localDate(1991, 6, 5)},
        {u"Кузнецова Мария Викторовна", u"Бухгалтерия", u"0008", u"", DateTime::localDate(1983, 1, 17)},
        {u"Смирнов Алексей Павлович", u"Цех № 1", u"0102", u"050-234-316 00", DateTime::localDate(1975, 9, 30)},
        {u"Волков Дмитрий Олегович", u"Склад", u"0301", u"", DateTime::localDate(1996, 2, 29)},
    };
    for (const auto& d : details)
        for (const EmployeePtr& e : store.employees())
            if (e->name == QStringView(d.name)) {
                Employee copy = *e;
                copy.department = QString::fromUtf16(d.department);
                copy.personnelNumber = QString::fromUtf16(d.number);
                copy.snils = digitsOnly(QString::fromUtf16(d.snils));
                copy.birthDate = d.birth;
                copy.sex = copy.name.endsWith(u"вна"_s) ? u"ж"_s : u"м"_s;
                copy.hireDate = DateTime::localDate(2019, 3, 1);
                if (copy.name.startsWith(u"Волков"_s))
                    copy.dismissalDate = DateTime::localDate(2026, 11, 30);
                store.updateEmployee(copy);
            }
    store.setOrganisation(Organisation{u"ООО «Ромашка»"_s,
                                       u"7707083893"_s,
                                       u"773601001"_s,
                                       u"г. Москва, ул. Заводская, д. 5"_s,
                                       u"Петрова Анна Сергеевна"_s,
                                       u"Специалист по охране труда"_s,
                                       {{u"Смирнов Алексей Павлович"_s, u"Главный инженер"_s, CommissionRole::chair},
                                        {u"Кузнецова Мария Викторовна"_s, u"Главный бухгалтер"_s}}});
}

class RememberingAutostart : public platform::Autostart {
public:
    bool on = false;
    bool enabled() override { return on; }
    void setEnabled(bool value) override { on = value; }
};

QString toastNow(QWidget* root) {
    auto* toast = root->findChild<QLabel*>(u"toast"_s);
    return toast && toast->isVisible() ? toast->text() : QString();
}

void press(QWidget* root, QWidget* scope, const char* name) {
    auto* button = scope->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button) {
        std::fprintf(stderr, "no button %s\n", name);
        return;
    }
    if (auto* toast = root->findChild<QLabel*>(u"toast"_s))
        toast->hide();
    button->click();
    QApplication::processEvents();
    std::printf("  pressed %s -> %s\n", name, qPrintable(toastNow(root)));
}

Modal* openModal(QWidget* root) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (Modal* m : root->findChildren<Modal*>())
        if (!m->isFinished() && m->isVisible())
            return m;
    return nullptr;
}

// A new user's first session, then the same data restored into a clean data folder.
void walkThrough() {
    std::printf("walk-through\n");
    ScriptedPicker picker;
    ScriptedFolders folders;
    CopyingShare share;
    PrintingClipboard clipboard;
    const platform::Platform facilities{&picker, &folders, nullptr, &share, &clipboard};
    const QString backupPath = QDir(g_out).filePath(u"tolvik-backup.json"_s);
    {
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        AppContext ctx{store, facilities, {}, {}, {}};
        installFlows(ctx);
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        press(&root, &root, "onboardingStart");
        Shell* shell = root.shell();
        if (!shell) {
            std::fprintf(stderr, "onboarding did not lead to the shell\n");
            return;
        }
        shell->select(1);
        // Add one person with a position: the typical requirements are offered right away.
        shell->employees()->_add();
        Modal* add = openModal(&root);
        add->findChild<QLineEdit*>(u"nameField"_s)->setText(u"Соколова Ирина Андреевна"_s);
        add->findChild<QLineEdit*>(u"positionField"_s)->setText(u"Водитель"_s);
        shoot(&root, u"30-walk-add-employee"_s);
        press(&root, add, "dialogAccept");
        shoot(&root, u"31-walk-suggestions"_s);
        if (Modal* suggest = openModal(&root))
            press(&root, suggest, "dialogAccept");
        std::printf("  requirements now: %zu\n", store.items().size());

        // Import a CSV file with a byte order mark, one bad date among the rows.
        const QString csv = QDir(folders.temp.path()).filePath(u"staff.csv"_s);
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        file.write("\xEF\xBB\xBF"
                   "ФИО;Должность;Требование;Дата прохождения;Периодичность\n"
                   "Иванов Иван Иванович;Слесарь;Периодический медосмотр;13.11.2025;12\n"
                   "Иванов Иван Иванович;Слесарь;Инструктаж на рабочем месте;01.09.2026;6\n"
                   "Петрова Анна Сергеевна;Менеджер\n"
                   "Громов Олег;Электромонтёр;Пожарный минимум;31.02.2026;36\n");
        file.close();
        picker.picks.push_back(csv);
        press(&root, shell->employees(), "importButton");
        Modal* import = openModal(&root);
        shoot(&root, u"32-walk-import-empty"_s);
        press(&root, import, "importRun");
        shoot(&root, u"33-walk-import-refused"_s);
        press(&root, import, "importChoose");
        shoot(&root, u"34-walk-import-file"_s);
        press(&root, import, "importRun");
        shoot(&root, u"35-walk-import-result"_s);
        if (Modal* result = openModal(&root))
            press(&root, result, "dialogAccept");
        shoot(&root, u"36-walk-employees"_s);
        // Typical requirements for an imported person, from his screen.
        for (const EmployeePtr& e : store.employees())
            if (e->position == u"Менеджер"_s)
                ctx.suggest(shell->employees(), e);
        if (Modal* suggest = openModal(&root))
            press(&root, suggest, "dialogAccept");
        std::printf("  employees %zu, requirements %zu\n", store.employees().size(), store.items().size());

        // Every output.
        shell->select(0);
        shoot(&root, u"37-walk-home"_s);
        for (const char* name : {"outputAdmission", "outputPlan", "outputCalendar"}) {
            press(&root, shell->home(), name);
            if (std::string_view(name) == "outputPlan")
                shoot(&root, u"38-walk-home-message"_s);
        }
        shell->select(2);
        SettingsPage* settings = shell->settings();
        settings->findChild<QLineEdit*>(u"orgField"_s)->setText(u"ООО «Северный ветер»"_s);
        store.setOrg(u"ООО «Северный ветер»"_s);
        for (const char* name : {"journalPdf", "journalCsv"})
            press(&root, settings, name);
        shoot(&root, u"39-walk-settings-message"_s);

        // The backup: cancelled once, then saved.
        press(&root, settings, "backupSave");
        picker.saves.push_back(backupPath);
        press(&root, settings, "backupSave");
        shoot(&root, u"40-walk-backup-saved"_s);

        // Update check against an address where nothing answers, then the dialog of a newer version.
        ctx.updateEndpoint = UpdateEndpoint{QUrl(u"http://127.0.0.1:9"_s), 3000, true};
        if (auto* toast = root.findChild<QLabel*>(u"toast"_s))
            toast->hide();
        settings->_checkUpdates();
        for (int i = 0; i < 40 && toastNow(&root).isEmpty(); ++i)
            settle(100);
        std::printf("  update check -> %s\n", qPrintable(toastNow(&root)));
        shoot(&root, u"41-walk-update-failed"_s);
        Dialog* update =
            settings->_showNewVersion(UpdateInfo{u"1.2.0"_s, u"https://tolvik.ru/download/tolvik-1.2.0-windows.zip"_s,
                                                 u"Лист допуска с подписями, ускорен импорт."_s, u"Windows (архив)"_s});
        shoot(&root, u"42-walk-update-dialog"_s);
        press(&root, update, "dialogAccept");
        shoot(&root, u"43-walk-link-copied"_s);
    }
    {
        // A clean data folder: the copy is loaded and replaces the (empty) data.
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        AppContext ctx{store, facilities, {}, {}, {}};
        installFlows(ctx);
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        press(&root, &root, "onboardingStart");
        Shell* shell = root.shell();
        shell->select(2);
        picker.picks.push_back(backupPath);
        press(&root, shell->settings(), "backupLoad");
        shoot(&root, u"44-walk-restore-dialog"_s);
        if (Modal* choice = openModal(&root))
            press(&root, choice, "restoreReplace");
        shoot(&root, u"45-walk-restored-message"_s);
        std::printf("  restored: employees %zu, requirements %zu, org \"%s\"\n", store.employees().size(),
                    store.items().size(), qPrintable(store.org()));
        picker.picks.push_back(backupPath);
        press(&root, shell->settings(), "backupLoad");
        if (Modal* choice = openModal(&root))
            press(&root, choice, "restoreMerge");
        std::printf("  merged again: employees %zu, requirements %zu\n", store.employees().size(),
                    store.items().size());
        shell->select(0);
        shoot(&root, u"46-walk-restored-home"_s);
    }
}

// The screens a desktop user meets first, at one window size (TOLVIK_SHOT_SIZE, e.g. "1024x640"): the Russian
// dialogs, typed dates, room under the last row, exports kept in a folder, undo, keys, reminder texts.
void desktopShots(QSize size) {
    const QString prefix = u"desktop-%1x%2-"_s.arg(size.width()).arg(size.height());
    std::printf("desktop screens at %dx%d\n", size.width(), size.height());
    ScriptedPicker picker;
    ScriptedFolders folders;
    CopyingShare share;
    PrintingClipboard clipboard;
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    richDemo(store);
    for (int i = 0; i < 12; ++i)
        store.addEmployee(u"Сотрудник %1"_s.arg(i + 1, 2, 10, QChar(u'0')), u"Слесарь"_s);
    RememberingAutostart autostart;
    AppContext ctx{store, {&picker, &folders, nullptr, &share, &clipboard, &autostart}, {}, {}, {}};
    installFlows(ctx);
    LirvaApp root(ctx, nullptr);
    root.resize(size);
    root.show();
    Shell* shell = root.shell();

    // Exports land in the reports folder; the message names it and offers to open it.
    press(&root, shell->home(), "outputPlan");
    press(&root, shell->home(), "outputPlan");
    shoot(&root, prefix + u"01-export-message"_s);
    if (auto* toast = root.findChild<QLabel*>(u"toast"_s))
        toast->hide();

    // The list scrolled to its end: the last row clear of the floating button.
    shell->select(1);
    QListView* list = shell->employees()->list();
    settle(50);
    list->scrollToBottom();
    shoot(&root, prefix + u"02-employees-end"_s);

    // An employee: a tile's sheet with a typed date that does not exist.
    EmployeePtr electrician;
    for (const auto& e : store.employees())
        if (e->position == u"Электромонтёр"_s)
            electrician = e;
    shell->openEmployee(electrician->id);
    auto* page = qobject_cast<EmployeePage*>(shell->top());
    ItemPtr item = store.itemsFor(electrician->id).front();
    showItemSheet(page, ctx, electrician->id, item);
    settle();
    if (Modal* sheet = openModal(&root)) {
        auto* field = sheet->findChild<QLineEdit*>(u"dateField"_s);
        field->setFocus();
        field->setText(u"31.02.2025"_s);
        if (auto* save = sheet->findChild<QPushButton*>(u"saveButton"_s))
            save->click();
    }
    shoot(&root, prefix + u"03-sheet-typed-date-refused"_s);
    closeModals(&root);
    pickDate(page, item->passedAt.date(), [](QDate) {});
    shoot(&root, prefix + u"04-date-picker-russian"_s);
    closeModals(&root);

    // Deleting the employee: the message offers to take it back.
    page->_delete();
    if (Modal* ask = openModal(&root))
        press(&root, ask, "dialogAccept");
    shoot(&root, prefix + u"05-deleted-with-undo"_s);
    if (auto* undo = root.findChild<QPushButton*>(u"toastAction"_s))
        undo->click();
    std::printf("  after undo: employees %zu\n", store.employees().size());

    // Settings: reminders as they really work, autostart, the reports folder.
    shell->select(2);
    if (auto* scroll = shell->settings()->findChild<QScrollArea*>(u"settingsScroll"_s)) {
        if (QWidget* reminders = shell->settings()->findChild<QWidget*>(u"sectionReminders"_s))
            scroll->ensureWidgetVisible(reminders, 0, 0);
        shoot(&root, prefix + u"06-settings-reminders"_s);
        if (QWidget* folder = shell->settings()->findChild<QWidget*>(u"sectionOutputFolder"_s))
            scroll->ensureWidgetVisible(folder, 0, 40);
        shoot(&root, prefix + u"07-settings-reports-folder"_s);
    }
    shell->openHelp();
    if (auto* scroll = shell->top()->findChild<QScrollArea*>())
        scroll->ensureVisible(0, 100000);
    shoot(&root, prefix + u"08-help-keys"_s);
    shell->back();
    // The matrix of people and requirements by department, then sorted by its first kind's due dates.
    shell->openMatrix();
    shoot(&root, prefix + u"08a-matrix"_s);
    if (auto* table = shell->top()->findChild<QTableView*>(u"matrixTable"_s))
        table->sortByColumn(3, Qt::AscendingOrder);
    shoot(&root, prefix + u"08b-matrix-sorted"_s);
    shell->back();

    // Qt's own save dialog, in Russian.
    QFileDialog dialog(&root, u"Файл резервной копии"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.resize(std::min(760, size.width() - 40), std::min(480, size.height() - 40));
    dialog.show();
    settle();
    const QString path = QDir(g_out).filePath(prefix + u"09-save-dialog.png"_s);
    dialog.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace shots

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
    installRussianLocale();
    applyTheme(app);
    if (qEnvironmentVariableIsSet("TOLVIK_SHOT_FIRST_WEEK")) { // a new user's first week alone
        peopleActionShots();
        importShots();
        formShots(QSize(1280, 720));
        formShots(QSize(1024, 640));
        smallThingsShots();
        fileDialogShot();
        return 0;
    }
    if (qEnvironmentVariableIsSet("TOLVIK_SHOT_RULES")) { // the periods' catalogue alone
        rulesShots();
        return 0;
    }
    if (qEnvironmentVariableIsSet("TOLVIK_SHOT_PPE")) { // protective equipment alone
        ppeShots();
        return 0;
    }
    if (const QString size = qEnvironmentVariable("TOLVIK_SHOT_SIZE"); !size.isEmpty()) {
        const QStringList wh = size.split(u'x');
        desktopShots(QSize(wh.value(0).toInt(), wh.value(1).toInt()));
        return 0;
    }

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
        {
            EmployeesPage* list = shell->employees();
            list->departmentFilter()->setCurrentIndex(list->departmentFilter()->findText(u"Цех № 1"_s));
            list->search()->setText(u"010"_s);
            shoot(&root, u"13b-employees-department-and-search"_s);
            list->search()->clear();
            list->departmentFilter()->setCurrentIndex(0);
            list->showDismissed()->setChecked(true);
            list->sortOrder()->setCurrentIndex(int(EmployeesPage::Sort::department));
            shoot(&root, u"13c-employees-with-archive"_s);
            list->showDismissed()->setChecked(false);
            list->sortOrder()->setCurrentIndex(0);
        }
        shell->employees()->_delete(shell->employees()->employeeAt(0));
        shoot(&root, u"14-delete-employee-dialog"_s);
        closeModals(&root);

        EmployeePtr electrician;
        for (const auto& e : store.employees())
            if (e->position == u"Электромонтёр"_s)
                electrician = e;
        shell->openEmployee(electrician->id);
        shoot(&root, u"15-employee"_s);
        auto* page = qobject_cast<EmployeePage*>(shell->top());
        Dialog* form = page->_rename();
        shoot(&root, u"16-employee-edit-dialog"_s);
        form->findChild<QLineEdit*>(u"snilsField"_s)->setText(u"050-234-316 01"_s);
        form->findChild<QLineEdit*>(u"dismissalField"_s)->setText(u"01.01.2019"_s);
        form->findChild<QPushButton*>(u"dialogAccept"_s)->click();
        shoot(&root, u"16b-employee-edit-refused"_s);
        closeModals(&root);
        page->_delete();
        shoot(&root, u"17-employee-delete-dialog"_s);
        closeModals(&root);

        showItemSheet(page, ctx, electrician->id);
        shoot(&root, u"18-sheet-new"_s);
        closeModals(&root);

        // An existing requirement with two documents and a history of changes.
        ControlItem edited = *store.itemsFor(electrician->id).front();
        for (const QString& name : {u"Заключение медосмотра.pdf"_s, u"Скан удостоверения.jpg"_s}) {
            QFile file(Attachments::dir(store.dataDir(), edited) + u"/"_s + name);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(name.size() * 4000, 'x'));
            edited.files.append(name);
        }
        store.saveItem(edited);
        for (int i = 0; i < 3; ++i) {
            edited.note = u"Клиника №%1"_s.arg(i + 2);
            store.saveItem(edited);
        }
        const ItemPtr item = store.item(edited.id);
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
        for (const auto& e : store.employees())
            if (e->dismissed(store.now())) {
                shell->openEmployee(e->id);
                shoot(&root, u"15b-employee-archived"_s);
                shell->back();
            }

        shell->select(2);
        shoot(&root, u"22-settings-with-org"_s);
        if (auto* scroll = shell->settings()->findChild<QScrollArea*>(u"settingsScroll"_s)) {
            scroll->ensureVisible(0, 100000);
            shoot(&root, u"23-settings-bottom"_s);
            scroll->ensureVisible(0, 0);
        }
        root.resize(400, 720);
        shoot(&root, u"24-settings-narrow"_s);
        root.resize(1280, 720);
        showImportDialog(shell->settings(), ctx);
        shoot(&root, u"25-import-dialog"_s);
        closeModals(&root);
        QStringList problems;
        for (int i = 0; i < 25; ++i)
            problems << u"Строка %1: не понятна дата «31.02.2026»."_s.arg(i + 2);
        _showResult(shell->settings(), u"новых сотрудников: 3, найдено в списке: 1, требований: 7"_s, problems);
        shoot(&root, u"26-import-result-problems"_s);
        closeModals(&root);
        showSuggestDialog(shell->settings(), ctx, electrician);
        shoot(&root, u"27-suggestions-partly-present"_s);
        closeModals(&root);
    }
    // --- stored data that could not be read whole: the notice at start ---
    {
        QTemporaryDir dir;
        QByteArray doc = R"({"employees":[{"id":"a","name":"Иванов Иван Иванович","position":"Слесарь"}],"items":[)";
        for (int n = 0; n < 40; ++n)
            doc += (n ? "," : "") + QByteArray(R"({"id":"i)") + QByteArray::number(n) +
                   R"(","employeeId":"a","title":"Медосмотр","passedAt":"2026-01-10T00:00:00.000","periodMonths":)" +
                   (n == 12 ? QByteArray("\"12\"") : QByteArray("12")) + "}";
        doc += "]}";
        openRecordFile(dir.filePath(u"tolvik.sqlite3"_s))
            ->writeAll({{u"lirva.data.v1"_s, doc}, {u"lirva.onboarded"_s, true}});
        AppStore store(dir.path(), &fixedNow);
        store.load();
        AppContext ctx{store, {}, {}, {}, {}};
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        shoot(&root, u"28-unread-data-notice"_s);
        root.resize(400, 720);
        shoot(&root, u"29-unread-data-notice-narrow"_s);
    }
    // --- training: the empty screen, a group of forty chosen, the list, a stored session and its deletion ---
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
        shell->select(3);
        shoot(&root, u"50-training-empty"_s);
        const QStringList names{u"Антонов"_s, u"Борисов"_s, u"Васильев"_s, u"Григорьев"_s, u"Дмитриев"_s,
                                u"Егоров"_s,  u"Жуков"_s,   u"Захаров"_s,  u"Ильин"_s,     u"Козлов"_s};
        const QStringList given{u"Андрей"_s, u"Максим"_s, u"Олег"_s, u"Сергей"_s};
        for (int n = 0; n < 40; ++n)
            store.addEmployee(names[n % 10] + u' ' + given[n / 10] + u" Петрович"_s, u"Монтажник"_s);
        shell->openSession(QString());
        auto* page = qobject_cast<SessionPage*>(shell->top());
        page->findChild<QLineEdit*>(u"protocolField"_s)->setText(u"12-ОТ"_s);
        page->findChild<QLineEdit*>(u"participantSearch"_s)->setText(u"монтажник"_s);
        page->_chooseShown();
        shoot(&root, u"51-session-forty-chosen"_s);
        page->_save();
        const QString id = page->sessionId();
        if (QWidget* toast = root.findChild<QWidget*>(u"toast"_s))
            toast->hide();
        shell->back();
        TrainingSession older;
        older.date = DateTime::localDate(2026, 9, 3);
        older.program = u"1"_s;
        older.protocolNumber = u"9-ПП"_s;
        older.hours = 8;
        for (size_t n = 0; n < 6; ++n)
            older.participants.push_back(SessionParticipant{
                store.employees()[n]->id, {}, {}, n != 2, n < 3 ? u"1-2026-00%1"_s.arg(n) : QString(), {}, {}});
        store.addSession(older);
        shoot(&root, u"52-training-list"_s);
        shell->openSession(id);
        shoot(&root, u"53-session-existing"_s);
        if (auto* scroll = shell->top()->findChild<QScrollArea*>()) {
            scroll->ensureVisible(0, 100000);
            shoot(&root, u"53b-session-actions"_s);
            scroll->ensureVisible(0, 0);
        }
        qobject_cast<SessionPage*>(shell->top())->_delete();
        shoot(&root, u"54-session-delete-dialog"_s);
        closeModals(&root);
        // A primary briefing with its internship, as the workplace journal takes it.
        shell->back();
        shell->openSession(QString());
        auto* briefing = qobject_cast<SessionPage*>(shell->top());
        auto* program = briefing->findChild<QComboBox*>(u"programBox"_s);
        program->setCurrentIndex(program->findData(u"briefing"_s));
        auto* type = briefing->findChild<QComboBox*>(u"briefingTypeBox"_s);
        type->setCurrentIndex(type->findData(u"primary"_s));
        briefing->findChild<QLineEdit*>(u"instructorNameField"_s)->setText(u"Орлова Анна Петровна"_s);
        briefing->findChild<QLineEdit*>(u"instructorPositionField"_s)->setText(u"мастер участка"_s);
        briefing->findChild<QLineEdit*>(u"instructionsField"_s)->setText(u"ИОТ-01, ИОТ-07"_s);
        briefing->findChild<QSpinBox*>(u"internshipShiftsField"_s)->setValue(3);
        briefing->findChild<DateField*>(u"internshipFromField"_s)->setDate(QDate(2026, 12, 14));
        briefing->findChild<DateField*>(u"internshipToField"_s)->setDate(QDate(2026, 12, 16));
        shoot(&root, u"55-session-briefing"_s);
    }
    walkThrough();
    peopleActionShots();
    importShots();
    formShots(QSize(1280, 720));
    formShots(QSize(1024, 640));
    smallThingsShots();
    rulesShots();
    ppeShots();
    return 0;
}
