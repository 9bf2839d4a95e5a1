// A backup file as the user picks it: any bytes end in data or in a FormatError with its message.
#include "fuzz_support.h"

#include "formats/backup.h"

#include <QCoreApplication>

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const BackupData backup =
            Backup::parseBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), fuzz::kNow);
        (void)backup.summary();
    } catch (const FormatError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    return 0;
}
