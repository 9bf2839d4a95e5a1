#pragma once

// What the screens of protective equipment share: the table cells for a kind and a wear period, and tables sized
// to their rows.

#include "domain/ppe.h"

#include <QStyledItemDelegate>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace tolvik {

// A cell holding the index of a kind in kPpeKinds (Qt::EditRole), shown by its label and chosen from a list.
class PpeKindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// A cell holding a wear period in months (Qt::EditRole), kUntilWornOut shown and typed as «до износа».
class PpePeriodDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A cell of text; read-only unless `editable`.
QTableWidgetItem* ppeCell(const QString& text, bool editable = false);
// A cell of a number edited with a spin box.
QTableWidgetItem* ppeNumberCell(int value);
// Names the table's corner button, as every control is named, and turns it off.
void nameCornerButton(QTableWidget* table);
// A read-only table of a page: rows selected whole, no grid, the last column stretched.
void setUpPpeTable(QTableWidget* table, const QString& name, const QString& accessibleName);
// Keeps a table exactly as tall as its rows (at least `minRows` high), for tables inside a scrolled page.
void fitPpeTableHeight(QTableWidget* table, int minRows = 1);

// The index of a kind in kPpeKinds, as the kind cells hold it.
int ppeKindIndex(PpeKind kind);

// The line under a dialog's fields that says why it cannot be done, hidden while empty.
QLabel* ppeProblemLabel(QWidget* parent, const QString& name);
void showPpeProblem(QLabel* label, const QString& text);

// «рост 182, одежда 52-54, обувь 42»: the sizes entered; «размеры не указаны» when none is.
QString ppeSizesText(const Employee& person);

} // namespace tolvik
