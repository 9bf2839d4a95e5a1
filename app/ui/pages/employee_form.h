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
class QPushButton;

namespace tolvik {

class DateField;

// Every field of an employee, in three groups («Личные данные», «Работа», «Размеры для СИЗ»), each with the reason it
// cannot be saved shown under it. The parts of the name follow the full name as it is typed until one of them is put
// right by hand. The short kind, for a new person, asks the full name and the position, and under «Подробнее», folded
// at first, the department, personnel number, СНИЛС, sex, the dates of birth and hire and the sizes, with the same
// labels and checks.
class EmployeeForm : public QWidget {
    Q_OBJECT
public:
    enum class Kind { full, brief };
    // `departments`: offered while typing the department.
    EmployeeForm(const Employee& employee, const QStringList& departments, QWidget* parent, Kind kind = Kind::full);

    // The record as the fields have it, or nothing when a field cannot be saved (each such field then says why,
    // and the first of them takes the focus). `today` is the day the dates are checked against; `people` those
    // whose СНИЛС a changed number must not repeat.
    std::optional<Employee> result(const DateTime& today, const std::vector<EmployeePtr>& people = {});

    // The text under a field (empty when it is fine), by the field's name ("snils", "birthDate", ...).
    QString problem(const QString& field) const;

private:
    QLineEdit* _line(QGridLayout* grid, int row, int column, int span, const QString& label, const QString& name,
                     const QString& text);
    DateField* _date(QGridLayout* grid, int row, int column, const QString& label, const QString& name,
                     const std::optional<DateTime>& day);
    QComboBox* _sex(QGridLayout* grid, int row, int column, const QString& value);
    QLineEdit* _department(QGridLayout* grid, int row, int column, int span, const QStringList& departments);
    void _show(const QString& field, const QString& problem);
    // Height and the sizes for protective equipment, `columns` to a row from `row` on.
    void _sizes(QGridLayout* grid, int row, int columns, const Employee& employee);

    Employee m_base;
    // The short kind has no name parts, class, factors or dismissal: those stay null and as `m_base` has them.
    QLineEdit* m_name = nullptr;
    QLineEdit* m_surname = nullptr;
    QLineEdit* m_firstName = nullptr;
    QLineEdit* m_patronymic = nullptr;
    DateField* m_birth = nullptr;
    QComboBox* m_sex = nullptr;
    QLineEdit* m_snils = nullptr;
    QLineEdit* m_position = nullptr;
    QLineEdit* m_department = nullptr;
    QLineEdit* m_number = nullptr;
    QComboBox* m_workClass = nullptr;
    QLineEdit* m_factors = nullptr;
    DateField* m_hire = nullptr;
    DateField* m_dismissal = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_clothingSize = nullptr;
    QLineEdit* m_shoeSize = nullptr;
    QLineEdit* m_headSize = nullptr;
    QLineEdit* m_respiratorSize = nullptr;
    QLineEdit* m_gloveSize = nullptr;
    QPushButton* m_detailsToggle = nullptr; // the short kind's «Подробнее»
    QWidget* m_details = nullptr;           // what it unfolds
    std::map<QString, QLabel*> m_problems;  // under the fields, by field name
    bool m_partsEdited = false;
};

} // namespace tolvik
