/*
 * Writes the buffered backup stream to its device and rescues a damaged document. The rescue
 * parses the text, tries each record of four lists with its own reader, and sorts the results into
 * typed vectors or one array of leftovers. Both then go through the same writer as an ordinary
 * backup.
 */
#include "store/backup_document.h"

#include "domain/errors.h"

using namespace Qt::StringLiterals;

namespace tolvik {

void DeviceStream::Flush() {
    if (m_used == 0)
        return;
    const qint64 size = qint64(m_used);
    // Emptied before the write, so after a failed write the next Put starts at the front of the
    // buffer and those bytes are not sent twice.
    m_used = 0;
    if (m_device.write(m_buffer, size) != size)
        throw IoError(m_device.errorString());
}

Salvage salvageDocument(const QByteArray& document, const QString& org, const DateTime& now) {
    rapidjson::Document doc;
    // Iterative parsing keeps deeply nested input from exhausting the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(document.constData(), size_t(document.size()));
    rapidjson::Document unreadable(rapidjson::kArrayType);
    auto& allocator = unreadable.GetAllocator();
    std::vector<Employee> employees;
    std::vector<ControlItem> items;
    std::vector<ChangeRecord> changes;
    std::vector<TrainingSession> sessions;
    if (doc.HasParseError() || !doc.IsObject()) {
        unreadable.PushBack(rapidjson::Value(document.constData(), rapidjson::SizeType(document.size()), allocator),
                            allocator);
    } else {
        const auto each = [&](const char* key, const auto& read) {
            const rapidjson::Value* list = json::member(doc, key);
            if (!list)
                return;
            // A missing key adds nothing, while a value that is no list is kept whole and counts
            // as one unreadable entry.
            if (!list->IsArray()) {
                unreadable.PushBack(rapidjson::Value(*list, allocator), allocator);
                return;
            }
            for (const auto& v : list->GetArray()) {
                try {
                    read(v);
                } catch (const Error&) {
                    // Copied with this array's own allocator, since the value belongs to `doc`. Of
                    // three employees with one failing, two are restored and `unreadable` grows by
                    // one.
                    unreadable.PushBack(rapidjson::Value(v, allocator), allocator);
                }
            }
        };
        each("employees", [&](const rapidjson::Value& v) { employees.push_back(json::readEmployee(v)); });
        each("items", [&](const rapidjson::Value& v) { items.push_back(json::readItem(v, now)); });
        each("changes", [&](const rapidjson::Value& v) { changes.push_back(json::readChange(v, now)); });
        each("sessions", [&](const rapidjson::Value& v) { sessions.push_back(json::readSession(v, now)); });
    }
    return Salvage{backupDocument(now, Organisation{org}, employees, items, changes, sessions, &unreadable),
                   int(employees.size()), int(items.size()), int(unreadable.Size())};
}

} // namespace tolvik
