#pragma once

#include "reports/matrix.h"
#include "ui/app_context.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QStackedWidget;
class QTableView;

namespace tolvik {

class MatrixModel;

// «Матрица», opened over the shell: employees down, kinds of requirement across, each cell the due date coloured
// by its status. Filters by status and department rebuild the rows; a header click sorts by that column; a click on
// a date opens that requirement, on a name the employee.
class MatrixPage : public QWidget {
    Q_OBJECT
public:
    MatrixPage(AppContext& context, QWidget* parent);

    QTableView* table() const { return m_table; }
    const Matrix& matrix() const;
    MatrixFilter filter() const;
    // The cell under a row and column of the table as shown (sorted).
    const MatrixCell* cellAt(int row, int column) const;

signals:
    void closeRequested();
    void employeeOpened(const QString& id);

private:
    void _redraw();
    void _clicked(const QModelIndex& index);

    AppContext& m_ctx;
    MatrixModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QTableView* m_table;
    QComboBox* m_status;
    QComboBox* m_department;
    QLabel* m_count;
    QStackedWidget* m_body;
};

} // namespace tolvik
