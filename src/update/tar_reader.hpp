#pragma once

// A strict reader of gzip-compressed tar archives. It understands ustar and
// GNU headers with their checksum, GNU long-name ('L') and long-link ('K')
// records and PAX extended headers ('x', for the path and the size), and
// applies those records to the entry that follows; every other header is an
// entry of its own, whatever its type, so the caller sees (and can refuse)
// links, folders, contiguous files, PAX global headers and the rest.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "update/file_ops.hpp"

namespace mirelo::update {

// The decompressed bytes of a gzip file, read through a 32 KiB buffer.
class GzipReader {
 public:
  static Result<GzipReader> open(const std::filesystem::path& path);
  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) noexcept;
  ~GzipReader();

  // Up to `out.size()` bytes; 0 at the end of the compressed stream.
  Result<std::size_t> read(std::span<std::byte> out);

 private:
  struct State;
  explicit GzipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct TarEntry {
  char type = '0';           // the header's type flag ('\0' for old regular files)
  std::string path;          // the long name, else the PAX path, else prefix/name, else name (raw bytes)
  std::uint64_t size = 0;    // bytes of data
  bool is_regular() const { return type == '0' || type == '\0'; }
};

class TarReader {
 public:
  explicit TarReader(GzipReader source) : source_(std::move(source)) {}

  // The next entry, skipping what is left of the current one; none at the
  // end of the archive (a zero block, or the end of the stream at a header).
  Result<std::optional<TarEntry>> next();
  // Up to `out.size()` bytes of the current entry's data; 0 at its end.
  Result<std::size_t> read(std::span<std::byte> out);

 private:
  Status read_exact(std::span<std::byte> out);
  Status skip(std::uint64_t bytes);
  Result<std::string> read_record(std::uint64_t size);

  GzipReader source_;
  std::uint64_t remaining_ = 0;  // data left in the current entry
  std::uint64_t padding_ = 0;    // padding after it
};

}  // namespace mirelo::update
