#include "store/store.h"

#include "store/attachments.h"
#include "store/backup_document.h"
#include "domain/errors.h"
#include "domain/models_json.h"
#include "domain/people.h"
#include "domain/programs.h"
#include "domain/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QWaitCondition>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <tuple>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

const QString kDataKey = u"lirva.data.v1"_s;
const QString kOrgKey = u"lirva.org"_s;
const QString kOnboardedKey = u"lirva.onboarded"_s;
const QString kNotificationsKey = u"lirva.notifications"_s;
const QString kNotifyDaysKey = u"lirva.notifyDays"_s;
// The organisation's details beside its name, each an entry of its own that is there only while it holds a value.
const QString kOrgInnKey = u"lirva.orgInn"_s;
const QString kOrgKppKey = u"lirva.orgKpp"_s;
const QString kOrgAddressKey = u"lirva.orgAddress"_s;
const QString kSafetyOfficerNameKey = u"lirva.safetyOfficerName"_s;
const QString kSafetyOfficerPositionKey = u"lirva.safetyOfficerPosition"_s;
const QString kCommissionKey = u"lirva.commission"_s; // a JSON array
const QString kOrgEmailKey = u"lirva.orgEmail"_s;
const QString kOrgPhoneKey = u"lirva.orgPhone"_s;
const QString kOrgOkvedKey = u"lirva.orgOkved"_s;
const QString kClinicNameKey = u"lirva.clinicName"_s;
const QString kClinicAddressKey = u"lirva.clinicAddress"_s;
const QString kClinicOgrnKey = u"lirva.clinicOgrn"_s;

// The text details of the organisation with their entries.
constexpr std::pair<const QString*, QString Organisation::*> kOrgTexts[] = {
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

const QString kPrefsFile = u"tolvik.sqlite3"_s;
const QString kLockFile = u"tolvik.lock"_s;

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
        key == kNotifyDaysKey || key == kCommissionKey)
        return true;
    return std::any_of(std::begin(kOrgTexts), std::end(kOrgTexts), [&](const auto& t) { return *t.first == key; });
}

QByteArray commissionJson(const std::vector<CommissionMember>& members) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, members);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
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

// Rows are placed this far apart, so that a record put back where it was finds a free place between its
// neighbours without moving them.
constexpr qint64 kPlaceStep = 1024;

// A fingerprint of the stored data (the data's own entries and every record row), to tell whether another copy
// saved since it was read. Reads everything on one state of the file.
size_t storedDigest(Preferences& prefs) {
    size_t digest = 0;
    prefs.readTogether([&] {
        for (const auto& [key, value] : prefs.readAll()) {
            if (!isDataKey(key))
                continue;
            digest = qHashMulti(digest, key, value.index());
            digest = std::visit([digest](const auto& v) { return qHash(v, digest); }, value);
        }
        for (const RecordTable table : kRecordTables)
            prefs.readRows(table, [&](qint64 place, QByteArrayView json) {
                digest = qHashMulti(digest, int(table), place, qHash(json));
            });
    });
    return digest;
}

// The compact JSON of one record, as a row keeps it.
template <class Record> QByteArray rowJson(const Record& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, record);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// Reads one row with a parser whose memory is on the stack: rows are small and there may be 600,000 of them.
template <class Read> auto readRow(QByteArrayView json, Read read) {
    // The parse stack starts well within its buffer: a first block that does not fit would take a heap chunk of
    // 64 KiB for every row.
    char valueBuffer[8192];
    char parseBuffer[4096];
    rapidjson::MemoryPoolAllocator<> values(valueBuffer, sizeof valueBuffer);
    rapidjson::MemoryPoolAllocator<> parse(parseBuffer, sizeof parseBuffer);
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, rapidjson::MemoryPoolAllocator<>>
        doc(&values, 1024, &parse);
    // Read up to the zero byte after the text, the faster of RapidJSON's two inputs; a row with a zero byte of its
    // own would be read only up to it, so it does not read at all.
    if (std::memchr(json.data(), 0, size_t(json.size())))
        throw FormatError(u"Сохранённые данные повреждены."_s);
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data());
    if (doc.HasParseError())
        throw FormatError(QString::fromLatin1(rapidjson::GetParseError_En(doc.GetParseError())));
    return read(static_cast<const rapidjson::Value&>(doc));
}

