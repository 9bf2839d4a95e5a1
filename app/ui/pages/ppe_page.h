#pragma once

#include "domain/ppe.h"
#include "ui/app_context.h"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace tolvik {

class DateField;

// «СИЗ»: the employer's norms by position (edited, copied to another position, deleted with undo, loaded from a
// workbook and written to one), «Выдать СИЗ», and «Что закупить»: for a period (the next twelve months unless
// changed) what to buy, item × size, and the replacements falling in it, written to a workbook or a PDF.
class PpePage : public QWidget {
    Q_OBJECT
public:
    PpePage(AppContext& context, QWidget* parent);

    QTableWidget* norms() const { return m_norms; }
    QTableWidget* need() const { return m_need; }
    QTableWidget* replacements() const { return m_replacements; }
    // The norm of the list's current row; null when none is chosen.
    PpeNormPtr currentNorm() const;
    // «Нормы» (0) or «Что закупить» (1).
    void showPart(int part);
    void _loadNorms();
    void _issue();

private:
    QWidget* _buildNorms();
    QWidget* _buildNeed();
    void _redrawNorms();
    void _redrawNeed();
    // The period the fields give, or nothing (the fields say why).
    std::optional<std::pair<DateTime, DateTime>> _period();

    AppContext& m_ctx;
    std::array<QPushButton*, 2> m_parts{};
    QStackedWidget* m_body;
    QStackedWidget* m_normStates;
    QTableWidget* m_norms;
    QPushButton* m_edit;
    QPushButton* m_copy;
    QPushButton* m_delete;
    DateField* m_from;
    DateField* m_to;
    QLabel* m_needSummary;
    QTableWidget* m_need;
    QLabel* m_replacementsTitle;
    QTableWidget* m_replacements;
};

} // namespace tolvik
