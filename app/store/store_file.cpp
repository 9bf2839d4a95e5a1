// The store and its record file: reading it (rows, or the whole document of the layout before the record tables,
// which moves into rows), keeping aside what does not read, the lock on the data folder, and every write.

#include "store/store.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/text.h"
#include "store/backup_document.h"
#include "store/loader.h"
#include "store/server_file.h"
#include "store/store_private.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QStandardPaths>

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

const QString kRecordFileName = u"tolvik.sqlite3"_s;
const QString kLockFile = u"tolvik.lock"_s;
// Beside a shared store: each user's own settings on this computer.
const QString kPersonalFileName = u"personal.sqlite3"_s;

// How long a lock file without readable owner details is taken for one being written right now.
constexpr qint64 kUnreadableLockGraceMs = 5000;

// Takes the folder's lock when nobody holds it. A lock whose owner is named is held as long as that process
// lives (QLockFile checks it). A lock file without readable details was left by a copy that died while writing
// it (killed, power lost): it would keep every later start read-only, so after a grace period it is removed.
bool takeLock(QLockFile& lock) {
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false;
    const QFileInfo file(lock.fileName());
    if (file.exists() && qAbs(file.lastModified().msecsTo(QDateTime::currentDateTime())) < kUnreadableLockGraceMs)
        return false;
    return lock.removeStaleLockFile() && lock.tryLock(0);
}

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
    if (key == kDataKey || key == kOrgKey || key == kOnboardedKey || key == kNotificationsKey ||
        key == kNotifyDaysKey || key == kCommissionKey || key == kOrgPeriodsKey)
        return true;
    return std::any_of(std::begin(kOrgTexts), std::end(kOrgTexts), [&](const auto& t) { return *t.first == key; });
}

// What each user of a shared store keeps for themselves: whether and when reminders come, and the program's notes
// (the folder for reports, which reminders were shown) — not the organisation's data.
bool personalKey(const QString& key) {
    return key == kNotificationsKey || key == kNotifyDaysKey || !isDataKey(key);
}

QByteArray commissionJson(const std::vector<CommissionMember>& members) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, members);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

QByteArray periodsJson(const OrgPeriods& periods) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, periods);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// The stored periods; an entry that does not read is taken for none.
OrgPeriods readPeriodsEntry(const QByteArray& utf8) {
    rapidjson::Document doc;
    doc.Parse(utf8.constData(), size_t(utf8.size()));
    return doc.HasParseError() ? OrgPeriods{} : json::readPeriods(doc);
}

// The stored commission; an entry that does not read is taken for none rather than stopping the start.
std::vector<CommissionMember> readCommissionEntry(const QByteArray& utf8) {
    rapidjson::Document doc;
    doc.Parse(utf8.constData(), size_t(utf8.size()));
    if (doc.HasParseError())
        return {};
    try {
        return json::readCommission(doc);
    } catch (const Error&) {
        return {};
    }
}

// A fingerprint of the stored data (the data's own entries and every record row), to tell whether another copy
// saved since it was read. Reads everything on one state of the file.
size_t storedDigest(RecordFile& file) {
    size_t digest = 0;
    file.readTogether([&] {
        for (const auto& [key, value] : file.readAll()) {
            if (!isDataKey(key))
                continue;
            digest = qHashMulti(digest, key, value.index());
            digest = std::visit([digest](const auto& v) { return qHash(v, digest); }, value);
        }
        for (const RecordTable table : kRecordTables)
            file.readRows(table, [&](qint64 place, QByteArrayView json) {
                digest = qHashMulti(digest, int(table), place, qHash(json));
            });
    });
    return digest;
}

template <class T> const T* entry(const FileEntries& entries, const QString& key) {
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
    return m_locked && m_readOnlyReason.isEmpty() && !(m_file && m_file->readOnly());
}

void AppStore::load() {
    _load(nullptr);
}

bool AppStore::loadForEdit(const QString& idOrName, const QStringList& snils) {
    const Part part{idOrName, snils};
    _load(&part);
    return m_partial;
}

