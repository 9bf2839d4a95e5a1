#pragma once

// What the store's own files share and nothing outside the store needs: the names of the record file's entries,
// the spacing of rows and the JSON text of a row.

#include "domain/models.h"
#include "domain/models_json.h"

#include <QString>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <QHash>
#include <QStringList>

#include "store/record_file.h"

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

// The compact JSON of one record, as a row keeps it.
template <class Record> QByteArray rowJson(const Record& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, record);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// The compact JSON of records one after another, each in the buffer of the one before: for rows made while the file
// writes them (RecordWrite::madeRows), valid until the next.
class RowTexts {
public:
    template <class Record> QByteArrayView operator()(const Record& record) {
        m_buffer.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> w(m_buffer);
        json::write(w, record);
        return QByteArrayView(m_buffer.GetString(), qsizetype(m_buffer.GetSize()));
    }

private:
    rapidjson::StringBuffer m_buffer;
};

// Records with the places of their rows, whose rows are still to be written.
template <class T> using PlacedRecords = std::vector<std::pair<qint64, std::shared_ptr<const T>>>;

// Keeping the record lists and their rows in step, for every kind of record.

// Replaces the records of `list` whose ids come again in `records` and appends the others (at places from
// `append`), taking the records themselves; each goes into `placed` with its place, in the order of `records`. One
// pass over the list finds them all.
template <class T, class Append>
void upsert(std::vector<std::shared_ptr<const T>>& list, std::vector<qint64>& places,
            std::vector<std::shared_ptr<const T>> records, Append append, PlacedRecords<T>& placed, QStringList& ids) {
    QHash<QString, size_t> at;
    at.reserve(qsizetype(records.size()));
    for (const auto& r : records)
        at.insert(r->id, std::numeric_limits<size_t>::max());
    for (size_t n = 0; n < list.size(); ++n)
        if (const auto it = at.find(list[n]->id); it != at.end())
            *it = n;
    list.reserve(list.size() + records.size());
    places.reserve(list.capacity());
    placed.reserve(placed.size() + records.size());
    ids.reserve(ids.size() + qsizetype(records.size()));
    for (auto& r : records) {
        size_t& index = at[r->id];
        ids << r->id;
        if (index < list.size()) {
            list[index] = std::move(r);
        } else {
            index = list.size();
            list.push_back(std::move(r));
            places.push_back(append());
        }
        placed.emplace_back(places[index], list[index]);
    }
}
// The same for records given as values, whose rows go into `write` at once.
template <class T, class Append>
void upsert(std::vector<std::shared_ptr<const T>>& list, std::vector<qint64>& places, const std::vector<T>& records,
            RecordTable table, Append append, RecordWrite& write, QStringList& ids) {
    std::vector<std::shared_ptr<const T>> made;
    made.reserve(records.size());
    for (const T& r : records)
        made.push_back(std::make_shared<const T>(r));
    PlacedRecords<T> placed;
    upsert(list, places, std::move(made), append, placed, ids);
    for (const auto& [place, record] : placed)
        write.rows.push_back({table, place, rowJson(*record)});
}
// Takes the matching records out of `list` and their places out of `places`, remembering where each stood;
// the rows to drop go into `write`.
template <typename T, typename Pred>
std::vector<std::pair<size_t, std::shared_ptr<const T>>> takeOut(std::vector<std::shared_ptr<const T>>& list,
                                                                 std::vector<qint64>& places, RecordTable table,
                                                                 RecordWrite& write, QStringList& ids, Pred matches) {
    std::vector<std::pair<size_t, std::shared_ptr<const T>>> taken;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (matches(*list[i])) {
            taken.emplace_back(i, list[i]);
            write.dropRows.emplace_back(table, places[i]);
            ids << list[i]->id;
            continue;
        }
        list[kept] = std::move(list[i]);
        places[kept] = places[i];
        ++kept;
    }
    list.resize(kept);
    places.resize(kept);
    return taken;
}
// Puts records back at their places (ascending, so each earlier place is filled before a later one counts), each
// at a free row between its neighbours. False when two neighbours have no free row between them: the rows are
// then to be numbered anew.
template <typename T>
bool putBack(std::vector<std::shared_ptr<const T>>& list, std::vector<qint64>& places, qint64& last,
             const std::vector<std::pair<size_t, std::shared_ptr<const T>>>& taken, QStringList& ids) {
    bool room = true;
    for (const auto& entry : taken) {
        const auto& [index, record] = entry;
        const QString& id = record->id; // clang 14 cannot capture a structured binding in a lambda
        if (std::any_of(list.cbegin(), list.cend(), [&](const auto& r) { return r->id == id; }))
            continue;
        const size_t at = std::min(index, list.size());
        qint64 place;
        if (at == list.size()) {
            place = last += kPlaceStep;
        } else {
            const qint64 after = places[at];
            const qint64 before = at > 0 ? places[at - 1] : after - 2 * kPlaceStep;
            place = before + (after - before) / 2;
            room = room && place != before;
        }
        list.insert(list.begin() + std::ptrdiff_t(at), record);
        places.insert(places.begin() + std::ptrdiff_t(at), place);
        ids << record->id;
    }
    return room;
}

} // namespace tolvik
