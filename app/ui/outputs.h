#pragma once

#include "formats/save_io.h"
#include "reports/briefing_journal.h"
#include "ui/app_context.h"

class QWidget;

namespace tolvik {

struct TrainingSession;
struct MatrixFilter;

// The output buttons of the home screen: the admission sheet, the plan (both only with employees) and the
// calendar (only with a requirement that has a due date). Exactly one transient message each.
// Of the people `filter` covers.
void exportOutput(QWidget* anchor, AppContext& ctx, HomeOutput output, const PeopleFilter& filter = {});
// The journal of the settings screen: the PDF (OutputKind::journalPdf) or the CSV list (listCsv), with or without
// employees.
void exportJournal(QWidget* anchor, AppContext& ctx, OutputKind output, const PeopleFilter& filter = {});

// A training session's protocol (PDF) and its file for the register (XML, split when long), into the output
// folder. The register file is refused, in one message naming the people, when the register would reject it.
void exportProtocol(QWidget* anchor, AppContext& ctx, const TrainingSession& session);
void exportRegistryFile(QWidget* anchor, AppContext& ctx, const TrainingSession& session);
// The session's participants as a workbook, into the output folder.
void exportParticipants(QWidget* anchor, AppContext& ctx, const TrainingSession& session);

// The list of requirements as a workbook (the settings screen, beside the journal).
void exportListXlsx(QWidget* anchor, AppContext& ctx);
// The matrix screen's outputs, of the rows its filter shows: a workbook (OutputKind::matrixXlsx), or a landscape PDF
// (matrixPdf).
void exportMatrix(QWidget* anchor, AppContext& ctx, const MatrixFilter& filter, OutputKind output);
// The briefing journal of one kind (OutputKind::briefingJournalPdf or briefingJournalCsv), of one department when
// given.
void exportBriefingJournal(QWidget* anchor, AppContext& ctx, BriefingJournalKind kind, OutputKind output,
                           const QString& department = {});
// For the clinic: the list of the people due from `from` to `to` (OutputKind::medicalListPdf or medicalListCsv), or
// their referrals (PDF).
void exportMedicalList(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to, OutputKind output);
void exportReferrals(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to);

// Protective equipment: the norms as a workbook; what to buy from `from` to `to` as a workbook or a PDF (nothing
// written, and one message, when there is nothing to buy); a person's personal card of issue (PDF).
void exportPpeNorms(QWidget* anchor, AppContext& ctx);
void exportPpeNeed(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to, bool pdf);
void exportPpeCard(QWidget* anchor, AppContext& ctx, const Employee& employee);

// Fills the context's flows (typical requirements, import, outputs) with the program's own dialogs and exports.
void installFlows(AppContext& ctx);

} // namespace tolvik
