#include "core/store.h"

#include "core/attachments.h"
#include "core/backup.h"
#include "core/errors.h"
#include "core/models_json.h"
#include "core/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

const QString kDataKey = u"lirva.data.v1"_s;
const QString kOrgKey = u"lirva.org"_s;
const QString kOnboardedKey = u"lirva.onboarded"_s;
const QString kNotificationsKey = u"lirva.notifications"_s;
const QString kNotifyDaysKey = u"lirva.notifyDays"_s;

const QString kPrefsFile = u"tolvik.sqlite3"_s;
const QString kLockFile = u"tolvik.lock"_s;

// Decimal digits with an optional sign, nothing else; anything that does not fit an int is not a day count.
std::optional<int> parseDayCount(QByteArrayView piece) {
    qsizetype i = 0;
    bool negative = false;
    if (!piece.isEmpty() && (piece[0] == '+' || piece[0] == '-'))
        negative = piece[i++] == '-';
    if (i == piece.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        if (piece[i] < '0' || piece[i] > '9')
            return std::nullopt;
        value = value * 10 + (piece[i] - '0');
        if (value > std::numeric_limits<int>::max() + qint64(1))
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

bool isDataKey(const QString& key) {
    return key == kDataKey || key == kOrgKey || key == kOnboardedKey || key == kNotificationsKey ||
           key == kNotifyDaysKey;
}

// A fingerprint of the data's own entries, to tell whether another copy saved since they were read.
size_t dataDigest(const PrefEntries& entries) {
    size_t digest = 0;
    for (const auto& [key, value] : entries) {
        if (!isDataKey(key))
            continue;
        digest = qHashMulti(digest, key, value.index());
        digest = std::visit([digest](const auto& v) { return qHash(v, digest); }, value);
    }
    return digest;
}

template <class T> const T* entry(const PrefEntries& entries, const QString& key) {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : std::get_if<T>(&it->second);
}

} // namespace

QString defaultDataDir() {
    const QString overridden = qEnvironmentVariable("TOLVIK_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tolvik"_s;
}

AppStore::AppStore(QString dataDir, Clock clock, QObject* parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_clock(clock ? std::move(clock) : Clock(&DateTime::currentLocal)) {}

AppStore::~AppStore() = default;

bool AppStore::canWrite() const {
    return m_locked && m_readOnlyReason.isEmpty() && !(m_prefs && m_prefs->readOnly());
}

void AppStore::load() {
    if (!QDir().mkpath(m_dataDir))
        throw StoreError(u"Не удалось создать папку данных «%1»."_s.arg(QDir::toNativeSeparators(m_dataDir)));
    // One writer per data folder: a second copy of the program (or the command line) may read, but its
    // writes would silently undo the other's, so it gets an error instead.
    m_lock = std::make_unique<QLockFile>(QDir(m_dataDir).filePath(kLockFile));
    m_lock->setStaleLockTime(0); // only a lock whose process is gone is stale, however long it was held
    m_locked = m_lock->tryLock(0);
    m_lockDenied = !m_locked && m_lock->error() != QLockFile::LockFailedError;

    if (!m_prefs)
        m_prefs = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
    const PrefEntries stored = m_prefs->readAll();
    m_readDigest = m_locked ? 0 : dataDigest(stored);

    // The settings first: a copy of a damaged document carries the organisation's name.
    const QByteArray* orgText = entry<QByteArray>(stored, kOrgKey);
    org = orgText ? QString::fromUtf8(*orgText) : QString();
    const bool* flag = entry<bool>(stored, kOnboardedKey);
    onboarded = flag && *flag;
    flag = entry<bool>(stored, kNotificationsKey);
    notifications = !flag || *flag;
    if (const QByteArray* days = entry<QByteArray>(stored, kNotifyDaysKey); days && !days->isEmpty()) {
        notifyDays.clear();
        for (const QByteArray& piece : days->split(','))
            if (const auto n = parseDayCount(piece))
                notifyDays.append(*n);
    }
    m_unread.reset();
    if (const QByteArray* doc = entry<QByteArray>(stored, kDataKey); doc && !doc->isEmpty()) {
        try {
            _readDocument(*doc);
        } catch (const Error&) {
            _keepAside(*doc);
        }
    }
    m_extras.clear();
    for (const auto& [key, value] : stored)
        if (const auto* bytes = std::get_if<QByteArray>(&value); bytes && !isDataKey(key))
            m_extras[key] = *bytes;
    emit changed();
}

void AppStore::_readDocument(const QByteArray& utf8) {
    rapidjson::Document doc;
    // Iterative parsing: a document of deeply nested brackets must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(utf8.constData(), size_t(utf8.size()));
    if (doc.HasParseError())
        throw FormatError(QString::fromLatin1(rapidjson::GetParseError_En(doc.GetParseError())));
    if (!doc.IsObject())
        throw FormatError(u"Сохранённые данные не являются объектом JSON."_s);
    const DateTime now = m_clock();
    auto array = [&doc](const char* key) -> const rapidjson::Value* {
        const auto it = doc.FindMember(key);
        if (it == doc.MemberEnd() || it->value.IsNull())
            return nullptr;
        if (!it->value.IsArray())
            throw FormatError(u"Сохранённые данные повреждены."_s);
        return &it->value;
    };
    // Lists are replaced one after another, so a fault keeps what was read before it.
    employees.clear();
    if (const auto* list = array("employees")) {
        employees.reserve(list->Size());
        for (const auto& v : list->GetArray())
            employees.push_back(std::make_shared<Employee>(json::readEmployee(v)));
    }
    items.clear();
    if (const auto* list = array("items")) {
        items.reserve(list->Size());
        for (const auto& v : list->GetArray())
            items.push_back(std::make_shared<ControlItem>(json::readItem(v, now)));
    }
    changes.clear();
    if (const auto* list = array("changes")) {
        changes.reserve(list->Size());
        for (const auto& v : list->GetArray())
            changes.push_back(json::readChange(v, now));
    }
}

void AppStore::_keepAside(const QByteArray& utf8) {
    // The next save would replace the only copy of what could not be read; keep everything that can be read of it
    // beside the data, as a backup the program restores, so nothing is lost for good. If even that fails, refuse
    // to write rather than destroy it.
    const DateTime now = m_clock();
    const Backup::Salvage salvage = Backup::salvage(utf8, org, now);
    UnreadData unread{QString(), int(employees.size()), int(items.size()), salvage.employees, salvage.items};
    // One copy per distinct document, found again by the digest in its name: the same damaged document is read
    // on every start and by every command until something is saved over it.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(16));
    const QDir dir(m_dataDir);
    const QStringList kept = dir.entryList({u"unreadable-*-"_s + digest + u".json"_s}, QDir::Files);
    if (!kept.isEmpty()) {
        unread.copyPath = dir.absoluteFilePath(kept.first());
    } else {
        const QString path = dir.absoluteFilePath(u"unreadable-%1-%2.json"_s.arg(fileDate(now), digest));
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(salvage.json) == salvage.json.size() && file.commit())
            unread.copyPath = path;
        else
            m_readOnlyReason =
                u"сохранённые данные прочитаны не полностью, а их копию не удалось записать в папку данных"_s;
    }
    m_unread = unread;
}

QString UnreadData::notice() const {
    if (copyPath.isEmpty())
        return u"Часть сохранённых данных не удалось прочитать, а записать их копию в папку данных не удалось. "
               u"Сохранение изменений отключено, чтобы непрочитанное не было потеряно."_s;
    if (!restorable())
        return u"Сохранённые данные повреждены и не прочитаны. Их текст сохранён в файле:"_s;
    return u"Часть сохранённых данных не удалось прочитать: загружено сотрудников — %1, требований — %2. Всё, что "
           u"удалось прочитать (сотрудников — %3, требований — %4), сохранено в резервную копию:"_s.arg(readEmployees)
               .arg(readItems)
               .arg(copyEmployees)
               .arg(copyItems);
}

QByteArray AppStore::document() const {
    rapidjson::StringBuffer buffer;
    buffer.Reserve(size_t(m_lastDocumentSize) + 4096);
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("employees");
    w.StartArray();
    for (const auto& e : employees)
        json::write(w, *e);
    w.EndArray();
    w.Key("items");
    w.StartArray();
    for (const auto& i : items)
        json::write(w, *i);
    w.EndArray();
    w.Key("changes");
    w.StartArray();
    for (const auto& c : changes)
        json::write(w, c);
    w.EndArray();
    w.EndObject();
    m_lastDocumentSize = qsizetype(buffer.GetSize());
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

void AppStore::_persist() {
    _openForWriting();
    QByteArray days;
    for (qsizetype i = 0; i < notifyDays.size(); ++i) {
        if (i > 0)
            days += ',';
        days += QByteArray::number(notifyDays[i]);
    }
    const PrefEntries entries{
        {kDataKey, document()}, {kOrgKey, org.toUtf8()}, {kOnboardedKey, onboarded}, {kNotificationsKey, notifications},
        {kNotifyDaysKey, days},
    };
    m_prefs->writeAll(entries);
}

void AppStore::_openForWriting() {
    if (!m_locked && m_lock) {
        // When the data was read, another copy held the folder or the folder could not be written (a read-only
        // disk, missing rights, a full disk). Either may have changed. Take over only if the data is still as this
        // copy read it: otherwise this copy's save would undo what another one saved.
        if (m_lock->tryLock(0)) {
            try {
                if (!m_prefs || m_prefs->readOnly())
                    m_prefs = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
                if (dataDigest(m_prefs->readAll()) != m_readDigest)
                    throw StoreError(u"данные изменены в другой копии Толвика; перезапустите Толвик"_s);
            } catch (...) {
                m_lock->unlock();
                throw;
            }
            m_locked = true;
            m_lockDenied = false;
        } else {
            m_lockDenied = m_lock->error() != QLockFile::LockFailedError;
        }
    }
    if (m_lockDenied)
        throw StoreError(_whyNotWritable());
    if (!m_locked)
        throw StoreError(u"данные открыты в другой копии Толвика; закройте её и повторите"_s);
    if (!m_readOnlyReason.isEmpty())
        throw StoreError(m_readOnlyReason);
    if (!m_prefs)
        m_prefs = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
    if (m_prefs->readOnly()) {
        // Opened for reading only although this copy holds the folder (the disk was full): the user may have made
        // room since. Nobody else could write meanwhile, so what is stored is what was read.
        auto again = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
        if (again->readOnly())
            throw StoreError(again->readOnlyReason());
        m_prefs = std::move(again);
    }
}

QString AppStore::_whyNotWritable() const {
    if (QFileInfo(m_dataDir).isWritable() && diskNearlyFull(m_dataDir))
        return u"на диске нет места"_s;
    return u"папка данных доступна только для чтения"_s;
}

QByteArray AppStore::extra(const QString& key) const {
    const auto it = m_extras.find(key);
    return it == m_extras.end() ? QByteArray() : it->second;
}

void AppStore::setExtra(const QString& key, const QByteArray& value) {
    if (isDataKey(key))
        throw StoreError(u"запись «%1» принадлежит данным"_s.arg(key));
    _openForWriting();
    m_prefs->writeAll(PrefEntries{{key, value}});
    m_extras[key] = value;
}

void AppStore::_commit() {
    try {
        _persist();
    } catch (...) {
        m_unsaved = true;
        throw;
    }
    m_unsaved = false;
    emit changed();
}

namespace {

// Orders by due date, as day numbers; `undated` is the key of requirements without one. Sorting pointers to
// the store's own handles keeps the reference counts out of the sort.
template <class Keep> std::vector<ItemPtr> sortedByDue(const std::vector<ItemPtr>& items, qint64 undated, Keep keep) {
    std::vector<std::pair<qint64, const ItemPtr*>> keyed;
    keyed.reserve(items.size());
    for (const ItemPtr& item : items) {
        if (!keep(*item))
            continue;
        const auto due = item->dueAt();
        keyed.emplace_back(due ? dayNumber(*due) : undated, &item);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ItemPtr> out;
    out.reserve(keyed.size());
    for (const auto& [key, item] : keyed)
        out.push_back(*item);
    return out;
}

} // namespace

namespace {
// Where a person's requirements without a due date stand among their dated ones.
const qint64 kUndatedForPerson = dayNumber(DateTime{9999, 1, 1});
} // namespace

std::vector<ItemPtr> AppStore::itemsFor(const QString& employeeId) const {
    return sortedByDue(items, kUndatedForPerson, [&](const ControlItem& i) { return i.employeeId == employeeId; });
}

std::unordered_map<QString, std::vector<ItemPtr>> AppStore::itemsByEmployee() const {
    std::unordered_map<QString, std::vector<ItemPtr>> out;
    for (ItemPtr& item : sortedByDue(items, kUndatedForPerson, [](const ControlItem&) { return true; }))
        out[item->employeeId].push_back(std::move(item));
    return out;
}

std::vector<ItemPtr> AppStore::sortedItems() const {
    return sortedByDue(items, std::numeric_limits<qint64>::max(), [](const ControlItem&) { return true; });
}

EmployeePtr AppStore::employee(const QString& id) const {
    for (const auto& e : employees)
        if (e->id == id)
            return e;
    return nullptr;
}

std::vector<ChangeRecord> AppStore::changesFor(const QString& itemId) const {
    std::vector<ChangeRecord> out;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        if (it->itemId == itemId)
            out.push_back(*it);
    return out;
}

void AppStore::setOrg(const QString& text) {
    org = trimmed(text);
    _commit();
}

void AppStore::setNotifications(bool flag) {
    notifications = flag;
    _commit();
}

void AppStore::setNotifyDays(const QList<int>& days) {
    notifyDays = days;
    std::stable_sort(notifyDays.begin(), notifyDays.end(), std::greater<>());
    _commit();
}

EmployeePtr AppStore::addEmployee(const QString& name, const QString& position) {
    auto e = std::make_shared<Employee>(Employee{newId(), trimmed(name), trimmed(position), {}});
    employees.push_back(e);
    _commit();
    return e;
}

void AppStore::saveItem(const ItemPtr& item, const std::optional<ControlItem>& before) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const ItemPtr& i) { return i->id == item->id; });
    if (it == items.end()) {
        _addChange(*item, u"создано: "_s + item->title);
        items.push_back(item);
    } else {
        // Without `before`, an edit made in place compares the record with itself and logs nothing: that is
        // how saves after attaching or removing documents stay out of the log.
        if (before)
            _logChanges(*before, *item);
        else if (it->get() != item.get())
            _logChanges(**it, *item);
        *it = item;
    }
    _commit();
}

void AppStore::_logChanges(const ControlItem& old, const ControlItem& now) {
    QStringList parts;
    const QString oldDate = formatDate(old.passedAt), newDate = formatDate(now.passedAt);
    if (oldDate != newDate)
        parts << u"дата прохождения "_s + oldDate + u" → "_s + newDate;
    if (old.periodMonths != now.periodMonths)
        parts << u"периодичность "_s + periodLabel(old.periodMonths) + u" → "_s + periodLabel(now.periodMonths);
    if (old.title != now.title)
        parts << u"название «"_s + old.title + u"» → «"_s + now.title + u"»"_s;
    if (old.note != now.note)
        parts << (now.note.isEmpty() ? u"заметка удалена"_s : u"заметка изменена"_s);
    if (!parts.isEmpty())
        _addChange(now, parts.join(u"; "_s));
}

void AppStore::_addChange(const ControlItem& item, const QString& text) {
    changes.push_back(ChangeRecord{item.id, item.employeeId, m_clock(), text});
    if (changes.size() > size_t(kMaxChanges))
        changes.erase(changes.begin(), changes.end() - kMaxChanges);
}

void AppStore::deleteItem(const QString& id) {
    purge(removeItem(id));
}

void AppStore::deleteEmployee(const QString& id) {
    purge(removeEmployee(id));
}

namespace {
// Takes the matching records out of `list`, remembering where each stood.
template <typename T, typename Pred>
std::vector<std::pair<size_t, std::shared_ptr<T>>> takeOut(std::vector<std::shared_ptr<T>>& list, Pred matches) {
    std::vector<std::pair<size_t, std::shared_ptr<T>>> taken;
    for (size_t i = 0; i < list.size(); ++i)
        if (matches(*list[i]))
            taken.emplace_back(i, list[i]);
    std::erase_if(list, [&](const std::shared_ptr<T>& r) { return matches(*r); });
    return taken;
}

// Puts records back at their places (ascending, so each earlier place is filled before a later one counts).
template <typename T>
void putBack(std::vector<std::shared_ptr<T>>& list, const std::vector<std::pair<size_t, std::shared_ptr<T>>>& taken) {
    for (const auto& [index, record] : taken) {
        if (std::any_of(list.cbegin(), list.cend(), [&](const auto& r) { return r->id == record->id; }))
            continue;
        list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), record);
    }
}
} // namespace

