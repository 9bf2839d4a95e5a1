/*
 * Turns UTF-16 command-line arguments into UTF-8 strings. argumentsFromCommandLine skips the first
 * entry and passes each later one to argumentToUtf8, which caps its length, joins surrogate pairs
 * into code points and has appendUtf8 encode them in one to four bytes. No state is kept between
 * calls.
 */
#include "arguments.h"

#include <algorithm>

namespace tolvik::host {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string argumentToUtf8(std::u16string_view argument) {
    std::size_t length = std::min(argument.size(), maxArgumentUnits);
    // Cutting between the halves of a pair would turn a valid argument into an invalid one.
    if (length < argument.size() && length > 0 && isHighSurrogate(argument[length - 1]) &&
        isLowSurrogate(argument[length]))
        --length;
    std::string out;
    // Enough for the worst case: a lone unit takes at most three bytes, and a pair takes four for
    // its two units.
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = argument[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 >= length || !isLowSurrogate(argument[i + 1]))
                return {};
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(argument[i + 1]) - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else if (isLowSurrogate(unit)) {
            return {};
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::vector<std::string> argumentsFromCommandLine(const std::vector<std::u16string>& commandLine) {
    std::vector<std::string> arguments;
    // An invalid argument still adds its empty string, so the ones after it keep their positions.
    for (std::size_t i = 1; i < commandLine.size(); ++i)
        arguments.push_back(argumentToUtf8(commandLine[i]));
    return arguments;
}

} // namespace tolvik::host
