#include "domain/ppe.h"
#include "domain/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

struct KindName {
    PpeKind kind;
    const char* key;
    QString label;
};

const std::vector<KindName>& kindNames() {
    static const std::vector<KindName> names = {
        {PpeKind::clothing, "clothing", u"одежда"_s},
        {PpeKind::footwear, "footwear", u"обувь"_s},
        {PpeKind::head, "head", u"голова"_s},
        {PpeKind::hands, "hands", u"руки"_s},
        {PpeKind::eyesFace, "eyesFace", u"глаза/лицо"_s},
        {PpeKind::respiratory, "respiratory", u"органы дыхания"_s},
        {PpeKind::hearing, "hearing", u"слух"_s},
        {PpeKind::fall, "fall", u"от падения"_s},
        {PpeKind::dermatological, "dermatological", u"дерматологические"_s},
    };
    return names;
}

QString folded(QStringView text) {
    return normalizedName(text);
}

} // namespace

const QString& ppeKindLabel(PpeKind kind) {
    return kindNames()[size_t(kind)].label;
}

const char* ppeKindKey(PpeKind kind) {
    return kindNames()[size_t(kind)].key;
}

std::optional<PpeKind> ppeKindFromText(QStringView text) {
    const QString t = folded(text);
    if (t.isEmpty())
        return std::nullopt;
    for (const KindName& k : kindNames())
        if (t == QLatin1String(k.key).toString().toCaseFolded() || t == k.label)
            return k.kind;
    // What people write in their own tables.
    static const std::pair<QString, PpeKind> kOther[] = {
        {u"спецодежда"_s, PpeKind::clothing},
        {u"специальная одежда"_s, PpeKind::clothing},
        {u"спецобувь"_s, PpeKind::footwear},
        {u"специальная обувь"_s, PpeKind::footwear},
        {u"головы"_s, PpeKind::head},
        {u"головной убор"_s, PpeKind::head},
        {u"каска"_s, PpeKind::head},
        {u"рук"_s, PpeKind::hands},
        {u"перчатки"_s, PpeKind::hands},
        {u"глаза"_s, PpeKind::eyesFace},
        {u"лицо"_s, PpeKind::eyesFace},
        {u"глаз и лица"_s, PpeKind::eyesFace},
        {u"дыхание"_s, PpeKind::respiratory},
        {u"органов дыхания"_s, PpeKind::respiratory},
        {u"сизод"_s, PpeKind::respiratory},
        {u"органа слуха"_s, PpeKind::hearing},
        {u"органов слуха"_s, PpeKind::hearing},
        {u"падение"_s, PpeKind::fall},
        {u"от падения с высоты"_s, PpeKind::fall},
        {u"дерматологические средства"_s, PpeKind::dermatological},
        {u"дсиз"_s, PpeKind::dermatological},
    };
    for (const auto& [name, kind] : kOther)
        if (t == name)
            return kind;
    return std::nullopt;
}

QString ppeWearLabel(int months) {
    if (months <= kUntilWornOut)
        return u"до износа"_s;
    return QString::number(months) + u" мес."_s;
}

QString ppeNormText(int quantity, const QString& unit, int months) {
    const QString amount = QString::number(quantity) + u' ' + unit;
    if (months <= kUntilWornOut)
        return amount + u" до износа"_s;
    return amount + u" на "_s + QString::number(months) + u" мес."_s;
}

std::optional<int> ppeWearFromText(QStringView text) {
    const QString t = folded(text);
    if (t == u"до износа"_s || t == u"износ"_s)
        return kUntilWornOut;
    static const QRegularExpression kMonths(u"^(\\d{1,4})\\s*(мес\\.?|месяц|месяца|месяцев)?$"_s);
    const auto m = kMonths.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const int months = m.captured(1).toInt();
    if (months > 1200)
        return std::nullopt;
    return months;
}

std::optional<DateTime> PpeIssue::dueAt() const {
    if (periodMonths <= kUntilWornOut)
        return std::nullopt;
    return addMonths(issuedAt, periodMonths);
}

