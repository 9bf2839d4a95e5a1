#include "ui/notify.h"

namespace tolvik {

void Notifier::init() {}

void Notifier::rescheduleAll(const std::vector<ItemPtr>&, const std::function<QString(const QString&)>&,
                             const QList<int>&, bool) {}

} // namespace tolvik
