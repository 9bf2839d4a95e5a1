#include "window_metrics.h"

#include <gtest/gtest.h>

using namespace tolvik::host;

namespace {

TEST(HostWindowMetrics, ScalesTheMainWindowByMonitorDpiTruncating) {
    const struct {
        unsigned dpi;
        WindowRect expected;
    } cases[] = {
        {96, {10, 10, 1280, 720}},   // 100 %
        {120, {12, 12, 1600, 900}},  // 125 %: 12.5 is truncated, not rounded
        {144, {15, 15, 1920, 1080}}, // 150 %
        {168, {17, 17, 2240, 1260}}, // 175 %: 17.5
        {192, {20, 20, 2560, 1440}}, // 200 %
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaledForDpi(mainWindowLogicalRect, c.dpi), c.expected) << c.dpi;
}

TEST(HostWindowMetrics, TitleBarFollowsAppsUseLightTheme) {
    EXPECT_EQ(titleBarTheme(0u), TitleBarTheme::dark);
    EXPECT_EQ(titleBarTheme(1u), TitleBarTheme::light);
    EXPECT_EQ(titleBarTheme(0xFFFFFFFFu), TitleBarTheme::light);
    EXPECT_EQ(titleBarTheme(std::nullopt), std::nullopt) << "an unreadable value leaves the system's look";
}

} // namespace
