#include "print_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace tolvik::plugins::win32 {

unsigned long printWithShell(const std::wstring& path) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No window of ours to hang a dialog on, and the printing program should not come to the front.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"print";
    info.lpFile = path.c_str();
    info.nShow = SW_HIDE;
    if (ShellExecuteExW(&info))
        return 0;
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_NO_ASSOCIATION;
}

} // namespace tolvik::plugins::win32
