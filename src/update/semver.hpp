#pragma once

// Semantic versions (SemVer 2.0.0), parsed strictly: three numbers without
// leading zeros that fit in 64 bits, an optional pre-release part and an
// optional build part. Printing gives the canonical text, which for a parsed
// version is exactly its input.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mirelo::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // Parses `text`; the error holds the parser's own text.
  static std::expected<SemVer, SemverParseError> parse(std::string_view text);

  std::string to_string() const;

  // Precedence: major, minor, patch; then the pre-release part (a version
  // without one is higher; identifiers compared one by one, numeric ones by
  // value and below alphanumeric ones, which compare by ASCII; a shorter list
  // that is a prefix is lower); then the build part in the same manner (no
  // build part is lowest). Equal exactly when the texts are equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

}  // namespace mirelo::update
