#pragma once

// What the store's own files share and nothing outside the store needs: the names of the record file's entries,
// the spacing of rows and the JSON text of a row.

#include "domain/models.h"
#include "domain/models_json.h"

#include <QString>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>

namespace tolvik {

inline const QString kDataKey = QStringLiteral("lirva.data.v1");
inline const QString kOrgKey = QStringLiteral("lirva.org");
inline const QString kOnboardedKey = QStringLiteral("lirva.onboarded");
inline const QString kNotificationsKey = QStringLiteral("lirva.notifications");
inline const QString kNotifyDaysKey = QStringLiteral("lirva.notifyDays");
// The organisation's details beside its name, each an entry of its own that is there only while it holds a value.
inline const QString kOrgInnKey = QStringLiteral("lirva.orgInn");
inline const QString kOrgKppKey = QStringLiteral("lirva.orgKpp");
inline const QString kOrgAddressKey = QStringLiteral("lirva.orgAddress");
inline const QString kSafetyOfficerNameKey = QStringLiteral("lirva.safetyOfficerName");
inline const QString kSafetyOfficerPositionKey = QStringLiteral("lirva.safetyOfficerPosition");
inline const QString kCommissionKey = QStringLiteral("lirva.commission"); // a JSON array
inline const QString kOrgEmailKey = QStringLiteral("lirva.orgEmail");
inline const QString kOrgPhoneKey = QStringLiteral("lirva.orgPhone");
inline const QString kOrgOkvedKey = QStringLiteral("lirva.orgOkved");
inline const QString kClinicNameKey = QStringLiteral("lirva.clinicName");
inline const QString kClinicAddressKey = QStringLiteral("lirva.clinicAddress");
inline const QString kClinicOgrnKey = QStringLiteral("lirva.clinicOgrn");
inline const QString kOrgPeriodsKey = QStringLiteral("lirva.orgPeriods"); // a JSON object: kind → months

// The text details of the organisation with their entries.
inline constexpr std::pair<const QString*, QString Organisation::*> kOrgTexts[] = {
    {&kOrgInnKey, &Organisation::inn},
    {&kOrgKppKey, &Organisation::kpp},
    {&kOrgAddressKey, &Organisation::address},
    {&kSafetyOfficerNameKey, &Organisation::safetyOfficerName},
    {&kSafetyOfficerPositionKey, &Organisation::safetyOfficerPosition},
    {&kOrgEmailKey, &Organisation::email},
    {&kOrgPhoneKey, &Organisation::phone},
    {&kOrgOkvedKey, &Organisation::okved},
    {&kClinicNameKey, &Organisation::clinicName},
    {&kClinicAddressKey, &Organisation::clinicAddress},
    {&kClinicOgrnKey, &Organisation::clinicOgrn},
};

// Makes the catalogue of rules kept in the data folder current, or the shipped one when there is none; when the kept
// one no longer reads, the shipped one, with the reason in `warning` (cleared otherwise).
void useKeptRules(const QString& dataDir, QString* warning);

// Rows are placed this far apart, so that a record put back where it was finds a free place between its
// neighbours without moving them.
inline constexpr qint64 kPlaceStep = 1024;

// The compact JSON of one record, as a row keeps it.
template <class Record> QByteArray rowJson(const Record& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, record);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace tolvik
