/*
 * Builds the settings screen as a scrolling column of cards and passes what the user changes to
 * the store at once, with no common save button. The constructor builds the sections first, then
 * listens to the store's change signal and fills the controls from the store. A handler usually
 * writes through guarded() and lets the redraw show what the store now holds, so a refused change
 * does not stay on screen. Dialogs, file pickers and the update check can outlast the page, so
 * their handlers hold a QPointer to it and test that before touching the screen.
 */
#include "ui/pages/settings_page.h"
#include "ui/pages/department_choice.h"
#include "ui/pages/settings_parts.h"

#include "formats/backup.h"
#include "domain/errors.h"
#include "domain/people.h"
#include "store/store.h"
#include "domain/text.h"
#include "platform/updates.h"
#include "formats/save_io.h"
#include "ui/notify.h"
#include "ui/outputs.h"
#include "ui/pages/import_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {

// Being checkable, the button flips its own state on a click before it emits clicked, so handlers
// receive the new state as their argument. QAbstractButton draws nothing itself; paintEvent
// supplies the whole look.
Switch::Switch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab and a mouse click both give the switch focus, so it can be worked from the keyboard, and
    // paintEvent draws a ring to show it.
    setFocusPolicy(Qt::StrongFocus);
}

// Draws a pill-shaped track with a round knob, at the right when on and at the left when off. All
// sizes follow from the widget's height, so it can be resized without changing the numbers
// together.
void Switch::paintEvent(QPaintEvent*) {
    const Scheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline pen is 2 wide and centred on the path, so half of it falls outside the track.
    // The inset of 1 keeps that half from being clipped at the widget's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    p.setPen(on ? Qt::NoPen : QPen(s.outline, 2));
    p.setBrush(on ? s.primary : s.surfaceContainerHigh);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is larger when on. With a widget 32 high the track is 30, so the diameter is 22
    // when on and 16 when off.
    const qreal d = on ? track.height() - 8 : track.height() - 14;
    // The margins of 4 and 7 are half of the 8 and 14 taken off the diameter, so the knob's centre
    // is half a track height from its end in both states: 15 for a track 30 high. A change to one
    // pair of numbers needs the same change in the other.
    const qreal cx = on ? track.right() - 4 - d / 2 : track.left() + 7 + d / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? s.onPrimary : s.outline);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    // The ring is drawn last and around the whole widget, so neither the track nor the knob covers
    // it.
    if (hasFocus()) {
        p.setPen(QPen(s.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

namespace settings {

// A titled card of the settings column.
QVBoxLayout* section(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& name) {
    auto* card = new QFrame(parent);
    // The object name is also how the constructor finds a card again for a view-only role, so
    // renaming a section means changing the list there too.
    card->setObjectName(name);
    card->setProperty("role", u"card"_s);
    card->setAccessibleName(title);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 18);
    layout->setSpacing(10);
    auto* heading = makeLabel(title, u"titleMedium"_s, card);
    // A QLabel is itself a QFrame, so a style written for framed cards could reach it. The inline
    // style keeps the heading from getting a background and border of its own.
    heading->setStyleSheet(u"background: transparent; border: none;"_s);
    layout->addWidget(heading);
    column->addWidget(card);
    // Callers get the layout and reach the card through its parentWidget(), which works because
    // the layout was installed on the card when it was created.
    return layout;
}

// Wrapping lets long hints grow downwards; horizontal scrolling is switched off on this page, so a
// line that did not wrap could be cut off.
QLabel* smallText(const QString& text, QWidget* parent) {
    auto* label = makeLabel(text, u"small"_s, parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"background: transparent; border: none;"_s);
    return label;
}

// The visible text doubles as the accessible name. Callers whose caption says too little alone,
// such as «PDF», replace that name afterwards.
QPushButton* outlined(const QString& text, const QString& icon, const QString& name, QWidget* parent) {
    auto* button = makeButton(text, u"outlined"_s, icon, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    return button;
}

} // namespace settings

using namespace settings;

// The order here is the order of the chips on screen, and m_chips[i] belongs to dayChoices()[i].
// Both arrays are indexed together when the chips are built and when they are redrawn, so they
// must keep the same length. The static array lives until the program ends, which makes returning
// a reference valid.
const std::array<int, 5>& SettingsPage::dayChoices() {
    static const std::array<int, 5> days{30, 14, 7, 3, 1};
    return days;
}

// The order of the build calls is the order of the cards on screen. All of them must come before
// _redraw, which uses the journal's department list, the switch and the chips without testing for
// null.
SettingsPage::SettingsPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"settingsPage"_s);
    // The column starts without a parent and joins the widget tree only when centeredColumn hands
    // it to the scroll area below.
    auto* column = new QWidget;
    column->setObjectName(u"settingsColumn"_s);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kColumnSide, 20, kColumnSide, 24);
    layout->setSpacing(16);

    _buildOrganisation(layout, column);
    _buildCommission(layout, column);
    _buildRules(layout, column);
    _buildOrgPeriods(layout, column);
    _buildImport(layout, column);
    _buildReminders(layout, column);
    _buildJournal(layout, column);
    _buildOutputFolder(layout, column);
    _buildBackup(layout, column);
    _buildServer(layout, column);
    _buildAbout(layout, column);
    // Cards are looked up by the names given to section(), and a name that is not found is skipped
    // without a sign, so these strings must match the build methods. The journal card is not in
    // the list, so exporting stays open to a viewer.
    if (m_ctx.store.viewOnly()) {
        // A role that may only look reads the shared settings as they are; loading data in is left out.
        for (const QString& name : {u"sectionOrg"_s, u"sectionCommission"_s, u"sectionOrgPeriods"_s,
                                    u"sectionReminders"_s, u"sectionOutputFolder"_s})
            if (auto* card = column->findChild<QWidget*>(name))
                card->setEnabled(false);
        // The import card goes in as a whole, but of the backup card only the load button, so a
        // viewer can still save a copy.
        forEditors(m_ctx, {column->findChild<QWidget*>(u"sectionImport"_s), column->findChild<QWidget*>(u"backupLoad"_s)});
    }
    // Room below the last section, so it can be scrolled clear of the window's bottom edge.
    layout->addSpacing(120);
    // When the window is taller than the content, the stretch takes the spare height and the cards
    // keep their natural size at the top.
    layout->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"settingsScroll"_s);
    // The content follows the width of the viewport. Without this it would keep its own size, and
    // with the horizontal bar off anything wider than the window could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centeredColumn(column, kColumnWidth, scroll));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);

    // Connected only after every section exists, so a change in the store cannot start a redraw of
    // a half-built page. The direct call that follows gives the controls their first values.
    connect(&m_ctx.store, &AppStore::changed, this, &SettingsPage::_redraw);
    _redraw();
}

