#include "ui/pages/employees_page.h"
#include "ui/pages/department_choice.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/employee_form.h"

#include "domain/people.h"
#include "store/store.h"
#include "domain/text.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

constexpr int kColumn = kColumnWidth;
constexpr int kSide = kColumnSide;
constexpr int kRowHeight = 80;

QString employeeSummary(const Employee& employee, int total, int overdue, int soon) {
    QStringList parts;
    if (employee.dismissalDate)
        parts << (employee.sex == u"ж" ? u"уволена "_s : u"уволен "_s) + formatDate(*employee.dismissalDate);
    if (!employee.position.isEmpty())
        parts << employee.position;
    if (!employee.department.isEmpty())
        parts << employee.department;
    parts << QString::number(total) + u" требований"_s;
    if (overdue > 0)
        parts << u"просрочено: "_s + QString::number(overdue);
    if (soon > 0)
        parts << u"в 30 днях: "_s + QString::number(soon);
    return parts.join(u" · "_s);
}

void EmployeeRow::count(const ControlItem& item, const DateTime& now) {
    ++total;
    const DueStatus status = item.status(now);
    overdue += status == DueStatus::overdue;
    soon += status == DueStatus::soon;
}

QString avatarLetter(const QString& name) {
    if (name.isEmpty())
        return u"?"_s;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

namespace {

enum Role { kSummaryRole = Qt::UserRole + 1, kLetterRole };

QRect menuRect(const QRect& card) {
    return QRect(card.right() - 52, card.center().y() - 20, 40, 40);
}

QRect menuRectOf(const QListView* list, const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    option.widget = list;
    return menuRect(cardRect(option, 4));
}

} // namespace

class EmployeesModel : public RowsModel<EmployeeRow> {
public:
    using RowsModel::RowsModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const EmployeeRow* found = index.isValid() ? this->row(index.row()) : nullptr;
        if (!found)
            return {};
        const EmployeeRow& row = *found;
        switch (role) {
        case Qt::DisplayRole:
            return row.employee->name;
        case kSummaryRole:
            return employeeSummary(*row.employee, row.total, row.overdue, row.soon);
        case kLetterRole:
            return avatarLetter(row.employee->name);
        case Qt::AccessibleTextRole:
            return row.employee->name + u", "_s + employeeSummary(*row.employee, row.total, row.overdue, row.soon);
        default:
            return {};
        }
    }
    EmployeePtr employee(int index) const {
        const EmployeeRow* found = row(index);
        return found ? found->employee : nullptr;
    }
};

namespace {

class EmployeeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kColumn, kRowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Scheme& s = scheme();
        const QRect card = cardRect(option, 4);
        const bool hover = option.state & QStyle::State_MouseOver;
        p->save();
        paintCard(p, card, option);

        const QRect avatar(card.left() + 16, card.center().y() - 20, 40, 40);
        p->setPen(Qt::NoPen);
        p->setBrush(s.primaryContainer);
        p->drawEllipse(avatar);
        p->setPen(s.onPrimaryContainer);
        p->setFont(uiFont(17, QFont::Medium));
        p->drawText(avatar, Qt::AlignCenter, index.data(kLetterRole).toString());

        const QRect menu = menuRect(card);
        if (hover) {
            p->setPen(Qt::NoPen);
            p->setBrush(s.surfaceContainerHigh);
            p->drawEllipse(menu);
        }
        p->setPen(s.onSurfaceVariant);
        p->setFont(iconFont(24));
        p->drawText(menu, Qt::AlignCenter, u"more_vert"_s);

