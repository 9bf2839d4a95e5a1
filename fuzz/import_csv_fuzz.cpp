// An import file: decoded as the program decodes it, then read into a store that saves into memory.
#include "fuzz_support.h"

#include "core/importer.h"

#include <QCoreApplication>

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AppStore* store = [] {
        auto* s = new AppStore(fuzz::dataDir(), [] { return fuzz::kNow; });
        s->setPreferences(std::make_unique<fuzz::MemoryPreferences>());
        s->load();
        return s;
    }();
    store->employees.clear();
    store->items.clear();
    const QString text = decodeImportBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        const ImportResult result = importCsv(*store, text);
        (void)result;
    } catch (const Error& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    for (const ItemPtr& item : store->items)
        FUZZ_CHECK(store->employee(item->employeeId) != nullptr);
    return 0;
}