// The organisation: stored trimmed on every keystroke, while the field keeps what was typed.
void SettingsPage::_buildOrganisation(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Организация"_s, u"sectionOrg"_s);
    QWidget* card = s->parentWidget();
    // The stored name is put into the field before textChanged is connected, so opening the page
    // does not write it back to the store.
    m_org = addTextField(s, u"Название"_s, u"orgField"_s, m_ctx.store.org(), card);
    m_org->setPlaceholderText(u"ООО «Ромашка» или ИП Иванов"_s);
    m_org->setAccessibleDescription(u"Попадёт в журнал и PDF"_s);
    s->addWidget(smallText(u"Попадёт в журнал и PDF"_s, card));
    const auto store = [this] {
        guarded(this, u"Не удалось сохранить: "_s, [this] { m_ctx.store.setOrg(m_org->text()); });
    };
    // Every change of the text, however it came: typed, pasted, or set by a screen reader or voice input
    // through the accessibility interface (which edits no keystroke and so emits no textEdited).
    connect(m_org, &QLineEdit::textChanged, this, store);

    // The details the registers and protocols need. Each is saved as soon as it is a valid value; a number
    // that is not is said under its field when the user leaves it, and not saved.
    const Organisation& org = m_ctx.store.organisation();
    // Each row holds a label, an object name, the member of Organisation it edits and a
    // placeholder, and the loop below turns it into a field with its own error line. A new text
    // detail needs only a new row, provided its object name ends in «Field».
    const std::tuple<QString, QString, QString Organisation::*, QString> details[] = {
        {u"ИНН"_s, u"innField"_s, &Organisation::inn, u"10 или 12 цифр"_s},
        {u"КПП"_s, u"kppField"_s, &Organisation::kpp, u"9 знаков"_s},
        {u"Адрес"_s, u"addressField"_s, &Organisation::address, QString()},
        {u"Ответственный за охрану труда"_s, u"safetyOfficerField"_s, &Organisation::safetyOfficerName,
         u"Фамилия Имя Отчество"_s},
        {u"Должность ответственного"_s, u"safetyOfficerPositionField"_s, &Organisation::safetyOfficerPosition,
         u"Специалист по охране труда"_s},
        // What a referral to a medical examination names.
        {u"Электронная почта"_s, u"orgEmailField"_s, &Organisation::email, QString()},
        {u"Телефон"_s, u"orgPhoneField"_s, &Organisation::phone, QString()},
        {u"ОКВЭД"_s, u"okvedField"_s, &Organisation::okved, u"основной вид деятельности, 47.11"_s},
        {u"Медицинская организация"_s, u"clinicNameField"_s, &Organisation::clinicName,
         u"куда направлять на медосмотр"_s},
        {u"Адрес медицинской организации"_s, u"clinicAddressField"_s, &Organisation::clinicAddress, QString()},
        {u"ОГРН медицинской организации"_s, u"clinicOgrnField"_s, &Organisation::clinicOgrn, u"13 цифр"_s},
    };
    for (const auto& [label, name, field, placeholder] : details) {
        QLineEdit* edit = addTextField(s, label, name, org.*field, card);
        edit->setPlaceholderText(placeholder);
        auto* problem = smallText(QString(), card);
        // The last five letters, «Field», are cut off and «Problem» is put in their place:
        // «innField» gives «innProblem».
        problem->setObjectName(name.chopped(5) + u"Problem"_s);
        problem->setProperty("role", u"error"_s);
        problem->hide();
        s->addWidget(problem);
        // The details array is gone once this method returns, while the handlers run much later.
        // The member pointer is therefore copied and captured by value; a plain variable is used
        // because lambdas could not capture structured bindings before C++20.
        const auto member = field;
        // On each change of the text a valid value is stored, and one that is not valid yet is
        // passed over without a message.
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit, member, problem] { _saveOrgDetail(edit, member, problem, false); });
        // editingFinished comes with Return or when the field loses focus. The last argument,
        // true, lets the same check show its message this time.
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit, member, problem] { _saveOrgDetail(edit, member, problem, true); });
    }
}

