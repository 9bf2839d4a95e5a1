/*
 * Checks how the UTF-16 command line becomes a list of UTF-8 arguments. One test converts single
 * arguments from a table of valid, malformed and overlong input; the other checks the whole list.
 * Malformed text gives an empty string, not an error.
 */
#include "arguments.h"

#include <gtest/gtest.h>

using tolvik::host::argumentsFromCommandLine;
using tolvik::host::argumentToUtf8;
using tolvik::host::maxArgumentUnits;

namespace {

std::string utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

struct ConversionCase {
    const char* what;
    std::u16string argument;
    std::string expected;
};

TEST(HostArguments, ConvertsValidUtf16AndEmptiesInvalid) {
    const std::u16string longAscii(40000, u'a');
    // The pair begins on the last unit the cap allows, so a plain cut would split it; the result
    // ends one unit early.
    const std::u16string pairAtCap = std::u16string(maxArgumentUnits - 1, u'a') + u"\U0001F600" + u"tail";
    // Exactly as long as the cap: nothing was cut here, so the lone half is an error and empties
    // the whole argument.
    const std::u16string loneHighAtCap = std::u16string(maxArgumentUnits - 1, u'a') + char16_t(0xD83D);
    const ConversionCase cases[] = {
        {"ascii", u"--verbose", "--verbose"},
        {"cyrillic", u"Толвик", utf8(u8"Толвик")},
        {"pair outside the basic plane", u"a\U0001F600b", utf8(u8"a\U0001F600b")},
        {"empty argument", u"", ""},
        {"lone high surrogate at the end", std::u16string(u"ab") + char16_t(0xD800), ""},
        {"lone low surrogate", std::u16string(u"a") + char16_t(0xDC00) + u"b", ""},
        {"high surrogate before a plain unit", std::u16string(1, char16_t(0xDBFF)) + u"x", ""},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, ""},
        {"longer than the cap", longAscii, std::string(maxArgumentUnits, 'a')},
        {"pair across the cap is left out whole", pairAtCap, std::string(maxArgumentUnits - 1, 'a')},
        {"invalid within the cap", loneHighAtCap, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argumentToUtf8(c.argument), c.expected) << c.what;
}

TEST(HostArguments, DropsTheProgramPathAndKeepsOrder) {
    EXPECT_TRUE(argumentsFromCommandLine({}).empty());
    EXPECT_TRUE(argumentsFromCommandLine({u"C:\\Program Files\\Tolvik\\lirva.exe"}).empty());
    const std::vector<std::string> expected{"--one", "", utf8(u8"два"), ""};
    // The malformed last argument stays in the list as an empty entry instead of vanishing.
    EXPECT_EQ(argumentsFromCommandLine({u"lirva.exe", u"--one", u"", u"два", std::u16string(1, char16_t(0xDC01))}),
              expected);
}

} // namespace
