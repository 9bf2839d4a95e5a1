#pragma once

// JSON form of the records, on RapidJSON. Writers are templates so the compact stored document and the
// indented backup share one definition of every record's keys and their order.

#include "core/errors.h"
#include "core/models.h"

#include <QByteArray>
#include <QSet>

#include <rapidjson/document.h>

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

template <class Writer> void write(Writer& w, const Employee& e) {
    w.StartObject();
    w.Key("id"), writeString(w, e.id);
    w.Key("name"), writeString(w, e.name);
    w.Key("position"), writeString(w, e.position);
    w.Key("workClass"), writeString(w, e.workClass);
    w.EndObject();
}

template <class Writer> void write(Writer& w, const ControlItem& i) {
    w.StartObject();
    w.Key("id"), writeString(w, i.id);
    w.Key("employeeId"), writeString(w, i.employeeId);
    w.Key("kind"), writeString(w, i.kind);
    w.Key("title"), writeString(w, i.title);
    w.Key("passedAt"), writeDate(w, i.passedAt);
    w.Key("periodMonths"), w.Int(i.periodMonths);
    w.Key("note"), writeString(w, i.note);
    w.Key("files");
    w.StartArray();
    for (const QString& f : i.files)
        writeString(w, f);
    w.EndArray();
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
class TextPool {
public:
    QString word(const char* utf8, size_t size);
    QString id(const char* utf8, size_t size);

private:
    std::vector<std::pair<QByteArray, QString>> m_common;
    QSet<QString> m_words;
    std::string m_lastIdUtf8;
    QString m_lastId;
};

// Readers: `v` must be a JSON object (FormatError otherwise). Missing or null keys take their defaults,
// a value of the wrong JSON type throws FormatError, an unreadable date becomes `now`. With a pool, the texts
// that repeat from record to record come from it.
Employee readEmployee(const rapidjson::Value& v, TextPool* pool = nullptr);
ControlItem readItem(const rapidjson::Value& v, const DateTime& now, TextPool* pool = nullptr);
ChangeRecord readChange(const rapidjson::Value& v, const DateTime& now);

} // namespace tolvik::json