// The standing commission that signs the protocols.
void SettingsPage::_buildCommission(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Комиссия по проверке знаний"_s, u"sectionCommission"_s);
    QWidget* card = s->parentWidget();
    m_commission = new QVBoxLayout;
    m_commission->setSpacing(6);
    // m_commission is a layout without a widget of its own. It must be added to the card's layout
    // before _redrawCommission runs, because that method asks it for parentWidget() to find the
    // card.
    s->addLayout(m_commission);
    auto* add = outlined(u"Добавить члена комиссии"_s, u"person_add"_s, u"commissionAdd"_s, card);
    connect(add, &QPushButton::clicked, this, [this] { _addCommissionMember(); });
    s->addWidget(add, 0, Qt::AlignLeft);
    s->addWidget(smallText(u"Постоянные члены комиссии попадут в протоколы проверки знаний."_s, card));
    _redrawCommission();
}

// Staff from a workbook, a CSV file or rows pasted from a spreadsheet.
void SettingsPage::_buildImport(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Импорт сотрудников"_s, u"sectionImport"_s);
    QWidget* card = s->parentWidget();
    auto* import = outlined(u"Импортировать из Excel или CSV"_s, u"upload"_s, u"settingsImport"_s, card);
    connect(import, &QPushButton::clicked, this, [this] { showImportDialog(this, m_ctx); });
    s->addWidget(import, 0, Qt::AlignLeft);
    s->addWidget(smallText(u"Колонки: ФИО; Должность; Требование; Дата прохождения; Периодичность. Достаточно "
                           u"первых двух. Книгу Excel (.xlsx) можно выбрать как есть."_s,
                           card));
}

// Reminders: the switch, the days before a deadline and, where the platform can, starting with the system.
void SettingsPage::_buildReminders(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Напоминания"_s, u"sectionReminders"_s);
    QWidget* card = s->parentWidget();
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = makeLabel(u"Напоминать о сроках"_s, u"body"_s, card);
    title->setStyleSheet(u"background: transparent; border: none;"_s);
    texts->addWidget(title);
    texts->addWidget(smallText(u"Уведомление на рабочем столе в 9:00 за выбранные дни до срока"_s, card));
    row->addLayout(texts, 1);
    m_switch = new Switch(card);
    m_switch->setObjectName(u"notifySwitch"_s);
    m_switch->setAccessibleName(u"Напоминать о сроках"_s);
    m_switch->setAccessibleDescription(u"Уведомление на рабочем столе в 9:00 за выбранные дни до срока"_s);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    s->addLayout(row);
    // clicked comes only from the user, unlike toggled, which setChecked would emit as well. That
    // is why _redraw can set the switch without starting another write to the store.
    connect(m_switch, &Switch::clicked, this, [this](bool on) {
        QPointer<SettingsPage> self(this);
        // The reminders are rescheduled only after the store has accepted the setting, because
        // _syncNotifications reads it back from there.
        if (guarded(this, u"Не удалось сохранить: "_s, [this, on] { m_ctx.store.setNotifications(on); }) && self)
            self->_syncNotifications();
        // This runs after a failure too: the switch has already flipped itself, and the redraw
        // returns it to the stored state.
        if (self)
            self->_redraw();
    });

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (size_t i = 0; i < dayChoices().size(); ++i) {
        // The day is copied into the handler, so each chip reports its own number whatever the
        // loop does next.
        const int day = dayChoices()[i];
        auto* chip = makeChip(u"%1 дн."_s.arg(day), card);
        chip->setObjectName(u"day%1"_s.arg(day));
        chip->setAccessibleName(u"Напомнить за %1 дн."_s.arg(day));
        connect(chip, &QPushButton::clicked, this, [this, day](bool on) { _toggleDay(day, on); });
        chips->addWidget(chip);
        m_chips[i] = chip;
    }
    chips->addStretch();
    s->addLayout(chips);
    s->addWidget(smallText(u"Напоминания показывает сам Толвик, пока он запущен. Если в 9:00 программа была "
                           u"закрыта, напоминание появится при следующем запуске."_s,
                           card));

    // Where the platform offers no autostart the row is not built at all, and _redraw leaves it
    // out by testing m_autostart.
    if (m_ctx.platform.autostart) {
        auto* startRow = new QHBoxLayout;
        auto* startTitle = makeLabel(u"Запускать вместе с системой"_s, u"body"_s, card);
        startTitle->setStyleSheet(u"background: transparent; border: none;"_s);
        startRow->addWidget(startTitle, 1);
        m_autostart = new Switch(card);
        m_autostart->setObjectName(u"autostartSwitch"_s);
        m_autostart->setAccessibleName(u"Запускать вместе с системой"_s);
        m_autostart->setAccessibleDescription(u"Толвик откроется при входе в систему, и напоминания придут вовремя"_s);
        startRow->addWidget(m_autostart, 0, Qt::AlignVCenter);
        s->addLayout(startRow);
        // This setting goes to the platform, not to the store. The redraw asks the platform for
        // the actual state afterwards, so a change that failed turns the switch back.
        connect(m_autostart, &Switch::clicked, this, [this](bool on) {
            QPointer<SettingsPage> self(this);
            guarded(this, u"Не удалось изменить автозапуск: "_s,
                    [this, on] { m_ctx.platform.autostart->setEnabled(on); });
            if (self)
                self->_redraw();
        });
    }
}