// The rows of a table made into records on two threads: the reading one takes the rows out of the file in batches
// and a helper makes records of them meanwhile, the reader joining in when it is done or the helper falls behind.
// Records and places come out in the stored order; a row that does not read is listed in `unread` and skipped.
// `make(json, pool)` makes one record; each thread has its own pool of shared texts.
template <class Record, class Make> class ParallelRows {
public:
    struct Result {
        std::vector<std::shared_ptr<const Record>> records;
        std::vector<qint64> places;
        std::vector<qint64> unread;
    };

    explicit ParallelRows(Make make)
        : m_make(std::move(make)) {}

    Result read(Preferences& prefs, RecordTable table) {
        {
            // The helper starts with the first full batch: a table of fewer rows is made on this thread alone.
            std::unique_ptr<QThread> helper;
            const bool helped = QThread::idealThreadCount() > 1;
            // The helper is stopped and waited for however this block ends: it works on this object's batches.
            const auto stop = qScopeGuard([&] {
                _close();
                if (helper)
                    helper->wait();
            });
            json::TextPool pool;
            auto batch = std::make_unique<Batch>();
            prefs.readRows(table, [&](qint64 place, QByteArrayView json) {
                batch->rows.emplace_back(place, batch->text.size(), json.size());
                batch->text.append(json.data(), size_t(json.size()));
                batch->text.push_back('\0'); // rows are read up to their zero byte
                if (batch->rows.size() < kBatchRows)
                    return;
                if (helped && !helper) {
                    helper.reset(QThread::create([this] { _help(); }));
                    helper->start();
                }
                _hand(std::move(batch), pool);
                batch = std::make_unique<Batch>();
            });
            _hand(std::move(batch), pool);
            while (Batch* left = _take(false))
                _make(*left, pool);
        }
        if (m_failure)
            std::rethrow_exception(m_failure);

        Result out;
        size_t count = 0;
        for (const auto& b : m_batches)
            count += b->records.size();
        out.records.reserve(count), out.places.reserve(count);
        for (const auto& b : m_batches) {
            std::move(b->records.begin(), b->records.end(), std::back_inserter(out.records));
            out.places.insert(out.places.end(), b->places.begin(), b->places.end());
            out.unread.insert(out.unread.end(), b->unread.begin(), b->unread.end());
        }
        return out;
    }

private:
    static constexpr size_t kBatchRows = 1024;
    static constexpr size_t kWaitingBatches = 4; // at most so much read and not yet made: some 1 MB

    struct Batch {
        std::string text;
        std::vector<std::tuple<qint64, size_t, qsizetype>> rows; // place, start in `text`, length
        std::vector<std::shared_ptr<const Record>> records;
        std::vector<qint64> places;
        std::vector<qint64> unread;
    };

    void _make(Batch& batch, json::TextPool& pool) {
        batch.records.reserve(batch.rows.size()), batch.places.reserve(batch.rows.size());
        for (const auto& [place, start, length] : batch.rows) {
            try {
                batch.records.push_back(
                    std::make_shared<const Record>(m_make(QByteArrayView(batch.text.data() + start, length), pool)));
                batch.places.push_back(place);
            } catch (const Error&) {
                batch.unread.push_back(place);
            }
        }
        std::string().swap(batch.text);
        decltype(batch.rows)().swap(batch.rows);
    }

    // Queues a batch for the helper; where the helper is behind, this thread makes the oldest waiting one itself.
    void _hand(std::unique_ptr<Batch> batch, json::TextPool& pool) {
        if (batch->rows.empty())
            return;
        Batch* const handed = batch.get();
        Batch* own = nullptr;
        {
            const QMutexLocker lock(&m_mutex);
            m_batches.push_back(std::move(batch));
            m_waiting.push_back(handed);
            if (m_closedHelper || m_waiting.size() > kWaitingBatches) {
                own = m_waiting.front();
                m_waiting.pop_front();
            }
        }
        m_ready.wakeOne();
        if (own)
            _make(*own, pool);
    }

    // The next waiting batch; with `wait`, waits for one until the queue is closed.
    Batch* _take(bool wait) {
        const QMutexLocker lock(&m_mutex);
        while (wait && m_waiting.empty() && !m_closed)
            m_ready.wait(&m_mutex);
        if (m_waiting.empty())
            return nullptr;
        Batch* batch = m_waiting.front();
        m_waiting.pop_front();
        return batch;
    }

    void _close() {
        {
            const QMutexLocker lock(&m_mutex);
            m_closed = true;
        }
        m_ready.wakeAll();
    }

    void _help() {
        json::TextPool pool;
        try {
            while (Batch* batch = _take(true))
                _make(*batch, pool);
        } catch (...) {
            // Out of memory or the like: the reading thread makes the rest and reports this.
            const QMutexLocker lock(&m_mutex);
            m_failure = std::current_exception();
            m_closedHelper = true;
        }
    }

    Make m_make;
    QMutex m_mutex;
    QWaitCondition m_ready;
    std::vector<std::unique_ptr<Batch>> m_batches; // every batch in the stored order, made or not
    std::deque<Batch*> m_waiting;                  // read and not yet taken by either thread
    bool m_closed = false;
    bool m_closedHelper = false;
    std::exception_ptr m_failure;
};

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
    m_locked = takeLock(*m_lock);
    m_lockDenied = !m_locked && m_lock->error() != QLockFile::LockFailedError;

    if (!m_prefs)
        m_prefs = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
    m_employees.clear(), m_employeePlaces.clear();
    m_items.clear(), m_itemPlaces.clear();
    m_changes.clear(), m_changePlaces.clear();
    m_sessions.clear(), m_sessionPlaces.clear();
    std::fill(std::begin(m_lastPlace), std::end(m_lastPlace), 0);
    m_unreadRows.clear();
    m_unread.reset();
    m_rewrite = false;
    m_unsaved = false;
    PrefEntries stored;
    bool damagedDocument = false;
    m_prefs->readTogether([&] {
        stored = m_prefs->readAll();
        m_readDigest = m_locked ? 0 : storedDigest(*m_prefs);

        // The settings first: a copy of damaged data carries the organisation's name.
        const QByteArray* orgText = entry<QByteArray>(stored, kOrgKey);
        m_org = Organisation{orgText ? QString::fromUtf8(*orgText) : QString()};
        for (const auto& [key, field] : kOrgTexts)
            if (const QByteArray* text = entry<QByteArray>(stored, *key))
                m_org.*field = QString::fromUtf8(*text);
        if (const QByteArray* commission = entry<QByteArray>(stored, kCommissionKey))
            m_org.commission = readCommissionEntry(*commission);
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
        } else {
            _readRows();
        }
    });
    m_extras.clear();
    for (const auto& [key, value] : stored)
        if (const auto* bytes = std::get_if<QByteArray>(&value); bytes && !isDataKey(key))
            m_extras[key] = *bytes;
    // A document read whole moves into the tables now. One that could not be read whole stays as it is until the
    // next save, as it always did: the user sees first what was kept aside.
    if (m_rewrite && !damagedDocument && canWrite()) {
        try {
            _write(PrefWrite{});
        } catch (const StoreError&) {
            // The disk is full or the file cannot be written after all: the document stays the data, and the
            // next save tries again (and tells why it fails).
        }
    }
    emit changed(StoreChange{StoreChange::everything, true, {}, {}});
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
}

