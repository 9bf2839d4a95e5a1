#include "domain/models_json.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace json {

const rapidjson::Value* member(const rapidjson::Value& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

void wrongType(const char* key) {
    throw FormatError(u"Неверный тип значения «"_s + QLatin1String(key) + u"»."_s);
}

void requireObject(const rapidjson::Value& v) {
    if (!v.IsObject())
        throw FormatError(u"Запись должна быть объектом JSON."_s);
}

void missing(const char* key) {
    throw FormatError(u"Нет обязательного значения «"_s + QLatin1String(key) + u"»."_s);
}

const rapidjson::Value* stringOf(const rapidjson::Value* v, const char* key, bool required) {
    if (!v) {
        if (required)
            missing(key);
        return nullptr;
    }
    if (!v->IsString())
        wrongType(key);
    return v;
}

QString optionalText(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = stringOf(member(obj, key), key);
    return v ? QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength())) : QString();
}

std::optional<DateTime> optionalDate(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = stringOf(member(obj, key), key);
    if (!v)
        return std::nullopt;
    const auto read = parseIso(v->GetString(), v->GetStringLength());
    if (!read || read->year < 1 || read->year > 9999)
        return std::nullopt;
    return read;
}

std::optional<DateTime> optionalDay(const rapidjson::Value& obj, const char* key) {
    const auto read = optionalDate(obj, key);
    if (!read)
        return std::nullopt;
    return DateTime::localDate(read->year, read->month, read->day);
}

std::optional<int> optionalInt(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->IsInt())
        wrongType(key);
    return v->GetInt();
}

std::optional<bool> optionalBool(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->IsBool())
        wrongType(key);
    return v->GetBool();
}

const rapidjson::Value* optionalArray(const rapidjson::Value& obj, const char* key) {
    const rapidjson::Value* v = member(obj, key);
    if (v && !v->IsArray())
        wrongType(key);
    return v;
}

namespace {

enum class Shared { no, word, id };

// `v` is the value found under `key`, null where there is none.
QString textOf(const rapidjson::Value* v, const char* key, bool required = false, TextPool* pool = nullptr,
               Shared shared = Shared::no) {
    v = stringOf(v, key, required);
    if (!v)
        return {};
    if (pool && shared == Shared::word)
        return pool->word(v->GetString(), v->GetStringLength());
    if (pool && shared == Shared::id)
        return pool->id(v->GetString(), v->GetStringLength());
    return QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength()));
}

QString text(const rapidjson::Value& obj, const char* key, bool required = false, TextPool* pool = nullptr,
             Shared shared = Shared::no) {
    return textOf(member(obj, key), key, required, pool, shared);
}

DateTime dateOf(const rapidjson::Value* v, const char* key, const DateTime& now) {
    if (!v)
        return now;
    if (!v->IsString())
        wrongType(key);
    return parseIso(v->GetString(), v->GetStringLength()).value_or(now);
}

DateTime date(const rapidjson::Value& obj, const char* key, const DateTime& now) {
    return dateOf(member(obj, key), key, now);
}

} // namespace

QString TextPool::word(const char* utf8, size_t size) {
    if (size == 0)
        return {};
    for (const auto& [bytes, text] : m_common)
        if (size_t(bytes.size()) == size && std::memcmp(bytes.constData(), utf8, size) == 0)
            return text;
    QString text = QString::fromUtf8(utf8, qsizetype(size));
    if (const auto seen = m_words.constFind(text); seen != m_words.cend())
        return *seen;
    m_words.insert(text);
    if (m_common.size() < 32)
        m_common.emplace_back(QByteArray(utf8, qsizetype(size)), text);
    return text;
}

std::vector<CommissionMember> readCommission(const rapidjson::Value& v) {
    if (!v.IsArray())
        wrongType("commission");
    std::vector<CommissionMember> out;
    out.reserve(v.Size());
    for (const auto& m : v.GetArray()) {
        requireObject(m);
        CommissionMember member{text(m, "name"), text(m, "position")};
        if (member.name.isEmpty())
            continue;
        if (text(m, "role") == commissionRoleTitle(CommissionRole::chair))
            member.role = CommissionRole::chair;
        out.push_back(std::move(member));
    }
    return out;
}

OrgPeriods readPeriods(const rapidjson::Value& v) {
    OrgPeriods out;
    if (!v.IsObject())
        return out;
    for (const auto& m : v.GetObject())
        if (m.value.IsInt() && m.value.GetInt() >= 0 && m.value.GetInt() <= kMaxOrgPeriodMonths &&
            m.name.GetStringLength() > 0)
            out.insert(QString::fromUtf8(m.name.GetString(), qsizetype(m.name.GetStringLength())), m.value.GetInt());
    return out;
}

QString TextPool::id(const char* utf8, size_t size) {
    if (m_lastIdUtf8.size() == size && std::memcmp(m_lastIdUtf8.data(), utf8, size) == 0)
        return m_lastId;
    m_lastIdUtf8.assign(utf8, size);
    m_lastId = QString::fromUtf8(utf8, qsizetype(size));
    return m_lastId;
}

