#pragma once

#include "domain/models.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tolvik {

struct AppContext;
class BottomSheet;
class DateField;

// The requirement sheet: creates a requirement for `employeeId` when `item` is null, else edits `item` (the
// store's own record). Edits stay private to the sheet until "Добавить"/"Сохранить"; documents of an existing
// requirement are attached and removed at once. Returns the sheet, which deletes itself when it closes.
BottomSheet* showItemSheet(QWidget* anchor, AppContext& context, const QString& employeeId, ItemPtr item = nullptr);

// The icon (a ligature of the icon font) for an attached file, chosen by the ending of its name.
QString fileIconFor(const QString& name);

// The text of the next-due box for the given edit values.
QString nextDueText(const DateTime& passedAt, int periodMonths, const DateTime& now);

class ItemSheet : public QWidget {
    Q_OBJECT
public:
    ItemSheet(AppContext& context, BottomSheet* sheet, const QString& employeeId, ItemPtr item);

private:
    void _redraw();
    void _redrawDocuments();
    void _redrawHistory();
    void _kindChosen(int index);
    // Puts m_period in the period field, adding it to the choices when it is not one of them.
    void _showPeriod();
    // The basis of the chosen kind's period under the period field.
    void _showBasis();
    void _save();
    void _delete();
    void _addFiles();
    void _openFile(const QString& name);
    void _removeFile(const QString& name);
    void _loadSizes();
    void _fitNote();

    AppContext& m_ctx;
    QPointer<BottomSheet> m_sheet;
    QString m_employeeId;
    ItemPtr m_item;
    QString m_kind;
    DateTime m_passedAt;
    int m_period;
    QStringList m_files;
    QHash<QString, qint64> m_sizes;

    QComboBox* m_kindField;
    QLineEdit* m_titleField;
    DateField* m_dateField;
    QComboBox* m_periodField;
    QPlainTextEdit* m_noteField;
    QVBoxLayout* m_documents;
    QWidget* m_historyHolder;
    QLabel* m_nextDue;
    QWidget* m_basisRow;
    QLabel* m_basis;
};

} // namespace tolvik
