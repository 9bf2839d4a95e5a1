// For tools/test-windows: what a user does with the program's window, from outside the program, on Windows.
//   window_tool wait TITLE [SECONDS]   waits until a visible top-level window has this title; prints its outer
//                                      rectangle "x y width height" and exits 0, or 1 when none came in time
//   window_tool close TITLE            asks that window to close, as its close button does (WM_CLOSE)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND findVisible(const wchar_t* title) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, title)) != nullptr) {
        if (IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_tool wait|close TITLE [SECONDS]\n");
        return 2;
    }
    const std::wstring command = argv[1];
    const wchar_t* title = argv[2];
    if (command == L"wait") {
        const int seconds = argc > 3 ? std::wcstol(argv[3], nullptr, 10) : 60;
        for (int waited = 0; waited < seconds * 10; ++waited) {
            if (HWND window = findVisible(title)) {
                RECT r{};
                GetWindowRect(window, &r);
                std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
                return 0;
            }
            Sleep(100);
        }
        return 1;
    }
    if (command == L"close") {
        HWND window = findVisible(title);
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    return 2;
}
