#include "ui/pages/employees_page.h"

#include "core/store.h"
#include "core/text.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"

#include <QAbstractListModel>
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
    if (!employee.position.isEmpty())
        parts << employee.position;
    parts << QString::number(total) + u" требований"_s;
    if (overdue > 0)
        parts << u"просрочено: "_s + QString::number(overdue);
    if (soon > 0)
        parts << u"в 30 днях: "_s + QString::number(soon);
    return parts.join(u" · "_s);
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

struct EmployeeRow {
    EmployeePtr employee;
    int total = 0, overdue = 0, soon = 0;

    void count(const ControlItem& item, const DateTime& now) {
        ++total;
        const DueStatus status = item.status(now);
        overdue += status == DueStatus::overdue;
        soon += status == DueStatus::soon;
    }
};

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
    m_search->setPlaceholderText(u"Поиск по ФИО или должности"_s);
    m_search->setAccessibleName(u"Поиск сотрудника"_s);
    m_search->setToolTip(u"Поиск сотрудника (Ctrl+F)"_s);
    m_search->setClearButtonEnabled(true);
    for (QToolButton* clear : m_search->findChildren<QToolButton*>())
        clear->setAccessibleName(u"Очистить поиск"_s);
    m_search->setMaximumWidth(360);
    connect(m_search, &QLineEdit::textChanged, this, &EmployeesPage::_redraw);
    headerRow->addWidget(m_search, 1);
    headerRow->addStretch();
    auto* import = makeButton(u"Импорт из Excel"_s, u"outlined"_s, u"upload"_s, header);
    import->setObjectName(u"importButton"_s);
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_ctx.importStaff)
            m_ctx.importStaff(this);
    });
    headerRow->addWidget(import);
    m_header = centeredColumn(header, kColumn, this);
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

    auto* add = makeButton(u"Добавить сотрудника"_s, u"filled"_s, u"person_add"_s, m_body);
    add->setObjectName(u"emptyAddButton"_s);
    connect(add, &QPushButton::clicked, this, [this] { _add(); });
    auto* empty = makeEmptyState(u"employeesEmpty"_s, u"groups"_s, u"Сотрудников пока нет"_s,
                                 u"Добавьте тех, за кем нужно следить: медосмотры, обучение, СИЗ."_s, add, m_body);
    m_body->addWidget(empty);
    root->addWidget(m_body, 1);

    m_fab = makeButton(u"Сотрудник"_s, u"fab"_s, u"person_add"_s, this);
    m_fab->setObjectName(u"addEmployeeFab"_s);
    m_fab->setToolTip(u"Новый сотрудник (Ctrl+N)"_s);
    connect(m_fab, &QPushButton::clicked, this, [this] { _add(); });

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
    m_model->replace(index, std::move(row));
    return true;
}

void EmployeesPage::_redraw() {
    const auto& employees = m_ctx.store.employees();
    // One pass over the requirements instead of one query per employee keeps 10,000 rows quick.
    QHash<QString, EmployeeRow> counts;
    counts.reserve(qsizetype(employees.size()));
    for (const ItemPtr& item : m_ctx.store.items())
        counts[item->employeeId].count(*item, m_now);
    const auto folded = [](const QString& text) { return lowerCased(text).replace(u'ё', u'е'); };
    const QString query = folded(m_search->text().trimmed());
    std::vector<EmployeeRow> rows;
    rows.reserve(employees.size());
    for (const EmployeePtr& e : employees) {
        if (!query.isEmpty() && !folded(e->name).contains(query) && !folded(e->position).contains(query))
            continue;
        EmployeeRow row = counts.value(e->id);
        row.employee = e;
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const EmployeeRow& a, const EmployeeRow& b) {
        return nameLess(a.employee->name, b.employee->name);
    });
    m_count->setText(query.isEmpty() ? u"Сотрудников: "_s + QString::number(rows.size())
                                     : u"Найдено: %1 из %2"_s.arg(rows.size()).arg(employees.size()));
    m_header->setVisible(!employees.empty());
    m_body->setCurrentIndex(employees.empty() ? 1 : 0);
    m_model->reset(std::move(rows));
}

void EmployeesPage::_menu(int row, const QPoint& globalPos) {
    const EmployeePtr employee = m_model->employee(row);
    if (!employee)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(u"employeeMenu"_s);
    menu->setAccessibleName(u"Действия"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(fontIcon(u"delete"_s, scheme().onSurfaceVariant, 20), u"Удалить сотрудника"_s);
    connect(remove, &QAction::triggered, this, [this, employee] { _delete(employee); });
    menu->popup(globalPos);
}

Dialog* EmployeesPage::_add() {
    auto* dialog = new Dialog(this, u"Новый сотрудник"_s);
    QLineEdit* name = addTextField(dialog->body(), u"ФИО"_s, u"nameField"_s, QString(), dialog->panel());
    QLineEdit* position =
        addTextField(dialog->body(), u"Должность (необязательно)"_s, u"positionField"_s, QString(), dialog->panel());
    dialog->addCancel();
    dialog->addMain(u"Добавить"_s, false, [name] { return !trimmed(name->text()).isEmpty(); });
    QPointer<EmployeesPage> self(this);
    connect(dialog, &Modal::finished, this, [self, name, position](bool accepted) {
        if (!accepted || !self)
            return;
        EmployeePtr added;
        const QString nameText = name->text(), positionText = position->text();
        guarded(self, u"Не удалось сохранить: "_s,
                [&] { added = self->m_ctx.store.addEmployee(nameText, positionText); });
        if (added && !added->position.isEmpty() && self->isVisible() && self->m_ctx.suggest)
            self->m_ctx.suggest(self, added);
    });
    dialog->open();
    name->setFocus();
    return dialog;
}

Dialog* EmployeesPage::_delete(const EmployeePtr& employee) {
    if (!employee)
        return nullptr;
    const size_t count = m_ctx.store.itemsFor(employee->id).size();
    auto* dialog = new Dialog(this, u"Удалить сотрудника?"_s);
    dialog->addText(employee->name + u"\n\nВместе с ним удалятся его требования и сроки: "_s + QString::number(count) +
                    u".\nОтменить удаление можно, пока внизу окна видно сообщение о нём."_s);
    dialog->addCancel();
    dialog->addMain(u"Удалить"_s, true);
    QPointer<EmployeesPage> self(this);
    const QString id = employee->id;
    connect(dialog, &Modal::finished, this, [self, id](bool accepted) {
        Deletion deletion;
        if (accepted && self &&
            guarded(self, u"Не удалось удалить: "_s, [&] { deletion = self->m_ctx.store.removeEmployee(id); }))
            offerUndo(self, self->m_ctx.store, std::move(deletion), u"Сотрудник удалён"_s);
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
