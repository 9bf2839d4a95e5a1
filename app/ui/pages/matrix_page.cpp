/*
 * Shows one table of employees against kinds of requirement, fed by a Matrix value that is rebuilt
 * whole on every change of filter or of the relevant store records. Data runs from the store
 * through Matrix::build into MatrixModel, then through a sorting proxy to the table view. Row and
 * column numbers from the view are therefore proxy positions and must be mapped to the source
 * before they reach the model. The filter boxes hold the only copy of the filter state, which both
 * the redraw and the exports read through filter(). The number of leading person columns varies
 * with the data, so column arithmetic goes through personColumns().
 */
#include "ui/pages/matrix_page.h"

#include "store/store.h"
#include "ui/outputs.h"
#include "ui/pages/item_sheet.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/title_bar.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// A role apart from the display text, so that dates sort by day number and not as strings.
constexpr int kSortRole = Qt::UserRole + 1;

// The status filter's choices, in the order of the list.
const std::pair<QString, std::optional<DueStatus>> kStatusChoices[] = {
    {u"Все статусы"_s, std::nullopt},
    {u"Просрочено"_s, DueStatus::overdue},
    {u"В 30 днях"_s, DueStatus::soon},
    {u"В порядке"_s, DueStatus::ok},
};

} // namespace

