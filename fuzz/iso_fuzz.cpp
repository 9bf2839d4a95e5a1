// The ISO 8601 reader: both entry points agree, and what it reads is written back to text that reads the same.
#include "fuzz_support.h"

#include <QCoreApplication>

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const auto fromBytes = parseIso(text, size);
    const QByteArray bytes(text, qsizetype(size));
    if (QUtf8StringView(bytes).isValidUtf8()) {
        const auto fromString = parseIso(QString::fromUtf8(bytes));
        FUZZ_CHECK(fromBytes.has_value() == fromString.has_value());
        if (fromBytes)
            FUZZ_CHECK(*fromBytes == *fromString);
    }
    if (fromBytes) {
        const QString written = toIso(*fromBytes);
        const auto back = parseIso(written);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == *fromBytes);
        char buffer[40];
        const size_t n = writeIso(*fromBytes, buffer);
        FUZZ_CHECK(QByteArray(buffer, qsizetype(n)) == written.toUtf8());
    }
    return 0;
}
