#pragma once

// The matrix of people and requirements: one row per employee, one column per kind of requirement in use, each
// cell the due date of that person's requirement of that kind. Shown by the «Матрица» screen and written as a
// workbook and a landscape PDF.

#include "domain/models.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tolvik {

class AppStore;

// The department an employee belongs to, for grouping and filtering the matrix. Employees carry no department
// yet: until they do, everyone is in none and the matrix is one group. This is the one place to read it from.
QString matrixDepartment(const Employee& employee);

struct MatrixColumn {
    QString key;   // the kind, or "custom:" and the normalised title for a requirement of the program's user
    QString title; // the catalogue's title, or the requirement's own
};

struct MatrixCell {
    ItemPtr item;  // the most urgent requirement of the column (earliest due date); null when the person has none
    int count = 0; // requirements of the person in this column
    std::optional<DateTime> due;
    DueStatus status = DueStatus::ok;

    QString text() const; // the due date, «бессрочно» without one, empty without a requirement
};

struct MatrixRow {
    EmployeePtr person;
    QString department;
    std::vector<MatrixCell> cells; // one per column

    bool hasStatus(DueStatus status) const;
};

struct MatrixFilter {
    std::optional<DueStatus> status;   // rows with at least one cell of this status
    std::optional<QString> department; // rows of this department ("" for those without one)
};

struct Matrix {
    std::vector<MatrixColumn> columns;
    std::vector<MatrixRow> rows; // by department (those without one last), then by name
    bool grouped = false;        // some employee has a department

    // Columns in the catalogue's order, then the users' own requirements by title; only kinds someone has.
    static Matrix build(const AppStore& store, const DateTime& now, const MatrixFilter& filter = {});
    // Every department in use, in order; empty when nobody has one.
    static QStringList departments(const AppStore& store);

    static QByteArray xlsxBytes(const Matrix& matrix);
    static QByteArray pdfBytes(const AppStore& store, const Matrix& matrix, const DateTime& now,
                               const QString& department = QString());
    static QString exportXlsx(const AppStore& store, const MatrixFilter& filter, const SaveBytes& save);
    static QString exportPdf(const AppStore& store, const MatrixFilter& filter, const SaveBytes& save);
};

} // namespace tolvik
