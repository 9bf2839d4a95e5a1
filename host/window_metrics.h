#pragma once

// Window placement and title-bar arithmetic shared by the Windows code and the tests; standard library only.

#include <cstdint>
#include <optional>

namespace tolvik::host {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Where the main window goes, in logical pixels: origin (10, 10), outer size 1280 x 720, frame included.
inline constexpr WindowRect mainWindowLogicalRect{10, 10, 1280, 720};

// Logical pixels to physical ones on a monitor of `dpi` (96 is 100 %). Each product is truncated towards zero,
// as the system does when it creates a window: at 120 DPI the origin 10 becomes 12, not 13.
WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi);
// Physical pixels back to logical ones, rounded: the inverse of scaledForDpi for whatever it produced.
WindowRect logicalForDpi(const WindowRect& physical, unsigned dpi);

// Where a window that asks for `wanted` goes in the free area of a screen: no larger than that area, and moved
// as little as needed to lie wholly inside it (a window remembered on a monitor that is gone, or larger than a
// screen at a high scale factor, is always reachable).
WindowRect fittedInto(const WindowRect& wanted, const WindowRect& available);

enum class TitleBarTheme { dark, light };

// The current user's "AppsUseLightTheme" value: 0 asks for a dark title bar, anything else for a light one.
// Without a readable value the title bar keeps the system's default look (nothing to apply).
std::optional<TitleBarTheme> titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace tolvik::host