// The journal: PDF, CSV or a workbook, of one department or all.
void SettingsPage::_buildJournal(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Журнал"_s, u"sectionJournal"_s);
    QWidget* card = s->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* pdf = outlined(u"PDF"_s, u"picture_as_pdf"_s, u"journalPdf"_s, card);
    pdf->setAccessibleName(u"Журнал в PDF"_s);
    auto* csv = outlined(u"Excel (CSV)"_s, u"table_chart"_s, u"journalCsv"_s, card);
    csv->setAccessibleName(u"Журнал в Excel (CSV)"_s);
    auto* xlsx = outlined(u"Excel"_s, u"grid_on"_s, u"journalXlsx"_s, card);
    xlsx->setAccessibleName(u"Список в Excel (.xlsx)"_s);
    // The handler names only the kind of output; _export reads the chosen department at the moment
    // of the click.
    connect(pdf, &QPushButton::clicked, this, [this] { _export(OutputKind::journalPdf); });
    connect(csv, &QPushButton::clicked, this, [this] { _export(OutputKind::listCsv); });
    connect(xlsx, &QPushButton::clicked, this, [this] { exportListXlsx(this, m_ctx); });
    row->addWidget(pdf, 1);
    row->addWidget(csv, 1);
    row->addWidget(xlsx, 1);
    s->addLayout(row);
    // The list is created empty. _redraw fills it from the employees, both at the end of the
    // constructor and after each change the store announces, so a new department appears without
    // reopening the page.
    m_journalDepartment = new QComboBox(card);
    m_journalDepartment->setObjectName(u"journalDepartment"_s);
    m_journalDepartment->setAccessibleName(u"Подразделение журнала"_s);
    s->addWidget(m_journalDepartment);
    s->addWidget(smallText(
        u"Журнал содержит все требования: сотрудник, дата прохождения, периодичность, срок и статус."_s, card));
}

// Where the journal and the reports of the home screen are saved.
void SettingsPage::_buildOutputFolder(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Папка для отчётов"_s, u"sectionOutputFolder"_s);
    QWidget* card = s->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_outputFolder = makeLabel(QString(), u"body"_s, card);
    m_outputFolder->setObjectName(u"outputFolderPath"_s);
    m_outputFolder->setStyleSheet(u"background: transparent; border: none;"_s);
    m_outputFolder->setWordWrap(true);
    m_outputFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_outputFolder, 1);
    auto* change = outlined(u"Изменить…"_s, u"folder_open"_s, u"outputFolderChange"_s, card);
    change->setAccessibleName(u"Изменить папку для отчётов"_s);
    connect(change, &QPushButton::clicked, this, &SettingsPage::_chooseOutputFolder);
    row->addWidget(change, 0, Qt::AlignVCenter);
    s->addLayout(row);
    s->addWidget(smallText(u"Сюда сохраняются журнал, план медосмотров, лист допуска и календарь. Второй файл "
                           u"того же дня не заменяет первый, а получает номер: «(2)», «(3)»…"_s,
                           card));
    // The path is filled in here because the label must exist first; _chooseOutputFolder calls the
    // same method after a new folder is stored.
    _showOutputFolder();
}

// Data transfer: a backup saved and loaded.
void SettingsPage::_buildBackup(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Перенос данных"_s, u"sectionBackup"_s);
    QWidget* card = s->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* save = outlined(u"Сохранить копию"_s, u"save"_s, u"backupSave"_s, card);
    auto* load = outlined(u"Загрузить копию"_s, u"restore"_s, u"backupLoad"_s, card);
    connect(save, &QPushButton::clicked, this, &SettingsPage::_saveBackup);
    connect(load, &QPushButton::clicked, this, &SettingsPage::_restoreBackup);
    row->addWidget(save, 1);
    row->addWidget(load, 1);
    s->addLayout(row);
    s->addWidget(smallText(u"Один файл со всеми сотрудниками, сроками и историей. Сохраните его перед "
                           u"переустановкой или переносом на другой компьютер: на новом компьютере "
                           u"нажмите «Загрузить копию» и выберите этот файл."_s,
                           card));
    s->addWidget(smallText(u"Сканы документов в файл не входят — их нужно прикрепить заново."_s, card));
}