void AppStore::_load(const Part* part) {
    if (!QDir().mkpath(m_dataDir))
        throw StoreError(u"Не удалось создать папку данных «%1»."_s.arg(QDir::toNativeSeparators(m_dataDir)));
    if (m_file && m_file->shared()) {
        // A server: every copy may write, and a write made over an older state than the server's is refused there.
        m_lock.reset();
        m_locked = true;
        m_lockDenied = false;
    } else {
        // One writer per data folder: a second copy of the program (or the command line) may read, but its
        // writes would silently undo the other's, so it gets an error instead.
        m_lock = std::make_unique<QLockFile>(QDir(m_dataDir).filePath(kLockFile));
        m_lock->setStaleLockTime(0); // only a lock whose process is gone is stale, however long it was held
        m_locked = takeLock(*m_lock);
        m_lockDenied = !m_locked && m_lock->error() != QLockFile::LockFailedError;
    }

    if (!m_file)
        m_file = openRecordFile(QDir(m_dataDir).filePath(kRecordFileName));
    if (!m_file->shared())
        m_personal.reset();
    else if (!m_personal) {
        try {
            m_personal = openRecordFile(QDir(m_dataDir).filePath(kPersonalFileName));
        } catch (const StoreError&) {
            // This computer's folder cannot keep them: they stay with the shared settings.
        }
    }
    m_employees.clear(), m_employeePlaces.clear();
    m_items.clear(), m_itemPlaces.clear();
    _itemsMoved();
    m_changes.clear(), m_changePlaces.clear();
    m_sessions.clear(), m_sessionPlaces.clear();
    m_ppeNorms.clear(), m_ppeNormPlaces.clear();
    m_ppeIssues.clear(), m_ppeIssuePlaces.clear();
    m_ppeReturns.clear(), m_ppeReturnPlaces.clear();
    std::fill(std::begin(m_lastPlace), std::end(m_lastPlace), 0);
    m_unreadRows.clear();
    m_unread.reset();
    m_rewrite = false;
    m_unsaved = false;
    m_partial = false;
    // A part is read only by the copy that holds the folder: one that does not reads everything, to tell before it
    // writes whether another copy saved meanwhile.
    const bool partly = part && m_locked && !m_file->readOnly();
    if (partly && !part->idOrName.isEmpty())
        m_file->prepareLookups(RecordTable::employees);
    FileEntries stored;
    bool damagedDocument = false;
    m_file->readTogether([&] {
        stored = m_file->readAll();
        m_readDigest = m_locked ? 0 : storedDigest(*m_file);

        // The settings first: a copy of damaged data carries the organisation's name.
        _readSettings(_withPersonal(stored));
        // The whole document as one entry is the layout before the record tables. It is removed in the same
        // transaction that fills them, so while it is there it is the data.
        if (const QByteArray* doc = entry<QByteArray>(stored, kDataKey)) {
            m_rewrite = true;
            if (!doc->isEmpty()) {
                try {
                    _readDocument(*doc);
                } catch (const Error&) {
                    damagedDocument = true;
                    _keepAside(*doc);
                }
            }
            const auto place = [](auto& places, size_t n) {
                places.resize(n);
                for (size_t i = 0; i < n; ++i)
                    places[i] = qint64(i + 1) * kPlaceStep;
            };
            place(m_employeePlaces, m_employees.size());
            place(m_itemPlaces, m_items.size());
            place(m_changePlaces, m_changes.size());
            place(m_sessionPlaces, m_sessions.size());
            place(m_ppeNormPlaces, m_ppeNorms.size());
            place(m_ppeIssuePlaces, m_ppeIssues.size());
            place(m_ppeReturnPlaces, m_ppeReturns.size());
        } else if (!partly || !(m_partial = _readPart(*part))) {
            _readRows();
        }
        m_partRows.clear();
        if (m_partial)
            for (size_t i = 0; i < m_employees.size(); ++i)
                m_partRows.emplace(m_employeePlaces[i], m_employees[i]->id);
    });
    // A document read whole moves into the tables now. One that could not be read whole stays as it is until the
    // next save, as it always did: the user sees first what was kept aside.
    if (m_rewrite && !damagedDocument && canWrite()) {
        try {
            _write(RecordWrite{});
        } catch (const StoreError&) {
            // The disk is full or the file cannot be written after all: the document stays the data, and the
            // next save tries again (and tells why it fails).
        }
    }
    useKeptRules(m_dataDir, &m_rulesWarning);
    _watch();
    emit changed(StoreChange{StoreChange::everything, true, {}, {}});
}

