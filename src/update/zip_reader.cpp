/*
 * Reads a Zip archive from its end. It finds the end record within the last 22 + 0xFFFF bytes, and
 * follows the zip64 locator when the count, the size or the offset there holds its maximum value.
 * It then loads the whole central directory and parses every entry into a ZipEntry. open_entry
 * checks an entry's local header, seeks the shared file handle to the entry's data, and returns a
 * ZipEntryReader whose State either copies stored bytes or inflates raw deflate data, keeping a
 * running CRC-32 that is compared with the directory's value when the data ends. All entry readers
 * share one file position, so an entry must be read to its end before another is opened.
 */
#include "update/zip_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string_view>

namespace mirelo::update {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
// Caps the central directory at 16 MiB before it is read into memory.
constexpr std::uint64_t kMaxCentralDirectory = 16 * 1024 * 1024;
constexpr std::size_t kInputBuffer = 32 * 1024;

AppError zip_error(std::string_view text) { return AppError(fmt::format("invalid Zip archive: {}", text)); }

// Little-endian field readers; u64 joins two u32 halves with the low half first.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Reads exactly `size` bytes at `offset`.
Result<std::vector<unsigned char>> read_at(const FileHandle& file, std::uint64_t offset, std::uint64_t size) {
  // A read that ends short at end of file becomes "unexpected end of file" instead of returning
  // fewer bytes.
  if (auto st = file_ops::seek(file, offset); !st) return error_of(st);
  std::vector<unsigned char> out(static_cast<std::size_t>(size));
  auto n = file_ops::read_full(file, out.data(), out.size());
  if (!n) return error_of(n);
  if (*n != out.size()) return fail(zip_error("unexpected end of file"));
  return out;
}

// The zip64 extended information of a central directory entry: the fields
// that hold 0xFFFFFFFF in the fixed part, in this order.
Status apply_zip64_extra(ZipEntry& entry, std::span<const unsigned char> extra, bool usize, bool csize, bool offset) {
  // Walks the id/length blocks, failing on a block that overruns the buffer. Only the first block
  // with id 0x0001 is used, and 8-byte values are taken from it for the flagged fields in the
  // order uncompressed size, compressed size, offset. For example, with only the offset flagged,
  // the block's first 8 bytes become the offset.
  while (extra.size() >= 4) {
    const std::uint16_t id = u16(extra.data());
    const std::uint16_t len = u16(extra.data() + 2);
    if (extra.size() < 4u + len) return fail(zip_error("bad extra field"));
    if (id == 0x0001) {
      std::span<const unsigned char> data = extra.subspan(4, len);
      auto take = [&](std::uint64_t& value) -> bool {
        if (data.size() < 8) return false;
        value = u64(data.data());
        data = data.subspan(8);
        return true;
      };
      if ((usize && !take(entry.uncompressed_size)) || (csize && !take(entry.compressed_size)) ||
          (offset && !take(entry.local_header_offset))) {
        return fail(zip_error("bad zip64 extended information"));
      }
      return {};
    }
    extra = extra.subspan(4u + len);
  }
  // A flagged field with no 0x0001 block fails; with nothing flagged, the extra data needs no such
  // block.
  if (usize || csize || offset) return fail(zip_error("missing zip64 extended information"));
  return {};
}

}  // namespace

