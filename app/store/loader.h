#pragma once

// Reading the record tables at start-up: one row into a record, and the two big tables (people and requirements)
// made into records on two threads.

#include "store/record_file.h"
#include "domain/errors.h"
#include "domain/models.h"

#include <QByteArrayView>
#include <QString>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tolvik {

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
        throw FormatError(QStringLiteral("Сохранённые данные повреждены."));
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data());
    if (doc.HasParseError())
        throw FormatError(QString::fromLatin1(rapidjson::GetParseError_En(doc.GetParseError())));
    return read(static_cast<const rapidjson::Value&>(doc));
}

// The records of one table in the stored order, with their places; the places of rows that did not read.
template <class Record> struct LoadedRows {
    std::vector<std::shared_ptr<const Record>> records;
    std::vector<qint64> places;
    std::vector<qint64> unread;
};

// Texts that repeat from record to record (a kind, a title, a position, the person a requirement belongs to, a
// note) share one copy in memory.
LoadedRows<Employee> loadEmployeeRows(RecordFile& file);
LoadedRows<ControlItem> loadItemRows(RecordFile& file, const DateTime& now);

} // namespace tolvik
