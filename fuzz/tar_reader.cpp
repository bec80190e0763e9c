// Fuzz target: the gzip and tar readers. With the first byte odd the rest is
// the archive file as it is (the gzip layer meets the input); with it even
// the rest is a tar stream that the target compresses first (the tar layer
// meets the input). Every entry is listed and its data read, up to a budget.

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archive_input.hpp"
#include "update/tar_reader.hpp"

namespace {

std::string gzip(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(size)) + 32, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string file = (data[0] & 1) != 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                                              : gzip(data + 1, size - 1);
  mirelo::fuzz::MemoryFile input(file.data(), file.size());
  if (!input.ok()) return 0;
  auto gz = mirelo::update::GzipReader::open(input.path());
  if (!gz) return 0;
  mirelo::update::TarReader tar(std::move(*gz));
  std::array<std::byte, 16384> buffer{};
  std::size_t budget = 8u << 20;
  for (int entries = 0; entries < 4096; ++entries) {
    auto entry = tar.next();
    if (!entry || !*entry) break;
    (void)(*entry)->is_regular();
    for (;;) {
      auto n = tar.read(std::span(buffer));
      if (!n || *n == 0 || *n > budget) break;
      budget -= *n;
    }
    if (budget == 0) break;
  }
  return 0;
}