        const int left = avatar.right() + 16;
        const int width = menu.left() - 12 - left;
        const QFont nameFont = uiFont(16, QFont::Medium), summaryFont = uiFont(14);
        p->setPen(s.onSurface);
        p->setFont(nameFont);
        p->drawText(QRect(left, card.top() + 14, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        p->setPen(s.onSurfaceVariant);
        p->setFont(summaryFont);
        p->drawText(QRect(left, card.top() + 38, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(summaryFont).elidedText(index.data(kSummaryRole).toString(), Qt::ElideRight, width));
        p->restore();
    }
};

} // namespace

EmployeesPage::EmployeesPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"employeesPage"_s);
    m_now = m_ctx.store.now();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSide, 16, kSide, 8);
    m_count = makeLabel(QString(), u"titleMedium"_s, header);
    m_count->setObjectName(u"employeeCount"_s);
    headerRow->addWidget(m_count);
    headerRow->addSpacing(16);
    m_search = new QLineEdit(header);
    m_search->setObjectName(u"employeeSearch"_s);
    m_search->setPlaceholderText(u"Поиск: ФИО, должность, подразделение, таб. №"_s);
    m_search->setAccessibleName(u"Поиск сотрудника"_s);
    m_search->setToolTip(u"Поиск сотрудника (Ctrl+F)"_s);
    m_search->setClearButtonEnabled(true);
    for (QToolButton* clear : m_search->findChildren<QToolButton*>())
        clear->setAccessibleName(u"Очистить поиск"_s);
    m_search->setMaximumWidth(360);
    connect(m_search, &QLineEdit::textChanged, this, &EmployeesPage::_filter);
    headerRow->addWidget(m_search, 1);
    headerRow->addStretch();
    auto* import = makeButton(u"Импорт из Excel"_s, u"outlined"_s, u"upload"_s, header);
    import->setObjectName(u"importButton"_s);
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_ctx.importStaff)
            m_ctx.importStaff(this);
    });
    headerRow->addWidget(import);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(kSide, 0, kSide, 8);
    filters->setSpacing(12);
    m_department = new QComboBox(header);
    m_department->setObjectName(u"departmentFilter"_s);
    m_department->setAccessibleName(u"Подразделение"_s);
    m_department->setMinimumContentsLength(16);
    m_department->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(m_department, &QComboBox::currentIndexChanged, this, &EmployeesPage::_filter);
    filters->addWidget(m_department);
    auto* sortCaption = makeLabel(u"Сортировка:"_s, u"hint"_s, header);
    filters->addWidget(sortCaption);
    m_sort = new QComboBox(header);
    m_sort->setObjectName(u"employeeSort"_s);
    m_sort->setAccessibleName(u"Сортировка"_s);
    for (const QString& title : {u"ФИО"_s, u"Должность"_s, u"Подразделение"_s, u"Табельный номер"_s, u"Просрочено"_s})
        m_sort->addItem(title);
    sortCaption->setBuddy(m_sort);
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this] {
        _sort();
        _filter();
    });
    filters->addWidget(m_sort);
    filters->addStretch();
    m_showDismissed = new QCheckBox(u"Показать уволенных"_s, header);
    m_showDismissed->setObjectName(u"showDismissed"_s);
    connect(m_showDismissed, &QCheckBox::toggled, this, &EmployeesPage::_filter);
    filters->addWidget(m_showDismissed);
    auto* headerColumn = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerColumn);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(header);
    headerLayout->addLayout(filters);
    m_header = centeredColumn(headerColumn, kColumn, this);
    root->addWidget(m_header);

    m_body = new QStackedWidget(this);
    m_model = new EmployeesModel(this);
    m_list = makeCardList(u"employeesList"_s, u"Сотрудники"_s, m_model, new EmployeeDelegate, m_body);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    activateOnClickOrEnter(m_list, [this](const QModelIndex& index) {
        if (const EmployeePtr e = m_model->employee(index.row()))
            emit employeeOpened(e->id);
    });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            _menu(index.row(), m_list->viewport()->mapToGlobal(pos));
    });
    m_body->addWidget(m_list);

    auto* emptyButtons = new QWidget(m_body);
    auto* emptyRow = new QHBoxLayout(emptyButtons);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    emptyRow->setSpacing(12);
    auto* add = makeButton(u"Добавить сотрудника"_s, u"filled"_s, u"person_add"_s, emptyButtons);
    add->setObjectName(u"emptyAddButton"_s);
    connect(add, &QPushButton::clicked, this, [this] { _add(); });
    emptyRow->addWidget(add);
    // The whole staff list at once, as the settings' import takes it.
    auto* emptyImport = makeButton(u"Загрузить из Excel"_s, u"outlined"_s, u"upload"_s, emptyButtons);
    emptyImport->setObjectName(u"emptyImportButton"_s);
    connect(emptyImport, &QPushButton::clicked, this, [this] { showImportDialog(this, m_ctx); });
    emptyRow->addWidget(emptyImport);
    auto* empty = makeEmptyState(u"employeesEmpty"_s, u"groups"_s, u"Сотрудников пока нет"_s,
                                 u"Добавьте тех, за кем нужно следить: медосмотры, обучение, СИЗ."_s, emptyButtons,
                                 m_body);
    m_body->addWidget(empty);
    root->addWidget(m_body, 1);

    m_fab = makeButton(u"Сотрудник"_s, u"fab"_s, u"person_add"_s, this);
    m_fab->setObjectName(u"addEmployeeFab"_s);
    m_fab->setToolTip(u"Новый сотрудник (Ctrl+N)"_s);
    connect(m_fab, &QPushButton::clicked, this, [this] { _add(); });
    forEditors(m_ctx, {import, add, emptyImport, m_fab});

    connect(&m_ctx.store, &AppStore::changed, this, &EmployeesPage::_changed);
    _redraw();
}

