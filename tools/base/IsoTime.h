#pragma once
// Times as text: ISO 8601 in UTC, as record writes them into CSV files
// (2026-12-10T14:00:00.123456Z) and the bridge stamps its JSON values with
// (milliseconds: 2026-12-10T14:00:00.123Z); as microseconds since 1970.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolsa::base {

// `fractionDigits` 6 (microseconds) or 3 (milliseconds, cut, not rounded).
std::string FormatIsoTime(int64_t microseconds, int fractionDigits = 6);

// Also takes what other programs write: no fraction or up to 9 digits of one
// (cut to microseconds), 'Z', '+HH:MM' or '-HH:MM', and ' ' for 'T'.
std::optional<int64_t> ParseIsoTime(std::string_view text);

// Now, in microseconds since 1970 (UTC).
int64_t NowMicroseconds();

}  // namespace tolsa::base
