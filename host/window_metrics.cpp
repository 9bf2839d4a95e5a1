#include "window_metrics.h"

namespace tolvik::host {

WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = dpi / 96.0;
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

std::optional<TitleBarTheme> titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0 ? TitleBarTheme::dark : TitleBarTheme::light;
}

} // namespace tolvik::host
