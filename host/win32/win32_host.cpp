/*
 * Wraps the Win32 calls behind the host's console, COM, command line, window placement, icon and
 * title bar. Windows are passed in as void* holding an HWND. Placement makes a round trip:
 * placeWindow turns logical pixels into physical ones by the DPI that dpiNear finds, and
 * normalPlacement converts the restored rectangle back the same way. A successful initializeCom
 * has to be paired with uninitializeCom on the same thread.
 */
#include "win32_host.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace tolvik::host::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD darkModeAttribute = 20;
// The program's icon in lirva.rc.
constexpr int iconResource = 101;

void reopenOnConsole(FILE* stream, int fallbackDescriptor) {
    FILE* reopened = nullptr;
    // freopen_s rebinds the given stream itself and returns non-zero on failure; the descriptor is
    // then pointed at whatever stdout uses.
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), fallbackDescriptor);
}

unsigned dpiNear(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    // GetDpiForMonitor lives in Shcore.dll, which Windows 7 lacks; the manifest targets 10, but the window
    // should still open at 100 % anywhere.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // 96 stands for 100 % and remains the answer if the library, the function or the query is
    // unavailable.
    unsigned dpi = 96;
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        if (auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))) {
            UINT x = 96, y = 96;
            if (SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)))
                dpi = x;
        }
        // Released after the last use of getDpi, whose address is valid only while the library is
        // loaded.
        FreeLibrary(shcore);
    }
    return dpi;
}

} // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A GUI program's streams are connected only when the parent redirected them; those stay as they are.
        if (_fileno(stdout) < 0)
            reopenOnConsole(stdout, 1);
        if (_fileno(stderr) < 0)
            reopenOnConsole(stderr, 2);
        // Makes std::cout and std::cerr share the C streams, so C++ output reaches the console
        // too.
        std::ios::sync_with_stdio();
        return;
    }
    if (IsDebuggerPresent() && AllocConsole()) {
        reopenOnConsole(stdout, 1);
        reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
    }
}

bool initializeCom() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE (COM already initialised on this thread) counts as success and needs its own
    // CoUninitialize. A failure, such as a different apartment model already chosen, must not be
    // balanced by one, so the caller has to keep this result.
    return SUCCEEDED(result);
}

void uninitializeCom() {
    CoUninitialize();
}

std::vector<std::u16string> commandLine() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::u16string> result;
    if (!arguments)
        return result;
    // The strings are read as char16_t below, which needs both types to have the same width.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    for (int i = 0; i < count; ++i) {
        const auto* begin = reinterpret_cast<const char16_t*>(arguments[i]);
        result.emplace_back(begin, wcslen(arguments[i]));
    }
    // The pointer array and its strings are one allocation, freed in one call once the copies
    // exist.
    LocalFree(arguments);
    return result;
}

void placeWindow(void* window, const WindowRect& logical) {
    const unsigned dpi = dpiNear(POINT{logical.x, logical.y});
    // At 144 DPI the logical rectangle 10, 10, 1280, 720 becomes 15, 15, 1920, 1080.
    const WindowRect physical = scaledForDpi(logical, dpi);
    SetWindowPos(static_cast<HWND>(window), nullptr, physical.x, physical.y, physical.width, physical.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Placement normalPlacement(void* window) {
    const auto hwnd = static_cast<HWND>(window);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires length to be filled in first. If the call fails, the result is
    // an empty rectangle, not maximised, which readWindowState would reject on the next start.
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(hwnd, &placement))
        return {};
    RECT normal = placement.rcNormalPosition;
    // The normal rectangle is in workspace coordinates, which start at the corner of the monitor's work area (a
    // task bar on the left or at the top moves it); placeWindow takes screen coordinates.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // With a 48-pixel task bar at the top, a stored top of 100 becomes 148 on screen. Without this
    // shift the window would creep towards the task bar at each restart.
    if (GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &monitor))
        OffsetRect(&normal, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
    const WindowRect physical{normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top};
    return {logicalForDpi(physical, dpiNear(POINT{normal.left, normal.top})), IsZoomed(hwnd) != FALSE};
}

WindowRect clientArea(void* window) {
    const auto hwnd = static_cast<HWND>(window);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The client rectangle starts at 0, 0 in its own coordinates; ClientToScreen supplies the
    // screen position, while the size needs no conversion.
    POINT origin{client.left, client.top};
    ClientToScreen(hwnd, &origin);
    return {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

void applyIcon(void* window) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto load = [instance](int metricX, int metricY) {
        return reinterpret_cast<LPARAM>(LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                                   GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0));
    };
    const auto hwnd = static_cast<HWND>(window);
    // The two sizes are independent: if one cannot be loaded, no message is sent for it and the
    // other is still set.
    if (const LPARAM bigIcon = load(SM_CXICON, SM_CYICON))
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, bigIcon);
    if (const LPARAM smallIcon = load(SM_CXSMICON, SM_CYSMICON))
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, smallIcon);
}

void applyTitleBarTheme(void* window) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // The type filter makes a value that is not a DWORD fail like a missing one; both become
    // nullopt, and the title bar is left alone.
    const auto theme = titleBarTheme(status == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
    if (!theme)
        return;
    const BOOL dark = *theme == TitleBarTheme::dark ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), darkModeAttribute, &dark, sizeof(dark));
}

HostMessage classify(const void* message) {
    // The pointer is read without a check, so it must refer to a live MSG.
    const auto* msg = static_cast<const MSG*>(message);
    switch (msg->message) {
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        return HostMessage::colorizationChanged;
    case WM_FONTCHANGE:
        return HostMessage::fontChange;
    default:
        return HostMessage::other;
    }
}

} // namespace tolvik::host::win32
