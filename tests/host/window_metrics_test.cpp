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
    for (const auto& c : cases) {
        EXPECT_EQ(scaledForDpi(mainWindowLogicalRect, c.dpi), c.expected) << c.dpi;
        // What is kept when the window closes comes back to the same place at the next start.
        EXPECT_EQ(logicalForDpi(c.expected, c.dpi), mainWindowLogicalRect) << c.dpi;
    }
}

TEST(HostWindowMetrics, AWindowIsFittedIntoTheFreeAreaOfItsScreen) {
    const WindowRect fullHd{0, 0, 1920, 1040}; // 1920 x 1080 less a task bar
    const WindowRect at200{0, 0, 960, 516};     // the same screen at 200 %
    const WindowRect right{1920, 0, 1280, 984}; // a second monitor to the right, with a task bar of its own
    const struct {
        WindowRect wanted, available, expected;
    } cases[] = {
        {{10, 10, 1280, 720}, fullHd, {10, 10, 1280, 720}},      // fits: unchanged
        {{10, 10, 1280, 720}, at200, {0, 0, 960, 516}},          // larger than the screen: as large as the screen
        {{1700, 900, 800, 600}, fullHd, {1120, 440, 800, 600}},  // hangs over the edges: moved in, size kept
        {{-400, -50, 800, 600}, fullHd, {0, 0, 800, 600}},       // above and left of the screen
        {{5000, 3000, 800, 600}, right, {2400, 384, 800, 600}},  // remembered far away: brought onto the monitor
        {{2000, 100, 1600, 1200}, right, {1920, 0, 1280, 984}},  // larger than the second monitor
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittedInto(c.wanted, c.available), c.expected)
            << c.wanted.x << ' ' << c.wanted.y << ' ' << c.wanted.width << ' ' << c.wanted.height;
}

TEST(HostWindowMetrics, TitleBarFollowsAppsUseLightTheme) {
    EXPECT_EQ(titleBarTheme(0u), TitleBarTheme::dark);
    EXPECT_EQ(titleBarTheme(1u), TitleBarTheme::light);
    EXPECT_EQ(titleBarTheme(0xFFFFFFFFu), TitleBarTheme::light);
    EXPECT_EQ(titleBarTheme(std::nullopt), std::nullopt) << "an unreadable value leaves the system's look";
}

} // namespace
