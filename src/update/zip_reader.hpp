#pragma once

// A small zip reader over zlib: the central directory (zip64 included), and
// the data of one entry at a time, stored or deflated, with its CRC-32
// checked when the data ends. Encrypted entries and other compression methods
// are refused when the entry is opened.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "update/file_ops.hpp"

namespace mirelo::update {

struct ZipEntry {
  std::string name;                 // raw bytes as stored
  std::uint16_t version_made_by = 0;  // high byte: the host system (0 = MS-DOS)
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool utf8_name() const { return (flags & 0x0800) != 0; }
  // A folder, a link or another non-regular kind, judged by the name's
  // trailing separator, the Unix mode in the upper attribute bits, or the
  // MS-DOS folder attribute.
  bool is_non_regular() const;
};

class ZipEntryReader;

class ZipReader {
 public:
  // Opens the archive and reads its central directory; errors carry the
  // reader's text.
  static Result<ZipReader> open(const std::filesystem::path& path);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Reads the entry's local header and starts its data.
  Result<ZipEntryReader> open_entry(std::size_t index) const;

 private:
  ZipReader(std::shared_ptr<FileHandle> file, std::uint64_t size, std::vector<ZipEntry> entries)
      : file_(std::move(file)), size_(size), entries_(std::move(entries)) {}
  std::shared_ptr<FileHandle> file_;
  std::uint64_t size_ = 0;
  std::vector<ZipEntry> entries_;
};

class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Up to `out.size()` bytes of the entry's data; 0 at its end, after the
  // CRC-32 has been checked.
  Result<std::size_t> read(std::span<std::byte> out);

 private:
  friend class ZipReader;
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mirelo::update
