#pragma once

// How tolvik's text reaches whoever reads it. Elsewhere the standard streams carry UTF-8 bytes as they are. On
// Windows they are switched to binary at start, so that a pipe or a file gets the same UTF-8 with bare line feeds
// as on Linux (and standard input is read byte for byte), while text for a console window is written as UTF-16,
// which shows Cyrillic whatever the console's code page is.

#include <cstdio>
#include <string_view>

namespace tolvik::cli {

#if defined(_WIN32)
void prepareStandardStreams();
// Writes `text` to the console window behind `stream`; false when the stream is not a console.
bool writeToConsole(std::FILE* stream, std::u16string_view text);
#else
inline void prepareStandardStreams() {}
inline bool writeToConsole(std::FILE*, std::u16string_view) {
    return false;
}
#endif

} // namespace tolvik::cli