void AppStore::_readSettings(const FileEntries& stored) {
    const QByteArray* orgText = entry<QByteArray>(stored, kOrgKey);
    m_org = Organisation{orgText ? QString::fromUtf8(*orgText) : QString()};
    for (const auto& [key, field] : kOrgTexts)
        if (const QByteArray* text = entry<QByteArray>(stored, *key))
            m_org.*field = QString::fromUtf8(*text);
    if (const QByteArray* commission = entry<QByteArray>(stored, kCommissionKey))
        m_org.commission = readCommissionEntry(*commission);
    if (const QByteArray* periods = entry<QByteArray>(stored, kOrgPeriodsKey))
        m_org.periods = readPeriodsEntry(*periods);
    const bool* flag = entry<bool>(stored, kOnboardedKey);
    m_onboarded = flag && *flag;
    flag = entry<bool>(stored, kNotificationsKey);
    m_notifications = !flag || *flag;
    m_notifyDays = {30, 7, 1};
    if (const QByteArray* days = entry<QByteArray>(stored, kNotifyDaysKey); days && !days->isEmpty()) {
        m_notifyDays.clear();
        for (const QByteArray& piece : days->split(','))
            if (const auto n = parseDayCount(piece))
                m_notifyDays.append(*n);
    }
    m_extras.clear();
    for (const auto& [key, value] : stored)
        if (const auto* bytes = std::get_if<QByteArray>(&value); bytes && !isDataKey(key))
            m_extras[key] = *bytes;
}

