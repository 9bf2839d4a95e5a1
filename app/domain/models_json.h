#pragma once

// JSON form of the records, on RapidJSON. Writers are templates so the compact stored document and the
// indented backup share one definition of every record's keys and their order.

#include "domain/errors.h"
#include "domain/models.h"

#include <QByteArray>
#include <QSet>

#include <rapidjson/document.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvik::json {

template <class Writer> void writeString(Writer& w, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

template <class Writer> void writeKey(Writer& w, const char* key) {
    w.Key(key);
}

template <class Writer> void writeDate(Writer& w, const DateTime& dt) {
    char buf[40];
    const size_t n = writeIso(dt, buf);
    w.String(buf, static_cast<rapidjson::SizeType>(n));
}

// A calendar day as "yyyy-MM-dd": birth, hire and dismissal dates have no time of day and no zone.
template <class Writer> void writeDay(Writer& w, const DateTime& dt) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
    w.String(buf, static_cast<rapidjson::SizeType>(n));
}

// Keys that older files do not have are written only when they hold a value: a record without them is written
// exactly as before.
template <class Writer> void writeText(Writer& w, const char* key, const QString& s) {
    if (!s.isEmpty())
        w.Key(key), writeString(w, s);
}

template <class Writer> void writeDay(Writer& w, const char* key, const std::optional<DateTime>& dt) {
    if (dt)
        w.Key(key), writeDay(w, *dt);
}

template <class Writer> void write(Writer& w, const Employee& e) {
    w.StartObject();
    w.Key("id"), writeString(w, e.id);
    w.Key("name"), writeString(w, e.name);
    w.Key("position"), writeString(w, e.position);
    w.Key("workClass"), writeString(w, e.workClass);
    writeText(w, "surname", e.surname);
    writeText(w, "firstName", e.firstName);
    writeText(w, "patronymic", e.patronymic);
    writeText(w, "department", e.department);
    writeText(w, "personnelNumber", e.personnelNumber);
    writeText(w, "snils", e.snils);
    writeDay(w, "birthDate", e.birthDate);
    writeText(w, "sex", e.sex);
    writeDay(w, "hireDate", e.hireDate);
    writeDay(w, "dismissalDate", e.dismissalDate);
    writeText(w, "harmfulFactors", e.harmfulFactors);
    writeText(w, "height", e.height);
    writeText(w, "clothingSize", e.clothingSize);
    writeText(w, "shoeSize", e.shoeSize);
    writeText(w, "headSize", e.headSize);
    writeText(w, "respiratorSize", e.respiratorSize);
    writeText(w, "gloveSize", e.gloveSize);
    w.EndObject();
}

template <class Writer> void write(Writer& w, const CommissionMember& m) {
    w.StartObject();
    w.Key("name"), writeString(w, m.name);
    writeText(w, "position", m.position);
    w.Key("role"), writeString(w, commissionRoleTitle(m.role));
    w.EndObject();
}

template <class Writer> void write(Writer& w, const std::vector<CommissionMember>& members) {
    w.StartArray();
    for (const CommissionMember& m : members)
        write(w, m);
    w.EndArray();
}

// The organisation's own periods as an object: {"fire_minimum": 6}.
template <class Writer> void write(Writer& w, const OrgPeriods& periods) {
    w.StartObject();
    for (auto it = periods.cbegin(); it != periods.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        w.Key(key.constData(), static_cast<rapidjson::SizeType>(key.size())), w.Int(it.value());
    }
    w.EndObject();
}

template <class Writer> void write(Writer& w, const ControlItem& i) {
    w.StartObject();
    w.Key("id"), writeString(w, i.id);
    w.Key("employeeId"), writeString(w, i.employeeId);
    w.Key("kind"), writeString(w, i.kind);
    if (!i.program.isEmpty())
        w.Key("program"), writeString(w, i.program);
    w.Key("title"), writeString(w, i.title);
    w.Key("passedAt"), writeDate(w, i.passedAt);
    w.Key("periodMonths"), w.Int(i.periodMonths);
    w.Key("note"), writeString(w, i.note);
    w.Key("files");
    w.StartArray();
    for (const QString& f : i.files)
        writeString(w, f);
    w.EndArray();
    writeText(w, "source", i.source);
    w.EndObject();
}

