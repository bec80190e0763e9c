/*
 * Parses, prints and orders semantic versions. parse reads major, minor and patch with
 * parse_number, then an optional "-" pre-release part and "+" build part with parse_identifiers.
 * Its error texts name the part and the offending character. to_string rebuilds the text from the
 * fields. The ordering compares the three numbers, then whether a pre-release exists, then the
 * pre-release identifiers, and finally the build identifiers. As a result, two versions that
 * differ only in build metadata are not equal.
 */
#include "update/semver.hpp"

#include <algorithm>

namespace mirelo::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  // Dots are not identifier characters because parse_identifiers splits on them first.
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::unexpected<SemverParseError> parse_error(std::string text) {
  return std::unexpected(SemverParseError{std::move(text)});
}

// One of the three version numbers, starting at `pos`; leaves `pos` after it.
std::expected<std::uint64_t, SemverParseError> parse_number(std::string_view text, std::size_t& pos,
                                                            const char* what) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tested before multiplying. With value 1844674407370955161, digit 5 reaches exactly
    // UINT64_MAX and is allowed, but digit 6 exceeds the bound 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10) {
      return parse_error(fmt::format("value of {} version number exceeds 64 bits", what));
    }
    value = value * 10 + digit;
    ++pos;
  }
  // No digits read means either the input ended or an unexpected character stands here.
  if (pos == start) {
    if (pos == text.size()) return parse_error(fmt::format("unexpected end of input while parsing {} version number", what));
    return parse_error(fmt::format("unexpected character '{}' while parsing {} version number",
                                   std::string(1, text[pos]), what));
  }
  // A lone "0" is accepted; "01" is refused. The overflow test runs first, so an overlong number
  // reports overflow.
  if (text[start] == '0' && pos - start > 1) {
    return parse_error(fmt::format("invalid leading zero in {} version number", what));
  }
  return value;
}

// Dot-separated identifiers of a pre-release (numeric ones without leading
// zeros) or build part.
std::expected<std::vector<std::string>, SemverParseError> parse_identifiers(std::string_view text,
                                                                            bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // A leading, trailing or doubled dot yields an empty segment; for example, "alpha..1" fails.
    const std::string_view ident = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (ident.empty()) return parse_error(fmt::format("empty identifier segment in {}", what));
    for (char c : ident) {
      if (!is_ident_char(c)) {
        return parse_error(fmt::format("unexpected character '{}' in {}", std::string(1, c), what));
      }
    }
    // Only pre-release numeric identifiers are refused for leading zeros; build metadata accepts
    // "001".
    if (pre_release && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
      return parse_error("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(ident);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers compare by value (their digit strings by length after
// the leading zeros, then by text), and below alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // Strips leading zeros; an all-zero string such as "000" becomes empty through the min with
    // size.
    const std::string_view av = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view bv = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    // After stripping, the longer digit string is the larger number: "10" is above "9".
    if (auto c = av.size() <=> bv.size(); c != 0) return c;
    if (auto c = av <=> bv; c != 0) return c;
    // Build "01" against "1" gives the same value, so the longer text ranks higher.
    return a.size() <=> b.size();  // same value: more leading zeros sort later (build only)
  }
  // A numeric identifier ranks below any alphanumeric one.
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  // Alphanumeric identifiers compare by byte value, so upper case ranks before lower case.
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the shorter ranks lower: "alpha" is below "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemVer, SemverParseError> SemVer::parse(std::string_view text) {
  if (text.empty()) return parse_error("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  const char* names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(text, pos, names[i]);
    if (!n) return error_of(n);
    *fields[i] = *n;
    if (i < 2) {
      // Major and minor must each be followed by a dot.
      if (pos == text.size()) return parse_error(fmt::format("unexpected end of input while parsing {} version number", names[i + 1]));
      if (text[pos] != '.') {
        return parse_error(fmt::format("unexpected character '{}' after {} version number",
                                       std::string(1, text[pos]), names[i]));
      }
      ++pos;
    }
  }
  std::string_view rest = text.substr(pos);
  // Anything after patch must begin a pre-release or build part.
  if (!rest.empty() && rest[0] != '-' && rest[0] != '+') {
    return parse_error(fmt::format("unexpected character '{}' after patch version number", std::string(1, rest[0])));
  }
  // Searching for "+" first stops the pre-release part at the build part: "1.0.0-rc.1+b.7" gives
  // pre-release "rc.1" and build "b.7".
  const std::size_t plus = rest.find('+');
  if (!rest.empty() && rest[0] == '-') {
    // The length is `plus - 1` because `rest` still begins with the "-".
    auto pre = parse_identifiers(rest.substr(1, plus == rest.npos ? rest.npos : plus - 1), true);
    if (!pre) return error_of(pre);
    v.pre = std::move(*pre);
  }
  if (plus != rest.npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return error_of(build);
    v.build = std::move(*build);
  }
  return v;
}

std::string SemVer::to_string() const {
  // Numbers print without leading zeros, matching what parse accepts.
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  auto join = [&](char lead, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += parts[i];
    }
  };
  join('-', pre);
  join('+', build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release part ranks above one with it.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build identifiers are compared last, after equal numbers and pre-releases.
  return compare_identifiers(a.build, b.build);
}

}  // namespace mirelo::update
