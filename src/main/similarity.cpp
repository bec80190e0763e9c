#include "main/similarity.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.hpp"

namespace mirelo {

namespace {

// A Jaro similarity as the exact fraction num / den, so that the threshold
// and ties compare without rounding.
struct Score {
  std::uint64_t num = 0;
  std::uint64_t den = 1;
  bool operator>(const Score& other) const { return num * other.den > other.num * den; }
};

Score jaro(std::string_view a_text, std::string_view b_text) {
  std::u32string a = decode_utf8(a_text);
  std::u32string b = decode_utf8(b_text);
  if (a.empty() && b.empty()) return {1, 1};
  if (a.empty() || b.empty()) return {0, 1};

  // Characters match when equal and no further apart than this window.
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++m;
        break;
      }
    }
  }
  if (m == 0) return {0, 1};

  // Matched characters that stand in a different order; half of them count
  // as transpositions.
  std::uint64_t out_of_order = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  // (m/|a| + m/|b| + (m - out_of_order/2)/m) / 3 over one denominator.
  std::uint64_t la = a.size(), lb = b.size();
  return {2 * m * m * lb + 2 * m * m * la + (2 * m - out_of_order) * la * lb, 6 * la * lb * m};
}

}  // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
  Score s = jaro(a, b);
  return static_cast<double>(s.num) / static_cast<double>(s.den);
}

std::optional<std::string_view> most_similar(std::string_view value, std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  Score best_score{7, 10};  // a proposal must score more than 0.7
  for (std::string_view candidate : candidates) {
    Score score = jaro(value, candidate);
    if (score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

}  // namespace mirelo
