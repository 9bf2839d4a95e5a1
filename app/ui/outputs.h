#pragma once

#include "ui/app_context.h"

class QWidget;

namespace tolvik {

struct MatrixFilter;

// The output buttons of the home screen: the admission sheet, the plan (both only with employees) and the
// calendar (only with a requirement that has a due date). Exactly one transient message each.
void exportOutput(QWidget* anchor, AppContext& ctx, HomeOutput output);
// The journal of the settings screen: the PDF (pdf = true) or the CSV list, with or without employees.
void exportJournal(QWidget* anchor, AppContext& ctx, bool pdf);

// The list of requirements as a workbook (the settings screen, beside the journal).
void exportListXlsx(QWidget* anchor, AppContext& ctx);
// The matrix screen's outputs, of the rows its filter shows: a workbook, or a landscape PDF (pdf = true).
void exportMatrix(QWidget* anchor, AppContext& ctx, const MatrixFilter& filter, bool pdf);

// Fills the context's flows (typical requirements, import, outputs) with the program's own dialogs and exports.
void installFlows(AppContext& ctx);

} // namespace tolvik
