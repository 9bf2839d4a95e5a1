#pragma once

#include "ui/app_entry.h"

#include <QString>

namespace tolvik {

// Puts the whole process in the Russian locale: Qt's own dialogs, buttons and the calendar speak Russian, weeks
// start on Monday. Qt's translations are looked for in «translations» beside the program first (the Windows
// folder carries its own), then where Qt keeps them. Returns the file loaded, empty when none was found (the
// program then still runs, with Qt's own words in English).
TOLVIK_APP_EXPORT QString installRussianLocale();

} // namespace tolvik
