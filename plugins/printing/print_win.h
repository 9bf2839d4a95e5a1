#pragma once

// Win32 and the standard library only, so that the cross compiler can check it anywhere.

#include <string>

namespace tolvik::plugins::win32 {

// Asks the shell to print the file with the "print" verb of the program registered for PDF files.
// Returns the system's error code, 0 on success.
unsigned long printWithShell(const std::wstring& path);

} // namespace tolvik::plugins::win32
