#pragma once

#include "domain/ppe.h"

class QWidget;

namespace tolvik {

class AppStore;
class Dialog;

// The norm of a position: its position and department and a table of items (name, point of the standard norms,
// kind, unit, quantity, wear period or «до износа», note). «Сохранить» stores it as it stands, or keeps the dialog
// open and says why not. A null `set`: a new norm.
Dialog* showPpeNormEditor(QWidget* anchor, AppStore& store, const PpeNormPtr& set);
// «Копировать на другую должность»: asks the position (and department) the copy is for.
Dialog* askToCopyPpeNorm(QWidget* anchor, AppStore& store, const PpeNormPtr& set);
// Asks, deletes, and offers to put the norm back.
Dialog* askToDeletePpeNorm(QWidget* anchor, AppStore& store, const PpeNormPtr& set);

// «Слесарь-ремонтник», «Слесарь-ремонтник · Цех № 2».
QString ppeNormTitle(const PpeNormSet& set);

} // namespace tolvik
