#pragma once

#include "domain/ppe.h"

#include <QStringList>

class QWidget;

namespace tolvik {

class AppStore;
class Dialog;

// «Выдача СИЗ»: the people (searched and ticked; `chosen` ticked at the start), then what their norms provide, one
// table of lines under each person in their sizes: the items never issued and those due by the issue date ticked,
// quantity, period, model, certificate and marking codes to fill in; the issue date (today unless changed), who
// issues (the organisation's safety officer unless changed) and the accounting document. «Выдать» records the
// ticked lines in one operation, or keeps the dialog open and says why not.
Dialog* showPpeIssueDialog(QWidget* anchor, AppStore& store, const QStringList& chosen = {});

// «Возврат / списание» of (part of) an issue: the day, how many, why, who received it, the document.
Dialog* showPpeReturnDialog(QWidget* anchor, AppStore& store, const PpeIssuePtr& issue);

// Splits marking codes as they are typed or pasted: by commas, semicolons and line breaks.
QStringList ppeMarkings(const QString& text);

} // namespace tolvik
