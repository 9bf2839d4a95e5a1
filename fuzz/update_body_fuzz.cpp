// The body of the update server's answer.
#include "fuzz_support.h"

#include "platform/updates.h"

#include <QCoreApplication>

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto info = Updates::_fromBody(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Nothing is checked about the result, so an input fails only by a crash, an escaping
    // exception or a sanitizer report.
    if (info)
        (void)Updates::isNewer(info->version);
    return 0;
}
