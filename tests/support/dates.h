#pragma once

#include "domain/models.h"

namespace tolvik::test {

// A calendar day in local time without a time of day, as the store keeps the days people type.
inline DateTime day(int y, int m, int d) {
    return DateTime::localDate(y, m, d);
}

// A moment in local time, to the minute.
inline DateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return DateTime{y, m, d, h, min};
}

// 15 March 2025, 14:03:27.123456 local time: a moment down to the microsecond, for the store's round trips.
inline DateTime fixedNow() {
    return DateTime{2025, 3, 15, 14, 3, 27, 123456};
}

} // namespace tolvik::test