Deletion AppStore::removeItem(const QString& id) {
    Deletion deletion;
    deletion.items = takeOut(items, [&](const ControlItem& i) { return i.id == id; });
    _commit();
    return deletion;
}

Deletion AppStore::removeEmployee(const QString& id) {
    Deletion deletion;
    deletion.employees = takeOut(employees, [&](const Employee& e) { return e.id == id; });
    deletion.items = takeOut(items, [&](const ControlItem& i) { return i.employeeId == id; });
    _commit();
    return deletion;
}

void AppStore::restore(const Deletion& deletion) {
    putBack(employees, deletion.employees);
    putBack(items, deletion.items);
    _commit();
}

void AppStore::purge(const Deletion& deletion) {
    for (const auto& [index, item] : deletion.items) {
        // Restored meanwhile (undo raced the message's end): its files are in use again.
        if (std::any_of(items.cbegin(), items.cend(), [&](const ItemPtr& i) { return i == item; }))
            continue;
        try {
            Attachments::removeAll(m_dataDir, *item);
        } catch (...) {
            // The requirement is gone regardless; a leftover file is harmless.
        }
    }
}

void AppStore::saveImported() {
    _commit();
}

void AppStore::completeOnboarding() {
    // After a failed save the flag is already set in memory; pressing the button again must still save.
    if (onboarded && !m_unsaved)
        return;
    onboarded = true;
    _commit();
}

