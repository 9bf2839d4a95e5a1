#pragma once

// The record file held in memory, applied as the SQLite file applies a write: for tests that make a backend fail on
// demand, and for the fuzzers, where saves must cost nothing.

#include "store/record_file.h"

#include <map>

namespace tolvik::test {

class MemoryRecordFile : public RecordFile {
public:
    explicit MemoryRecordFile(FileEntries entries = {})
        : stored(std::move(entries)) {}

    FileEntries readAll() override { return stored; }
    void readRows(RecordTable table, const RowReader& row) override {
        for (const auto& [place, json] : rows[int(table)])
            row(place, json);
    }
    void write(const RecordWrite& change) override {
        if (change.replaceRows)
            for (auto& table : rows)
                table.clear();
        for (const auto& [table, place] : change.dropRows)
            rows[int(table)].erase(place);
        for (const RecordWrite::Row& row : change.rows)
            rows[int(row.table)][row.place] = row.json;
        for (const QString& key : change.dropEntries)
            stored.erase(key);
        for (const auto& [key, value] : change.entries)
            stored[key] = value;
    }

    FileEntries stored;
    std::map<qint64, QByteArray> rows[std::size(kRecordTables)];
};

} // namespace tolvik::test
