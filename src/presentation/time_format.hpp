#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo::presentation {

// A point in time: whole seconds since the Unix epoch and the nanoseconds
// within that second.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  constexpr auto operator<=>(const Instant&) const = default;
};

// Parses an RFC 3339 date and time with an offset ("Z" or "±hh:mm"); the
// date and time may be separated by "T", "t" or a space. A fraction longer
// than nine digits is cut to nanoseconds.
std::optional<Instant> parse_rfc3339(std::string_view text);

// The same instant in the local time zone (honouring TZ) as RFC 3339 text:
// the fraction only when not zero (3, 6 or 9 digits), the offset always as
// "±hh:mm". Text that does not parse comes back unchanged.
std::string to_local_rfc3339(std::string text);

}  // namespace mirelo::presentation