// The matrix as a table: the person's columns first (the department when there are departments, name,
// position), then one column per kind of requirement.
class MatrixModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces everything at once. The reset signals make the proxy and the view drop their old
    // indexes, and pointers got earlier from row() or cell() must not be used after it.
    void reset(Matrix matrix) {
        beginResetModel();
        m_matrix = std::move(matrix);
        endResetModel();
    }
    const Matrix& matrix() const { return m_matrix; }
    // Three when rows are grouped by department, else two. The first requirement column has this
    // number, so the same kind sits one column further right in a grouped matrix.
    int personColumns() const { return m_matrix.grouped ? 3 : 2; }
    // Takes a source row. A negative row, such as that of an invalid index, or one past the end
    // gives null, so callers can pass mapped indexes unchecked.
    const MatrixRow* row(int r) const {
        return r >= 0 && size_t(r) < m_matrix.rows.size() ? &m_matrix.rows[size_t(r)] : nullptr;
    }
    // Takes a table column, not a position in the cells: in a grouped matrix column 5 is cell 5 -
    // 3 = 2. Person columns give a negative number and so null, as does a row that does not exist.
    const MatrixCell* cell(int r, int column) const {
        const MatrixRow* found = row(r);
        const int c = column - personColumns();
        return found && c >= 0 && size_t(c) < found->cells.size() ? &found->cells[size_t(c)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no child rows, so a valid parent must report zero; columnCount keeps the
        // same rule.
        return parent.isValid() ? 0 : int(m_matrix.rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : personColumns() + int(m_matrix.columns.size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const int person = personColumns();
        if (section < person) {
            static const QString grouped[] = {u"Подразделение"_s, u"Сотрудник"_s, u"Должность"_s};
            // Without departments the list is entered one place later: section 0 then reads the
            // second title, the employee. data() shifts its field number in the same way, and the
            // two must stay in step.
            return grouped[section + (m_matrix.grouped ? 0 : 1)];
        }
        const size_t c = size_t(section - person);
        if (c >= m_matrix.columns.size())
            return {};
        const QString& title = m_matrix.columns[c].title;
        return role == Qt::DisplayRole ? headerLines(title) : title;
    }

    // A long title of a kind in two lines, broken at the space nearest its middle, so that the column stays narrow
    // and the title whole.
    static QString headerLines(const QString& title) {
        // Up to 20 characters stay on one line, whatever spaces they hold.
        if (title.size() <= 20)
            return title;
        // For «Обучение по охране труда», 24 characters, the middle is 12 and the spaces are at 8,
        // 11 and 18, so the break falls at 11. The comparison is strict, so of two equally near
        // spaces the earlier wins. A title without spaces stays on one line.
        qsizetype best = -1;
        for (qsizetype i = 0; i < title.size(); ++i)
            if (title[i] == u' ' && (best < 0 || std::abs(i - title.size() / 2) < std::abs(best - title.size() / 2)))
                best = i;
        return best < 0 ? title : title.left(best) + u'\n' + title.mid(best + 1);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const MatrixRow* r = index.isValid() ? row(index.row()) : nullptr;
        if (!r)
            return {};
        const int person = personColumns();
        if (index.column() < person) {
            // Field 0 is the department, 1 the name, 2 the position. Field 0 can only come up in a
            // grouped matrix, where an employee without a department gets a placeholder that also
            // serves as the sort text.
            const int field = index.column() + (m_matrix.grouped ? 0 : 1);
            const QString text = field == 0 ? (r->department.isEmpty() ? u"Без подразделения"_s : r->department)
                                 : field == 1 ? r->person->name
                                              : r->person->position;
            if (role == Qt::DisplayRole || role == kSortRole || role == Qt::ToolTipRole)
                return text;
            return {};
        }
        const MatrixCell* c = cell(index.row(), index.column());
        if (!c)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return c->text();
        case kSortRole:
            // Earliest first; open-ended requirements after every date, empty cells last.
            if (!c->item)
                return std::numeric_limits<qint64>::max();
            // The two largest values are kept for cells without a date: the maximum for empty
            // cells and one less for open-ended ones. A descending sort turns this round and puts
            // the empty cells first.
            return c->due ? dayNumber(*c->due) : std::numeric_limits<qint64>::max() - 1;
        case Qt::BackgroundRole:
            return c->item ? QVariant(statusFill(c->status)) : QVariant();
        case Qt::ForegroundRole:
            // Cells in good order and empty ones return no colour and so keep the view's default
            // text colour.
            return c->item && c->status != DueStatus::ok ? QVariant(statusColor(c->status)) : QVariant();
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::ToolTipRole: {
            if (!c->item)
                return {};
            QString tip = c->item->title + u": "_s + c->text();
            // The count includes the requirement shown, so a count of 3 reports 2 more.
            if (c->count > 1)
                tip += u"\nещё требований этого вида: "_s + QString::number(c->count - 1);
            return tip;
        }
        case Qt::AccessibleTextRole:
            return c->item
                       ? headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() + u": "_s + c->text()
                       : QString();
        default:
            return {};
        }
    }

private:
    Matrix m_matrix;
};

MatrixPage::MatrixPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"matrixPage"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* title = new TitleBar(this, true);
    title->setTitle(u"Матрица"_s);
    title->setSubtitle(u"Сотрудники и сроки требований по видам"_s);
    connect(title, &TitleBar::backClicked, this, &MatrixPage::closeRequested);
    root->addWidget(title);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(24, 12, 24, 12);
    barLayout->setSpacing(8);
    m_status = new QComboBox(bar);
    m_status->setObjectName(u"matrixStatus"_s);
    m_status->setAccessibleName(u"Статус"_s);
    for (const auto& [text, status] : kStatusChoices)
        m_status->addItem(text);
    m_department = new QComboBox(bar);
    m_department->setObjectName(u"matrixDepartment"_s);
    m_department->setAccessibleName(u"Подразделение"_s);
    m_count = makeLabel(QString(), u"small"_s, bar);
    m_count->setObjectName(u"matrixCount"_s);
    auto* xlsx = makeButton(u"Excel"_s, u"outlined"_s, u"grid_on"_s, bar);
    xlsx->setObjectName(u"matrixXlsx"_s);
    xlsx->setAccessibleName(u"Матрица в Excel"_s);
    auto* pdf = makeButton(u"PDF"_s, u"outlined"_s, u"picture_as_pdf"_s, bar);
    pdf->setObjectName(u"matrixPdf"_s);
    pdf->setAccessibleName(u"Матрица в PDF"_s);
    barLayout->addWidget(m_status);
    barLayout->addWidget(m_department);
    barLayout->addWidget(m_count, 1);
    barLayout->addWidget(xlsx);
    barLayout->addWidget(pdf);
    root->addWidget(bar);

    m_body = new QStackedWidget(this);
    m_model = new MatrixModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    // The view sees only the proxy; sorting reorders the proxy's rows and leaves the matrix as it
    // was built.
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(kSortRole);
    m_table = new QTableView(m_body);
    m_table->setObjectName(u"matrixTable"_s);
    m_table->setAccessibleName(u"Матрица требований"_s);
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->verticalHeader()->hide();
    // Fixed row heights and column widths: ten thousand rows are never measured one by one.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(32);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideRight); // the whole title is the tooltip
    // Section -1 means no sorted column, so the rows start in the order Matrix::build gave them
    // until a header is clicked.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(m_table, &QTableView::clicked, this, &MatrixPage::_clicked);
    connect(m_table, &QTableView::activated, this, &MatrixPage::_clicked);
    // The order of these two pages matters: _redraw selects the table as 0 and the empty state as
    // 1.
    m_body->addWidget(m_table);
    m_body->addWidget(makeEmptyState(u"matrixEmpty"_s, u"grid_on"_s, u"Нет сотрудников"_s,
                                     u"Под выбранные условия никто не подходит."_s, nullptr, m_body));
    root->addWidget(m_body, 1);

    // activated fires only on the user's choice, so _redraw can refill and reselect the department
    // box without calling itself again.
    connect(m_status, &QComboBox::activated, this, [this] { _redraw(); });
    connect(m_department, &QComboBox::activated, this, [this] { _redraw(); });
    // The filter is read at the moment of the click, so the export follows the current choices;
    // the table's sort order is not passed on.
    connect(xlsx, &QPushButton::clicked, this, [this] { exportMatrix(this, m_ctx, filter(), OutputKind::matrixXlsx); });
    connect(pdf, &QPushButton::clicked, this, [this] { exportMatrix(this, m_ctx, filter(), OutputKind::matrixPdf); });
    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        if (change.touches(StoreChange::items) || change.touches(StoreChange::employees))
            _redraw();
    });
    _redraw();
}

