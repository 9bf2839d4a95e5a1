#pragma once

#include "platform/platform.h"
#include "ui/app_context.h"

#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace tolvik {

class Dialog;

// The staff-list import: rows pasted or read from a workbook, a CSV or a text file, shown as the import will read
// them and imported in one step; a second dialog then tells what happened. Returns the open dialog.
Dialog* showImportDialog(QWidget* screen, AppContext& ctx);

class XlsxReader;

// A staff file the user chose: a text, or a workbook whose sheets are read as rows; `error` says why it could not
// be read.
struct PickedImport {
    QString fileName;
    QString text;
    std::shared_ptr<const XlsxReader> book;
    QString error;
};

// Lets the user choose a staff file (CSV, text or workbook) and reads it; nothing on cancel.
std::optional<PickedImport> _pickFile(platform::FilePicker& picker);

// The result of an import: the summary and at most 20 of the problem rows. Returns the open dialog.
Dialog* _showResult(QWidget* screen, const QString& summary, const QStringList& problems);

inline constexpr int kShownProblems = 20;
// The data rows the dialog shows as the import will read them.
inline constexpr int kShownImportRows = 20;

} // namespace tolvik
