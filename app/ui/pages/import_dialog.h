#pragma once

#include "platform/platform.h"
#include "ui/app_context.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace tolvik {

class Dialog;

// The staff-list import: rows pasted or read from a CSV or text file, imported in one step; a second dialog
// then tells what happened. Returns the open dialog.
Dialog* showImportDialog(QWidget* screen, AppContext& ctx);

// Lets the user choose a staff file and returns its text; nothing on cancel or when it cannot be read.
std::optional<QString> _pickFile(platform::FilePicker& picker);

// The result of an import: the summary and at most 20 of the problem rows. Returns the open dialog.
Dialog* _showResult(QWidget* screen, const QString& summary, const QStringList& problems);

inline constexpr int kShownProblems = 20;

} // namespace tolvik
