#include "domain/rules.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <rapidjson/document.h>

#include <algorithm>
#include <deque>
#include <memory>

using namespace Qt::StringLiterals;

// Resources compiled into the static library need an explicit registration from code that is surely linked.
static void initRulesResources() {
    Q_INIT_RESOURCE(rules);
}

namespace tolvik {

namespace {

constexpr KnownKind kKnownKinds[] = {
    {u"medosmotr", u"Периодический медосмотр"},
    {u"psycho", u"Психиатрическое освидетельствование"},
    {u"ot_training", u"Обучение по охране труда"},
    {u"ot_instr_workplace", u"Инструктаж на рабочем месте"},
    {u"first_aid", u"Обучение первой помощи"},
    {u"fire_minimum", u"Пожарно-технический минимум"},
    {u"siz", u"Выдача СИЗ"},
    {u"custom", u"Своё требование"},
};

constexpr int kMaxRuleMonths = 1200;
constexpr int kFormat = 1;

const KnownKind* knownKind(QStringView id) {
    for (const KnownKind& k : kKnownKinds)
        if (k.kind == id)
            return &k;
    return nullptr;
}

QString quoted(QStringView s) {
    return u"«"_s + s.toString() + u"»"_s;
}

// A refusal: the message is complete, ready for the user.
struct Refused {
    QString why;
};

[[noreturn]] void refuse(const QString& what) {
    throw Refused{u"Справочник не принят: "_s + what};
}

QString text(const rapidjson::Value& v) {
    return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
}

// dd.MM.yyyy, a real calendar day.
std::optional<QDate> parseDay(const rapidjson::Value& v) {
    if (!v.IsString())
        return std::nullopt;
    static const QRegularExpression pattern(u"^\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d$"_s);
    const QString s = text(v);
    if (!pattern.match(s).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(s, u"dd.MM.yyyy"_s);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString dayText(QDate d) {
    return d.toString(u"dd.MM.yyyy"_s);
}

// Reads the fields of one entry; `where` names it in a refusal («запись «psycho»»).
class EntryReader {
public:
    EntryReader(const rapidjson::Value& v, QString where)
        : m_v(v)
        , m_where(std::move(where)) {}

    [[noreturn]] void bad(const char* key, const QString& need) const {
        const QString field = u"поле "_s + quoted(QString::fromLatin1(key)) + u": "_s + need;
        refuse(m_where.isEmpty() ? field : m_where + u", "_s + field);
    }
    const rapidjson::Value* find(const char* key) const {
        auto it = m_v.FindMember(key);
        return it == m_v.MemberEnd() ? nullptr : &it->value;
    }
    QString string(const char* key, bool required, bool nonEmpty = true) const {
        const rapidjson::Value* v = find(key);
        if (!v) {
            if (required)
                bad(key, u"поле обязательно"_s);
            return QString();
        }
        if (!v->IsString() || (nonEmpty && v->GetStringLength() == 0))
            bad(key, nonEmpty ? u"нужна непустая строка"_s : u"нужна строка"_s);
        return text(*v);
    }
    QDate day(const char* key, bool required) const {
        const rapidjson::Value* v = find(key);
        if (!v) {
            if (required)
                bad(key, u"поле обязательно"_s);
            return QDate();
        }
        const auto d = parseDay(*v);
        if (!d)
            bad(key, u"нужна дата в виде ДД.ММ.ГГГГ"_s);
        return *d;
    }
    int integer(const char* key, int low, int high, bool required) const {
        const rapidjson::Value* v = find(key);
        if (!v) {
            if (required)
                bad(key, u"поле обязательно"_s);
            return 0;
        }
        if (!v->IsInt() || v->GetInt() < low || v->GetInt() > high)
            bad(key, u"нужно целое число от %1 до %2"_s.arg(low).arg(high));
        return v->GetInt();
    }
    bool boolean(const char* key) const {
        const rapidjson::Value* v = find(key);
        if (!v)
            return false;
        if (!v->IsBool())
            bad(key, u"нужно true или false"_s);
        return v->GetBool();
    }

    const rapidjson::Value& m_v;
    QString m_where;
};

RuleEntry readEntry(const rapidjson::Value& v, int index) {
    const QString number = u"запись № "_s + QString::number(index + 1);
    if (!v.IsObject())
        refuse(number + u": нужен объект"_s);
    RuleEntry e;
    e.id = EntryReader(v, number).string("id", true);
    const EntryReader r(v, u"запись "_s + quoted(e.id));
    e.program = r.boolean("program");
    e.title = r.string("title", true);
    e.months = r.integer("months", 0, kMaxRuleMonths, true);
    const rapidjson::Value* basis = r.find("basis");
    if (!basis)
        r.bad("basis", u"поле обязательно"_s);
    if (!basis->IsArray())
        r.bad("basis", u"нужен список актов"_s);
    for (rapidjson::SizeType i = 0; i < basis->Size(); ++i) {
        const rapidjson::Value& a = (*basis)[i];
        const QString where = r.m_where + u", акт № "_s + QString::number(i + 1);
        if (!a.IsObject())
            refuse(where + u": нужен объект"_s);
        const EntryReader ar(a, where);
        e.basis.push_back(LegalAct{ar.string("act", true), ar.string("number", true), ar.day("date", true),
                                   ar.string("point", false)});
    }
    e.appliesTo = r.string("appliesTo", false, false);
    e.note = r.string("note", false, false);
    e.from = r.day("from", false);
    e.until = r.day("until", false);
    e.checked = r.day("checked", true);
    if (!e.from.isNull() && !e.until.isNull() && e.until < e.from)
        r.bad("until", u"дата окончания "_s + dayText(e.until) + u" раньше даты начала "_s + dayText(e.from));

    if (e.program) {
        if (knownKind(e.id))
            r.bad("program", u"вид требования не может быть программой обучения"_s);
        e.registryId = r.integer("registryId", 0, 1000, false);
        e.group = r.string("group", false, false);
        e.shortTitle = r.string("shortTitle", true);
        e.itemKind = r.string("itemKind", true);
        if (!knownKind(e.itemKind) || e.itemKind == u"custom")
            r.bad("itemKind", u"нужен вид требования, который знает программа"_s);
    } else {
        const KnownKind* kind = knownKind(e.id);
        if (!kind)
            r.bad("id", u"такого вида требования программа не знает (программа обучения отмечается полем «program»)"_s);
        if (e.title != kind->title)
            r.bad("title", u"вид требования называется "_s + quoted(kind->title) + u", название менять нельзя"_s);
    }
    return e;
}

QString spanText(const RuleEntry& e) {
    if (e.from.isNull() && e.until.isNull())
        return u"без ограничения"_s;
    QString s;
    if (!e.from.isNull())
        s = u"с "_s + dayText(e.from);
    if (!e.until.isNull())
        s += (s.isEmpty() ? u""_s : u" "_s) + u"по "_s + dayText(e.until);
    return s;
}

void checkWhole(const RulesCatalogue& c) {
    QStringList ids;
    for (const RuleEntry& e : c.entries)
        if (!ids.contains(e.id))
            ids << e.id;
    for (const QString& id : ids) {
        std::vector<const RuleEntry*> spans;
        for (const RuleEntry& e : c.entries)
            if (e.id == id)
                spans.push_back(&e);
        for (const RuleEntry* e : spans)
            if (e->program != spans.front()->program)
                refuse(u"записи "_s + quoted(id) + u" то программа обучения, то вид требования"_s);
        std::sort(spans.begin(), spans.end(), [](const RuleEntry* a, const RuleEntry* b) {
            return a->from.isNull() ? !b->from.isNull() : !b->from.isNull() && a->from < b->from;
        });
        for (size_t i = 1; i < spans.size(); ++i) {
            const RuleEntry& a = *spans[i - 1];
            const RuleEntry& b = *spans[i];
            if (a.until.isNull() || b.from.isNull() || b.from <= a.until)
                refuse(u"записи "_s + quoted(id) + u" действуют в одно время: "_s + spanText(a) + u" и "_s +
                       spanText(b));
        }
    }
    for (const KnownKind& k : kKnownKinds)
        if (!ids.contains(k.kind))
            refuse(u"нет записи "_s + quoted(k.kind) + u" ("_s + k.title.toString() + u")"_s);
}

RulesCatalogue parseOrThrow(const QByteArray& json) {
    rapidjson::Document doc;
    // Iterative parsing: a file of deeply nested brackets must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.constData(), size_t(json.size()));
    if (doc.HasParseError())
        refuse(u"файл не читается как JSON (ошибка в позиции %1)"_s.arg(doc.GetErrorOffset()));
    if (!doc.IsObject())
        refuse(u"нужен объект JSON с полями «version», «format» и «entries»"_s);
    const EntryReader top(doc, QString()); // the fields of the whole file
    RulesCatalogue c;
    const rapidjson::Value* format = top.find("format");
    if (!format || !format->IsInt() || format->GetInt() != kFormat)
        refuse(u"формат справочника не тот, что знает программа (нужен «format»: %1)"_s.arg(kFormat));
    c.version = top.string("version", true);
    const rapidjson::Value* entries = top.find("entries");
    if (!entries || !entries->IsArray())
        top.bad("entries", u"нужен список записей"_s);
    for (rapidjson::SizeType i = 0; i < entries->Size(); ++i)
        c.entries.push_back(readEntry((*entries)[i], int(i)));
    checkWhole(c);
    return c;
}

// The catalogues made current so far, newest last: every one is kept, so the references handed out stay valid.
struct Current {
    QMutex mutex;
    std::deque<std::unique_ptr<const RulesCatalogue>> kept;
    const RulesCatalogue* current = nullptr;
    int generation = 0;
};

Current& current() {
    static Current c;
    return c;
}

} // namespace

std::span<const KnownKind> knownKinds() {
    return kKnownKinds;
}

std::optional<RulesCatalogue> parseRulesCatalogue(const QByteArray& json, QString* why) {
    try {
        return parseOrThrow(json);
    } catch (const Refused& r) {
        if (why)
            *why = r.why;
        return std::nullopt;
    }
}

const RulesCatalogue& shippedRules() {
    static const RulesCatalogue shipped = [] {
        initRulesResources();
        QFile file(u":/rules/catalogue.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The built-in catalogue of rules is missing from the resources");
        QString why;
        auto c = parseRulesCatalogue(file.readAll(), &why);
        if (!c)
            qFatal("The built-in catalogue of rules is broken: %s", qUtf8Printable(why));
        return std::move(*c);
    }();
    return shipped;
}

const RulesCatalogue& currentRules() {
    Current& c = current();
    QMutexLocker lock(&c.mutex);
    if (!c.current) {
        lock.unlock();
        const RulesCatalogue& shipped = shippedRules();
        lock.relock();
        if (!c.current)
            c.current = &shipped;
    }
    return *c.current;
}

void useRules(RulesCatalogue catalogue) {
    Current& c = current();
    QMutexLocker lock(&c.mutex);
    c.kept.push_back(std::make_unique<const RulesCatalogue>(std::move(catalogue)));
    c.current = c.kept.back().get();
    ++c.generation;
}

void useShippedRules() {
    const RulesCatalogue& shipped = shippedRules();
    Current& c = current();
    QMutexLocker lock(&c.mutex);
    c.current = &shipped;
    ++c.generation;
}

int rulesGeneration() {
    Current& c = current();
    QMutexLocker lock(&c.mutex);
    return c.generation;
}

const RuleEntry* ruleFor(QStringView id, QDate day, const RulesCatalogue& catalogue) {
    for (const RuleEntry& e : catalogue.entries)
        if (e.id == id && e.holdsOn(day))
            return &e;
    return nullptr;
}

const RuleEntry* nearestRule(QStringView id, QDate day, const RulesCatalogue& catalogue) {
    if (const RuleEntry* e = ruleFor(id, day, catalogue))
        return e;
    // None holds that day: the last one ended before it, else the first to come.
    const RuleEntry* before = nullptr;
    const RuleEntry* after = nullptr;
    for (const RuleEntry& e : catalogue.entries) {
        if (e.id != id)
            continue;
        if (!e.until.isNull() && e.until < day) {
            if (!before || before->until < e.until)
                before = &e;
        } else if (!after || (!e.from.isNull() && !after->from.isNull() && e.from < after->from)) {
            after = &e;
        }
    }
    return before ? before : after;
}

std::vector<const RuleEntry*> rulesInForce(QDate day, const RulesCatalogue& catalogue) {
    std::vector<const RuleEntry*> out;
    for (const KnownKind& k : kKnownKinds)
        if (const RuleEntry* e = ruleFor(k.kind, day, catalogue))
            out.push_back(e);
    QStringList seen;
    for (const RuleEntry& e : catalogue.entries) {
        if (!e.program || seen.contains(e.id))
            continue;
        seen << e.id;
        if (const RuleEntry* held = ruleFor(e.id, day, catalogue))
            out.push_back(held);
    }
    return out;
}

QString basisText(const LegalAct& act) {
    QString s = act.act + u" от "_s + dayText(act.date) + u" № "_s + act.number;
    if (!act.point.isEmpty())
        s += u", "_s + act.point;
    return s;
}

QString basisText(const RuleEntry& entry) {
    QStringList parts;
    for (const LegalAct& act : entry.basis)
        parts << basisText(act);
    return parts.join(u"; "_s);
}

int periodFor(QStringView kind, QDate day, const OrgPeriods& org, const RulesCatalogue& catalogue) {
    const auto own = org.constFind(kind.toString());
    if (own != org.cend())
        return *own;
    const RuleEntry* e = nearestRule(kind, day, catalogue);
    return e ? e->months : 0;
}

} // namespace tolvik
