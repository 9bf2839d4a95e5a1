// The shots of a new user's first week: what they do to people besides editing them, the import, the person's
// forms in a small window, and the smaller things met on the way (a date for the typical requirements, a saved
// file's long path, the session's commission, the calendars' titles, the backup card).
#include "screenshots_support.h"

#include "formats/xlsx_writer.h"
#include "store/attachments.h"
#include "store/record_file.h"
#include "ui/lirva_app.h"
#include "ui/outputs.h"
#include "ui/platform_qt.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/session_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/shell.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
#include <QTableWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace shots {

// What a user does to people besides editing them: the row menu's dismissal, the delete dialog that offers it
// for someone with sessions, the empty list's import, and the shell over people imported by the command line.
void peopleActionShots() {
    std::printf("people actions\n");
    {
        // As `tolvik import` leaves a new folder: people, and the introduction never seen.
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        RecordBatch batch;
        const QStringList departments{u"Цех 1"_s, u"Цех 2"_s, u"Склад"_s, u"Бухгалтерия"_s};
        for (int i = 0; i < 300; ++i) {
            Employee e{newId(), u"Сотрудник %1"_s.arg(i + 1, 3, 10, QChar(u'0')),
                       i % 3 ? u"Слесарь"_s : u"Кладовщик"_s, {}};
            e.department = departments[i % departments.size()];
            batch.employees.push_back(e);
        }
        store.saveImported(batch);
        AppContext ctx{store, {}, {}, {}, {}};
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        std::printf("  onboarded: %d, shell: %d\n", int(store.onboarded()), root.shell() != nullptr);
        shoot(&root, u"p1-shell-over-imported"_s);
        root.shell()->select(1);
        shoot(&root, u"p2-employees-imported"_s);
    }
    {
        QTemporaryDir dir;
        AppStore store(dir.path(), &fixedNow);
        store.load();
        store.completeOnboarding();
        AppContext ctx{store, {}, {}, {}, {}};
        installFlows(ctx);
        LirvaApp root(ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        Shell* shell = root.shell();
        shell->select(1);
        shoot(&root, u"p3-employees-empty"_s);
        press(&root, shell->employees(), "emptyImportButton");
        shoot(&root, u"p4-employees-empty-import"_s);
        closeModals(&root);

        richDemo(store);
        const EmployeePtr first = store.employees().front();
        TrainingSession session;
        session.date = DateTime::localDate(2026, 3, 2);
        session.program = u"3"_s;
        session.protocolNumber = u"4"_s;
        session.participants = {{first->id, {}, {}, true, {}, {}, {}}};
        store.addSession(session);
        EmployeesPage* page = shell->employees();
        QListView* list = page->list();
        settle(50);
        int row = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (page->employeeAt(r)->id == first->id)
                row = r;
        list->setCurrentIndex(list->model()->index(row, 0));
        list->setFocus();
        QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(list, &menuKey);
        settle();
        // The menu is a window of its own: drawn over the main window's picture under the row's ⋮, where the
        // keys open it (the offscreen screen is smaller than the window and would push it aside).
        QPixmap picture = root.grab();
        QStyleOptionViewItem option;
        option.rect = list->visualRect(list->currentIndex());
        const QRect card = cardRect(option, 4);
        const QPoint under = list->viewport()->mapTo(&root, QPoint(card.right() - 52, card.center().y() + 20));
        for (QMenu* menu : page->findChildren<QMenu*>(u"employeeMenu"_s))
            if (menu->isVisible()) {
                QPainter painter(&picture);
                painter.drawPixmap(under, menu->grab());
                painter.end();
                menu->close();
            }
        const QString path = QDir(g_out).filePath(u"p5-row-menu-dismiss.png"_s);
        std::printf("%s\n", picture.save(path) ? qPrintable(path) : "cannot write the row menu");
        settle(50);
        page->_delete(first);
        shoot(&root, u"p6-delete-offers-dismissal"_s);
        closeModals(&root);
        shell->openEmployee(first->id);
        qobject_cast<EmployeePage*>(shell->top())->_delete();
        shoot(&root, u"p7-delete-on-screen-offers-dismissal"_s);
        press(&root, root.findChild<Modal*>(), "dismissInstead");
        shoot(&root, u"p8-dismissal-instead"_s);
        closeModals(&root);
    }
}

// The import as a new user meets it: the settings' import card, a workbook of 35 people shown as the import
// will read it, and the same workbook imported twice.
void importShots() {
    std::printf("import\n");
    ScriptedPicker picker;
    ScriptedFolders folders;
    CopyingShare share;
    PrintingClipboard clipboard;
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    AppContext ctx{store, {&picker, &folders, nullptr, &share, &clipboard}, {}, {}, {}};
    installFlows(ctx);
    LirvaApp root(ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    Shell* shell = root.shell();

    const QString surnames[] = {u"Иванов"_s, u"Петров"_s,  u"Сидоров"_s, u"Кузнецов"_s, u"Смирнов"_s, u"Попов"_s,
                                u"Волков"_s, u"Орлов"_s,   u"Лебедев"_s, u"Козлов"_s,   u"Новиков"_s, u"Морозов"_s,
                                u"Зайцев"_s, u"Соколов"_s, u"Павлов"_s,  u"Громов"_s,   u"Беляев"_s};
    const QString names[] = {u"Иван Петрович"_s, u"Олег Сергеевич"_s, u"Андрей Викторович"_s, u"Николай Ильич"_s,
                             u"Павел Андреевич"_s};
    const QString positions[] = {u"Слесарь-ремонтник"_s, u"Электромонтёр"_s, u"Водитель погрузчика"_s, u"Токарь"_s,
                                 u"Мастер участка"_s};
    const QString titles[] = {u"Периодический медосмотр"_s, u"Обучение по охране труда"_s,
                              u"Инструктаж на рабочем месте"_s};
    const int periods[] = {12, 36, 6};
    xlsx::Sheet sheet{
        u"Сотрудники"_s,
        {u"ФИО"_s, u"Должность"_s, u"Требование"_s, u"Дата прохождения"_s, u"Периодичность"_s, u"Смена"_s},
        {}};
    for (int i = 0; i < 35; ++i) {
        const int kind = i % 3;
        sheet.rows.push_back({xlsx::Cell::ofText(surnames[i % 17] + u' ' + names[(i / 3 + i) % 5]),
                              xlsx::Cell::ofText(positions[i % 5]), xlsx::Cell::ofText(titles[kind]),
                              xlsx::Cell::ofDate(DateTime::localDate(2026, 1 + i % 11, 1 + (i * 7) % 28)),
                              xlsx::Cell::ofNumber(periods[kind]),
                              xlsx::Cell::ofText(i % 2 ? u"вторая"_s : u"первая"_s)});
    }
    const QString path = QDir(folders.temp.path()).filePath(u"Сотрудники.xlsx"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xlsx::workbookBytes({sheet})) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    file.close();

    shell->select(2);
    if (auto* scroll = shell->settings()->findChild<QScrollArea*>(u"settingsScroll"_s))
        if (QWidget* card = shell->settings()->findChild<QWidget*>(u"sectionImport"_s))
            scroll->ensureWidgetVisible(card, 0, 40);
    shoot(&root, u"import-01-settings-card"_s);

    for (int round = 0; round < 2; ++round) {
        picker.picks.push_back(path);
        press(&root, shell->settings(), "settingsImport");
        Modal* import = openModal(&root);
        if (!import)
            return;
        press(&root, import, "importChoose");
        if (round == 0)
            shoot(&root, u"import-02-workbook-table"_s);
        press(&root, import, "importRun");
        shoot(&root, round == 0 ? u"import-03-result"_s : u"import-04-result-again"_s);
        closeModals(&root);
    }
    // Rows pasted by hand, without a header, one of them longer than the five columns.
    showImportDialog(shell->settings(), ctx);
    if (Modal* pasted = openModal(&root)) {
        pasted->findChild<QPlainTextEdit*>(u"importText"_s)
            ->setPlainText(u"Соколова Ирина Андреевна\tВодитель\tПредрейсовый медосмотр\t14.12.2026\t0\n"
                           u"Громов Олег\tЭлектромонтёр\tПожарный минимум\t01.03.2026\t36\tцех 2\n"_s);
        shoot(&root, u"import-05-pasted-without-header"_s);
    }
    closeModals(&root);
}

// The person's forms in a small window, with their messages shown: «Данные сотрудника» with every field refused,
// «Новый сотрудник» folded and unfolded, and what a date field says when it is left with a day that does not exist.
void formShots(QSize size) {
    const QString prefix = u"forms-%1x%2-"_s.arg(size.width()).arg(size.height());
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    const EmployeePtr e = store.addEmployee(u"Кузнецова Мария Ивановна"_s, u"Кладовщик"_s);
    AppContext ctx{store, {}, {}, {}, {}};
    LirvaApp root(ctx, nullptr);
    root.resize(size);
    root.show();
    Shell* shell = root.shell();
    shell->select(1);
    shell->openEmployee(e->id);
    Dialog* form = qobject_cast<EmployeePage*>(shell->top())->_rename();
    const auto set = [](QWidget* scope, const char* name, const QString& text) {
        scope->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
        emit scope->findChild<QLineEdit*>(QString::fromLatin1(name))->textEdited(text);
    };
    set(form, "snilsField", u"050-234-316 01"_s);
    set(form, "birthField", u"31.02.1985"_s);
    set(form, "hireField", u"весной"_s);
    set(form, "dismissalField", u"01.01.2019"_s);
    form->findChild<QPushButton*>(u"dialogAccept"_s)->click();
    shoot(&root, prefix + u"employee-refused"_s);
    form->findChild<QScrollArea*>(u"dialogBody"_s)->ensureVisible(0, 100000);
    shoot(&root, prefix + u"employee-refused-scrolled"_s);
    closeModals(&root);
    shell->back();
    Dialog* add = shell->employees()->_add();
    set(add, "nameField", u"Петров Илья Сергеевич"_s);
    set(add, "positionField", u"Водитель"_s);
    shoot(&root, prefix + u"new-employee-folded"_s);
    add->findChild<QPushButton*>(u"detailsToggle"_s)->click();
    shoot(&root, prefix + u"new-employee-unfolded"_s);
    set(add, "snilsField", u"112-233-445 96"_s);
    add->findChild<QLineEdit*>(u"birthField"_s)->setFocus();
    add->findChild<QLineEdit*>(u"birthField"_s)->setText(u"31.02.1985"_s);
    add->findChild<QLineEdit*>(u"hireField"_s)->setFocus(); // leaving the field checks it
    shoot(&root, prefix + u"new-employee-date-message"_s);
    add->findChild<QPushButton*>(u"dialogAccept"_s)->click();
    shoot(&root, prefix + u"new-employee-refused"_s);
    closeModals(&root);
}

// The date of the typical requirements, a saved file's long path, the session's commission, hours and calendars,
// and the backup card, at the smallest window.
void smallThingsShots() {
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    AppContext ctx{store, {}, {}, {}, {}};
    LirvaApp root(ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    Shell* shell = root.shell();
    const auto fitter = store.addEmployee(u"Смирнов Алексей Викторович"_s, u"Слесарь-ремонтник"_s);

    shell->openEmployee(fitter->id);
    showSuggestDialog(shell->top(), ctx, fitter);
    shoot(&root, u"small-suggest-today"_s);
    if (Modal* dialog = openModal(&root)) {
        auto* field = dialog->findChild<DateField*>(u"suggestDate"_s);
        auto* edit = field->findChild<QLineEdit*>(u"dateField"_s);
        edit->setText(u"03.02.2026"_s);
        emit edit->textEdited(edit->text());
        shoot(&root, u"small-suggest-earlier-date"_s);
        edit->setText(u"20.12.2026"_s);
        emit edit->textEdited(edit->text());
        field->check();
        shoot(&root, u"small-suggest-future-refused"_s);
    }
    closeModals(&root);
    shell->back();

    showPathToast(&root, u"План медосмотров сохранён: "_s,
                  u"C:\\Users\\Администратор\\Documents\\Толвик\\Отчёты по охране труда\\2026\\Декабрь\\"
                  u"Цех № 2 и участок механической обработки\\tolvik-plan-2026-12-15.pdf"_s,
                  u"Открыть папку"_s, [] {});
    shoot(&root, u"small-toast-long-path"_s);
    if (auto* toast = root.findChild<QLabel*>(u"toast"_s))
        toast->hide();

    shell->openSession(QString());
    auto* page = qobject_cast<SessionPage*>(shell->top());
    page->findChild<QLineEdit*>(u"protocolField"_s)->setText(u"12-ОТ"_s);
    page->findChild<QSpinBox*>(u"hoursField"_s)->setValue(16);
    for (int n = 0; n < 2; ++n)
        page->findChild<QPushButton*>(u"addMemberButton"_s)->click();
    if (auto* table = page->findChild<QTableWidget*>(u"commissionTable"_s)) {
        table->item(0, 0)->setText(u"Орлова Анна Петровна"_s);
        table->item(0, 1)->setText(u"Главный инженер"_s);
        if (auto* role = qobject_cast<QComboBox*>(table->cellWidget(0, 2)))
            role->setCurrentIndex(0);
        table->item(1, 0)->setText(u"Кузнецов Игорь Сергеевич"_s);
        table->item(1, 1)->setText(u"Специалист по охране труда"_s);
        if (auto* scroll = page->findChild<QScrollArea*>())
            scroll->ensureWidgetVisible(table, 0, 40);
    }
    shoot(&root, u"small-session-commission-hours"_s);
    const auto calendar = [&](const QString& name) {
        if (auto* scroll = page->findChild<QScrollArea*>())
            scroll->ensureVisible(0, 0);
        page->findChild<DateField*>(u"sessionDate"_s)->findChild<QPushButton*>(u"dateButton"_s)->click();
        shoot(&root, name);
        closeModals(&root);
    };
    calendar(u"small-calendar-training"_s);
    auto* program = page->findChild<QComboBox*>(u"programBox"_s);
    program->setCurrentIndex(program->findData(u"briefing"_s));
    calendar(u"small-calendar-briefing"_s);
    shell->back();
    closeModals(&root);

    shell->select(2);
    if (auto* backup = shell->settings()->findChild<QWidget*>(u"sectionBackup"_s))
        if (auto* scroll = shell->settings()->findChild<QScrollArea*>())
            scroll->ensureWidgetVisible(backup, 0, 40);
    shoot(&root, u"small-backup-card"_s);
}

// The save dialog of a backup over the settings, as the platform draws it: a picture of the whole screen, since
// a native dialog is no widget of ours. Where it opens is the point (the user's Documents on a first start).
void fileDialogShot() {
    QTemporaryDir dir;
    AppStore store(dir.path(), &fixedNow);
    store.load();
    store.completeOnboarding();
    QTemporaryDir settingsDir; // a first start: no folder remembered
    QtFilePicker picker(nullptr, dir.path(), settingsDir.filePath(u"settings.ini"_s));
    AppContext ctx{store, {}, {}, {}, {}};
    ctx.platform.picker = &picker;
    LirvaApp root(ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    root.shell()->select(2);
    settle();
    std::printf("  the dialog starts in %s\n", qPrintable(picker.startFolder()));
    QTimer::singleShot(4000, [] {
        const QString path = QDir(g_out).filePath(u"file-dialog-backup.png"_s);
        if (QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            std::printf("%s\n", qPrintable(path));
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    root.shell()->settings()->_saveBackup();
    closeModals(&root);
}

} // namespace shots
