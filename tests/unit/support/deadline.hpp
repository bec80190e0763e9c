#pragma once

// How long a test waits for something that comes in its own time: a process
// to start, a thread to fill a queue, a file to appear. The one length for
// every such wait in the unit tests, generous enough for a machine loaded
// many times over running the sanitized build (with 8 cores at a load of 50,
// the fake service took 42 s to start): a test that passes never waits this
// long, and one that fails says what it waited for. A wait is never the
// test's verdict on speed; time budgets are tested on fake clocks.

#include <chrono>
#include <thread>

namespace mirelo::testing {

inline constexpr std::chrono::seconds kDeadline{180};

// Polls `done` until it holds or `kDeadline` has passed; whether it held.
template <class Done>
bool eventually(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace mirelo::testing
