#pragma once

#include "domain/models.h"

#include <vector>

class QWidget;

namespace tolvik {

class AppStore;
struct AppContext;
class Dialog;

// The psychiatric examinations of people at work that still carry a period while the catalogue in force gives the
// examination none: kept as they were entered under the earlier rule. In the store's order.
std::vector<ItemPtr> periodicPsychoItems(const AppStore& store);

// At start: when there are such requirements and the user has not put the notice off within the last month, a
// notice over the window lists them and offers to make them all «без периодичности» in one step, which «Отменить»
// (or Ctrl+Z) takes back whole. «Не сейчас» puts it off for a month. Returns the notice, or null when none is due.
Dialog* offerPsychoNotice(QWidget* anchor, AppContext& context);

} // namespace tolvik
