#include "store/loader.h"

#include "domain/models_json.h"

#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <exception>
#include <iterator>
#include <string>
#include <tuple>

namespace tolvik {

namespace {

// The rows of a table made into records on two threads: the reading one takes the rows out of the file in batches
// and a helper makes records of them meanwhile, the reader joining in when it is done or the helper falls behind.
// Records and places come out in the stored order; a row that does not read is listed in `unread` and skipped.
// `make(json, pool)` makes one record; each thread has its own pool of shared texts.
template <class Record, class Make> class ParallelRows {
public:
    using Result = LoadedRows<Record>;

    explicit ParallelRows(Make make)
        : m_make(std::move(make)) {}

    Result read(RecordFile& file, RecordTable table) {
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
            file.readRows(table, [&](qint64 place, QByteArrayView json) {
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

} // namespace

LoadedRows<Employee> loadEmployeeRows(RecordFile& file) {
    const auto make = [](QByteArrayView json, json::TextPool& pool) {
        return readRow(json, [&](const rapidjson::Value& v) { return json::readEmployee(v, &pool); });
    };
    return ParallelRows<Employee, decltype(make)>(make).read(file, RecordTable::employees);
}

LoadedRows<ControlItem> loadItemRows(RecordFile& file, const DateTime& now) {
    const auto make = [now](QByteArrayView json, json::TextPool& pool) {
        return readRow(json, [&](const rapidjson::Value& v) { return json::readItem(v, now, &pool); });
    };
    return ParallelRows<ControlItem, decltype(make)>(make).read(file, RecordTable::items);
}

} // namespace tolvik