Employee readEmployee(const rapidjson::Value& v, TextPool* pool) {
    requireObject(v);
    Employee e{text(v, "id", true, pool, Shared::id), text(v, "name"), text(v, "position", false, pool, Shared::word),
               text(v, "workClass", false, pool, Shared::word)};
    e.surname = text(v, "surname");
    e.firstName = text(v, "firstName");
    e.patronymic = text(v, "patronymic");
    e.department = text(v, "department", false, pool, Shared::word);
    e.personnelNumber = text(v, "personnelNumber");
    e.snils = text(v, "snils");
    e.birthDate = optionalDay(v, "birthDate");
    e.sex = text(v, "sex", false, pool, Shared::word);
    e.hireDate = optionalDay(v, "hireDate");
    e.dismissalDate = optionalDay(v, "dismissalDate");
    e.harmfulFactors = text(v, "harmfulFactors");
    e.height = text(v, "height");
    e.clothingSize = text(v, "clothingSize", false, pool, Shared::word);
    e.shoeSize = text(v, "shoeSize", false, pool, Shared::word);
    e.headSize = text(v, "headSize", false, pool, Shared::word);
    e.respiratorSize = text(v, "respiratorSize", false, pool, Shared::word);
    e.gloveSize = text(v, "gloveSize", false, pool, Shared::word);
    return e;
}

QString TextPool::note(const char* utf8, size_t size) {
    if (size == 0)
        return {};
    Recent& recent = m_notes[qHashBits(utf8, size) % m_notes.size()];
    if (recent.utf8.size() != size || std::memcmp(recent.utf8.data(), utf8, size) != 0) {
        recent.utf8.assign(utf8, size);
        recent.text = QString::fromUtf8(utf8, qsizetype(size));
    }
    return recent.text;
}

namespace {

// The values of a requirement's keys, found in one pass over its members, in the order of `kItemKeys`: as
// `member` finds them (the first of a repeated key; null where it is missing or null).
constexpr std::array<std::string_view, 10> kItemKeys = {"id",       "employeeId",   "kind", "program", "title",
                                                        "passedAt", "periodMonths", "note", "files",   "source"};
enum ItemKey { kId, kEmployeeId, kKind, kProgram, kTitle, kPassedAt, kPeriodMonths, kNote, kFiles, kSource };

std::array<const rapidjson::Value*, kItemKeys.size()> itemMembers(const rapidjson::Value& v) {
    std::array<const rapidjson::Value*, kItemKeys.size()> found{};
    unsigned seen = 0;
    for (const auto& m : v.GetObject()) {
        const std::string_view name(m.name.GetString(), m.name.GetStringLength());
        for (size_t k = 0; k < kItemKeys.size(); ++k) {
            if (name != kItemKeys[k])
                continue;
            if (!(seen & (1u << k)) && !m.value.IsNull())
                found[k] = &m.value;
            seen |= 1u << k;
            break;
        }
    }
    return found;
}

} // namespace

ControlItem readItem(const rapidjson::Value& v, const DateTime& now, TextPool* pool) {
    requireObject(v);
    const auto found = itemMembers(v);
    ControlItem item;
    item.id = textOf(found[kId], "id", true);
    item.employeeId = textOf(found[kEmployeeId], "employeeId", true, pool, Shared::id);
    if (found[kKind])
        item.kind = textOf(found[kKind], "kind", false, pool, Shared::word);
    item.program = textOf(found[kProgram], "program", false, pool, Shared::word);
    item.source = textOf(found[kSource], "source", false, pool, Shared::word);
    item.title = textOf(found[kTitle], "title", false, pool, Shared::word);
    item.passedAt = dateOf(found[kPassedAt], "passedAt", now);
    // A date outside four-digit years is no date a requirement was passed on: read as unreadable.
    if (item.passedAt.year < 1 || item.passedAt.year > 9999)
        item.passedAt = now;
    if (const rapidjson::Value* p = found[kPeriodMonths]) {
        // Only a JSON integer will do: 12.0 and "12" are not periods. Absurdly long periods are capped, so the
        // due date stays within year 9999.
        if (p->IsInt64())
            item.periodMonths = int(std::clamp<qint64>(p->GetInt64(), -kMaxPeriodMonths, kMaxPeriodMonths));
        else if (p->IsUint64())
            item.periodMonths = kMaxPeriodMonths;
        else
            wrongType("periodMonths");
        item.periodMonths = periodWithinCalendar(item.passedAt, item.periodMonths);
    }
    if (pool && found[kNote] && found[kNote]->IsString())
        item.note = pool->note(found[kNote]->GetString(), found[kNote]->GetStringLength());
    else
        item.note = textOf(found[kNote], "note");
    if (const rapidjson::Value* files = found[kFiles]) {
        if (!files->IsArray())
            wrongType("files");
        item.files.reserve(files->Size());
        for (const auto& f : files->GetArray()) {
            if (!f.IsString())
                wrongType("files");
            item.files.append(QString::fromUtf8(f.GetString(), qsizetype(f.GetStringLength())));
        }
    }
    return item;
}

ChangeRecord readChange(const rapidjson::Value& v, const DateTime& now) {
    requireObject(v);
    return ChangeRecord{text(v, "itemId"), text(v, "employeeId"), date(v, "at", now), text(v, "text")};
}

} // namespace json

} // namespace tolvik