QString ppeNormProblem(const PpeNormSet& set) {
    if (set.position.trimmed().isEmpty())
        return u"Укажите должность, для которой эти нормы."_s;
    for (const PpeNormItem& i : set.items) {
        if (i.name.trimmed().isEmpty())
            return u"У строки норм нет наименования СИЗ."_s;
        if (i.quantity < 1 || i.quantity > 100000)
            return u"Количество «"_s + i.name + u"» должно быть целым числом от 1 до 100000."_s;
        if (i.periodMonths < 0 || i.periodMonths > 1200)
            return u"Срок носки «"_s + i.name + u"» должен быть от 1 до 1200 месяцев или «до износа»."_s;
        if (i.unit.trimmed().isEmpty())
            return u"Укажите единицу измерения «"_s + i.name + u"»."_s;
    }
    return {};
}

namespace {

QString dayProblem(const DateTime& day, const DateTime& today, const QString& what) {
    if (day.year < 1990)
        return what + u" не может быть раньше 1990 года."_s;
    if (dayNumber(day) > dayNumber(today))
        return what + u" не может быть позже сегодняшнего дня."_s;
    return {};
}

} // namespace

QString ppeIssueProblem(const PpeIssue& issue, const DateTime& today) {
    if (issue.item.trimmed().isEmpty())
        return u"Укажите, какое СИЗ выдано."_s;
    if (issue.quantity < 1 || issue.quantity > 100000)
        return u"Количество должно быть целым числом от 1 до 100000."_s;
    if (issue.periodMonths < 0 || issue.periodMonths > 1200)
        return u"Срок носки должен быть от 1 до 1200 месяцев или «до износа»."_s;
    if (QString p = dayProblem(issue.issuedAt, today, u"Дата выдачи"_s); !p.isEmpty())
        return p;
    if (issue.documentDate && !issue.documentNumber.isEmpty())
        if (QString p = dayProblem(*issue.documentDate, today, u"Дата документа"_s); !p.isEmpty())
            return p;
    for (const QString& m : issue.markings)
        if (m.trimmed().isEmpty())
            return u"Код маркировки не может быть пустым."_s;
    return {};
}

QString ppeReturnProblem(const PpeReturn& ret, const PpeIssue& issue, int alreadyReturned, const DateTime& today) {
    if (ret.quantity < 1)
        return u"Количество должно быть целым числом от 1."_s;
    if (ret.quantity > issue.quantity - alreadyReturned)
        return u"Вернуть или списать можно не больше, чем осталось у сотрудника: "_s +
               QString::number(std::max(0, issue.quantity - alreadyReturned)) + u' ' + issue.unit;
    if (dayNumber(ret.returnedAt) < dayNumber(issue.issuedAt))
        return u"Дата возврата не может быть раньше даты выдачи ("_s + formatDate(issue.issuedAt) + u")."_s;
    return dayProblem(ret.returnedAt, today, u"Дата возврата"_s);
}

QString ppeNormKey(const QString& position, const QString& department) {
    return folded(position) + u'\n' + folded(department);
}

const PpeNormSet* ppeNormFor(const std::vector<PpeNormPtr>& norms, const Employee& person) {
    const QString position = folded(person.position);
    if (position.isEmpty())
        return nullptr;
    const QString department = folded(person.department);
    const PpeNormSet* general = nullptr;
    for (const PpeNormPtr& n : norms) {
        if (folded(n->position) != position)
            continue;
        const QString d = folded(n->department);
        if (d.isEmpty()) {
            if (!general)
                general = n.get();
        } else if (d == department) {
            return n.get();
        }
    }
    return general;
}

QString ppeSizeFor(const Employee& person, PpeKind kind) {
    switch (kind) {
    case PpeKind::clothing:
        if (person.clothingSize.isEmpty() || person.height.isEmpty())
            return person.clothingSize;
        return person.clothingSize + u'/' + person.height;
    case PpeKind::footwear:
        return person.shoeSize;
    case PpeKind::head:
        return person.headSize;
    case PpeKind::hands:
        return person.gloveSize;
    case PpeKind::respiratory:
        return person.respiratorSize;
    default:
        return {};
    }
}

int PpePersonRecords::returned(const PpeIssue& issue) const {
    int n = 0;
    for (const PpeReturn* r : returns)
        if (r->issueId == issue.id)
            n += r->quantity;
    return n;
}

