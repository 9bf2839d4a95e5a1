#include "ui/pages/employee_page.h"

#include "domain/people.h"
#include "domain/text.h"
#include "formats/importer.h"
#include "store/store.h"
#include "ui/pages/employee_form.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/ppe_person.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/card.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/title_bar.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

constexpr int kColumn = kColumnWidth;

QString tileSubtitle(const ControlItem& item) {
    QStringList parts{u"прошёл "_s + formatDate(item.passedAt), u"периодичность: "_s + periodLabel(item.periodMonths)};
    if (const auto due = item.dueAt())
        parts << u"срок до "_s + formatDate(*due);
    if (!item.note.isEmpty())
        parts << item.note;
    return parts.join(u" · "_s);
}

EmployeePage::EmployeePage(AppContext& context, const QString& employeeId, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_id(employeeId) {
    setObjectName(u"employeePage"_s);
    m_now = m_ctx.store.now();
    const Scheme& s = scheme();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    root->addWidget(m_states);

    auto* gone = makeLabel(u"Сотрудник удалён"_s, u"hint"_s, m_states);
    gone->setObjectName(u"employeeGone"_s);
    gone->setAlignment(Qt::AlignCenter);
    m_states->addWidget(gone);

    auto* main = new QWidget(m_states);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    m_title = new TitleBar(main, true);
    connect(m_title, &TitleBar::backClicked, this, &EmployeePage::closeRequested);
    auto* menuButton = makeIconButton(u"more_vert"_s, u"Действия"_s, m_title);
    menuButton->setObjectName(u"employeeMenuButton"_s);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(u"employeeMenu"_s);
    const QColor iconColor = s.onSurfaceVariant;
    QAction* suggest = menu->addAction(fontIcon(u"auto_awesome"_s, iconColor, 20), u"Типовые требования"_s);
    suggest->setObjectName(u"actionSuggest"_s);
    QAction* rename = menu->addAction(fontIcon(u"edit"_s, iconColor, 20), u"Изменить данные"_s);
    rename->setObjectName(u"actionRename"_s);
    m_dismissAction = menu->addAction(fontIcon(u"archive"_s, iconColor, 20), u"Уволить"_s);
    m_dismissAction->setObjectName(u"actionDismiss"_s);
    m_bringBackAction = menu->addAction(fontIcon(u"unarchive"_s, iconColor, 20), u"Вернуть из архива"_s);
    m_bringBackAction->setObjectName(u"actionBringBack"_s);
    QAction* remove = menu->addAction(fontIcon(u"delete"_s, iconColor, 20), u"Удалить сотрудника"_s);
    remove->setObjectName(u"actionDelete"_s);
    menuButton->setMenu(menu);
    const auto suggestNow = [this] {
        if (const EmployeePtr e = m_ctx.store.employee(m_id); e && m_ctx.suggest)
            m_ctx.suggest(this, e);
    };
    connect(suggest, &QAction::triggered, this, suggestNow);
    connect(rename, &QAction::triggered, this, [this] { _rename(); });
    connect(m_dismissAction, &QAction::triggered, this, [this] { _dismiss(); });
    connect(m_bringBackAction, &QAction::triggered, this, [this] { _bringBack(); });
    connect(remove, &QAction::triggered, this, [this] { _delete(); });
    m_title->addAction(menuButton);
    mainLayout->addWidget(m_title);

    auto* scroll = new QScrollArea(main);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 16, 24, 104); // room for the floating button under the last tile
    columnLayout->setSpacing(10);
    m_info = makeLabel(QString(), u"hint"_s, column);
    m_info->setObjectName(u"employeeInfo"_s);
    m_info->setWordWrap(true);
    columnLayout->addWidget(m_info);
    m_details = makeLabel(QString(), u"hint"_s, column);
    m_details->setObjectName(u"employeeDetails"_s);
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    columnLayout->addWidget(m_details);
    m_archived = makeLabel(QString(), u"body"_s, column);
    m_archived->setObjectName(u"employeeArchived"_s);
    m_archived->setWordWrap(true);
    m_archived->setStyleSheet(u"background: %1; color: %2; border-radius: 8px; padding: 8px 12px;"_s.arg(
        s.secondaryContainer.name(), s.onSecondaryContainer.name()));
    columnLayout->addWidget(m_archived);
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(10);
    columnLayout->addLayout(m_tiles);

    auto* pick = makeButton(u"Подобрать по должности"_s, u"outlined"_s, u"auto_awesome"_s, column);
    pick->setObjectName(u"suggestButton"_s);
    connect(pick, &QPushButton::clicked, this, suggestNow);
    m_emptyBlock = makeEmptyState(
        u"employeeEmpty"_s, u"assignment"_s, u"Требований нет"_s,
        u"Добавьте медосмотр, обучение или выдачу СИЗ —\nпрограмма посчитает следующий срок."_s, pick, column);
    columnLayout->addWidget(m_emptyBlock);
    auto* ppe = new PpePersonSection(m_ctx, m_id, column);
    connect(ppe, &PpePersonSection::sizesEditRequested, this, [this] { _rename(u"heightField"_s); });
    columnLayout->addWidget(ppe);
    columnLayout->addStretch();

    auto* holder = new QWidget;
    holder->setObjectName(u"scrollContent"_s);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->setMaximumWidth(kColumn);
    holderLayout->addStretch(0);
    holderLayout->addWidget(column, 1);
    holderLayout->addStretch(0);
    scroll->setWidget(holder);
    mainLayout->addWidget(scroll, 1);
    m_states->addWidget(main);

    m_fab = makeButton(u"Требование"_s, u"fab"_s, u"add"_s, this);
    m_fab->setObjectName(u"addItemFab"_s);
    m_fab->setToolTip(u"Новое требование (Ctrl+N)"_s);
    connect(m_fab, &QPushButton::clicked, this, &EmployeePage::addItem);
    forEditors(m_ctx, {menuButton, pick, m_fab});

    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        // This person and requirements (any of which may be theirs); not other people, not the settings.
        if (change.whole || change.touches(StoreChange::items) || change.employeeIds.contains(m_id))
            _redraw();
    });
    _redraw();
}

