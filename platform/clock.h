// Time: the 32-bit millisecond tick, local calendar time and epoch seconds.
//
// tickCount() is CLOCK_MONOTONIC in milliseconds truncated to 32 bits, so it
// wraps after about 49.7 days; compare ticks by unsigned difference
// (tickCount() - start >= limit), never by ordering. Calendar time comes from
// localtime_r in the process's time zone.
#pragma once

#include <cstdint>

namespace platform {

uint32_t tickCount();
// Milliseconds elapsed since `start` (wrap-safe).
inline uint32_t ticksSince(uint32_t start) { return tickCount() - start; }

struct LocalTime {
    int year = 0;       // e.g. 2026
    int month = 0;      // 1-12
    int day = 0;        // 1-31
    int hour = 0;       // 0-23
    int minute = 0;     // 0-59
    int second = 0;     // 0-60
    int dayOfWeek = 0;  // 0 = Sunday
    int millisecond = 0;
};

// Now, in local time.
LocalTime localTime();
// The given epoch seconds in local time.
LocalTime localTimeOf(int64_t epochSeconds);
// Seconds since 1970-01-01 UTC (wall clock).
int64_t epochSeconds();
// Milliseconds since 1970-01-01 UTC (wall clock).
int64_t epochMs();

// The program's timers of many seconds (the update check and the service's
// parameters 20 s after start, the windows' ten-second tick, the parameters'
// later rounds) come this many times sooner when VORLA_TIMER_SCALE names a
// whole number from 2 to 1000 (1 otherwise): a test run sees what they do
// without waiting out the clock. What they count (a refresh's 30 s, a stored
// day) is unchanged; only the wait between their rounds is shorter.
int timerScale();
inline int scaledTimerMs(int ms) {
    const int scaled = ms / timerScale();
    return scaled > 0 ? scaled : 1;
}

}  // namespace platform
