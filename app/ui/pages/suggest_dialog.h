#pragma once

#include "domain/models.h"
#include "ui/app_context.h"

#include <functional>

class QWidget;

namespace tolvik {

class Dialog;

// Offers `employee` the typical requirements he does not have yet and adds the ticked ones, each with its own
// saveItem and the one date passed the dialog shows (today unless the user enters an earlier one). `done` (optional)
// learns whether anything was added. Returns the open dialog, or null when there was nothing to offer (a transient
// message says so).
Dialog* showSuggestDialog(QWidget* screen, AppContext& ctx, const EmployeePtr& employee,
                          std::function<void(bool added)> done = {});

} // namespace tolvik