bool AppStore::_readPart(const Part& part) {
    std::map<qint64, EmployeePtr> people; // by place: the stored order, each row once
    bool readable = true;
    const RecordFile::RowReader take = [&](qint64 place, QByteArrayView json) {
        try {
            people.try_emplace(place, std::make_shared<const Employee>(readRow(
                                          json, [](const rapidjson::Value& v) { return json::readEmployee(v); })));
        } catch (const Error&) {
            readable = false;
        }
    };
    // Everybody, as load() reads them: for a name, or where rows cannot be looked up.
    const auto everybody = [this] {
        LoadedRows<Employee> rows = loadEmployeeRows(*m_file);
        if (!rows.unread.empty())
            return false;
        m_employees = std::move(rows.records);
        m_employeePlaces = std::move(rows.places);
        return true;
    };
    if (!part.idOrName.isEmpty()) {
        const bool found =
            m_file->findRows(RecordTable::employees, RecordFile::RowKey::id, {part.idOrName}, take) &&
            std::any_of(people.begin(), people.end(), [&](const auto& p) { return p.second->id == part.idOrName; });
        if (!readable)
            return false;
        if (!found)
            return everybody();
    }
    QStringList snils;
    for (const QString& s : part.snils)
        if (const QString digits = digitsOnly(s); !digits.isEmpty() && !snils.contains(digits))
            snils << digits;
    if (!snils.isEmpty()) {
        snils << QString::fromUtf16(RecordFile::kSnilsNotDigits);
        if (!m_file->findRows(RecordTable::employees, RecordFile::RowKey::snils, snils, take))
            return everybody();
    }
    if (!readable)
        return false;
    for (auto& [place, person] : people) {
        m_employees.push_back(std::move(person));
        m_employeePlaces.push_back(place);
    }
    return true;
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
    // Lists are filled one after another, so a fault keeps what was read before it.
    if (const auto* list = array("employees")) {
        m_employees.reserve(list->Size());
        for (const auto& v : list->GetArray())
            m_employees.push_back(std::make_shared<Employee>(json::readEmployee(v)));
    }
    if (const auto* list = array("items")) {
        m_items.reserve(list->Size());
        for (const auto& v : list->GetArray())
            m_items.push_back(std::make_shared<ControlItem>(json::readItem(v, now)));
    }
    if (const auto* list = array("changes")) {
        m_changes.reserve(list->Size());
        for (const auto& v : list->GetArray())
            m_changes.push_back(json::readChange(v, now));
    }
    if (const auto* list = array("sessions")) {
        for (const auto& v : list->GetArray())
            m_sessions.push_back(std::make_shared<const TrainingSession>(json::readSession(v, now)));
    }
    const auto records = [&](const char* key, auto& list, auto read) {
        if (const auto* a = array(key))
            for (const auto& v : a->GetArray())
                list.push_back(
                    std::make_shared<const typename std::decay_t<decltype(list)>::value_type::element_type>(read(v)));
    };
    records("ppeNorms", m_ppeNorms, json::readPpeNormSet);
    records("ppeIssues", m_ppeIssues, json::readPpeIssue);
    records("ppeReturns", m_ppeReturns, json::readPpeReturn);
}
void AppStore::_readRows() {
    const DateTime now = m_clock();
    // Each table in one pass; a row that does not read is skipped and the rest loads.
    const auto each = [this](RecordTable table, auto read) {
        m_file->readRows(table, [&](qint64 place, QByteArrayView json) {
            m_lastPlace[int(table)] = std::max(m_lastPlace[int(table)], place);
            try {
                read(place, json);
            } catch (const Error&) {
                m_unreadRows.emplace_back(table, place);
            }
        });
    };
    // People and requirements, the bulk of a store, are made on two threads (see loader.h): at 100,000 people the
    // texts they share save well over 100 MB.
    const auto many = [this](RecordTable table, auto read, auto& records, std::vector<qint64>& places) {
        records = std::move(read.records);
        places = std::move(read.places);
        for (const qint64 place : read.unread)
            m_unreadRows.emplace_back(table, place);
        const qint64 last = std::max(places.empty() ? 0 : places.back(), read.unread.empty() ? 0 : read.unread.back());
        m_lastPlace[int(table)] = std::max(m_lastPlace[int(table)], last);
    };
    many(RecordTable::employees, loadEmployeeRows(*m_file), m_employees, m_employeePlaces);
    many(RecordTable::items, loadItemRows(*m_file, now), m_items, m_itemPlaces);
    each(RecordTable::changes, [&](qint64 place, QByteArrayView json) {
        m_changes.push_back(readRow(json, [&](const rapidjson::Value& v) { return json::readChange(v, now); }));
        m_changePlaces.push_back(place);
    });
    each(RecordTable::sessions, [&](qint64 place, QByteArrayView json) {
        m_sessions.push_back(std::make_shared<const TrainingSession>(
            readRow(json, [&](const rapidjson::Value& v) { return json::readSession(v, now); })));
        m_sessionPlaces.push_back(place);
    });
    const auto rows = [&](RecordTable table, auto& list, std::vector<qint64>& places, auto read) {
        using Record = typename std::decay_t<decltype(list)>::value_type::element_type;
        each(table, [&](qint64 place, QByteArrayView json) {
            list.push_back(std::make_shared<const Record>(readRow(json, read)));
            places.push_back(place);
        });
    };
    rows(RecordTable::ppeNorms, m_ppeNorms, m_ppeNormPlaces, json::readPpeNormSet);
    rows(RecordTable::ppeIssues, m_ppeIssues, m_ppeIssuePlaces, json::readPpeIssue);
    rows(RecordTable::ppeReturns, m_ppeReturns, m_ppeReturnPlaces, json::readPpeReturn);
    if (m_unreadRows.empty())
        return;
    // Everything as one document, each row as it is stored (a row that is no JSON at all as a string), for the
    // copy kept aside: the same rows give the same document, so the copy is made once.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const RecordTable table : kRecordTables) {
        static const char* const kKeys[] = {"employees", "items",     "changes",   "sessions",
                                            "ppeNorms",  "ppeIssues", "ppeReturns"};
        w.Key(kKeys[int(table)]);
        w.StartArray();
        m_file->readRows(table, [&w](qint64, QByteArrayView json) {
            rapidjson::Document probe;
            probe.Parse<rapidjson::kParseIterativeFlag>(json.data(), size_t(json.size()));
            if (probe.HasParseError() || std::memchr(json.data(), 0, size_t(json.size())))
                w.String(json.data(), rapidjson::SizeType(json.size()));
            else
                probe.Accept(w);
        });
        w.EndArray();
    }
    w.EndObject();
    _keepAside(QByteArray(buffer.GetString(), qsizetype(buffer.GetSize())));
}

