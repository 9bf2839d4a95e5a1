/*
 * Converts window rectangles between logical and physical pixels, fits them into a screen area and
 * picks the title bar theme. The functions keep no state and call no system API, so results depend
 * on the arguments alone.
 */
#include "window_metrics.h"

#include <algorithm>
#include <cmath>

namespace tolvik::host {

WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = dpi / 96.0;
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

WindowRect logicalForDpi(const WindowRect& physical, unsigned dpi) {
    // A DPI of 0 counts as 100 % to avoid dividing by zero. At 120 DPI, 12 gives 9.6 and rounds
    // back to 10.
    const double scale = dpi == 0 ? 1.0 : 96.0 / dpi;
    const auto logical = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    return {logical(physical.x), logical(physical.y), logical(physical.width), logical(physical.height)};
}

WindowRect fittedInto(const WindowRect& wanted, const WindowRect& available) {
    WindowRect fitted = wanted;
    fitted.width = std::clamp(wanted.width, 1, std::max(available.width, 1));
    fitted.height = std::clamp(wanted.height, 1, std::max(available.height, 1));
    // The size is limited first, so the upper bound uses the final width: 1280 wide in a 1920-wide
    // area at 0 allows x from 0 to 640.
    fitted.x = std::clamp(wanted.x, available.x, available.x + available.width - fitted.width);
    fitted.y = std::clamp(wanted.y, available.y, available.y + available.height - fitted.height);
    return fitted;
}

std::optional<TitleBarTheme> titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0 ? TitleBarTheme::dark : TitleBarTheme::light;
}

} // namespace tolvik::host
