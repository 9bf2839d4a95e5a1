// The stored document as the record file hands it over: any bytes must either load or be kept aside, as a
// backup file that reads back.
#include "formats/backup.h"
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QFile>

using namespace tolvik;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppStore store(fuzz::dataDir(), [] { return fuzz::kNow; });
    FileEntries entries;
    entries[u"lirva.data.v1"_s] = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    store.setRecordFile(std::make_unique<fuzz::MemoryRecordFile>(std::move(entries)));
    try {
        store.load();
    } catch (const Error&) {
        return 0;
    }
    if (const auto& unread = store.unreadData(); unread && !unread->copyPath.isEmpty()) {
        QFile copy(unread->copyPath);
        FUZZ_CHECK(copy.open(QIODevice::ReadOnly));
        const BackupData kept = Backup::parseBytes(copy.readAll(), fuzz::kNow); // throws, and so fails, if not a backup
        FUZZ_CHECK(int(kept.employees.size()) == unread->copyEmployees);
        FUZZ_CHECK(int(kept.items.size()) == unread->copyItems);
        copy.close();
        copy.remove(); // one file per distinct document would otherwise pile up over a run
    }
    // Whatever was read is written back whole and reads again to the same document.
    const QByteArray written = store.document();
    AppStore again(fuzz::dataDir(), [] { return fuzz::kNow; });
    FileEntries second;
    second[u"lirva.data.v1"_s] = written;
    again.setRecordFile(std::make_unique<fuzz::MemoryRecordFile>(std::move(second)));
    again.load();
    FUZZ_CHECK(again.employees().size() == store.employees().size());
    FUZZ_CHECK(again.items().size() == store.items().size());
    FUZZ_CHECK(again.document() == written);
    return 0;
}
