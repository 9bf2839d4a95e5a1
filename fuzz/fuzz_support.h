#pragma once

#include "core/errors.h"
#include "core/preferences.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tolvik::fuzz {

// Preferences held in memory: a fuzzed document goes in without a file, and saves cost nothing.
class MemoryPreferences : public Preferences {
public:
    explicit MemoryPreferences(PrefEntries entries = {})
        : m_entries(std::move(entries)) {}
    PrefEntries readAll() override { return m_entries; }
    void readRows(RecordTable table, const RowReader& row) override {
        for (const auto& [place, json] : m_rows[int(table)])
            row(place, json);
    }
    void write(const PrefWrite& change) override {
        if (change.replaceRows)
            for (auto& rows : m_rows)
                rows.clear();
        for (const auto& [table, place] : change.dropRows)
            m_rows[int(table)].erase(place);
        for (const PrefWrite::Row& row : change.rows)
            m_rows[int(row.table)][row.place] = row.json;
        for (const QString& key : change.dropEntries)
            m_entries.erase(key);
        for (const auto& [key, value] : change.entries)
            m_entries[key] = value;
    }

private:
    PrefEntries m_entries;
    std::map<qint64, QByteArray> m_rows[std::size(kRecordTables)];
};

// A data folder of this process, for the lock file and documents kept aside.
inline QString dataDir() {
    static const QString dir =
        QDir::temp().filePath(QStringLiteral("tolvik-fuzz-%1").arg(QCoreApplication::applicationPid()));
    return dir;
}

inline const DateTime kNow{2025, 3, 7, 12, 0, 0};

// A failed check: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                             \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

} // namespace tolvik::fuzz