void EmployeePage::addItem() {
    if (m_ctx.store.employee(m_id) && !m_ctx.store.viewOnly())
        showItemSheet(this, m_ctx, m_id);
}

void EmployeePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFab();
}

void EmployeePage::_placeFab() {
    m_fab->adjustSize();
    m_fab->move(width() - m_fab->width() - 24, height() - m_fab->height() - 24);
    m_fab->raise();
}

void EmployeePage::_redraw() {
    const EmployeePtr employee = m_ctx.store.employee(m_id);
    if (!employee) {
        m_states->setCurrentIndex(0);
        m_fab->hide();
        return;
    }
    m_states->setCurrentIndex(1);
    m_fab->setVisible(!m_ctx.store.viewOnly());
    _placeFab();
    m_title->setTitle(employee->name);

    QStringList info;
    if (!employee->position.isEmpty())
        info << employee->position;
    if (!employee->department.isEmpty())
        info << employee->department;
    if (!employee->personnelNumber.isEmpty())
        info << u"таб. № "_s + employee->personnelNumber;
    if (!employee->workClass.isEmpty())
        info << u"СОУТ: "_s + employee->workClassLabel();
    m_info->setText(info.join(u" · "_s));
    m_info->setVisible(!info.isEmpty());
    QStringList details;
    if (employee->birthDate)
        details << u"дата рождения "_s + formatDate(*employee->birthDate);
    if (!employee->sex.isEmpty())
        details << (employee->sex == u"ж" ? u"пол женский"_s : u"пол мужской"_s);
    if (!employee->snils.isEmpty())
        details << u"СНИЛС "_s + formatSnils(employee->snils);
    if (employee->hireDate)
        details << u"принят "_s + formatDate(*employee->hireDate);
    m_details->setText(details.join(u" · "_s));
    m_details->setVisible(!details.isEmpty());
    const bool archived = employee->dismissed(m_ctx.store.now());
    if (archived)
        m_archived->setText((employee->sex == u"ж" ? u"Уволена "_s : u"Уволен "_s) +
                            formatDate(*employee->dismissalDate) +
                            u" — в архиве. Его сроки не попадают на главный экран, в напоминания и отчёты."_s);
    m_archived->setVisible(archived);
    m_dismissAction->setVisible(!archived);
    m_bringBackAction->setVisible(archived);

    clearLayout(m_tiles);
    const std::vector<ItemPtr> items = m_ctx.store.itemsFor(m_id);
    m_emptyBlock->setVisible(items.empty());
    for (const ItemPtr& item : items) {
        const auto days = item->daysLeft(m_now);
        const DueStatus status = statusForDays(days);
        auto* tile = new ClickableCard(this);
        tile->setObjectName(u"itemTile"_s);
        tile->setProperty("focusKey", item->id); // the sheet it opens gives the focus back to it
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(18, 14, 16, 14);
        row->setSpacing(16);
        auto* bar = new QFrame(tile);
        bar->setFixedWidth(4);
        bar->setStyleSheet(u"background: %1; border-radius: 2px; border: none;"_s.arg(statusColor(status).name()));
        row->addWidget(bar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = makeLabel(item->title, u"titleMedium"_s, tile);
        title->setWordWrap(true);
        title->setStyleSheet(u"background: transparent; border: none;"_s);
        auto* subtitle = makeLabel(tileSubtitle(*item), u"hint"_s, tile);
        subtitle->setObjectName(u"tileSubtitle"_s);
        subtitle->setWordWrap(true);
        subtitle->setStyleSheet(u"background: transparent; border: none;"_s);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        const QString badgeText = statusBadgeText(status, days, BadgeWording::full);
        auto* badge = new StatusBadge(status, badgeText, tile);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        tile->setAccessibleName(QStringList{item->title, subtitle->text(), badgeText}.join(u", "_s));
        connect(tile, &ClickableCard::clicked, this,
                [this, item] { showItemSheet(this, m_ctx, item->employeeId, item); });
        connect(tile, &ClickableCard::deleteRequested, this, [this, item] { _deleteItem(item); });
        m_tiles->addWidget(tile);
    }
}

Dialog* EmployeePage::_rename(const QString& focus) {
    const EmployeePtr employee = m_ctx.store.employee(m_id);
    if (!employee)
        return nullptr;
    auto* dialog = new Dialog(this, u"Данные сотрудника"_s);
    dialog->panel()->setMinimumWidth(640);
    auto* form = new EmployeeForm(*employee, departments(m_ctx.store.employees()), dialog->panel());
    dialog->body()->addWidget(form);
    dialog->addCancel();
    // Nothing that cannot be saved leaves the dialog: the main button keeps it open and says why at the field.
    auto checked = std::make_shared<std::optional<Employee>>();
    AppStore* store = &m_ctx.store;
    dialog->addMain(u"Сохранить"_s, false, [form, checked, store] {
        *checked = form->result(store->now(), store->employees());
        return checked->has_value();
    });
    QPointer<EmployeePage> self(this);
    connect(dialog, &Modal::finished, this, [self, checked](bool accepted) {
        if (!accepted || !self || !*checked || !self->m_ctx.store.employee(self->m_id))
            return;
        guarded(self, u"Не удалось сохранить: "_s, [&] { self->m_ctx.store.updateEmployee(**checked); });
    });
    dialog->open();
    if (auto* field = form->findChild<QLineEdit*>(focus))
        field->setFocus();
    return dialog;
}

Dialog* EmployeePage::_dismiss() {
    return askToDismiss(this, m_ctx.store, m_id);
}

Dialog* askToDismiss(QWidget* parent, AppStore& store, const QString& employeeId) {
    const EmployeePtr employee = store.employee(employeeId);
    if (!employee)
        return nullptr;
    auto* dialog = new Dialog(parent, u"Уволить "_s + employee->name + u"?"_s);
    dialog->addText(u"Сотрудник уйдёт в архив со всеми требованиями и историей: его сроки больше не попадут на "
                    u"главный экран, в напоминания и отчёты. Вернуть его можно в любой момент."_s);
    auto* date = new DateField(u"Дата увольнения"_s, store.now().date(), dialog->panel());
    date->setRange(QDate(), QDate()); // any day the records take, as typed before
    date->edit()->setObjectName(u"dismissalField"_s);
    date->findChild<QLabel*>(u"dateProblem"_s)->setObjectName(u"dismissalProblem"_s);
    dialog->body()->addWidget(date);
    dialog->addCancel();
    auto dismissed = std::make_shared<Employee>(*employee);
    AppStore* stored = &store;
    dialog->addMain(u"Уволить"_s, false, [date, dismissed, stored] {
        if (!date->check())
            return false;
        dismissed->dismissalDate = parseTypedDate(date->edit()->text());
        QString why;
        if (const EmployeePtr before = stored->employee(dismissed->id))
            for (const FieldProblem& p : employeeProblems(*dismissed, *before, stored->now()))
                why = p.message;
        date->showProblem(why);
        return why.isEmpty();
    });
    QPointer<QWidget> self(parent);
    QObject::connect(dialog, &Modal::finished, parent, [self, stored, dismissed](bool accepted) {
        if (!accepted || !self || !stored->employee(dismissed->id))
            return;
        if (guarded(self, u"Не удалось сохранить: "_s, [&] { stored->updateEmployee(*dismissed); }) && self)
            showToast(self, dismissed->dismissed(stored->now())
                                ? u"Сотрудник перенесён в архив"_s
                                : u"Увольнение записано: до "_s + formatDate(*dismissed->dismissalDate) +
                                      u" сотрудник остаётся в списках"_s);
    });
    dialog->open();
    return dialog;
}

void offerDismissalInstead(Dialog* dialog, QWidget* parent, AppStore& store, const QString& employeeId) {
    const EmployeePtr employee = store.employee(employeeId);
    if (!employee || employee->dismissed(store.now()))
        return;
    const auto tookPart = [&](const SessionPtr& session) {
        return std::any_of(session->participants.cbegin(), session->participants.cend(),
                           [&](const SessionParticipant& p) { return p.employeeId == employeeId; });
    };
    if (std::none_of(store.sessions().cbegin(), store.sessions().cend(), tookPart))
        return;
    dialog
        ->addText(u"По сотруднику есть записи об обучении и инструктажах. Если он ушёл из организации, лучше "
                  u"уволить его: он уйдёт в архив вместе с требованиями и историей."_s)
        ->setObjectName(u"dismissInsteadNote"_s);
    QPointer<QWidget> anchor(parent);
    AppStore* stored = &store;
    auto* button = dialog->addSecondary(
        u"Уволить…"_s,
        [dialog, anchor, stored, employeeId] {
            dialog->finish(false); // nothing is deleted
            if (anchor)
                askToDismiss(anchor, *stored, employeeId);
        },
        false);
    button->setObjectName(u"dismissInstead"_s);
}

void EmployeePage::_bringBack() {
    const EmployeePtr employee = m_ctx.store.employee(m_id);
    if (!employee || !employee->dismissalDate)
        return;
    Employee back = *employee;
    back.dismissalDate.reset();
    if (guarded(this, u"Не удалось сохранить: "_s, [&] { m_ctx.store.updateEmployee(back); }))
        showToast(this, u"Сотрудник возвращён из архива"_s);
}

Dialog* EmployeePage::_deleteItem(const ItemPtr& item) {
    return askToDeleteItem(this, m_ctx.store, item);
}

Dialog* EmployeePage::_delete() {
    const EmployeePtr employee = m_ctx.store.employee(m_id);
    if (!employee)
        return nullptr;
    auto* dialog = new Dialog(this, u"Удалить "_s + employee->name + u"?"_s);
    dialog->addText(u"Вместе с сотрудником удалятся все его требования и сроки."_s);
    offerDismissalInstead(dialog, this, m_ctx.store, m_id);
    dialog->panel()->setFocusProxy(dialog->addCancel()); // the focus starts there, «Уволить…» or not
    dialog->addMain(u"Удалить"_s, true);
    QPointer<EmployeePage> self(this);
    connect(dialog, &Modal::finished, this, [self](bool accepted) {
        if (!accepted || !self)
            return;
        Deletion deletion;
        const bool ok = guarded(self, u"Не удалось удалить: "_s, [&] {
            deletion = self->m_ctx.store.deleteEmployee(self->m_id, AppStore::AttachedFiles::keepUntilPurge);
        });
        if (ok && self) {
            offerUndo(self, self->m_ctx.store, std::move(deletion), u"Сотрудник удалён"_s);
            emit self->closeRequested();
        }
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
