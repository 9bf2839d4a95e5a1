// The system's time zone for reminders, as an IANA identifier. Qt maps the Windows zone names to IANA ones.
#include "platform/registrar.h"

#include <QTimeZone>

namespace {

class SystemTimeZone final : public tolvik::plugins::TimeZoneService {
public:
    QString ianaId() override { return QString::fromLatin1(QTimeZone::systemTimeZoneId()); }
};

} // namespace

TOLVIK_PLUGIN_EXPORT void tolvikRegisterTimeZonePlugin(tolvik::plugins::Registrar* registrar) {
    registrar->addTimeZone(std::make_unique<SystemTimeZone>());
}
