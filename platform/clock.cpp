// Clock functions over clock_gettime and localtime_r (see clock.h).
#include "platform/clock.h"

#include <cstdlib>
#include <ctime>

namespace platform {

int timerScale() {
    // The variable is read once, on the first call; changing it later has no effect.
    static const int scale = [] {
        const char* v = std::getenv("VORLA_TIMER_SCALE");
        if (!v || !*v) return 1;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // The whole string must be a number within range: "20" gives 20, while "20x", "0" and
        // "1001" all give 1.
        return *end == '\0' && n >= 1 && n <= 1000 ? int(n) : 1;
    }();
    return scale;
}

uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits so that the cut below is a clean wrap: 4294968 s is 4294968000 ms, which
    // becomes 704.
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

static LocalTime fromEpoch(time_t t, int ms) {
    tm parts{};
    LocalTime r;
    // On failure the caller gets the all-zero time, recognisable by month 0.
    if (!localtime_r(&t, &parts)) return r;
    // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    r.year = parts.tm_year + 1900;
    r.month = parts.tm_mon + 1;
    r.day = parts.tm_mday;
    r.hour = parts.tm_hour;
    r.minute = parts.tm_min;
    r.second = parts.tm_sec;
    r.dayOfWeek = parts.tm_wday;
    r.millisecond = ms;
    return r;
}

LocalTime localTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromEpoch(ts.tv_sec, int(ts.tv_nsec / 1000000));
}

LocalTime localTimeOf(int64_t epochSeconds) { return fromEpoch(time_t(epochSeconds), 0); }

int64_t epochSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

int64_t epochMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