EmployeePtr EmployeesPage::employeeAt(int row) const {
    return m_model->employee(row);
}

void EmployeesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_fab->adjustSize();
    m_fab->move(width() - m_fab->width() - 24, height() - m_fab->height() - 24);
    m_fab->raise();
    leaveRoomBelow(m_list, m_fab->height() + 24 + 8);
}

bool EmployeesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(me->position().toPoint());
        if (index.isValid() && menuRectOf(m_list, index).contains(me->position().toPoint())) {
            _menu(index.row(), me->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(me->position().toPoint());
        if (index.isValid() && menuRectOf(m_list, index).contains(me->position().toPoint()))
            return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // The row's menu from the keyboard: the menu key, Shift+F10 or Delete.
        auto* ke = static_cast<QKeyEvent*>(event);
        const bool menuKey =
            ke->key() == Qt::Key_Menu || (ke->key() == Qt::Key_F10 && ke->modifiers() & Qt::ShiftModifier);
        const QModelIndex index = m_list->currentIndex();
        if (index.isValid() && menuKey) {
            _menu(index.row(), m_list->viewport()->mapToGlobal(menuRectOf(m_list, index).bottomLeft()));
            return true;
        }
        if (index.isValid() && ke->key() == Qt::Key_Delete) {
            _delete(m_model->employee(index.row()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EmployeesPage::_changed(const StoreChange& change) {
    // People and the state of their requirements; a setting changes nothing here.
    if (!change.touches(StoreChange::items) && !change.touches(StoreChange::employees))
        return;
    // One requirement saved (the sheet): only its person's counts change, and only their row is redrawn. The
    // list keeps its order and length: the order is by name, and no one came or went.
    if (!change.whole && !change.touches(StoreChange::employees) && change.itemIds.size() == 1)
        if (const ItemPtr item = m_ctx.store.item(change.itemIds.first()); item && _redrawRow(item->employeeId))
            return;
    _redraw();
}

bool EmployeesPage::_redrawRow(const QString& employeeId) {
    int index = -1;
    for (int r = 0; r < m_model->rowCount() && index < 0; ++r)
        if (m_model->employee(r)->id == employeeId)
            index = r;
    if (index < 0)
        return false;
    EmployeeRow row;
    row.employee = m_model->employee(index);
    for (const ItemPtr& item : m_ctx.store.items())
        if (item->employeeId == employeeId)
            row.count(*item, m_now);
    // The full list keeps the new counts too, for the next search.
    for (EmployeeRow& all : m_all)
        if (all.employee == row.employee)
            all = row;
    const bool byOverdue = Sort(m_sort->currentIndex()) == Sort::overdue;
    m_model->replace(index, std::move(row));
    if (byOverdue) { // the counts are the order
        _sort();
        _filter();
    }
    return true;
}

namespace {

// How the search compares: lower case, е for ё.
QString folded(const QString& text) {
    return lowerCased(text).replace(u'ё', u'е');
}

// Personnel numbers that are all digits in their numeric order («9» before «10»), others as texts.
bool numberLess(const QString& a, const QString& b) {
    const auto digits = [](const QString& s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    };
    const auto significant = [](QStringView s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == u'0')
            ++i;
        return s.sliced(i);
    };
    if (digits(a) && digits(b)) {
        const QStringView x = significant(a), y = significant(b);
        if (x.size() != y.size())
            return x.size() < y.size();
        return x.compare(y) < 0;
    }
    return nameLess(a, b);
}

} // namespace

void EmployeesPage::_redraw() {
    const auto& employees = m_ctx.store.employees();
    // One pass over the requirements instead of one query per employee keeps 10,000 rows quick.
    QHash<QString, EmployeeRow> counts;
    counts.reserve(qsizetype(employees.size()));
    for (const ItemPtr& item : m_ctx.store.items())
        counts[item->employeeId].count(*item, m_now);
    m_all.clear();
    m_all.reserve(employees.size());
    for (const EmployeePtr& e : employees) {
        EmployeeRow row = counts.value(e->id);
        row.employee = e;
        m_all.push_back(std::move(row));
    }
    _fillDepartments();
    _sort();
    _filter();
}

void EmployeesPage::_fillDepartments() {
    fillDepartmentChoice(m_department, m_ctx.store.employees());
}

void EmployeesPage::_sort() {
    const Sort sort = Sort(std::max(0, m_sort->currentIndex()));
    const auto byName = [](const EmployeeRow& a, const EmployeeRow& b) {
        return nameLess(a.employee->name, b.employee->name);
    };
    // Ties go by name; rows with the field empty come last.
    const auto byText = [&](QString Employee::*field) {
        return [field, byName](const EmployeeRow& a, const EmployeeRow& b) {
            const QString &x = (*a.employee).*field, &y = (*b.employee).*field;
            if (x.isEmpty() != y.isEmpty())
                return y.isEmpty();
            if (x != y)
                return field == &Employee::personnelNumber ? numberLess(x, y) : nameLess(folded(x), folded(y));
            return byName(a, b);
        };
    };
    switch (sort) {
    case Sort::name:
        std::stable_sort(m_all.begin(), m_all.end(), byName);
        break;
    case Sort::position:
        std::stable_sort(m_all.begin(), m_all.end(), byText(&Employee::position));
        break;
    case Sort::department:
        std::stable_sort(m_all.begin(), m_all.end(), byText(&Employee::department));
        break;
    case Sort::personnelNumber:
        std::stable_sort(m_all.begin(), m_all.end(), byText(&Employee::personnelNumber));
        break;
    case Sort::overdue:
        std::stable_sort(m_all.begin(), m_all.end(), [&](const EmployeeRow& a, const EmployeeRow& b) {
            if (a.overdue != b.overdue)
                return a.overdue > b.overdue;
            if (a.soon != b.soon)
                return a.soon > b.soon;
            return byName(a, b);
        });
        break;
    }
    m_keys.clear(); // made again by the first search or department choice
}

void EmployeesPage::_filter() {
    const QString query = folded(trimmed(m_search->text()));
    const bool withDismissed = m_showDismissed->isChecked();
    const QString department =
        m_department->currentIndex() > 0 ? normalizedName(m_department->currentText()) : QString();
    // What the search looks at, folded once per redraw and only when somebody searches, not once per keystroke.
    if ((!query.isEmpty() || !department.isEmpty()) && m_keys.size() != m_all.size()) {
        m_keys.clear();
        m_keys.reserve(m_all.size());
        for (const EmployeeRow& row : m_all) {
            const Employee& e = *row.employee;
            m_keys.emplace_back(folded(e.name + u'\n' + e.position + u'\n' + e.department + u'\n' + e.personnelNumber),
                                normalizedName(e.department));
        }
    }
    std::vector<EmployeeRow> rows;
    rows.reserve(m_all.size());
    size_t everyone = 0;
    const DateTime today = m_ctx.store.now();
    for (size_t i = 0; i < m_all.size(); ++i) {
        const Employee& e = *m_all[i].employee;
        if (e.dismissed(today) && !withDismissed)
            continue;
        ++everyone;
        if (!department.isEmpty() && m_keys[i].second != department)
            continue;
        if (!query.isEmpty() && !m_keys[i].first.contains(query))
            continue;
        rows.push_back(m_all[i]);
    }
    const bool narrowed = !query.isEmpty() || !department.isEmpty();
    m_count->setText(narrowed ? u"Найдено: %1 из %2"_s.arg(rows.size()).arg(everyone)
                              : u"Сотрудников: "_s + QString::number(rows.size()));
    const bool none = m_all.empty();
    m_header->setVisible(!none);
    m_body->setCurrentIndex(none ? 1 : 0);
    m_model->reset(std::move(rows));
}

void EmployeesPage::_menu(int row, const QPoint& globalPos) {
    const EmployeePtr employee = m_model->employee(row);
    if (!employee || m_ctx.store.viewOnly()) // its actions all change the data
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(u"employeeMenu"_s);
    menu->setAccessibleName(u"Действия"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!employee->dismissed(m_ctx.store.now())) {
        QAction* dismiss = menu->addAction(fontIcon(u"archive"_s, scheme().onSurfaceVariant, 20), u"Уволить…"_s);
        dismiss->setObjectName(u"actionDismiss"_s);
        const QString id = employee->id;
        connect(dismiss, &QAction::triggered, this, [this, id] { askToDismiss(this, m_ctx.store, id); });
    }
    QAction* remove = menu->addAction(fontIcon(u"delete"_s, scheme().onSurfaceVariant, 20), u"Удалить сотрудника"_s);
    remove->setObjectName(u"actionDelete"_s);
    connect(remove, &QAction::triggered, this, [this, employee] { _delete(employee); });
    menu->popup(globalPos);
}

Dialog* EmployeesPage::_add() {
    auto* dialog = new Dialog(this, u"Новый сотрудник"_s);
    auto* form =
        new EmployeeForm(Employee{}, departments(m_ctx.store.employees()), dialog->panel(), EmployeeForm::Kind::brief);
    dialog->body()->addWidget(form);
    dialog->addCancel();
    // The name is enough; whatever else is wrong keeps the dialog open and is said at its field.
    auto checked = std::make_shared<std::optional<Employee>>();
    AppStore* store = &m_ctx.store;
    dialog->addMain(u"Добавить"_s, false, [form, checked, store] {
        *checked = form->result(store->now(), store->employees());
        return checked->has_value();
    });
    QPointer<EmployeesPage> self(this);
    connect(dialog, &Modal::finished, this, [self, checked](bool accepted) {
        if (!accepted || !self || !*checked)
            return;
        const Employee& typed = **checked;
        EmployeePtr added;
        guarded(self, u"Не удалось сохранить: "_s, [&] {
            added = self->m_ctx.store.addEmployee(typed.name, typed.position);
            // The details, when any were given, go into the new record at once.
            Employee whole = *added;
            whole.department = typed.department;
            whole.personnelNumber = typed.personnelNumber;
            whole.snils = typed.snils;
            whole.birthDate = typed.birthDate;
            whole.hireDate = typed.hireDate;
            whole.sex = typed.sex;
            if (!(whole == *added)) {
                self->m_ctx.store.updateEmployee(whole);
                added = self->m_ctx.store.employee(added->id);
            }
        });
        if (added && !added->position.isEmpty() && self->isVisible() && self->m_ctx.suggest)
            self->m_ctx.suggest(self, added);
    });
    dialog->open();
    form->findChild<QLineEdit*>(u"nameField"_s)->setFocus();
    return dialog;
}

Dialog* EmployeesPage::_delete(const EmployeePtr& employee) {
    if (!employee || m_ctx.store.viewOnly())
        return nullptr;
    const size_t count = m_ctx.store.itemsFor(employee->id).size();
    auto* dialog = new Dialog(this, u"Удалить сотрудника?"_s);
    dialog->addText(employee->name + u"\n\nВместе с ним удалятся его требования и сроки: "_s + QString::number(count) +
                    u".\nОтменить удаление можно, пока внизу окна видно сообщение о нём."_s);
    offerDismissalInstead(dialog, this, m_ctx.store, employee->id);
    dialog->panel()->setFocusProxy(dialog->addCancel()); // the focus starts there, «Уволить…» or not
    dialog->addMain(u"Удалить"_s, true);
    QPointer<EmployeesPage> self(this);
    const QString id = employee->id;
    connect(dialog, &Modal::finished, this, [self, id](bool accepted) {
        Deletion deletion;
        if (accepted && self &&
            guarded(self, u"Не удалось удалить: "_s, [&] { deletion = self->m_ctx.store.deleteEmployee(id, AppStore::AttachedFiles::keepUntilPurge); }))
            offerUndo(self, self->m_ctx.store, std::move(deletion), u"Сотрудник удалён"_s);
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