bool ZipEntry::is_non_regular() const {
  // A name ending in a slash or a backslash marks a folder entry.
  if (name.ends_with('/') || name.ends_with('\\')) return true;
  const std::uint32_t mode = external_attributes >> 16;
  // Nonzero high 16 bits are taken as a Unix mode: the link type, or any of the bits 0070000,
  // makes the entry non-regular, so a regular file with mode 0100644 passes.
  if (mode != 0) return (mode & 0120000) == 0120000 || (mode & 0070000) != 0;
  const unsigned host = version_made_by >> 8;
  // Without a Unix mode, an entry from host 0 whose attribute bit 0x10 is set counts as
  // non-regular; entries from other hosts count as regular.
  return host == 0 && (external_attributes & 0x10) != 0;
}

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  auto opened = file_ops::open(path, O_RDONLY);
  if (!opened) return error_of(opened);
  auto file = std::make_shared<FileHandle>(std::move(*opened));
  auto st = file_ops::fstat(*file);
  if (!st) return error_of(st);
  const std::uint64_t size = static_cast<std::uint64_t>(st->st_size);
  if (size < kEndSize) return fail(zip_error("could not find central directory end"));

  // The end record: the last signature whose comment fits the file.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndSize + 0xFFFF);
  // The end record can be followed by a comment of up to 0xFFFF bytes, so only the last 22 +
  // 0xFFFF bytes can hold it.
  auto tail = read_at(*file, size - tail_size, tail_size);
  if (!tail) return error_of(tail);
  std::optional<std::size_t> end_at;
  // Searches backward from the last position where a 22-byte record fits, and accepts a signature
  // only when its comment length (offset 20) fits inside the tail. For example, a 100-byte file
  // gives a 100-byte tail and a search that starts at i = 78.
  for (std::size_t i = tail->size() - kEndSize + 1; i-- > 0;) {
    if (u32(tail->data() + i) == kEndSignature && i + kEndSize + u16(tail->data() + i + 20) <= tail->size()) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return fail(zip_error("could not find central directory end"));
  const unsigned char* end = tail->data() + *end_at;
  // Both disk numbers, at offsets 4 and 6, must be zero.
  if (u16(end + 4) != 0 || u16(end + 6) != 0) return fail(zip_error("multi-disk archives are not supported"));
  std::uint64_t count = u16(end + 10);
  std::uint64_t cd_size = u32(end + 12);
  std::uint64_t cd_offset = u32(end + 16);
  // The end record's absolute offset, used to find the 20-byte zip64 locator just before it.
  const std::uint64_t end_offset = size - tail_size + *end_at;

  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    if (end_offset < 20) return fail(zip_error("missing zip64 end locator"));
    auto locator = read_at(*file, end_offset - 20, 20);
    if (!locator) return error_of(locator);
    if (u32(locator->data()) != kZip64LocatorSignature) return fail(zip_error("missing zip64 end locator"));
    const std::uint64_t z64_offset = u64(locator->data() + 8);
    // Written as two comparisons so that adding 56 to z64_offset cannot overflow.
    if (z64_offset > size || size - z64_offset < 56) return fail(zip_error("bad zip64 end record"));
    auto z64 = read_at(*file, z64_offset, 56);
    if (!z64) return error_of(z64);
    if (u32(z64->data()) != kZip64EndSignature) return fail(zip_error("bad zip64 end record"));
    // The zip64 record's 64-bit count, size and offset, at offsets 32, 40 and 48, replace the
    // saturated values.
    count = u64(z64->data() + 32);
    cd_size = u64(z64->data() + 40);
    cd_offset = u64(z64->data() + 48);
  }
  // Written as a subtraction so that cd_offset + cd_size cannot overflow.
  if (cd_offset > size || cd_size > size - cd_offset) return fail(zip_error("central directory outside the file"));
  if (cd_size > kMaxCentralDirectory) return fail(zip_error("central directory is too large"));
  auto cd = read_at(*file, cd_offset, cd_size);
  if (!cd) return error_of(cd);

  std::vector<ZipEntry> entries;
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Every entry needs a 46-byte fixed header with the right signature, so a count larger than
    // the directory holds fails here.
    if (cd->size() - pos < 46 || u32(cd->data() + pos) != kCentralSignature) {
      return fail(zip_error("bad central directory entry"));
    }
    const unsigned char* h = cd->data() + pos;
    const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    if (cd->size() - pos - 46 < name_len + extra_len + comment_len) return fail(zip_error("bad central directory entry"));
    ZipEntry e;
    e.version_made_by = u16(h + 4);
    e.flags = u16(h + 8);
    e.method = u16(h + 10);
    e.crc32 = u32(h + 16);
    e.compressed_size = u32(h + 20);
    e.uncompressed_size = u32(h + 24);
    e.external_attributes = u32(h + 38);
    e.local_header_offset = u32(h + 42);
    e.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
    const bool usize = e.uncompressed_size == 0xFFFFFFFF, csize = e.compressed_size == 0xFFFFFFFF,
               offset = e.local_header_offset == 0xFFFFFFFF;
    if (auto z = apply_zip64_extra(e, std::span(h + 46 + name_len, extra_len), usize, csize, offset); !z) {
      return error_of(z);
    }
    entries.push_back(std::move(e));
    // Moves past the fixed header, name, extra data and comment to the next entry.
    pos += 46 + name_len + extra_len + comment_len;
  }
  return ZipReader(std::move(file), size, std::move(entries));
}

struct ZipEntryReader::State {
  // Shared with ZipReader, so the handle stays open while any reader still holds it.
  std::shared_ptr<FileHandle> file;
  // Bytes of this entry's data not yet read from the file; reads never ask for more than this.
  std::uint64_t compressed_left = 0;
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool deflated = false;
  bool done = false;
  z_stream zs{};
  // Set only after inflateInit2 succeeds, so the destructor calls inflateEnd only on an
  // initialized stream.
  bool inflating = false;
  std::vector<unsigned char> input;
  ~State() {
    if (inflating) inflateEnd(&zs);
  }

  Result<std::size_t> fill() {
    // With nothing left, want is 0, and the zero-byte read is not treated as an early end of file.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(compressed_left, input.size()));
    auto n = file_ops::read(*file, input.data(), want);
    if (!n) return error_of(n);
    if (*n == 0 && want > 0) return fail(zip_error("unexpected end of file"));
    compressed_left -= *n;
    return *n;
  }

