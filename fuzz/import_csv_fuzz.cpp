// An import file: decoded as the program decodes it, then read into a store that saves into memory.
#include "fuzz_support.h"

#include "formats/importer.h"

#include <QCoreApplication>

#include <algorithm>

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AppStore* store = [] {
        auto* s = new AppStore(fuzz::dataDir(), [] { return fuzz::kNow; });
        s->setRecordFile(std::make_unique<fuzz::MemoryRecordFile>());
        s->load();
        return s;
    }();
    store->replaceAll({}, {}, {}, QString());
    const QString text = decodeImportBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        const ImportResult result = importCsv(*store, text);
        (void)result;
    } catch (const Error& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    // No control character comes in with a text, and no due date leaves four-digit years.
    const auto clean = [](const QString& text) {
        return std::none_of(text.cbegin(), text.cend(),
                            [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); });
    };
    for (const EmployeePtr& e : store->employees())
        FUZZ_CHECK(clean(e->name) && clean(e->position));
    for (const ItemPtr& item : store->items()) {
        FUZZ_CHECK(store->employee(item->employeeId) != nullptr);
        FUZZ_CHECK(clean(item->title));
        const auto due = item->dueAt();
        FUZZ_CHECK(!due || (due->year >= 1 && due->year <= 9999));
    }
    return 0;
}