// About: help, the version and updates, what the program does and does not.
void SettingsPage::_buildAbout(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"О программе"_s, u"sectionAbout"_s);
    QWidget* card = s->parentWidget();
    auto* help = new ClickableCard(card);
    help->setObjectName(u"helpEntry"_s);
    help->setAccessibleName(u"Справка. Как добавить сотрудника, выбрать требование и выгрузить журнал"_s);
    auto* helpRow = new QHBoxLayout(help);
    helpRow->setContentsMargins(12, 10, 12, 10);
    helpRow->setSpacing(16);
    helpRow->addWidget(makeIconLabel(u"menu_book"_s, 24, scheme().primary, help));
    auto* helpTexts = new QVBoxLayout;
    helpTexts->setSpacing(2);
    auto* helpTitle = makeLabel(u"Справка"_s, u"body"_s, help);
    helpTitle->setStyleSheet(u"background: transparent; border: none;"_s);
    helpTexts->addWidget(helpTitle);
    helpTexts->addWidget(smallText(u"Как добавить сотрудника, выбрать требование и выгрузить журнал"_s, help));
    helpRow->addLayout(helpTexts, 1);
    helpRow->addWidget(makeIconLabel(u"chevron_right"_s, 24, scheme().onSurfaceVariant, help));
    // The page does not open the help itself; it passes the click on as its own signal for whoever
    // holds the page.
    connect(help, &ClickableCard::clicked, this, &SettingsPage::helpRequested);
    s->addWidget(help);

    auto* appRow = new QHBoxLayout;
    appRow->setContentsMargins(12, 4, 0, 4);
    appRow->setSpacing(16);
    appRow->addWidget(makeIconLabel(u"info"_s, 24, scheme().primary, card));
    auto* appTexts = new QVBoxLayout;
    appTexts->setSpacing(2);
    auto* appTitle = makeLabel(u"Толвик"_s, u"body"_s, card);
    appTitle->setStyleSheet(u"background: transparent; border: none;"_s);
    appTexts->addWidget(appTitle);
    auto* version = smallText(u"Версия "_s + Updates::currentVersion() + u" · Windows и Linux"_s, card);
    version->setObjectName(u"versionLine"_s);
    appTexts->addWidget(version);
    appRow->addLayout(appTexts, 1);
    auto* updates = makeButton(u"Обновления"_s, u"text"_s, QString(), card);
    updates->setObjectName(u"checkUpdates"_s);
    updates->setAccessibleName(u"Проверить обновления"_s);
    connect(updates, &QPushButton::clicked, this, &SettingsPage::_checkUpdates);
    appRow->addWidget(updates, 0, Qt::AlignVCenter);
    s->addLayout(appRow);

    // On a server the data is not on this device: the text names where it is instead.
    const QString location = m_ctx.store.recordFile() ? m_ctx.store.recordFile()->location() : QString();
    // The wording depends on the location alone: with no record file, or one whose location is
    // empty, the text speaks of this device; otherwise the location takes the place of %1.
    auto* about = makeLabel(location.isEmpty()
                                ? u"Программа считает сроки медосмотров, обучения по охране труда, инструктажей и "
                                  u"выдачи СИЗ. Данные хранятся только на вашем устройстве, в интернет ничего не "
                                  u"отправляется."_s
                                : u"Программа считает сроки медосмотров, обучения по охране труда, инструктажей и "
                                  u"выдачи СИЗ. Данные хранятся на сервере организации (%1), в интернет ничего не "
                                  u"отправляется."_s.arg(location),
                            u"body"_s, card);
    about->setWordWrap(true);
    about->setStyleSheet(u"background: transparent; border: none;"_s);
    s->addWidget(about);
    auto* notice = smallText(u"Периодичность задаётся вручную и приведена справочно. Перед проверкой сверьте "
                             u"сроки с требованиями законодательства и документами сотрудников — программа не "
                             u"заменяет юридическую консультацию."_s,
                             card);
    notice->setProperty("role", u"hint"_s);
    notice->setStyleSheet(u"background: transparent; border: none; font-size: 12px;"_s);
    s->addWidget(notice);
    // QStringLiteral builds the string at compile time, so the macro must expand to a string
    // literal; a variable would not compile here.
    auto* support = smallText(u"Поддержка: "_s + QStringLiteral(TOLVIK_SUPPORT_EMAIL), card);
    support->setObjectName(u"supportLine"_s);
    support->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab can now reach the line, so the address can be selected and copied without a mouse.
    support->setFocusPolicy(Qt::StrongFocus);
    support->setAccessibleName(support->text());
    s->addWidget(support);
}