void AppStore::_keepAside(const QByteArray& utf8) {
    // The next save would replace the only copy of what could not be read; keep everything that can be read of it
    // beside the data, as a backup the program restores, so nothing is lost for good. If even that fails, refuse
    // to write rather than destroy it.
    const DateTime now = m_clock();
    const Salvage salvage = salvageDocument(utf8, m_org.name, now);
    UnreadData unread{QString(), int(m_employees.size()), int(m_items.size()), salvage.employees, salvage.items};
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
        // flush() before commit(): a full disk shows on the last buffered bytes, and commit() would not say so.
        if (file.open(QIODevice::WriteOnly) && file.write(salvage.json) == salvage.json.size() && file.flush() &&
            file.commit())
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
    for (const auto& e : m_employees)
        json::write(w, *e);
    w.EndArray();
    w.Key("items");
    w.StartArray();
    for (const auto& i : m_items)
        json::write(w, *i);
    w.EndArray();
    w.Key("changes");
    w.StartArray();
    for (const auto& c : m_changes)
        json::write(w, c);
    w.EndArray();
    if (!m_sessions.empty()) {
        w.Key("sessions");
        w.StartArray();
        for (const auto& s : m_sessions)
            json::write(w, *s);
        w.EndArray();
    }
    const auto list = [&w](const char* key, const auto& records) {
        if (records.empty())
            return;
        w.Key(key);
        w.StartArray();
        for (const auto& r : records)
            json::write(w, *r);
        w.EndArray();
    };
    list("ppeNorms", m_ppeNorms);
    list("ppeIssues", m_ppeIssues);
    list("ppeReturns", m_ppeReturns);
    w.EndObject();
    m_lastDocumentSize = qsizetype(buffer.GetSize());
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

FileEntries AppStore::_settingsEntries() const {
    QByteArray days;
    for (qsizetype i = 0; i < m_notifyDays.size(); ++i) {
        if (i > 0)
            days += ',';
        days += QByteArray::number(m_notifyDays[i]);
    }
    return FileEntries{
        {kOrgKey, m_org.name.toUtf8()},
        {kOnboardedKey, m_onboarded},
        {kNotificationsKey, m_notifications},
        {kNotifyDaysKey, days},
    };
}

RecordWrite AppStore::_everything() {
    // Every record anew, at evenly spaced places again.
    RecordWrite write;
    write.entries = _settingsEntries();
    write.dropEntries = QStringList{kDataKey};
    _organisationEntries(write);
    write.replaceRows = true;
    write.rows.reserve(m_employees.size() + m_items.size() + m_changes.size());
    const auto renumber = [](std::vector<qint64>& places, RecordTable table, qint64* last) {
        for (size_t i = 0; i < places.size(); ++i)
            places[i] = qint64(i + 1) * kPlaceStep;
        last[int(table)] = qint64(places.size()) * kPlaceStep;
    };
    renumber(m_employeePlaces, RecordTable::employees, m_lastPlace);
    renumber(m_itemPlaces, RecordTable::items, m_lastPlace);
    renumber(m_changePlaces, RecordTable::changes, m_lastPlace);
    renumber(m_sessionPlaces, RecordTable::sessions, m_lastPlace);
    renumber(m_ppeNormPlaces, RecordTable::ppeNorms, m_lastPlace);
    renumber(m_ppeIssuePlaces, RecordTable::ppeIssues, m_lastPlace);
    renumber(m_ppeReturnPlaces, RecordTable::ppeReturns, m_lastPlace);
    for (size_t i = 0; i < m_employees.size(); ++i)
        write.rows.push_back({RecordTable::employees, m_employeePlaces[i], rowJson(*m_employees[i])});
    for (size_t i = 0; i < m_items.size(); ++i)
        write.rows.push_back({RecordTable::items, m_itemPlaces[i], rowJson(*m_items[i])});
    for (size_t i = 0; i < m_changes.size(); ++i)
        write.rows.push_back({RecordTable::changes, m_changePlaces[i], rowJson(m_changes[i])});
    for (size_t i = 0; i < m_sessions.size(); ++i)
        _putSession(i, write);
    for (const RecordTable t : {RecordTable::ppeNorms, RecordTable::ppeIssues, RecordTable::ppeReturns})
        for (size_t i = 0, n = t == RecordTable::ppeNorms    ? m_ppeNorms.size()
                               : t == RecordTable::ppeIssues ? m_ppeIssues.size()
                                                             : m_ppeReturns.size();
             i < n; ++i)
            _putPpe(t, i, write);
    return write;
}

void AppStore::_write(RecordWrite write) {
    if (m_personal) {
        // A shared store: each user's own settings go to this computer's file, the rest to the server.
        if (m_rewrite)
            write = _everything();
        if (_writePersonal(write))
            return;
    }
    if (m_partial)
        _checkPartialWrite(write); // before anything is tried: a refused write leaves the file as it was read
    try {
        _openForWriting();
        if (m_rewrite) {
            if (!m_personal) // made above
                write = _everything();
        } else {
            // Rows that could not be read were kept aside by load(); they go with the first save, as the part of
            // a document that could not be read went with the next save of the whole.
            write.dropRows.insert(write.dropRows.begin(), m_unreadRows.begin(), m_unreadRows.end());
        }
        m_file->writeWhole(write);
    } catch (ConflictError& refused) {
        _reloadAfterConflict(refused);
        throw;
    } catch (const StoreError&) {
        if (m_file && m_file->shared()) {
            // Nothing of it was written, and writing everything later would undo what others saved since: memory
            // goes back to what the server holds now, and the user sees that before trying again.
            _reloadShared();
            throw;
        }
        m_unsaved = true;
        m_rewrite = true;
        throw;
    } catch (...) {
        m_unsaved = true;
        m_rewrite = true;
        throw;
    }
    m_unsaved = false;
    m_rewrite = false;
    m_unreadRows.clear();
}

void AppStore::_checkPartialWrite(const RecordWrite& write) const {
    // The records not read are neither in memory nor counted: a write of all rows, a new row (its place would be
    // counted from the rows read) or a removal could lose or overwrite them.
    // A person goes back only to the row they were read from.
    const auto readThere = [this](const RecordWrite::Row& row) {
        if (row.table != RecordTable::employees)
            return false;
        const auto read = m_partRows.find(row.place);
        try {
            return read != m_partRows.end() && readRow(row.json, [](const rapidjson::Value& v) {
                                                   return json::readEmployee(v);
                                               }).id == read->second;
        } catch (const Error&) {
            return false;
        }
    };
    const bool fits = !m_rewrite && !write.replaceRows && write.dropRows.empty() && !write.madeRows &&
                      std::all_of(write.rows.begin(), write.rows.end(), readThere);
    if (!fits)
        throw StoreError(u"данные прочитаны не полностью, такое изменение сохранить нельзя"_s);
}

void AppStore::_commit(RecordWrite write, const StoreChange& change) {
    _write(std::move(write));
    emit changed(change);
}

qint64 AppStore::_appendPlace(RecordTable table) {
    qint64& last = m_lastPlace[int(table)];
    if (!m_file)
        return last += kPlaceStep;
    last = std::max(last, m_file->newPlace(table, last));
    return last;
}

void AppStore::_reloadShared() {
    try {
        _load(nullptr);
        if (m_readOnlyReason == _lostText()) {
            m_readOnlyReason.clear();
            emit connectionChanged(true);
        }
    } catch (const Error&) {
        // The server is out of reach: memory may hold a change the server does not, so nothing more is written until
        // the data is read again (a later write of only its own rows would leave that change unsaved).
        m_readOnlyReason = _lostText();
    }
}

FileEntries AppStore::_withPersonal(FileEntries stored) const {
    if (!m_personal)
        return stored;
    std::erase_if(stored, [](const auto& entry) { return personalKey(entry.first); });
    try {
        for (auto& [key, value] : m_personal->readAll())
            if (personalKey(key))
                stored[key] = std::move(value);
    } catch (const StoreError&) {
        // Unreadable here: the defaults, as for a user who never chose.
    }
    return stored;
}

bool AppStore::_writePersonal(RecordWrite& write) {
    RecordWrite mine;
    for (auto it = write.entries.begin(); it != write.entries.end();) {
        if (personalKey(it->first)) {
            mine.entries.insert(*it);
            it = write.entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& key : std::as_const(write.dropEntries))
        if (personalKey(key))
            mine.dropEntries << key;
    write.dropEntries.removeIf(personalKey);
    if (!mine.entries.empty() || !mine.dropEntries.isEmpty())
        m_personal->write(mine);
    return write.entries.empty() && write.dropEntries.isEmpty() && !write.replaceRows && write.dropRows.empty() &&
           write.rows.empty() && !write.madeRows;
}

void AppStore::_putEmployee(size_t index, RecordWrite& write) {
    write.rows.push_back({RecordTable::employees, m_employeePlaces[index], rowJson(*m_employees[index])});
}

void AppStore::_putItem(size_t index, RecordWrite& write) {
    write.rows.push_back({RecordTable::items, m_itemPlaces[index], rowJson(*m_items[index])});
}

void AppStore::_putSession(size_t index, RecordWrite& write) {
    write.rows.push_back({RecordTable::sessions, m_sessionPlaces[index], rowJson(*m_sessions[index])});
}

void AppStore::_putPpe(RecordTable table, size_t index, RecordWrite& write) {
    switch (table) {
    case RecordTable::ppeNorms:
        write.rows.push_back({table, m_ppeNormPlaces[index], rowJson(*m_ppeNorms[index])});
        break;
    case RecordTable::ppeIssues:
        write.rows.push_back({table, m_ppeIssuePlaces[index], rowJson(*m_ppeIssues[index])});
        break;
    default:
        write.rows.push_back({table, m_ppeReturnPlaces[index], rowJson(*m_ppeReturns[index])});
        break;
    }
}

void AppStore::_openForWriting() {
    if (!m_locked && m_lock) {
        // When the data was read, another copy held the folder or the folder could not be written (a read-only
        // disk, missing rights, a full disk). Either may have changed. Take over only if the data is still as this
        // copy read it: otherwise this copy's save would undo what another one saved.
        if (takeLock(*m_lock)) {
            try {
                if (!m_file || m_file->readOnly())
                    m_file = openRecordFile(QDir(m_dataDir).filePath(kRecordFileName));
                if (storedDigest(*m_file) != m_readDigest)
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
    if (!m_file)
        m_file = openRecordFile(QDir(m_dataDir).filePath(kRecordFileName));
    if (m_file->shared() && m_file->readOnly())
        throw StoreError(m_file->readOnlyReason());
    if (m_file->readOnly()) {
        // Opened for reading only although this copy holds the folder (the disk was full): the user may have made
        // room since. Nobody else could write meanwhile, so what is stored is what was read.
        auto again = openRecordFile(QDir(m_dataDir).filePath(kRecordFileName));
        if (again->readOnly())
            throw StoreError(again->readOnlyReason());
        m_file = std::move(again);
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
    if (m_personal) {
        m_personal->writeAll(FileEntries{{key, value}});
        m_extras[key] = value;
        return;
    }
    _openForWriting();
    m_file->writeAll(FileEntries{{key, value}});
    m_extras[key] = value;
}

void AppStore::_organisationEntries(RecordWrite& write) const {
    for (const auto& [key, field] : kOrgTexts) {
        if ((m_org.*field).isEmpty())
            write.dropEntries << *key;
        else
            write.entries[*key] = (m_org.*field).toUtf8();
    }
    if (m_org.commission.empty())
        write.dropEntries << kCommissionKey;
    else
        write.entries[kCommissionKey] = commissionJson(m_org.commission);
    if (m_org.periods.isEmpty())
        write.dropEntries << kOrgPeriodsKey;
    else
        write.entries[kOrgPeriodsKey] = periodsJson(m_org.periods);
}

} // namespace tolvik