void AppStore::seedDemo() {
    if (!employees.empty())
        return;
    const DateTime now = m_clock();
    struct Person {
        const char16_t* name;
        const char16_t* position;
    };
    const Person people[] = {{u"Иванов Иван Иванович", u"Слесарь"},
                             {u"Петрова Анна Сергеевна", u"Менеджер"},
                             {u"Сидоров Пётр Алексеевич", u"Водитель"}};
    std::vector<EmployeePtr> added;
    for (const auto& p : people)
        added.push_back(std::make_shared<Employee>(
            Employee{newId(), QString::fromUtf16(p.name), QString::fromUtf16(p.position), {}}));
    struct Demo {
        int person;
        const char* kind;
        int monthsAgo;
        int period;
    };
    const Demo demo[] = {
        {0, "medosmotr", 12, 12}, {0, "ot_training", 35, 36}, {1, "ot_instr_workplace", 5, 6}, {2, "siz", 11, 12}};
    for (const auto& d : demo) {
        auto item = std::make_shared<ControlItem>();
        item->id = newId();
        item->employeeId = added[size_t(d.person)]->id;
        item->kind = QString::fromLatin1(d.kind);
        item->title = presetByKind(item->kind).title;
        item->passedAt = addMonths(now, -d.monthsAgo);
        item->periodMonths = d.period;
        items.push_back(item);
    }
    employees.insert(employees.end(), added.begin(), added.end());
    _commit();
}

} // namespace tolvik
