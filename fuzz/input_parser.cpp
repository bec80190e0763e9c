// Fuzz target: the terminal input parser. The input is what the terminal
// sends, fed in reads of changing length, some of them marked as draining
// the input, then the end of the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/input_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirelo::term::InputParser parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static constexpr std::size_t kReads[] = {1, 16, 3, 4096, 2, 64};
  std::size_t at = 0;
  for (std::size_t step = 0; at < bytes.size(); ++step) {
    const std::size_t n = std::min(kReads[step % std::size(kReads)], bytes.size() - at);
    parser.feed(bytes.substr(at, n), step % 2 == 1);
    at += n;
    while (parser.next()) {
    }
  }
  parser.finish();
  while (parser.next()) {
  }
  return 0;
}
