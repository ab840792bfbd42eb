/*
 * Converts between microseconds since 1970 and ISO 8601 text in UTC, using std::chrono calendar
 * types to turn days into dates and back. Formatting floor-divides, so times before 1970 fall on
 * earlier dates. Parsing reads fixed-width fields through Digits and Expect, which advance one
 * shared cursor, then applies the zone offset.
 */
#include "IsoTime.h"

#include <chrono>
#include <cstdio>

namespace tolsa::base {

namespace {

using namespace std::chrono;

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;

// Reads exactly `count` digits at `at`.
bool Digits(std::string_view text, std::size_t& at, int count, int& value) {
    // On failure `at` is left partway, but every caller then gives up on the text.
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::string FormatIsoTime(int64_t microseconds, int fractionDigits) {
    int64_t seconds = microseconds / kMicrosPerSecond, fraction = microseconds % kMicrosPerSecond;
    // Division truncates toward zero. For -1 µs it gives seconds 0 and fraction -1, which is moved
    // to seconds -1 and fraction 999999.
    if (fraction < 0) {
        fraction += kMicrosPerSecond;
        --seconds;
    }
    int64_t days = seconds / kSecondsPerDay, inDay = seconds % kSecondsPerDay;
    // The same floor for days: seconds -1 gives days -1 and inDay 86399, which is
    // 1969-12-31T23:59:59.
    if (inDay < 0) {
        inDay += kSecondsPerDay;
        --days;
    }
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[64];
    // Any value other than 3 gives six digits.
    const bool millis = fractionDigits == 3;
    // %0*d takes its width from the argument list. For milliseconds the fraction is divided by
    // 1000, so 123456 prints as 123.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%0*dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60),
                  millis ? 3 : 6, static_cast<int>(millis ? fraction / 1000 : fraction));
    return text;
}

std::optional<int64_t> ParseIsoTime(std::string_view text) {
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || !Digits(text, at, 2, month) ||
        !Expect(text, at, '-') || !Digits(text, at, 2, day))
        return std::nullopt;
    // T, t or a space may separate the date from the time.
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) return std::nullopt;
    ++at;
    if (!Digits(text, at, 2, hour) || !Expect(text, at, ':') || !Digits(text, at, 2, minute) ||
        !Expect(text, at, ':') || !Digits(text, at, 2, second))
        return std::nullopt;
    int64_t micros = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int digits = 0;
        // Digits past the sixth are counted but not added, which cuts a nine-digit fraction to
        // microseconds.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 6) micros = micros * 10 + (text[at] - '0');
        // A lone dot, or more than nine digits, is refused.
        if (digits == 0 || digits > 9) return std::nullopt;
        // Scales a short fraction up: ".5" gives 5 after one digit, then 500000.
        for (int i = digits; i < 6; ++i) micros *= 10;
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int offsetHours = 0, offsetMinute = 0;
        // The offset needs both fields and the colon, as in +02:00; "+0200" is refused.
        if (!Digits(text, at, 2, offsetHours) || !Expect(text, at, ':') || !Digits(text, at, 2, offsetMinute) ||
            offsetHours > 23 || offsetMinute > 59)
            return std::nullopt;
        // The sign covers hours and minutes together, so -05:30 gives -330.
        offsetMinutes = sign * (offsetHours * 60 + offsetMinute);
    } else {
        return std::nullopt;  // a time without its zone is not taken as UTC silently
    }
    if (at != text.size()) return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses dates such as February 30. A second of 60 is let through; 23:59:60 then counts
    // as the next day's 00:00:00.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const int64_t days = sys_days{date}.time_since_epoch().count();
    // The offset is subtracted to reach UTC: 14:00+02:00 gives 12:00.
    const int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * kMicrosPerSecond + micros;
}

// The system clock, which can be set and move backward, unlike the steady clock Console uses.
int64_t NowMicroseconds() {
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tolsa::base