// Brings the controls in line with the store and may be called at any time once the page is built.
// Setting the switches and chips from here emits no clicked, so a redraw does not lead to another
// write.
void SettingsPage::_redraw() {
    _redrawCommission();
    _redrawRules();
    fillDepartmentChoice(m_journalDepartment, m_ctx.store.employees());
    m_switch->setChecked(m_ctx.store.notifications());
    if (m_autostart) {
        // Autostart is asked from the platform each time, since the store does not hold it.
        m_autostart->setChecked(m_ctx.platform.autostart->enabled());
        m_autostart->update();
    }
    for (size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(m_ctx.store.notifyDays().contains(dayChoices()[i]));
    // setChecked repaints nothing when the state stays the same; update() asks for a repaint in
    // that case too.
    m_switch->update();
}

// Changes a copy of the stored days and writes the whole list back. With only 7 stored, switching
// 7 off empties the list, so 1 is put in and the redraw lights the chip for one day. With only 1
// stored, switching it off ends in the same list, and the redraw checks the chip again.
void SettingsPage::_toggleDay(int day, bool on) {
    QList<int> days = m_ctx.store.notifyDays();
    if (on)
        days.append(day);
    else
        days.removeOne(day);
    // At least one day always stays chosen.
    if (days.isEmpty())
        days.append(1);
    QPointer<SettingsPage> self(this);
    if (guarded(this, u"Не удалось сохранить: "_s, [this, &days] { m_ctx.store.setNotifyDays(days); }) && self)
        self->_syncNotifications();
    // Needed after a refused write as well, because the clicked chip has already changed its own
    // state.
    if (self)
        self->_redraw();
}

// Call this after the store has taken the change: the days and the on/off state are read from the
// store, not passed in. It is needed when reminders are switched off too, since that state travels
// with the same call.
void SettingsPage::_syncNotifications() {
    AppStore* store = &m_ctx.store;
    // The name function outlives this call inside the reminders: it reads the store, never the screen.
    Notifier::rescheduleAll(
        coveredItems(store->items(), store->employees(), PeopleFilter{{}, false, store->now()}),
        [store](const QString& id) {
            // The employee is looked up when the name is wanted, which may be long after
            // scheduling. If the id no longer leads to anyone, a general word stands in for the
            // name.
            const EmployeePtr e = store->employee(id);
            return e ? e->name : u"Сотрудник"_s;
        },
        store->notifyDays(), store->notifications());
}

void SettingsPage::_export(OutputKind output) {
    // The first entry, and an empty list with its index of -1, both give an empty department,
    // which means everyone. From index 1 on, the entry's text is the department's name.
    const QString department = m_journalDepartment->currentIndex() > 0 ? m_journalDepartment->currentText() : QString();
    exportJournal(this, m_ctx, output, PeopleFilter{department, false, m_ctx.store.now()});
}

// Called for both signals of a detail's field. It puts the trimmed text into a copy of the
// organisation, stops if nothing changed, then checks the copy and stores it only when no problem
// is found. The copy is taken fresh each time, so details saved through other fields are kept.
void SettingsPage::_saveOrgDetail(QLineEdit* edit, QString Organisation::*field, QLabel* problem, bool finished) {
    Organisation org = m_ctx.store.organisation();
    org.*field = trimmed(edit->text());
    // Adding a space after a stored address changes nothing once trimmed, so nothing is written.
    // Typing the stored value again also takes away an earlier message.
    if (org.*field == m_ctx.store.organisation().*field) {
        problem->hide();
        return;
    }
    const auto problems = organisationProblems(org);
    if (!problems.empty()) {
        // While typing a number is often not whole yet: it is judged when the user leaves the field.
        if (finished) {
            problem->setText(problems.front().message);
            problem->show();
        }
        // The store keeps its last accepted value while the field keeps what was typed, so the
        // user can go on correcting it.
        return;
    }
    problem->hide();
    guarded(this, u"Не удалось сохранить: "_s, [&] { m_ctx.store.setOrganisation(org); });
}

// Rebuilds all rows from the stored organisation instead of adjusting single ones, so the index
// held by each remove button matches the list as it was last drawn.
void SettingsPage::_redrawCommission() {
    clearLayout(m_commission);
    const std::vector<CommissionMember>& members = m_ctx.store.organisation().commission;
    QWidget* card = m_commission->parentWidget();
    if (members.empty()) {
        m_commission->addWidget(smallText(u"Члены комиссии не указаны."_s, card));
        return;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const CommissionMember& m = members[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The parts are joined with « · »: name, position and role, or just name and role when the
        // position is empty, so no separator is left dangling.
        QStringList text{m.name};
        if (!m.position.isEmpty())
            text << m.position;
        text << commissionRoleTitle(m.role);
        auto* label = makeLabel(text.join(u" · "_s), u"body"_s, card);
        label->setObjectName(u"commissionMember"_s);
        label->setStyleSheet(u"background: transparent; border: none;"_s);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        auto* remove = makeIconButton(u"delete"_s, u"Убрать из комиссии: "_s + m.name, card);
        remove->setObjectName(u"commissionRemove"_s);
        // The handler keeps the index, not a reference to the member, and takes a fresh copy of
        // the organisation on the click. The bounds check covers a list that has become shorter
        // since the row was drawn.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            Organisation org = m_ctx.store.organisation();
            if (i >= org.commission.size())
                return;
            org.commission.erase(org.commission.begin() + std::ptrdiff_t(i));
            guarded(this, u"Не удалось сохранить: "_s, [&] { m_ctx.store.setOrganisation(org); });
        });
        row->addWidget(remove, 0, Qt::AlignVCenter);
        m_commission->addLayout(row);
    }
}

// Opens the form and returns at once with the dialog still open; the member is added later, in the
// handler of finished.
Dialog* SettingsPage::_addCommissionMember() {
    auto* dialog = new Dialog(this, u"Член комиссии"_s);
    QLineEdit* name = addTextField(dialog->body(), u"ФИО"_s, u"memberName"_s, QString(), dialog->panel());
    QLineEdit* position = addTextField(dialog->body(), u"Должность"_s, u"memberPosition"_s, QString(), dialog->panel());
    auto* caption = makeLabel(u"Роль"_s, u"fieldLabel"_s, dialog->panel());
    auto* role = new QComboBox(dialog->panel());
    role->setObjectName(u"memberRole"_s);
    role->setAccessibleName(u"Роль"_s);
    // The role travels as the entry's data, so the handler does not depend on the wording or order
    // of the entries. An ordinary member comes first and is therefore the default.
    role->addItem(commissionRoleTitle(CommissionRole::member), int(CommissionRole::member));
    role->addItem(commissionRoleTitle(CommissionRole::chair), int(CommissionRole::chair));
    caption->setBuddy(role);
    dialog->body()->addWidget(caption);
    dialog->body()->addWidget(role);
    dialog->addCancel();
    // The callback tells whether the entry can be taken: a name made only of spaces is empty once
    // trimmed and gives false.
    dialog->addMain(u"Добавить"_s, false, [name] { return !trimmed(name->text()).isEmpty(); });
    QPointer<SettingsPage> self(this);
    connect(dialog, &Modal::finished, this, [self, name, position, role](bool accepted) {
        if (!accepted || !self)
            return;
        // The organisation is read on acceptance, not when the form opened, so changes made in
        // between are kept.
        Organisation org = self->m_ctx.store.organisation();
        const auto chosen = CommissionRole(role->currentData().toInt());
        // One chairman: a new one takes the place of the one before, who stays a member.
        if (chosen == CommissionRole::chair)
            for (CommissionMember& m : org.commission)
                m.role = CommissionRole::member;
        // The new member is appended after the loop, so the loop cannot demote a chairman just
        // chosen. With A as chairman and B as member, adding C as chairman leaves A and B members.
        org.commission.push_back(CommissionMember{trimmed(name->text()), trimmed(position->text()), chosen});
        guarded(self, u"Не удалось сохранить: "_s, [&] { self->m_ctx.store.setOrganisation(org); });
    });
    dialog->open();
    name->setFocus();
    return dialog;
}