const Matrix& MatrixPage::matrix() const {
    return m_model->matrix();
}

MatrixFilter MatrixPage::filter() const {
    MatrixFilter f;
    // The list index doubles as the index into kStatusChoices, which filled the box in the same
    // order. No selection, -1, counts as the first entry, all statuses.
    const int status = std::max(0, m_status->currentIndex());
    f.status = kStatusChoices[status].second;
    // The department list: «Все подразделения», the departments, «Без подразделения».
    const int d = m_department->currentIndex();
    // With two departments the box has four entries: 0 sets no department filter, 1 and 2 name a
    // department, and 3, the last, sets an empty name for people without one. isVisibleTo asks
    // whether the box would show once the page does, so the answer also holds before the page is
    // on screen.
    if (m_department->isVisibleTo(this) && d > 0)
        f.department = d == m_department->count() - 1 ? QString() : m_department->itemText(d);
    return f;
}

const MatrixCell* MatrixPage::cellAt(int row, int column) const {
    // A position outside the table maps to an invalid index with row -1, for which cell() returns
    // null.
    const QModelIndex source = m_sorted->mapToSource(m_sorted->index(row, column));
    return m_model->cell(source.row(), source.column());
}

void MatrixPage::_redraw() {
    // The departments on offer follow the records; the chosen one stays while it exists.
    const QString chosen = m_department->currentText();
    const QStringList departments = Matrix::departments(m_ctx.store);
    m_department->clear();
    if (!departments.isEmpty()) {
        m_department->addItem(u"Все подразделения"_s);
        m_department->addItems(departments);
        m_department->addItem(u"Без подразделения"_s);
        // A chosen department that has gone is not found, -1, and the choice falls back to entry
        // 0, all departments.
        m_department->setCurrentIndex(std::max(0, m_department->findText(chosen)));
    }
    // This must come before filter() below, which ignores the department box when it is hidden.
    m_department->setVisible(!departments.isEmpty());

    // Read the header's sorting before the reset and apply it to the new rows, provided that
    // column number still exists.
    const int sortColumn = m_table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = m_table->horizontalHeader()->sortIndicatorOrder();
    m_model->reset(Matrix::build(m_ctx.store, m_ctx.store.now(), filter()));
    if (sortColumn >= 0 && sortColumn < m_model->columnCount())
        m_sorted->sort(sortColumn, order);
    const Matrix& m = m_model->matrix();
    const QFontMetrics metrics(m_table->horizontalHeader()->font());
    const int person = m_model->personColumns();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // Requirement columns end up between 120 and 240 pixels, set by the widest title line plus
        // 32: a line of 150 gives 182, one of 300 is cut to 240. The name is always the second to
        // last person column, hence person - 2.
        int width = 120;
        if (c < person)
            width = c == person - 2 ? 280 : 200; // the name column is the widest
        else
            for (const QString& line : MatrixModel::headerLines(m.columns[size_t(c - person)].title).split(u'\n'))
                width = std::max(width, std::clamp(metrics.horizontalAdvance(line) + 32, 110, 240));
        m_table->setColumnWidth(c, width);
    }
    m_count->setText(u"Сотрудников: "_s + QString::number(m.rows.size()));
    m_body->setCurrentIndex(m.rows.empty() ? 1 : 0);
}

void MatrixPage::_clicked(const QModelIndex& index) {
    // The view hands over a proxy index; used directly, it would open the wrong record once the
    // table is sorted.
    const QModelIndex source = m_sorted->mapToSource(index);
    const MatrixRow* row = m_model->row(source.row());
    if (!row)
        return;
    if (source.column() < m_model->personColumns()) {
        emit employeeOpened(row->person->id);
        return;
    }
    const MatrixCell* cell = m_model->cell(source.row(), source.column());
    // An empty cell has no item, so a click on it does nothing.
    if (cell && cell->item)
        showItemSheet(this, m_ctx, cell->item->employeeId, cell->item);
}

} // namespace tolvik
