#pragma once

#include "ui/app_context.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tolvik {

// The protective equipment of one person, a section of their page: their sizes, what their position's norm
// provides and where each item stands («не выдано», the day of replacement), and what was issued with its returns.
// «Выдать…» opens the issue for this person, «Вернуть / списать…» records a return of the chosen issue, «Удалить»
// deletes the chosen issue or return with the offer to undo, «Личная карточка (PDF)» writes the card.
class PpePersonSection : public QWidget {
    Q_OBJECT
public:
    PpePersonSection(AppContext& context, const QString& employeeId, QWidget* parent);

    QTableWidget* history() const { return m_history; }
    // The issue or return of the history's current row; empty when none is chosen.
    QString currentRecord() const;
    void _issue();
    void _returnCurrent();
    void _deleteCurrent();

signals:
    // «Изменить размеры»: the sizes are fields of the person's data.
    void sizesEditRequested();

private:
    void _redraw();
    void _updateButtons();

    AppContext& m_ctx;
    QString m_id;
    QLabel* m_sizes;
    QLabel* m_norm;
    QTableWidget* m_lines;
    QLabel* m_noHistory;
    QTableWidget* m_history;
    QPushButton* m_return;
    QPushButton* m_delete;
};

} // namespace tolvik
