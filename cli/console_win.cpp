#include "console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace tolvik::cli {

void prepareStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool writeToConsole(std::FILE* stream, std::u16string_view text) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    std::fflush(stream);
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const auto* data = reinterpret_cast<const wchar_t*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        // Large writes to a console fail on older systems; a few thousand characters at a time always pass.
        DWORD written = 0;
        const DWORD chunk = DWORD(left < 8192 ? left : 8192);
        if (!WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0)
            return true; // the console is gone: nothing better to do with the text
        data += written;
        left -= written;
    }
    return true;
}

} // namespace tolvik::cli
