// Edge coverage for libFuzzer from GCC-built code. GCC's
// -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc() in every
// basic block; this counts the edge from the previous block to this one in
// libFuzzer's "extra counters", which it reads as coverage. (The libFuzzer
// runtime's own __sanitizer_cov_trace_pc is weakened when the fuzz build
// copies it, so this one is used.) This file itself is not instrumented.

#include <cstdint>

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t mirelo_edge_counters[1 << 16];

namespace {
thread_local std::uintptr_t previous_block = 0;
}

void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc ^ (pc >> 16)) & 0xFFFF;
  ++mirelo_edge_counters[block ^ previous_block];
  previous_block = block >> 1;
}

// GCC's -fsanitize-coverage=trace-cmp also reports floating-point
// comparisons, which libFuzzer has no use for.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