template <class Writer> void write(Writer& w, const ChangeRecord& c) {
    w.StartObject();
    w.Key("itemId"), writeString(w, c.itemId);
    w.Key("employeeId"), writeString(w, c.employeeId);
    w.Key("at"), writeDate(w, c.at);
    w.Key("text"), writeString(w, c.text);
    w.EndObject();
}

// One shared copy in memory of texts that many records repeat, for reading a whole store: each of the handful of
// words (kinds, titles, positions), found by a short scan, and the id of a person that the requirements following
// one another repeat. Repeated texts are not even decoded again.
// Notes are free text, yet the same few are often given to many requirements (the clinic, the training centre):
// the last distinct ones, found by a hash of their bytes, are shared too.
class TextPool {
public:
    QString word(const char* utf8, size_t size);
    QString id(const char* utf8, size_t size);
    QString note(const char* utf8, size_t size);

private:
    struct Recent {
        std::string utf8;
        QString text;
    };
    std::vector<std::pair<QByteArray, QString>> m_common;
    QSet<QString> m_words;
    std::string m_lastIdUtf8;
    QString m_lastId;
    std::array<Recent, 64> m_notes;
};

// Reading values out of a JSON object, shared by every reader of records, sessions and backups. A key that is
// missing or null reads as absent; a value of the wrong JSON type throws FormatError naming the key.
const rapidjson::Value* member(const rapidjson::Value& obj, const char* key); // null when missing or null
[[noreturn]] void wrongType(const char* key);  // «Неверный тип значения «key».»
[[noreturn]] void missing(const char* key);    // «Нет обязательного значения «key».»
void requireObject(const rapidjson::Value& v); // FormatError unless an object
// `v` (found under `key`, or null) when it is a string; null when absent, unless `required`.
const rapidjson::Value* stringOf(const rapidjson::Value* v, const char* key, bool required = false);
QString optionalText(const rapidjson::Value& obj, const char* key); // empty when absent
// An ISO date and time; absent where it does not read or lies outside years 1 to 9999.
std::optional<DateTime> optionalDate(const rapidjson::Value& obj, const char* key);
// The same, as a calendar day without a time of day.
std::optional<DateTime> optionalDay(const rapidjson::Value& obj, const char* key);
std::optional<int> optionalInt(const rapidjson::Value& obj, const char* key); // a JSON integer within int
std::optional<bool> optionalBool(const rapidjson::Value& obj, const char* key);
const rapidjson::Value* optionalArray(const rapidjson::Value& obj, const char* key); // null when absent

// Readers: `v` must be a JSON object (FormatError otherwise). Missing or null keys take their defaults,
// a value of the wrong JSON type throws FormatError, an unreadable date becomes `now`. With a pool, the texts
// that repeat from record to record come from it.
// A day that does not read (or lies outside years 1 to 9999) is left out, never taken for today.
Employee readEmployee(const rapidjson::Value& v, TextPool* pool = nullptr);
// A JSON array of commission members; a member without a name is skipped, an unknown role reads as «член».
std::vector<CommissionMember> readCommission(const rapidjson::Value& v);
// The organisation's own periods; an entry that is not a whole number of months from 0 to 1200 is skipped, a value
// that is not an object reads as none.
OrgPeriods readPeriods(const rapidjson::Value& v);
ControlItem readItem(const rapidjson::Value& v, const DateTime& now, TextPool* pool = nullptr);
ChangeRecord readChange(const rapidjson::Value& v, const DateTime& now);

} // namespace tolvik::json