void SettingsPage::_showOutputFolder() {
    // The native separators are for display only: on Windows «D:/Reports» is shown with
    // backslashes, while the stored path is not touched. Without the platform's folders the label
    // stays empty.
    if (m_ctx.platform.folders)
        m_outputFolder->setText(QDir::toNativeSeparators(outputFolder(m_ctx.store, *m_ctx.platform.folders)));
}

void SettingsPage::_chooseOutputFolder() {
    if (!m_ctx.platform.picker || !m_ctx.platform.folders)
        return;
    // The user may keep the folder window open for long, and the page may go away meanwhile. After
    // it returns, self is therefore tested before any member is used.
    QPointer<SettingsPage> self(this);
    const std::optional<QString> dir =
        m_ctx.platform.picker->pickFolder(u"Папка для отчётов"_s, outputFolder(m_ctx.store, *m_ctx.platform.folders));
    // No value means that no folder was chosen, and the stored one stays as it was.
    if (!self || !dir)
        return;
    if (guarded(this, u"Не удалось сохранить: "_s, [this, &dir] { setOutputFolder(m_ctx.store, *dir); }) && self)
        self->_showOutputFolder();
}

void SettingsPage::_saveBackup() {
    try {
        if (!m_ctx.platform.picker)
            throw IoError(u"Диалог сохранения недоступен."_s);
        // The copy is made before the save window opens, so it holds the data as it was at the
        // click, however long the user takes to choose a place.
        const QByteArray bytes = Backup::toJson(m_ctx.store);
        const QString name = Backup::fileName(m_ctx.store.now());
        QPointer<SettingsPage> self(this);
        const std::optional<QString> path = m_ctx.platform.picker->saveFile(QString(), name, {}, bytes);
        // Leaving the window without a path ends quietly: nothing failed, so nothing is reported.
        if (!path || !self)
            return;
        showToast(this, u"Копия сохранена: "_s + Backup::fileName(m_ctx.store.now()));
    } catch (const Error& e) {
        // The program's own errors carry a message as Unicode text and are caught first. Other
        // exceptions offer only the bytes of what(), which the next handler converts from the
        // local encoding.
        showToast(this, u"Не удалось сохранить копию: "_s + e.message());
    } catch (const std::exception& e) {
        showToast(this, u"Не удалось сохранить копию: "_s + QString::fromLocal8Bit(e.what()));
    }
}

