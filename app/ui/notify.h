#pragma once

#include "core/models.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace tolvik {

// The reminder facade. This desktop build schedules nothing: both calls complete at once and change nothing,
// so a reminder implementation can be placed behind them without touching the callers.
class Notifier {
public:
    static void init();
    static void rescheduleAll(const std::vector<ItemPtr>& items, const std::function<QString(const QString&)>& nameOf,
                              const QList<int>& notifyDays, bool enabled);
};

} // namespace tolvik
