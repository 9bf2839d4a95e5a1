#pragma once

#include "ui/app_context.h"

#include <QStackedWidget>

#include <array>

class QToolButton;

namespace tolvik {

class EmployeesPage;
class HomePage;
class PpePage;
class SettingsPage;
class TrainingPage;
class TitleBar;

// The main frame: title bar, the five destinations built once and kept alive, the navigation bar, and the
// pages opened over it (employee screen, help), each closed by its back action, Escape or Alt+Left. Ctrl+1…5
// go to the destinations, F1 opens the help, Ctrl+F the search of the employees, Ctrl+N adds an employee (on
// the list) or a requirement (on an employee's screen), Ctrl+Z undoes the last deletion while its message shows.
class Shell : public QStackedWidget {
    Q_OBJECT
public:
    Shell(AppContext& context, QWidget* parent);

    int current() const { return m_current; }
    void select(int index);
    void push(QWidget* page);
    // Closes the topmost page opened over the shell; false when there is none.
    bool back();
    int depth() const { return count() - 1; }
    QWidget* top() const { return currentWidget(); }

    TitleBar* titleBar() const { return m_title; }
    HomePage* home() const { return m_home; }
    EmployeesPage* employees() const { return m_employees; }
    SettingsPage* settings() const { return m_settings; }
    TrainingPage* training() const { return m_training; }
    PpePage* ppe() const { return m_ppe; }

    void openEmployee(const QString& id);
    void openHelp();
    // «Справочник сроков», scrolled to `kind` when given.
    void openRules(const QString& kind = {});
    // A training session over the shell; an empty id starts a new one.
    void openSession(const QString& id);
    void openMatrix();

private:
    void _redraw();

    AppContext& m_ctx;
    int m_current = 0;
    TitleBar* m_title;
    QStackedWidget* m_destinations;
    HomePage* m_home;
    EmployeesPage* m_employees;
    SettingsPage* m_settings;
    TrainingPage* m_training;
    PpePage* m_ppe;
    std::array<QToolButton*, 5> m_nav{};
};

} // namespace tolvik
