/*
 * Parses RFC 3339 timestamps into UTC seconds and nanoseconds, and rewrites them in local time
 * with the local offset. parse_rfc3339 checks fixed positions first, then an optional fraction and
 * a required zone. to_local_rfc3339 returns its input unchanged when parsing or the local
 * conversion fails.
 */
#include "presentation/time_format.hpp"

#include <ctime>
#include <fmt/format.h>

namespace mirelo::presentation {
namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Text that is too short fails here, so the parser can index the separators once all six fields
  // have read.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(int year, int month, int day) {
  // Counts years from March, so a leap day falls at the end of the year, in 400-year eras of
  // 146097 days. For 1970-01-01 this gives era 4 and day_of_era 135080, and 4 × 146097 + 135080 −
  // 719468 = 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  // Digits past the ninth add nothing, because scale has reached 0; ".5" gives 500000000 ns.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::uint32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    // "+05:30" gives 19800 seconds; the offset is subtracted below to reach UTC.
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 60L + *om) * 60L * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t utc = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600L + *minute * 60L + *second;
  return Instant{utc - offset, nanos};
}

std::string to_local_rfc3339(std::string text) {
  auto instant = parse_rfc3339(text);
  if (!instant) return text;
  std::time_t t = static_cast<std::time_t>(instant->seconds);
  std::tm local{};
  // If localtime_r fails, the original text is kept.
  if (localtime_r(&t, &local) == nullptr) return text;

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::uint32_t n = instant->nanos;
  if (n != 0) {
    // The shortest exact form among 3, 6 and 9 digits is used: 500000000 ns prints ".500", and
    // 1500 ns prints ".000001500".
    if (n % 1'000'000 == 0) {
      out += fmt::format(".{:03}", n / 1'000'000);
    } else if (n % 1'000 == 0) {
      out += fmt::format(".{:06}", n / 1'000);
    } else {
      out += fmt::format(".{:09}", n);
    }
  }
  long gmtoff = local.tm_gmtoff;
  // The offset is rounded to the nearest minute, halves away from zero; 19800 s gives 330 minutes,
  // printed as "+05:30".
  long minutes = (gmtoff >= 0 ? gmtoff + 30 : gmtoff - 30) / 60;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  out += fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
  return out;
}

}  // namespace mirelo::presentation
