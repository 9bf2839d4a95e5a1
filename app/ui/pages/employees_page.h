#pragma once

#include "domain/models.h"
#include "ui/app_context.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tolvik {

class EmployeesModel;
struct StoreChange;
class Dialog;

// One person of the list with the state of his requirements.
struct EmployeeRow {
    EmployeePtr employee;
    int total = 0, overdue = 0, soon = 0;

    void count(const ControlItem& item, const DateTime& now);
};

// "Сотрудники": every employee with a one-line summary of his requirements, found by a search over the name,
// position, department and personnel number, limited to one department, sorted by a chosen field; the dismissed
// only when asked for.
class EmployeesPage : public QWidget {
    Q_OBJECT
public:
    EmployeesPage(AppContext& context, QWidget* parent);
    QListView* list() const { return m_list; }
    QLineEdit* search() const { return m_search; }
    QComboBox* departmentFilter() const { return m_department; }
    QComboBox* sortOrder() const { return m_sort; }
    QCheckBox* showDismissed() const { return m_showDismissed; }
    EmployeePtr employeeAt(int row) const;

    // The orders of the list, as the sort box offers them.
    enum class Sort { name, position, department, personnelNumber, overdue };

    Dialog* _add();
    Dialog* _delete(const EmployeePtr& employee);

signals:
    void employeeOpened(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _changed(const StoreChange& change);
    // Counts everyone's requirements again and orders them; then _filter().
    void _redraw();
    // Shows the rows that the search, the department and the archive switch leave, in the chosen order.
    void _filter();
    void _sort();
    void _fillDepartments();
    // Counts the requirements of one person again and redraws their row; false when it is not shown.
    bool _redrawRow(const QString& employeeId);
    void _menu(int row, const QPoint& globalPos);

    AppContext& m_ctx;
    DateTime m_now;
    EmployeesModel* m_model;
    QListView* m_list;
    QLabel* m_count;
    QLineEdit* m_search;
    QComboBox* m_department;
    QComboBox* m_sort;
    QCheckBox* m_showDismissed;
    // Everyone, in the chosen order, with what the search looks at folded as the search folds its text and the
    // department as departments are compared.
    std::vector<EmployeeRow> m_all;
    std::vector<std::pair<QString, QString>> m_keys;
    QWidget* m_header;
    QStackedWidget* m_body;
    QPushButton* m_fab;
};

// The summary line of an employee's row.
QString employeeSummary(const Employee& employee, int total, int overdue, int soon);
// The first user-perceived character of a name, for the avatar; "?" for an empty name.
QString avatarLetter(const QString& name);

} // namespace tolvik
