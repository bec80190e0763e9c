// Fuzz target: the zip reader. The input is the archive file; its central
// directory is read, and every entry opened and read (with its CRC check),
// up to a budget.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive_input.hpp"
#include "update/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirelo::fuzz::MemoryFile input(data, size);
  if (!input.ok()) return 0;
  auto zip = mirelo::update::ZipReader::open(input.path());
  if (!zip) return 0;
  std::array<std::byte, 16384> buffer{};
  std::size_t budget = 8u << 20;
  const auto& entries = zip->entries();
  for (std::size_t i = 0; i < entries.size() && i < 4096 && budget > 0; ++i) {
    (void)entries[i].is_non_regular();
    (void)entries[i].utf8_name();
    auto reader = zip->open_entry(i);
    if (!reader) continue;
    for (;;) {
      auto n = reader->read(std::span(buffer));
      if (!n || *n == 0 || *n > budget) break;
      budget -= *n;
    }
  }
  return 0;
}
