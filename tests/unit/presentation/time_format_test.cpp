/*
 * Tests `to_local_rfc3339` against a table of inputs under two fixed zones, plus a zone with a
 * negative offset. It also tests that `parse_rfc3339` gives instants that compare equal across
 * offsets. `ZoneGuard` sets TZ and calls tzset so the C library rereads the zone. Its destructor
 * puts the previous TZ back, so each zone holds exactly for one scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "presentation/time_format.hpp"

namespace mirelo::presentation {
namespace {

// Sets TZ for the life of the guard and restores the previous value.
class ZoneGuard {
 public:
  // The old value is copied before setenv overwrites it. tzset then makes the new zone take effect
  // for later local-time conversions.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    // An empty `saved_` means TZ was unset when the guard began, so it is removed again rather
    // than set to an empty string.
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  // Copying is deleted so that exactly one destructor restores the saved zone.
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The kolkata column is the UTC column plus 5:30. For example, 12:03 UTC becomes 17:33, and
// 20:00-04:00 becomes 00:00 UTC on the next day, then 05:30 local.
struct Case {
  const char* input;
  const char* utc;      // expected with TZ=UTC
  const char* kolkata;  // expected in a +05:30 zone
};

// Both zones are POSIX strings, so the cases need no time-zone database.
constexpr Case kCases[] = {
    {"2024-05-01T14:03:00+02:00", "2024-05-01T12:03:00+00:00", "2024-05-01T17:33:00+05:30"},
    {"2024-05-01T12:03:00Z", "2024-05-01T12:03:00+00:00", "2024-05-01T17:33:00+05:30"},
    {"2024-05-01T12:03:00.500Z", "2024-05-01T12:03:00.500+00:00", "2024-05-01T17:33:00.500+05:30"},
    {"2024-05-01T12:03:00.5Z", "2024-05-01T12:03:00.500+00:00", "2024-05-01T17:33:00.500+05:30"},
    {"2024-05-01T12:03:00.123456Z", "2024-05-01T12:03:00.123456+00:00", "2024-05-01T17:33:00.123456+05:30"},
    {"2024-05-01T12:03:00.123456789Z", "2024-05-01T12:03:00.123456789+00:00",
     "2024-05-01T17:33:00.123456789+05:30"},
    {"2024-05-01T12:03:00.1234567891Z", "2024-05-01T12:03:00.123456789+00:00",
     "2024-05-01T17:33:00.123456789+05:30"},
    {"2024-05-01T12:03:00.000Z", "2024-05-01T12:03:00+00:00", "2024-05-01T17:33:00+05:30"},
    // The date changes with the zone, across a month and a leap day.
    {"2024-02-29T20:00:00-04:00", "2024-03-01T00:00:00+00:00", "2024-03-01T05:30:00+05:30"},
    {"2026-10-15 14:20:00z", "2026-10-15T14:20:00+00:00", "2026-10-15T19:50:00+05:30"},
    // Not RFC 3339 date-times: returned exactly as given.
    {"", "", ""},
    {"yesterday", "yesterday", "yesterday"},
    {"2024-05-01", "2024-05-01", "2024-05-01"},
    {"2024-05-01T12:03:00", "2024-05-01T12:03:00", "2024-05-01T12:03:00"},
    {"2024-05-01T12:03Z", "2024-05-01T12:03Z", "2024-05-01T12:03Z"},
    {"2023-02-29T12:03:00Z", "2023-02-29T12:03:00Z", "2023-02-29T12:03:00Z"},
    {"2024-05-01T24:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T24:00:00Z"},
    {"2024-05-01T12:03:00.Z", "2024-05-01T12:03:00.Z", "2024-05-01T12:03:00.Z"},
    {"2024-05-01T12:03:00+0200", "2024-05-01T12:03:00+0200", "2024-05-01T12:03:00+0200"},
    {"2024-05-01T12:03:00Z ", "2024-05-01T12:03:00Z ", "2024-05-01T12:03:00Z "},
};

TEST(TimeFormatTest, ConvertsToTheLocalZone) {
  {
    ZoneGuard zone("UTC0");
    for (const Case& c : kCases) EXPECT_EQ(to_local_rfc3339(c.input), c.utc) << c.input;
  }
  {
    // In a POSIX TZ string the sign is inverted: "IST-5:30" means local time is UTC plus 5 hours
    // 30.
    ZoneGuard zone("IST-5:30");
    for (const Case& c : kCases) EXPECT_EQ(to_local_rfc3339(c.input), c.kolkata) << c.input;
  }
}

TEST(TimeFormatTest, NegativeOffsetZoneKeepsItsSign) {
  // "NST3:30" is UTC minus 3:30, so 12:03Z becomes 08:33 with the offset printed as -03:30.
  ZoneGuard zone("NST3:30");
  EXPECT_EQ(to_local_rfc3339("2024-05-01T12:03:00Z"), "2024-05-01T08:33:00-03:30");
}

TEST(TimeFormatTest, ParsedInstantsCompareAcrossOffsets) {
  // a and b name the same instant at different offsets, and c is one nanosecond after b.
  auto a = parse_rfc3339("2024-05-01T10:00:00+02:00");
  auto b = parse_rfc3339("2024-05-01T08:00:00Z");
  auto c = parse_rfc3339("2024-05-01T08:00:00.000000001Z");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_LT(*b, *c);
  // 2024-05-01T00:00:00Z is 1714521600 seconds after the epoch. Adding 8 hours (28800 s) gives
  // 1714550400, so the seconds are kept in UTC.
  EXPECT_EQ(a->seconds, 1714550400);
}

}  // namespace
}  // namespace mirelo::presentation
