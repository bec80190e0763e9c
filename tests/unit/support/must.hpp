#pragma once

// The value of a result that a test cannot go on without. A failed result
// ends the test with its message (an exception, which the test runner
// reports as a failure of that test) instead of reading an empty result.
// `must_hold` does the same for a condition: a fixture's step that the test
// cannot go on without, where an ASSERT would leave the helper only and the
// test would go on without what the step makes.

#include <stdexcept>
#include <string>
#include <utility>

namespace mirelo::testing {

template <class R>
decltype(auto) must(R&& result, const std::string& what = "required step") {
  if (!result) {
    std::string detail;
    if constexpr (requires { result.error().message(); }) detail = std::string(result.error().message());
    throw std::runtime_error(what + " failed: " + detail);
  }
  return *std::forward<R>(result);
}

inline void must_hold(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

}  // namespace mirelo::testing
