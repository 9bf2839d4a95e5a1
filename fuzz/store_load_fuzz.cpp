// The stored document as the preferences file hands it over: any bytes must either load or be kept aside.
#include "fuzz_support.h"

#include <QCoreApplication>

using namespace tolvik;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppStore store(fuzz::dataDir(), [] { return fuzz::kNow; });
    PrefEntries entries;
    entries[u"lirva.data.v1"_s] = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    store.setPreferences(std::make_unique<fuzz::MemoryPreferences>(std::move(entries)));
    try {
        store.load();
    } catch (const Error&) {
        return 0;
    }
    // Whatever was read is written back whole and reads again to the same document.
    const QByteArray written = store.document();
    AppStore again(fuzz::dataDir(), [] { return fuzz::kNow; });
    PrefEntries second;
    second[u"lirva.data.v1"_s] = written;
    again.setPreferences(std::make_unique<fuzz::MemoryPreferences>(std::move(second)));
    again.load();
    FUZZ_CHECK(again.employees.size() == store.employees.size());
    FUZZ_CHECK(again.items.size() == store.items.size());
    FUZZ_CHECK(again.document() == written);
    return 0;
}