// Works in two steps: the file is read and parsed completely, and only then is the user asked what
// to do with it. A file that cannot be read or parsed therefore never reaches the store.
void SettingsPage::_restoreBackup() {
    QPointer<SettingsPage> self(this);
    // The parsed data is needed after this method has returned, when the dialog closes. Shared
    // ownership keeps it alive inside the handler.
    auto data = std::make_shared<BackupData>();
    try {
        if (!m_ctx.platform.picker)
            throw IoError(u"Выбор файла недоступен."_s);
        const auto files = m_ctx.platform.picker->pickFiles(u"Файл резервной копии"_s, {u"json"_s}, false);
        if (files.empty())
            return;
        const platform::PickedFile& picked = files.front();
        // The file is opened through QFile, which needs a local path, so a file the picker knows
        // only by another kind of address is refused with a message.
        if (!picked.uri.isLocalFile())
            throw IoError(u"файл «"_s + picked.name + u"» недоступен."_s);
        QFile file(picked.uri.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(u"файл «"_s + picked.name + u"» не открывается."_s);
        const QByteArray bytes = file.readAll();
        // readAll has no failure result of its own and returns whatever it managed to read, so
        // only error() tells a broken read from a complete one.
        if (file.error() != QFileDevice::NoError)
            throw IoError(u"файл «"_s + picked.name + u"» не читается."_s);
        *data = Backup::parseBytes(bytes, m_ctx.store.now());
    } catch (const Error& e) {
        if (self)
            showToast(this, u"Не удалось прочитать файл: "_s + e.message());
        return;
    } catch (const std::exception& e) {
        if (self)
            showToast(this, u"Не удалось прочитать файл: "_s + QString::fromLocal8Bit(e.what()));
        return;
    }
    if (!self)
        return;

    enum class Choice { none, merge, replace };
    // Shared by the two button callbacks and the handler of finished, which all outlive this
    // method. It stays at none when the dialog is closed without a choice.
    auto choice = std::make_shared<Choice>(Choice::none);
    auto* dialog = new Dialog(this, u"Восстановление из копии"_s);
    dialog->setObjectName(u"restoreDialog"_s);
    dialog->addText(u"В файле: "_s + data->summary() +
                    u".\n\n«Заменить» — текущие данные удалятся и заменятся копией.\n«Добавить» — сотрудники из "
                    u"копии добавятся к тем, что уже есть."_s);
    dialog->addCancel();
    dialog->addSecondary(u"Добавить"_s, [choice] { *choice = Choice::merge; })->setObjectName(u"restoreMerge"_s);
    QPushButton* replace = dialog->addMain(u"Заменить"_s, false, [choice] {
        *choice = Choice::replace;
        return true;
    });
    replace->setObjectName(u"restoreReplace"_s);
    // The handler may run after the page is gone, so it takes the store's address now and does not
    // go through m_ctx. The store itself must outlive the dialog.
    AppStore* store = &m_ctx.store;
    // Bound to the dialog, not to the screen: the user's choice is carried out even when the screen has gone.
    connect(dialog, &Modal::finished, dialog, [self, store, data, choice](bool accepted) {
        // Both conditions must hold: the dialog was accepted and a button recorded its choice.
        // Otherwise the store is left alone.
        if (!accepted || *choice == Choice::none)
            return;
        // Whatever happens to the screen, the store's change stands; only the message needs the screen.
        QString message;
        try {
            if (*choice == Choice::replace) {
                Backup::apply(*store, *data);
                message = u"Данные заменены содержимым копии."_s;
            } else {
                // Replacing has one fixed message, while merging returns a result whose summary
                // becomes the message.
                message = Backup::merge(*store, *data).summary();
            }
        } catch (const Error& e) {
            message = u"Не удалось сохранить: "_s + e.message();
        }
        if (self)
            showToast(self, message);
    });
    dialog->open();
    emit dialogOpened(dialog);
}

// The answer arrives later through the callback, possibly after the page has closed, so self is
// tested before anything is shown. There are three outcomes: no answer, nothing newer, or a dialog
// about the new version.
void SettingsPage::_checkUpdates() {
    QPointer<SettingsPage> self(this);
    Updates::latest(
        this,
        [self](std::optional<UpdateInfo> info) {
            if (!self)
                return;
            // An empty result means that the check itself failed, which is kept apart from an
            // answer with no newer version.
            if (!info) {
                showToast(self, u"Не удалось проверить обновления. Нужен интернет."_s);
                return;
            }
            // A published version equal to the running one is not newer, so the user is told that
            // theirs is the latest.
            if (!Updates::isNewer(info->version)) {
                showToast(self, u"У вас последняя версия — "_s + Updates::currentVersion() + u"."_s);
                return;
            }
            self->_showNewVersion(*info);
        },
        m_ctx.updateEndpoint);
}

// Shows the new version, its notes if there are any, and the download address. The program
// downloads nothing here: the main button puts the address on the clipboard, and the user fetches
// the file. The returned dialog is already open.
Dialog* SettingsPage::_showNewVersion(const UpdateInfo& info) {
    auto* dialog = new Dialog(this, u"Доступна новая версия"_s);
    dialog->setObjectName(u"updateDialog"_s);
    auto* line = makeLabel(u"Версия "_s + info.version + u". У вас "_s + Updates::currentVersion() + u"."_s, u"body"_s,
                           dialog->panel());
    line->setObjectName(u"updateVersion"_s);
    line->setWordWrap(true);
    dialog->body()->addWidget(line);
    if (!info.notes.isEmpty()) {
        auto* notes = makeLabel(info.notes, u"hint"_s, dialog->panel());
        notes->setObjectName(u"updateNotes"_s);
        notes->setWordWrap(true);
        notes->setStyleSheet(u"font-size: 13px;"_s);
        dialog->body()->addWidget(notes);
    }
    auto* file = makeLabel(u"Файл для "_s + info.fileLabel, u"hint"_s, dialog->panel());
    file->setStyleSheet(u"font-size: 13px;"_s);
    dialog->body()->addWidget(file);
    auto* address = makeLabel(info.url, u"small"_s, dialog->panel());
    address->setObjectName(u"updateUrl"_s);
    address->setWordWrap(true);
    // A wrapped label can be squeezed when the dialog is short of height; this keeps room for at
    // least one line of the address.
    address->setMinimumHeight(address->fontMetrics().height());
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With focus allowed, the address can be reached by Tab and selected from the keyboard, which
    // gives a way to copy it without the button.
    address->setFocusPolicy(Qt::StrongFocus);
    address->setAccessibleName(u"Адрес загрузки"_s);
    address->setAccessibleDescription(info.url);
    dialog->body()->addWidget(address);
    dialog->addCancel(u"Закрыть"_s);
    // The button's callback runs after this method has returned, when the info reference may no
    // longer be valid. It therefore works with its own copies of the clipboard pointer and the
    // address, and needs neither info nor the page.
    platform::Clipboard* clipboard = m_ctx.platform.clipboard;
    const QString url = info.url;
    dialog->addMain(u"Скопировать ссылку на архив Windows"_s, false, [clipboard, url] {
        try {
            if (clipboard)
                clipboard->setText(url);
        } catch (const std::exception&) {
            // A clipboard that refuses the text is not reported; the address stays selectable.
        }
        return true;
    });
    QPointer<SettingsPage> self(this);
    connect(dialog, &Modal::finished, this, [self](bool copied) {
        if (copied && self)
            showToast(self, u"Ссылка скопирована."_s);
    });
    dialog->open();
    emit dialogOpened(dialog);
    return dialog;
}

} // namespace tolvik