void AppStore::_readRows() {
    const DateTime now = m_clock();
    // Each table in one pass; a row that does not read is skipped and the rest loads.
    const auto each = [this](RecordTable table, auto read) {
        m_prefs->readRows(table, [&](qint64 place, QByteArrayView json) {
            m_lastPlace[int(table)] = std::max(m_lastPlace[int(table)], place);
            try {
                read(place, json);
            } catch (const Error&) {
                m_unreadRows.emplace_back(table, place);
            }
        });
    };
    // People and requirements, the bulk of a store, are made on two threads. Texts that repeat from record to record
    // (a kind, a title, a position, the person a requirement belongs to, a note) share one copy in memory: at
    // 100,000 people that is well over 100 MB less.
    const auto many = [this](RecordTable table, auto make, auto& records, std::vector<qint64>& places) {
        auto read = ParallelRows<typename std::decay_t<decltype(records)>::value_type::element_type, decltype(make)>(
                        std::move(make))
                        .read(*m_prefs, table);
        records = std::move(read.records);
        places = std::move(read.places);
        for (const qint64 place : read.unread)
            m_unreadRows.emplace_back(table, place);
        const qint64 last = std::max(places.empty() ? 0 : places.back(), read.unread.empty() ? 0 : read.unread.back());
        m_lastPlace[int(table)] = std::max(m_lastPlace[int(table)], last);
    };
    many(
        RecordTable::employees,
        [](QByteArrayView json, json::TextPool& pool) {
            return readRow(json, [&](const rapidjson::Value& v) { return json::readEmployee(v, &pool); });
        },
        m_employees, m_employeePlaces);
    many(
        RecordTable::items,
        [now](QByteArrayView json, json::TextPool& pool) {
            return readRow(json, [&](const rapidjson::Value& v) { return json::readItem(v, now, &pool); });
        },
        m_items, m_itemPlaces);
    each(RecordTable::changes, [&](qint64 place, QByteArrayView json) {
        m_changes.push_back(readRow(json, [&](const rapidjson::Value& v) { return json::readChange(v, now); }));
        m_changePlaces.push_back(place);
    });
    each(RecordTable::sessions, [&](qint64 place, QByteArrayView json) {
        m_sessions.push_back(std::make_shared<const TrainingSession>(
            readRow(json, [&](const rapidjson::Value& v) { return json::readSession(v, now); })));
        m_sessionPlaces.push_back(place);
    });
    if (m_unreadRows.empty())
        return;
    // Everything as one document, each row as it is stored (a row that is no JSON at all as a string), for the
    // copy kept aside: the same rows give the same document, so the copy is made once.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const RecordTable table : kRecordTables) {
        static const char* const kKeys[] = {"employees", "items", "changes", "sessions"};
        w.Key(kKeys[int(table)]);
        w.StartArray();
        m_prefs->readRows(table, [&w](qint64, QByteArrayView json) {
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
    w.EndObject();
    m_lastDocumentSize = qsizetype(buffer.GetSize());
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

PrefEntries AppStore::_settingsEntries() const {
    QByteArray days;
    for (qsizetype i = 0; i < m_notifyDays.size(); ++i) {
        if (i > 0)
            days += ',';
        days += QByteArray::number(m_notifyDays[i]);
    }
    return PrefEntries{
        {kOrgKey, m_org.name.toUtf8()},
        {kOnboardedKey, m_onboarded},
        {kNotificationsKey, m_notifications},
        {kNotifyDaysKey, days},
    };
}

PrefWrite AppStore::_everything() {
    // Every record anew, at evenly spaced places again.
    PrefWrite write;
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
    for (size_t i = 0; i < m_employees.size(); ++i)
        write.rows.push_back({RecordTable::employees, m_employeePlaces[i], rowJson(*m_employees[i])});
    for (size_t i = 0; i < m_items.size(); ++i)
        write.rows.push_back({RecordTable::items, m_itemPlaces[i], rowJson(*m_items[i])});
    for (size_t i = 0; i < m_changes.size(); ++i)
        write.rows.push_back({RecordTable::changes, m_changePlaces[i], rowJson(m_changes[i])});
    for (size_t i = 0; i < m_sessions.size(); ++i)
        _putSession(i, write);
    return write;
}

void AppStore::_write(PrefWrite write) {
    try {
        _openForWriting();
        if (m_rewrite) {
            write = _everything();
        } else {
            // Rows that could not be read were kept aside by load(); they go with the first save, as the part of
            // a document that could not be read went with the next save of the whole.
            write.dropRows.insert(write.dropRows.begin(), m_unreadRows.begin(), m_unreadRows.end());
        }
        m_prefs->write(write);
    } catch (...) {
        m_unsaved = true;
        m_rewrite = true;
        throw;
    }
    m_unsaved = false;
    m_rewrite = false;
    m_unreadRows.clear();
}

void AppStore::_commit(PrefWrite write, const StoreChange& change) {
    _write(std::move(write));
    emit changed(change);
}

qint64 AppStore::_appendPlace(RecordTable table) {
    return m_lastPlace[int(table)] += kPlaceStep;
}

void AppStore::_putEmployee(size_t index, PrefWrite& write) {
    write.rows.push_back({RecordTable::employees, m_employeePlaces[index], rowJson(*m_employees[index])});
}

void AppStore::_putItem(size_t index, PrefWrite& write) {
    write.rows.push_back({RecordTable::items, m_itemPlaces[index], rowJson(*m_items[index])});
}

void AppStore::_putSession(size_t index, PrefWrite& write) {
    write.rows.push_back({RecordTable::sessions, m_sessionPlaces[index], rowJson(*m_sessions[index])});
}

void AppStore::_openForWriting() {
    if (!m_locked && m_lock) {
        // When the data was read, another copy held the folder or the folder could not be written (a read-only
        // disk, missing rights, a full disk). Either may have changed. Take over only if the data is still as this
        // copy read it: otherwise this copy's save would undo what another one saved.
        if (takeLock(*m_lock)) {
            try {
                if (!m_prefs || m_prefs->readOnly())
                    m_prefs = openSqlitePreferences(QDir(m_dataDir).filePath(kPrefsFile));
                if (storedDigest(*m_prefs) != m_readDigest)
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

namespace {

// Days of the calendar's last date and one more: the key of requirements without a due date that go last.
const qint64 kAfterEveryDate = dayNumber(DateTime{9999, 12, 31}) + 1;
// Added to a day number to make it positive: the first day of year 1 is some 719,000 days before 1970.
constexpr qint64 kDayBias = 1'000'000;

// The stored positions of the requirements `keep` takes, ordered by due date (`undated` is the day of those without
// one) and, within a day, as they are stored. Each is sorted as one 8-byte number, the biased day above the
// position, so no two are equal and the sort needs neither a stable algorithm's buffer nor the records themselves.
template <class Keep> std::vector<quint64> dueOrder(const std::vector<ItemPtr>& items, qint64 undated, Keep keep) {
    std::vector<quint64> order;
    order.reserve(items.size()); // address space only where few are taken: the pages untouched stay unused
    for (size_t i = 0; i < items.size(); ++i) {
        if (!keep(*items[i]))
            continue;
        const auto due = items[i]->dueAt();
        order.push_back(quint64((due ? dayNumber(*due) : undated) + kDayBias) << 32 | quint64(i));
    }
    std::sort(order.begin(), order.end());
    return order;
}

size_t positionOf(quint64 key) {
    return size_t(key & 0xffff'ffffu);
}

template <class Keep> std::vector<ItemPtr> sortedByDue(const std::vector<ItemPtr>& items, qint64 undated, Keep keep) {
    const std::vector<quint64> order = dueOrder(items, undated, keep);
    std::vector<ItemPtr> out;
    out.reserve(order.size());
    for (const quint64 key : order)
        out.push_back(items[positionOf(key)]);
    return out;
}

} // namespace

namespace {
// Where a person's requirements without a due date stand among their dated ones.
const qint64 kUndatedForPerson = dayNumber(DateTime{9999, 1, 1});
} // namespace

std::vector<ItemPtr> AppStore::itemsFor(const QString& employeeId) const {
    return sortedByDue(m_items, kUndatedForPerson, [&](const ControlItem& i) { return i.employeeId == employeeId; });
}

std::unordered_map<QString, std::vector<ItemPtr>> AppStore::itemsByEmployee() const {
    std::unordered_map<QString, std::vector<ItemPtr>> out;
    for (ItemPtr& item : sortedByDue(m_items, kUndatedForPerson, [](const ControlItem&) { return true; }))
        out[item->employeeId].push_back(std::move(item));
    return out;
}

EmployeeFinder::EmployeeFinder(const std::vector<EmployeePtr>& employees) {
    m_byId.reserve(qsizetype(employees.size()));
    for (const EmployeePtr& e : employees)
        if (!m_byId.contains(e->id))
            m_byId.insert(e->id, e.get());
}

const Employee* EmployeeFinder::find(const QString& id) const {
    // The same text is the same id only at the same length: a shorter string may start at the same address.
    if (id.constData() == m_lastText && id.size() == m_lastSize)
        return m_last;
    m_lastText = id.constData();
    m_lastSize = id.size();
    m_last = m_byId.value(id);
    return m_last;
}

std::vector<DueRow> AppStore::sortedRows() const {
    // The people are found in the stored order, where one person's requirements stand together, then sorted.
    const EmployeeFinder people(m_employees);
    std::vector<const Employee*> persons;
    persons.reserve(m_items.size());
    for (const ItemPtr& item : m_items)
        persons.push_back(people.find(item->employeeId));
    const std::vector<quint64> order = dueOrder(m_items, kAfterEveryDate, [](const ControlItem&) { return true; });
    std::vector<DueRow> out;
    out.reserve(order.size());
    for (const quint64 key : order)
        out.push_back(DueRow{m_items[positionOf(key)].get(), persons[positionOf(key)]});
    return out;
}

std::vector<ItemPtr> AppStore::sortedItems() const {
    return sortedByDue(m_items, kAfterEveryDate, [](const ControlItem&) { return true; });
}

EmployeePtr AppStore::employee(const QString& id) const {
    for (const auto& e : m_employees)
        if (e->id == id)
            return e;
    return nullptr;
}

ItemPtr AppStore::item(const QString& id) const {
    const std::optional<size_t> index = _findItem(id);
    return index ? m_items[*index] : nullptr;
}

std::optional<size_t> AppStore::_findItem(const QString& id) const {
    if (const auto hit = m_itemIndex.find(id);
        hit != m_itemIndex.end() && hit->second < m_items.size() && m_items[hit->second]->id == id)
        return hit->second;
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ItemPtr& i) { return i->id == id; });
    if (it == m_items.end())
        return std::nullopt;
    m_itemIndex.clear();
    m_itemIndex.reserve(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        m_itemIndex.emplace(m_items[i]->id, i);
    return size_t(it - m_items.begin());
}

std::vector<ChangeRecord> AppStore::changesFor(const QString& itemId) const {
    std::vector<ChangeRecord> out;
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it)
        if (it->itemId == itemId)
            out.push_back(*it);
    return out;
}

namespace {
StoreChange settingsChange() {
    return StoreChange{StoreChange::settings, false, {}, {}};
}
} // namespace

void AppStore::setOrg(const QString& text) {
    m_org.name = trimmed(text);
    _commit(PrefWrite{{{kOrgKey, m_org.name.toUtf8()}}, {}, false, {}, {}}, settingsChange());
}

namespace {
Organisation trimmedOrganisation(const Organisation& org) {
    Organisation out{trimmed(org.name)};
    for (const auto& [key, field] : kOrgTexts)
        out.*field = trimmed(org.*field);
    for (const CommissionMember& m : org.commission)
        if (!trimmed(m.name).isEmpty())
            out.commission.push_back(CommissionMember{trimmed(m.name), trimmed(m.position), m.role});
    return out;
}
} // namespace

void AppStore::setOrganisation(const Organisation& organisation) {
    Organisation org = trimmedOrganisation(organisation);
    if (const auto problems = organisationProblems(org); !problems.empty())
        throw FormatError(problems.front().message);
    m_org = std::move(org);
    PrefWrite write;
    write.entries[kOrgKey] = m_org.name.toUtf8();
    _organisationEntries(write);
    _commit(std::move(write), settingsChange());
}

void AppStore::_organisationEntries(PrefWrite& write) const {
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
}

void AppStore::setNotifications(bool flag) {
    m_notifications = flag;
    _commit(PrefWrite{{{kNotificationsKey, flag}}, {}, false, {}, {}}, settingsChange());
}

void AppStore::setNotifyDays(const QList<int>& days) {
    m_notifyDays = days;
    std::stable_sort(m_notifyDays.begin(), m_notifyDays.end(), std::greater<>());
    PrefWrite write;
    write.entries[kNotifyDaysKey] = _settingsEntries().at(kNotifyDaysKey);
    _commit(std::move(write), settingsChange());
}

EmployeePtr AppStore::addEmployee(const QString& name, const QString& position) {
    auto e = std::make_shared<const Employee>(Employee{newId(), trimmed(name), trimmed(position), {}});
    m_employees.push_back(e);
    m_employeePlaces.push_back(_appendPlace(RecordTable::employees));
    PrefWrite write;
    _putEmployee(m_employees.size() - 1, write);
    _commit(std::move(write), StoreChange{StoreChange::employees, false, {e->id}, {}});
    return e;
}

bool AppStore::updateEmployee(const Employee& employee) {
    const auto it = std::find_if(m_employees.begin(), m_employees.end(),
                                 [&](const EmployeePtr& e) { return e->id == employee.id; });
    if (it == m_employees.end())
        return false;
    if (const auto problems = employeeProblems(employee, **it, m_clock(), m_employees); !problems.empty())
        throw FormatError(problems.front().message);
    *it = std::make_shared<const Employee>(employee);
    PrefWrite write;
    _putEmployee(size_t(it - m_employees.begin()), write);
    _commit(std::move(write), StoreChange{StoreChange::employees, false, {employee.id}, {}});
    return true;
}

ItemPtr AppStore::saveItem(const ControlItem& item) {
    PrefWrite write;
    ItemPtr stored = _saveItem(item, write);
    _commit(std::move(write), StoreChange{StoreChange::items | StoreChange::changes, false, {}, {item.id}});
    return stored;
}

ItemPtr AppStore::_saveItem(const ControlItem& item, PrefWrite& write, const QString& why) {
    auto stored = std::make_shared<const ControlItem>(item);
    const std::optional<size_t> found = _findItem(item.id);
    size_t index;
    if (!found) {
        _addChange(item, u"создано: "_s + item.title + why, write);
        m_items.push_back(stored);
        m_itemPlaces.push_back(_appendPlace(RecordTable::items));
        index = m_items.size() - 1;
    } else {
        // Attaching or removing documents changes nothing the log follows, so such saves stay out of it.
        index = *found;
        _logChanges(*m_items[index], item, write, why);
        m_items[index] = stored;
    }
    _putItem(index, write);
    return stored;
}

void AppStore::_logChanges(const ControlItem& old, const ControlItem& now, PrefWrite& write, const QString& why) {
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
        _addChange(now, parts.join(u"; "_s) + why, write);
}

void AppStore::_addChange(const ControlItem& item, const QString& text, PrefWrite& write) {
    m_changes.push_back(ChangeRecord{item.id, item.employeeId, m_clock(), text});
    m_changePlaces.push_back(_appendPlace(RecordTable::changes));
    write.rows.push_back({RecordTable::changes, m_changePlaces.back(), rowJson(m_changes.back())});
    if (m_changes.size() > size_t(kMaxChanges)) {
        const auto over = std::ptrdiff_t(m_changes.size()) - kMaxChanges;
        for (auto place = m_changePlaces.begin(); place != m_changePlaces.begin() + over; ++place)
            write.dropRows.emplace_back(RecordTable::changes, *place);
        m_changes.erase(m_changes.begin(), m_changes.begin() + over);
        m_changePlaces.erase(m_changePlaces.begin(), m_changePlaces.begin() + over);
    }
}

namespace {
// Replaces the records of `list` whose ids come again in `records` and appends the others (at places from
// `append`), the rows to write going into `write`. One pass over the list finds them all.
template <class T, class Append>
void upsert(std::vector<std::shared_ptr<const T>>& list, std::vector<qint64>& places, const std::vector<T>& records,
            RecordTable table, Append append, PrefWrite& write, QStringList& ids) {
    QHash<QString, size_t> at;
    for (const T& r : records)
        at.insert(r.id, std::numeric_limits<size_t>::max());
    for (size_t n = 0; n < list.size(); ++n)
        if (const auto it = at.find(list[n]->id); it != at.end())
            *it = n;
    list.reserve(list.size() + records.size());
    places.reserve(list.capacity());
    for (const T& r : records) {
        size_t& index = at[r.id];
        if (index < list.size()) {
            list[index] = std::make_shared<const T>(r);
        } else {
            index = list.size();
            list.push_back(std::make_shared<const T>(r));
            places.push_back(append());
        }
        write.rows.push_back({table, places[index], rowJson(r)});
        ids << r.id;
    }
}
} // namespace

void AppStore::applyImport(const RecordBatch& batch) {
    PrefWrite write;
    StoreChange change{StoreChange::employees | StoreChange::items, true, {}, {}};
    write.rows.reserve(batch.employees.size() + batch.items.size());
    upsert(
        m_employees, m_employeePlaces, batch.employees, RecordTable::employees,
        [this] { return _appendPlace(RecordTable::employees); }, write, change.employeeIds);
    upsert(
        m_items, m_itemPlaces, batch.items, RecordTable::items, [this] { return _appendPlace(RecordTable::items); },
        write, change.itemIds);
    if (!batch.sessions.empty()) {
        QStringList sessionIds;
        upsert(
            m_sessions, m_sessionPlaces, batch.sessions, RecordTable::sessions,
            [this] { return _appendPlace(RecordTable::sessions); }, write, sessionIds);
        change.parts |= StoreChange::sessions;
    }
    if (batch.organisation) {
        m_org = *batch.organisation;
        _organisationEntries(write);
        write.entries[kOrgKey] = m_org.name.toUtf8();
        change.parts |= StoreChange::settings;
    }
    _commit(std::move(write), std::move(change));
}

void AppStore::replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items,
                          std::vector<ChangeRecord> changes, const QString& org,
                          std::vector<TrainingSession> sessions) {
    replaceAll(std::move(employees), std::move(items), std::move(changes), Organisation{org}, std::move(sessions));
}

void AppStore::replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items,
                          std::vector<ChangeRecord> changes, const Organisation& org,
                          std::vector<TrainingSession> sessions) {
    m_employees.clear();
    m_employees.reserve(employees.size());
    for (Employee& e : employees)
        m_employees.push_back(std::make_shared<const Employee>(std::move(e)));
    m_items.clear();
    m_items.reserve(items.size());
    for (ControlItem& i : items)
        m_items.push_back(std::make_shared<const ControlItem>(std::move(i)));
    m_changes = std::move(changes);
    m_sessions.clear();
    m_sessions.reserve(sessions.size());
    for (TrainingSession& s : sessions)
        m_sessions.push_back(std::make_shared<const TrainingSession>(std::move(s)));
    m_sessionPlaces.assign(m_sessions.size(), 0);
    m_employeePlaces.assign(m_employees.size(), 0);
    m_itemPlaces.assign(m_items.size(), 0);
    m_changePlaces.assign(m_changes.size(), 0);
    if (!org.name.isEmpty())
        m_org.name = org.name;
    for (const auto& [key, field] : kOrgTexts)
        if (!(org.*field).isEmpty())
            m_org.*field = org.*field;
    if (!org.commission.empty())
        m_org.commission = org.commission;
    m_rewrite = true; // every row anew, at fresh places
    _commit(PrefWrite{}, StoreChange{StoreChange::everything, true, {}, {}});
}

void AppStore::deleteItem(const QString& id) {
    purge(removeItem(id));
}

void AppStore::deleteEmployee(const QString& id) {
    purge(removeEmployee(id));
}

namespace {
// Takes the matching records out of `list` and their places out of `places`, remembering where each stood;
// the rows to drop go into `write`.
template <typename T, typename Pred>
std::vector<std::pair<size_t, std::shared_ptr<const T>>> takeOut(std::vector<std::shared_ptr<const T>>& list,
                                                                 std::vector<qint64>& places, RecordTable table,
                                                                 PrefWrite& write, QStringList& ids, Pred matches) {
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
} // namespace

Deletion AppStore::removeItem(const QString& id) {
    Deletion deletion;
    PrefWrite write;
    StoreChange change{StoreChange::items, false, {}, {}};
    deletion.items = takeOut(m_items, m_itemPlaces, RecordTable::items, write, change.itemIds,
                             [&](const ControlItem& i) { return i.id == id; });
    _commit(std::move(write), std::move(change));
    return deletion;
}

Deletion AppStore::removeEmployee(const QString& id) {
    Deletion deletion;
    PrefWrite write;
    StoreChange change{StoreChange::employees | StoreChange::items, false, {}, {}};
    deletion.employees = takeOut(m_employees, m_employeePlaces, RecordTable::employees, write, change.employeeIds,
                                 [&](const Employee& e) { return e.id == id; });
    deletion.items = takeOut(m_items, m_itemPlaces, RecordTable::items, write, change.itemIds,
                             [&](const ControlItem& i) { return i.employeeId == id; });
    _commit(std::move(write), std::move(change));
    return deletion;
}

namespace {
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
} // namespace

void AppStore::restore(const Deletion& deletion) {
    StoreChange change{StoreChange::employees | StoreChange::items, false, {}, {}};
    const size_t employeesBefore = m_employees.size(), itemsBefore = m_items.size();
    // Both lists go back whatever room the first had.
    if (!putBack(m_employees, m_employeePlaces, m_lastPlace[int(RecordTable::employees)], deletion.employees,
                 change.employeeIds))
        m_rewrite = true;
    if (!putBack(m_items, m_itemPlaces, m_lastPlace[int(RecordTable::items)], deletion.items, change.itemIds))
        m_rewrite = true;
    PrefWrite write;
    const auto put = [&](const auto& list, const QStringList& ids, auto putOne) {
        for (size_t i = 0; i < list.size(); ++i)
            if (ids.contains(list[i]->id))
                putOne(i);
    };
    if (m_employees.size() != employeesBefore)
        put(m_employees, change.employeeIds, [&](size_t i) { _putEmployee(i, write); });
    if (m_items.size() != itemsBefore)
        put(m_items, change.itemIds, [&](size_t i) { _putItem(i, write); });
    _commit(std::move(write), std::move(change));
}

void AppStore::purge(const Deletion& deletion) {
    for (const auto& entry : deletion.items) {
        const ItemPtr& item = entry.second;
        // Restored meanwhile (undo raced the message's end): its files are in use again.
        if (std::any_of(m_items.cbegin(), m_items.cend(), [&](const ItemPtr& i) { return i == item; }))
            continue;
        try {
            ControlItem gone = *item;
            Attachments::removeAll(m_dataDir, gone);
        } catch (...) {
            // The requirement is gone regardless; a leftover file is harmless.
        }
    }
}

void AppStore::completeOnboarding() {
    // After a failed save the flag is already set in memory; pressing the button again must still save.
    if (m_onboarded && !m_unsaved)
        return;
    m_onboarded = true;
    _commit(PrefWrite{{{kOnboardedKey, true}}, {}, false, {}, {}}, settingsChange());
}

void AppStore::seedDemo() {
    if (!m_employees.empty())
        return;
    const DateTime now = m_clock();
    struct Person {
        const char16_t* name;
        const char16_t* position;
    };
    const Person people[] = {{u"Иванов Иван Иванович", u"Слесарь"},
                             {u"Петрова Анна Сергеевна", u"Менеджер"},
                             {u"Сидоров Пётр Алексеевич", u"Водитель"}};
    RecordBatch batch;
    for (const auto& p : people)
        batch.employees.push_back(Employee{newId(), QString::fromUtf16(p.name), QString::fromUtf16(p.position), {}});
    struct Demo {
        int person;
        const char* kind;
        int monthsAgo;
        int period;
    };
    const Demo demo[] = {
        {0, "medosmotr", 12, 12}, {0, "ot_training", 35, 36}, {1, "ot_instr_workplace", 5, 6}, {2, "siz", 11, 12}};
    for (const auto& d : demo) {
        ControlItem item;
        item.id = newId();
        item.employeeId = batch.employees[size_t(d.person)].id;
        item.kind = QString::fromLatin1(d.kind);
        item.title = presetByKind(item.kind).title;
        item.passedAt = addMonths(now, -d.monthsAgo);
        item.periodMonths = d.period;
        batch.items.push_back(std::move(item));
    }
    applyImport(batch);
}

// --- training sessions ---

namespace {

using PendingItems = std::map<QString, std::optional<ControlItem>>;

// What a change-log entry of a session says after the change itself.
QString sessionNote(const TrainingSession& s, bool undone) {
    const QString what = s.isBriefing() ? u"инструктаж "_s + briefingTitle(s.briefingType) + u' ' + formatDate(s.date)
                         : s.protocolNumber.isEmpty() ? u"обучение "_s + formatDate(s.date)
                                                      : u"протокол № "_s + s.protocolNumber;
    return undone ? u" (отменено: "_s + what + u")"_s : u" ("_s + what + u")"_s;
}

// Whether two versions of a session would change the same requirements in the same way.
bool sameEffect(const TrainingSession& a, const TrainingSession& b) {
    if (dayNumber(a.date) != dayNumber(b.date) || a.program != b.program ||
        a.movesRequirements() != b.movesRequirements() || a.participants.size() != b.participants.size())
        return false;
    for (size_t i = 0; i < a.participants.size(); ++i)
        if (a.participants[i].employeeId != b.participants[i].employeeId ||
            a.participants[i].passed != b.participants[i].passed)
            return false;
    return true;
}

} // namespace

SessionPtr AppStore::session(const QString& id) const {
    for (const SessionPtr& s : m_sessions)
        if (s->id == id)
            return s;
    return nullptr;
}

void AppStore::_undoSession(const TrainingSession& session, PendingItems& pending) const {
    for (const SessionParticipant& p : session.participants) {
        if (p.itemId.isEmpty())
            continue;
        std::optional<ControlItem> current;
        if (const auto it = pending.find(p.itemId); it != pending.end())
            current = it->second;
        else if (const ItemPtr stored = item(p.itemId))
            current = *stored;
        // Gone, or given another date since: the session's change is no longer there to take back.
        if (!current || dayNumber(current->passedAt) != dayNumber(session.date))
            continue;
        if (p.previousPassedAt) {
            current->passedAt = *p.previousPassedAt;
            pending[p.itemId] = std::move(current);
        } else if (current->files.isEmpty()) {
            pending[p.itemId] = std::nullopt;
        }
    }
}

void AppStore::_recordSession(TrainingSession& session, PendingItems& pending) const {
    const TrainingProgram* program = programByKey(session.program);
    QHash<QString, EmployeePtr> people;
    for (const SessionParticipant& p : session.participants)
        people.insert(p.employeeId, nullptr);
    for (const EmployeePtr& e : m_employees)
        if (const auto it = people.find(e->id); it != people.end() && !*it)
            *it = e;
    // The requirements of the participants, as this operation leaves them so far.
    QHash<QString, QStringList> itemIds;
    for (const ItemPtr& i : m_items)
        if (people.contains(i->employeeId))
            itemIds[i->employeeId] << i->id;
    for (const auto& [id, pendingItem] : pending)
        if (pendingItem && !_findItem(id))
            itemIds[pendingItem->employeeId] << id;
    const auto current = [&](const QString& id) -> std::optional<ControlItem> {
        if (const auto it = pending.find(id); it != pending.end())
            return it->second;
        const ItemPtr stored = item(id);
        return stored ? std::optional<ControlItem>(*stored) : std::nullopt;
    };

    for (SessionParticipant& p : session.participants) {
        p.itemId.clear();
        p.previousPassedAt.reset();
        const EmployeePtr person = people.value(p.employeeId);
        if (person) {
            p.name = person->name;
            p.position = person->position;
        }
        if (!p.passed || !program || !person || !session.movesRequirements())
            continue;
        // The requirement of the programme itself, else one of its kind that names no programme yet.
        std::optional<ControlItem> match, unnamed;
        for (const QString& id : itemIds.value(p.employeeId)) {
            std::optional<ControlItem> candidate = current(id);
            if (!candidate || candidate->kind != program->itemKind)
                continue;
            if (candidate->program == program->key) {
                match = std::move(candidate);
                break;
            }
            if (candidate->program.isEmpty() && !unnamed)
                unnamed = std::move(candidate);
        }
        if (!match)
            match = std::move(unnamed);
        if (match) {
            // An older protocol entered late must not undo a later training.
            if (dayNumber(session.date) < dayNumber(match->passedAt))
                continue;
            p.itemId = match->id;
            p.previousPassedAt = match->passedAt;
            match->passedAt = session.date;
            match->program = program->key;
            pending[match->id] = std::move(match);
            continue;
        }
        ControlItem created;
        created.id = newId();
        created.employeeId = p.employeeId;
        created.kind = program->itemKind;
        created.program = program->key;
        created.title = requirementTitle(*program);
        created.passedAt = session.date;
        created.periodMonths = periodWithinCalendar(session.date, program->periodMonths);
        p.itemId = created.id;
        itemIds[p.employeeId] << created.id;
        pending[created.id] = std::move(created);
    }
}

void AppStore::_writePending(const PendingItems& pending, const QString& why, PrefWrite& write, StoreChange& change) {
    QSet<QString> removed;
    for (const auto& [id, pendingItem] : pending) {
        change.itemIds << id;
        if (pendingItem)
            _saveItem(*pendingItem, write, why);
        else
            removed.insert(id);
    }
    if (!removed.isEmpty()) {
        QStringList ids;
        takeOut(m_items, m_itemPlaces, RecordTable::items, write, ids,
                [&](const ControlItem& i) { return removed.contains(i.id); });
    }
}

SessionPtr AppStore::addSession(const TrainingSession& session) {
    TrainingSession s = session;
    if (s.id.isEmpty() || this->session(s.id))
        s.id = newId();
    s.date = s.date.atMidnight();
    if (const QString problem = sessionProblem(s, m_clock()); !problem.isEmpty())
        throw FormatError(problem);
    PendingItems pending;
    _recordSession(s, pending);
    PrefWrite write;
    StoreChange change{StoreChange::sessions | StoreChange::items | StoreChange::changes, false, {}, {}};
    _writePending(pending, sessionNote(s, false), write, change);
    m_sessions.push_back(std::make_shared<const TrainingSession>(std::move(s)));
    m_sessionPlaces.push_back(_appendPlace(RecordTable::sessions));
    _putSession(m_sessions.size() - 1, write);
    _commit(std::move(write), change);
    return m_sessions.back();
}

bool AppStore::updateSession(const TrainingSession& session) {
    const auto it =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const SessionPtr& s) { return s->id == session.id; });
    if (it == m_sessions.end())
        return false;
    const size_t index = size_t(it - m_sessions.begin());
    TrainingSession s = session;
    s.date = s.date.atMidnight();
    if (const QString problem = sessionProblem(s, m_clock(), it->get()); !problem.isEmpty())
        throw FormatError(problem);
    PrefWrite write;
    StoreChange change{StoreChange::sessions, false, {}, {}};
    if (sameEffect(**it, s)) {
        // Numbers from the register, a note, the commission: the requirements stay as they are.
        for (size_t i = 0; i < s.participants.size(); ++i) {
            s.participants[i].itemId = (*it)->participants[i].itemId;
            s.participants[i].previousPassedAt = (*it)->participants[i].previousPassedAt;
        }
    } else {
        PendingItems pending;
        _undoSession(**it, pending);
        _recordSession(s, pending);
        change.parts |= StoreChange::items | StoreChange::changes;
        _writePending(pending, sessionNote(s, false), write, change);
    }
    m_sessions[index] = std::make_shared<const TrainingSession>(std::move(s));
    _putSession(index, write);
    _commit(std::move(write), change);
    return true;
}

void AppStore::deleteSession(const QString& id) {
    const auto it =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const SessionPtr& s) { return s->id == id; });
    if (it == m_sessions.end())
        return;
    const size_t index = size_t(it - m_sessions.begin());
    PendingItems pending;
    _undoSession(**it, pending);
    PrefWrite write;
    StoreChange change{StoreChange::sessions | StoreChange::items | StoreChange::changes, false, {}, {}};
    _writePending(pending, sessionNote(**it, true), write, change);
    write.dropRows.emplace_back(RecordTable::sessions, m_sessionPlaces[index]);
    m_sessions.erase(m_sessions.begin() + std::ptrdiff_t(index));
    m_sessionPlaces.erase(m_sessionPlaces.begin() + std::ptrdiff_t(index));
    _commit(std::move(write), change);
}

} // namespace tolvik
