#pragma once

// Command-line arguments as the host hands them to the application library: UTF-8 text. Only the standard
// library here, so that the Windows entry point can use it as well as the tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::host {

// Windows limits a command line to this many UTF-16 units; no single argument is converted beyond it.
inline constexpr std::size_t maxArgumentUnits = 32767;

// Converts one argument. Only its first maxArgumentUnits units are converted (never splitting a surrogate
// pair); an argument that is not valid UTF-16 (an unpaired surrogate) becomes an empty string.
std::string argumentToUtf8(std::u16string_view argument);

// The arguments after the program path, in order and converted; empty when there are none.
std::vector<std::string> argumentsFromCommandLine(const std::vector<std::u16string>& commandLine);

} // namespace tolvik::host
