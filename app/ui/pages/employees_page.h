#pragma once

#include "core/models.h"
#include "ui/app_context.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tolvik {

class EmployeesModel;
struct StoreChange;
class Dialog;

// "Сотрудники": every employee with a one-line summary of his requirements.
class EmployeesPage : public QWidget {
    Q_OBJECT
public:
    EmployeesPage(AppContext& context, QWidget* parent);
    QListView* list() const { return m_list; }
    QLineEdit* search() const { return m_search; }
    EmployeePtr employeeAt(int row) const;

    Dialog* _add();
    Dialog* _delete(const EmployeePtr& employee);

signals:
    void employeeOpened(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _changed(const StoreChange& change);
    void _redraw();
    // Counts the requirements of one person again and redraws their row; false when it is not shown.
    bool _redrawRow(const QString& employeeId);
    void _menu(int row, const QPoint& globalPos);

    AppContext& m_ctx;
    DateTime m_now;
    EmployeesModel* m_model;
    QListView* m_list;
    QLabel* m_count;
    QLineEdit* m_search;
    QWidget* m_header;
    QStackedWidget* m_body;
    QPushButton* m_fab;
};

// The summary line of an employee's row.
QString employeeSummary(const Employee& employee, int total, int overdue, int soon);
// The first user-perceived character of a name, for the avatar; "?" for an empty name.
QString avatarLetter(const QString& name);

} // namespace tolvik