namespace {

// The latest issue of each item (by folded name), with the day it was all given back when it was.
struct ItemState {
    const PpeIssue* last = nullptr;
    std::optional<DateTime> allReturnedOn;
};

std::map<QString, ItemState> itemStates(const PpePersonRecords& records) {
    std::map<QString, ItemState> states;
    for (const PpeIssue* i : records.issues) {
        ItemState& s = states[folded(i->item)];
        if (!s.last || !(i->issuedAt < s.last->issuedAt))
            s.last = i;
    }
    for (auto& [name, s] : states) {
        if (records.held(*s.last) > 0)
            continue;
        DateTime latest = s.last->issuedAt;
        for (const PpeReturn* r : records.returns)
            if (r->issueId == s.last->id && latest < r->returnedAt)
                latest = r->returnedAt;
        s.allReturnedOn = latest;
    }
    return states;
}

} // namespace

std::vector<PpeDueLine> ppeDue(const Employee& person, const PpeNormSet* norm, const PpePersonRecords& records) {
    std::vector<PpeDueLine> lines;
    if (!norm)
        return lines;
    const auto states = itemStates(records);
    lines.reserve(norm->items.size());
    for (const PpeNormItem& item : norm->items) {
        PpeDueLine line{item, ppeSizeFor(person, item.kind), nullptr, std::nullopt};
        if (const auto it = states.find(folded(item.name)); it != states.end()) {
            line.last = it->second.last;
            line.dueAt = it->second.allReturnedOn ? it->second.allReturnedOn : line.last->dueAt();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<PpeNextDue> ppeNextDue(const PpePersonRecords& records) {
    std::optional<PpeNextDue> next;
    std::optional<DateTime> nextDue;
    for (const auto& [name, s] : itemStates(records)) {
        if (s.allReturnedOn)
            continue;
        const auto due = s.last->dueAt();
        if (!due)
            continue;
        if (!nextDue || *due < *nextDue) {
            nextDue = due;
            next = PpeNextDue{s.last->issuedAt, s.last->periodMonths, s.last->item};
        }
    }
    return next;
}

namespace {

// How many times an item due on `due` (none: never issued) is to be bought within [from, to].
int purchasesIn(const std::optional<DateTime>& due, int months, const DateTime& from, const DateTime& to) {
    const qint64 first = dayNumber(from), last = dayNumber(to);
    if (!due)
        return 1;
    DateTime next = *due;
    int count = 0;
    if (dayNumber(next) < first) {
        count = 1; // overdue: bought at the start of the period
        if (months <= kUntilWornOut)
            return count;
        next = addMonths(from, months);
    }
    for (int guard = 0; dayNumber(next) <= last && guard < 1200; ++guard) {
        ++count;
        if (months <= kUntilWornOut)
            break;
        next = addMonths(next, months);
    }
    return count;
}

template <class Visit> void eachPersonAtWork(const PpeNeedInput& input, const DateTime& to, Visit visit) {
    static const PpePersonRecords kNone;
    for (const EmployeePtr& e : *input.employees) {
        if (e->dismissed(to))
            continue;
        const PpeNormSet* norm = ppeNormFor(*input.norms, *e);
        if (!norm)
            continue;
        const auto it = input.records->constFind(e->id);
        visit(*e, ppeDue(*e, norm, it == input.records->cend() ? kNone : *it));
    }
}

} // namespace

std::vector<PpeNeedLine> ppeNeed(const PpeNeedInput& input, const DateTime& from, const DateTime& to) {
    std::map<std::tuple<QString, QString, QString>, PpeNeedLine> lines;
    eachPersonAtWork(input, to, [&](const Employee&, const std::vector<PpeDueLine>& due) {
        for (const PpeDueLine& d : due) {
            const int times = purchasesIn(d.dueAt, d.norm.periodMonths, from, to);
            if (times == 0)
                continue;
            PpeNeedLine& line = lines[{folded(d.norm.name), d.size, d.norm.unit}];
            if (line.item.isEmpty())
                line.item = d.norm.name, line.kind = d.norm.kind, line.unit = d.norm.unit, line.size = d.size;
            line.quantity += times * d.norm.quantity;
            if (d.notIssued())
                line.notIssued += d.norm.quantity;
            ++line.people;
        }
    });
    std::vector<PpeNeedLine> out;
    out.reserve(lines.size());
    for (auto& [key, line] : lines)
        out.push_back(std::move(line));
    return out;
}

std::vector<PpeReplacement> ppeReplacementsDue(const PpeNeedInput& input, const DateTime& /*from*/,
                                               const DateTime& to) {
    std::vector<PpeReplacement> out;
    const qint64 last = dayNumber(to);
    eachPersonAtWork(input, to, [&](const Employee& person, const std::vector<PpeDueLine>& due) {
        for (const PpeDueLine& d : due)
            if (d.notIssued() || (d.dueAt && dayNumber(*d.dueAt) <= last))
                out.push_back(PpeReplacement{&person, d});
    });
    // Never issued first, then by date, then by person.
    std::stable_sort(out.begin(), out.end(), [](const PpeReplacement& a, const PpeReplacement& b) {
        const qint64 da = a.line.dueAt ? dayNumber(*a.line.dueAt) : LLONG_MIN;
        const qint64 db = b.line.dueAt ? dayNumber(*b.line.dueAt) : LLONG_MIN;
        if (da != db)
            return da < db;
        return a.person->name < b.person->name;
    });
    return out;
}

namespace json {

namespace {

PpeKind kindOf(const rapidjson::Value& v) {
    const QString key = optionalText(v, "kind");
    if (key.isEmpty())
        return PpeKind::clothing;
    if (const auto k = ppeKindFromText(key))
        return *k;
    throw FormatError(u"Неизвестный вид СИЗ «"_s + key + u"»."_s);
}

QString requiredText(const rapidjson::Value& v, const char* key) {
    const QString t = optionalText(v, key);
    if (t.isEmpty())
        missing(key);
    return t;
}

DateTime requiredDay(const rapidjson::Value& v, const char* key) {
    const auto d = optionalDay(v, key);
    if (!d)
        missing(key);
    return *d;
}

int count(const rapidjson::Value& v, const char* key, int fallback) {
    return optionalInt(v, key).value_or(fallback);
}

} // namespace

PpeNormSet readPpeNormSet(const rapidjson::Value& v) {
    requireObject(v);
    PpeNormSet s{requiredText(v, "id"), optionalText(v, "position"), optionalText(v, "department"), {}};
    if (const rapidjson::Value* items = optionalArray(v, "items")) {
        for (const auto& i : items->GetArray()) {
            requireObject(i);
            PpeNormItem item{requiredText(i, "name"), optionalText(i, "point"), kindOf(i),
                             optionalText(i, "unit"), count(i, "quantity", 1),  count(i, "periodMonths", 12),
                             optionalText(i, "note")};
            if (item.unit.isEmpty())
                item.unit = u"шт."_s;
            s.items.push_back(std::move(item));
        }
    }
    return s;
}

PpeIssue readPpeIssue(const rapidjson::Value& v) {
    requireObject(v);
    PpeIssue i;
    i.id = requiredText(v, "id");
    i.employeeId = requiredText(v, "employeeId");
    i.issuedAt = requiredDay(v, "issuedAt");
    i.item = requiredText(v, "item");
    i.kind = kindOf(v);
    i.unit = optionalText(v, "unit");
    if (i.unit.isEmpty())
        i.unit = u"шт."_s;
    i.size = optionalText(v, "size");
    i.model = optionalText(v, "model");
    i.certificate = optionalText(v, "certificate");
    if (const rapidjson::Value* m = optionalArray(v, "markings"))
        for (const auto& code : m->GetArray()) {
            if (!code.IsString())
                wrongType("markings");
            i.markings.append(QString::fromUtf8(code.GetString(), qsizetype(code.GetStringLength())));
        }
    i.quantity = count(v, "quantity", 1);
    i.periodMonths = std::clamp(count(v, "periodMonths", 12), 0, 1200);
    i.issuedBy = optionalText(v, "issuedBy");
    i.documentNumber = optionalText(v, "documentNumber");
    i.documentDate = optionalDay(v, "documentDate");
    i.note = optionalText(v, "note");
    return i;
}

PpeReturn readPpeReturn(const rapidjson::Value& v) {
    requireObject(v);
    PpeReturn r;
    r.id = requiredText(v, "id");
    r.employeeId = requiredText(v, "employeeId");
    r.issueId = requiredText(v, "issueId");
    r.returnedAt = requiredDay(v, "returnedAt");
    r.quantity = count(v, "quantity", 1);
    r.reason = optionalText(v, "reason");
    r.receivedBy = optionalText(v, "receivedBy");
    r.documentNumber = optionalText(v, "documentNumber");
    r.documentDate = optionalDay(v, "documentDate");
    return r;
}

} // namespace json

} // namespace tolvik
