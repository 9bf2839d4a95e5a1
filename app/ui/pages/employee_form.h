#pragma once

#include "domain/models.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace tolvik {

// Every field of an employee, in two groups («Личные данные», «Работа»), each with the reason it cannot be saved
// shown under it. The parts of the name follow the full name as it is typed until one of them is put right by hand.
class EmployeeForm : public QWidget {
    Q_OBJECT
public:
    // `departments`: offered while typing the department.
    EmployeeForm(const Employee& employee, const QStringList& departments, QWidget* parent);

    // The record as the fields have it, or nothing when a field cannot be saved (each such field then says why,
    // and the first of them takes the focus). `today` is the day the dates are checked against; `people` those
    // whose СНИЛС a changed number must not repeat.
    std::optional<Employee> result(const DateTime& today, const std::vector<EmployeePtr>& people = {});

    // The text under a field (empty when it is fine), by the field's name ("snils", "birthDate", ...).
    QString problem(const QString& field) const;

private:
    QLineEdit* _line(QGridLayout* grid, int row, int column, int span, const QString& label, const QString& name,
                     const QString& text);
    void _show(const QString& field, const QString& problem);

    Employee m_base;
    QLineEdit* m_name;
    QLineEdit* m_surname;
    QLineEdit* m_firstName;
    QLineEdit* m_patronymic;
    QLineEdit* m_birth;
    QComboBox* m_sex;
    QLineEdit* m_snils;
    QLineEdit* m_position;
    QLineEdit* m_department;
    QLineEdit* m_number;
    QComboBox* m_workClass;
    QLineEdit* m_factors;
    QLineEdit* m_hire;
    QLineEdit* m_dismissal;
    std::map<QString, QLabel*> m_problems; // under the fields, by field name
    bool m_partsEdited = false;
};

} // namespace tolvik
