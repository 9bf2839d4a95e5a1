#pragma once

#include <tuple>

#include "domain/models.h"
#include "domain/models_json.h"
#include "domain/ppe.h"
#include "domain/sessions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <utility>

// The backup document: what a backup file holds, and what the store keeps beside the data when part of the
// stored document cannot be read. The backup's readers are in the formats; the document is written here, below
// them, because the store writes one itself.
namespace tolvik {

// The organisation's text details with their keys in the file, in the order they are written.
inline constexpr std::pair<const char*, QString Organisation::*> kBackupOrgTexts[] = {
    {"orgInn", &Organisation::inn},
    {"orgKpp", &Organisation::kpp},
    {"orgAddress", &Organisation::address},
    {"safetyOfficerName", &Organisation::safetyOfficerName},
    {"safetyOfficerPosition", &Organisation::safetyOfficerPosition},
    {"orgEmail", &Organisation::email},
    {"orgPhone", &Organisation::phone},
    {"orgOkved", &Organisation::okved},
    {"clinicName", &Organisation::clinicName},
    {"clinicAddress", &Organisation::clinicAddress},
    {"clinicOgrn", &Organisation::clinicOgrn},
};

// RapidJSON's output stream into a device, through a buffer: a backup of a large organisation (some 200 MB) goes to
// its file as it is written instead of being held whole. Throws IoError when the device takes less than it is
// given; Flush() hands on what is buffered.
class DeviceStream {
public:
    using Ch = char;
    explicit DeviceStream(QIODevice& device)
        : m_device(device) {}
    void Put(char c) {
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
    }
    void Flush();

private:
    QIODevice& m_device;
    size_t m_used = 0;
    char m_buffer[1 << 16];
};

// The backup document's frame, for the store's own records and for records saved from a damaged document:
// two-space indentation, Cyrillic as itself, no newline at the end; written into a RapidJSON output stream.
// `ppe`: the lists of norm sets, issues and returns (std::tie of them), or nothing.
template <class Stream, class Employees, class Items, class Changes, class Sessions, class PpeLists = std::tuple<>>
void writeBackupDocument(Stream& out, const DateTime& savedAt, const Organisation& org, const Employees& employees,
                         const Items& items, const Changes& changes, const Sessions& sessions,
                         const rapidjson::Value* unreadable = nullptr, const PpeLists& ppe = {}) {
    const auto& record = [](const auto& r) -> const auto& {
        if constexpr (requires { *r; })
            return *r;
        else
            return r;
    };
    rapidjson::PrettyWriter<Stream> w(out);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("app"), w.String("tolvik");
    w.Key("format"), w.Int(1);
    w.Key("savedAt"), json::writeDate(w, savedAt);
    w.Key("org"), json::writeString(w, org.name);
    for (const auto& [key, field] : kBackupOrgTexts)
        json::writeText(w, key, org.*field);
    if (!org.commission.empty())
        w.Key("commission"), json::write(w, org.commission);
    if (!org.periods.isEmpty())
        w.Key("periods"), json::write(w, org.periods);
    w.Key("employees");
    w.StartArray();
    for (const auto& e : employees)
        json::write(w, record(e));
    w.EndArray();
    w.Key("items");
    w.StartArray();
    for (const auto& i : items)
        json::write(w, record(i));
    w.EndArray();
    w.Key("changes");
    w.StartArray();
    for (const auto& c : changes)
        json::write(w, c);
    w.EndArray();
    // Written only when there are sessions: a file without them stays exactly as before they existed.
    if (!sessions.empty()) {
        w.Key("sessions");
        w.StartArray();
        for (const auto& s : sessions)
            json::write(w, record(s));
        w.EndArray();
    }
    // Protective equipment likewise, each list only when it holds something.
    if constexpr (std::tuple_size_v<PpeLists> == 3) {
        const auto list = [&](const char* key, const auto& records) {
            if (records.empty())
                return;
            w.Key(key);
            w.StartArray();
            for (const auto& r : records)
                json::write(w, record(r));
            w.EndArray();
        };
        list("ppeNorms", std::get<0>(ppe));
        list("ppeIssues", std::get<1>(ppe));
        list("ppeReturns", std::get<2>(ppe));
    }
    if (unreadable && !unreadable->Empty()) {
        w.Key("unreadable");
        unreadable->Accept(w);
    }
    w.EndObject();
    out.Flush();
}

// The same document as bytes.
template <class Employees, class Items, class Changes, class Sessions, class PpeLists = std::tuple<>>
QByteArray backupDocument(const DateTime& savedAt, const Organisation& org, const Employees& employees,
                          const Items& items, const Changes& changes, const Sessions& sessions,
                          const rapidjson::Value* unreadable = nullptr, const PpeLists& ppe = {}) {
    rapidjson::StringBuffer buffer;
    writeBackupDocument(buffer, savedAt, org, employees, items, changes, sessions, unreadable, ppe);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// Everything that can be read of a damaged stored document, as a backup file that restores it: each record
// that reads is kept as the program reads it; what does not read (whole records, or the whole text when it
// is not JSON) goes under "unreadable" exactly as it was, for whoever repairs it by hand.
struct Salvage {
    QByteArray json;
    int employees = 0;
    int items = 0;
    int unreadable = 0; // records (or whole texts) kept under "unreadable"
};
Salvage salvageDocument(const QByteArray& document, const QString& org, const DateTime& now);

} // namespace tolvik