  Result<std::size_t> finish() {
    done = true;
    // done is set first, so every later read returns 0, even after a checksum failure.
    if (crc != expected_crc) return fail(AppError("Invalid checksum"));
    return 0;
  }
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<ZipEntryReader> ZipReader::open_entry(std::size_t index) const {
  const ZipEntry& e = entries_.at(index);
  // Flag bit 0 marks an encrypted entry; only methods 0 (stored) and 8 (deflate) are read.
  if (e.flags & 0x0001) return fail(AppError("unsupported Zip archive: encrypted files are not supported"));
  if (e.method != 0 && e.method != 8) return fail(AppError("unsupported Zip archive: compression method not supported"));
  if (e.local_header_offset > size_ || size_ - e.local_header_offset < 30) return fail(zip_error("bad local file header"));
  auto header = read_at(*file_, e.local_header_offset, 30);
  if (!header) return error_of(header);
  if (u32(header->data()) != kLocalSignature) return fail(zip_error("bad local file header"));
  // The data offset uses the local header's own name and extra lengths (offsets 26 and 28), which
  // can differ from the central directory's.
  const std::uint64_t data_offset = e.local_header_offset + 30 + u16(header->data() + 26) + u16(header->data() + 28);
  if (data_offset > size_ || e.compressed_size > size_ - data_offset) return fail(zip_error("entry data outside the file"));
  if (auto st = file_ops::seek(*file_, data_offset); !st) return error_of(st);

  auto state = std::make_unique<ZipEntryReader::State>();
  state->file = file_;
  state->compressed_left = e.compressed_size;
  state->expected_crc = e.crc32;
  // crc32 with a null buffer returns zlib's starting CRC value.
  state->crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  state->deflated = e.method == 8;
  state->input.resize(kInputBuffer);
  if (state->deflated) {
    // A negative window size makes zlib expect raw deflate data without a zlib header.
    if (inflateInit2(&state->zs, -MAX_WBITS) != Z_OK) return fail(AppError("could not start deflate decompression"));
    state->inflating = true;
  }
  return ZipEntryReader(std::move(state));
}

Result<std::size_t> ZipEntryReader::read(std::span<std::byte> out) {
  State& s = *state_;
  // After the end, every read returns 0; an empty buffer also returns 0 without reading anything.
  if (s.done || out.empty()) return 0;
  auto* dest = reinterpret_cast<unsigned char*>(out.data());
  std::size_t produced = 0;
  if (!s.deflated) {
    // For stored data, the read that finds nothing left returns the result of finish, which is 0
    // or the checksum error.
    if (s.compressed_left == 0) return s.finish();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s.compressed_left, out.size()));
    auto n = file_ops::read(*s.file, dest, want);
    if (!n) return error_of(n);
    if (*n == 0) return fail(zip_error("unexpected end of file"));
    s.compressed_left -= *n;
    produced = *n;
  } else {
    const uInt want = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    s.zs.next_out = dest;
    s.zs.avail_out = want;
    // Repeats until inflate has produced at least one byte, refilling the input whenever it runs
    // dry; Z_BUF_ERROR only means no progress, so it is retried after a refill.
    while (s.zs.avail_out == want) {
      if (s.zs.avail_in == 0) {
        // Running out of compressed bytes before the deflate stream ends counts as corruption.
        if (s.compressed_left == 0) return fail(AppError("corrupt deflate stream: unexpected end"));
        auto n = s.fill();
        if (!n) return error_of(n);
        s.zs.next_in = s.input.data();
        s.zs.avail_in = static_cast<uInt>(*n);
      }
      const int rc = inflate(&s.zs, Z_NO_FLUSH);
      // At the end of the stream, the output from this call is counted first. If there was none,
      // the entry ends now; otherwise the reader switches to stored mode with no bytes left, so
      // the next read goes straight to finish.
      if (rc == Z_STREAM_END) {
        produced = want - s.zs.avail_out;
        s.crc = static_cast<std::uint32_t>(::crc32(s.crc, dest, static_cast<uInt>(produced)));
        if (produced == 0) return s.finish();
        s.deflated = false;  // nothing more to inflate: the next read ends the entry
        s.compressed_left = 0;
        return produced;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return fail(AppError(fmt::format("corrupt deflate stream: {}", s.zs.msg != nullptr ? s.zs.msg : "invalid data")));
      }
    }
    produced = want - s.zs.avail_out;
  }
  // The CRC covers every byte handed out, in both modes, before the count is returned.
  s.crc = static_cast<std::uint32_t>(::crc32(s.crc, dest, static_cast<uInt>(produced)));
  return produced;
}

}  // namespace mirelo::update
