#pragma once

// The current user's Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run); Win32 and the standard
// library only.

#include <string>

namespace tolvik::win32 {

bool runValueExists(const std::wstring& name);
bool setRunValue(const std::wstring& name, const std::wstring& command);
// True also when there was no such value.
bool removeRunValue(const std::wstring& name);

} // namespace tolvik::win32
