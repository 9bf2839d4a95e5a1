#pragma once

#include "domain/models.h"
#include "ui/app_context.h"
#include "ui/app_entry.h"

#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolvik {

class Dialog;
class TitleBar;

// One employee with his requirements as tiles; opened over the shell from the employees list.
class TOLVIK_APP_EXPORT EmployeePage : public QWidget {
    Q_OBJECT
public:
    EmployeePage(AppContext& context, const QString& employeeId, QWidget* parent);
    const QString& employeeId() const { return m_id; }

    // Every field of the person, grouped, checked before saving; `focus` names the field that takes the focus (the
    // full name unless told).
    Dialog* _rename(const QString& focus = QStringLiteral("nameField"));
    // Asks for the day of dismissal, then moves the person to the archive.
    Dialog* _dismiss();
    // Brings a dismissed person back from the archive.
    void _bringBack();
    Dialog* _delete();
    // Asks, then deletes the requirement (Delete on its tile).
    Dialog* _deleteItem(const ItemPtr& item);
    // The new-requirement sheet, as the floating button opens it (nothing when the employee is gone).
    void addItem();

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _redraw();
    void _placeFab();

    AppContext& m_ctx;
    QString m_id;
    DateTime m_now;
    QStackedWidget* m_states;
    TitleBar* m_title;
    QLabel* m_info;
    QLabel* m_details;
    QLabel* m_archived;
    QAction* m_dismissAction;
    QAction* m_bringBackAction;
    QVBoxLayout* m_tiles;
    QWidget* m_emptyBlock;
    QPushButton* m_fab;
};

// The subtitle of a requirement tile.
QString tileSubtitle(const ControlItem& item);

// Asks for the day of dismissal, then moves the person to the archive (or records a dismissal still to come).
Dialog* askToDismiss(QWidget* parent, AppStore& store, const QString& employeeId);
// For a delete dialog, before its buttons: when the person, not yet dismissed, took part in trainings or
// briefings, a line says that dismissal may be what is meant, and «Уволить…» before «Отмена» closes the dialog
// without deleting and asks for the day of dismissal instead.
void offerDismissalInstead(Dialog* dialog, QWidget* parent, AppStore& store, const QString& employeeId);

} // namespace tolvik
