/*
 * Decompresses a gzip file through zlib and walks the tar stream inside it in 512-byte blocks.
 * GzipReader::read fills the caller's buffer from a fixed input buffer. TarReader builds on it
 * with read_exact, skip and read_record. next first drops whatever is left of the previous entry,
 * then reads headers. It gathers long-name and PAX records until an ordinary header arrives, whose
 * size sets remaining_ and padding_ for read. Call next before read: read returns 0 until an entry
 * is current.
 */
#include "update/tar_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace mirelo::update {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kInputBuffer = 32 * 1024;
// Long names and PAX headers larger than this are refused.
constexpr std::uint64_t kMaxRecord = 64 * 1024;

AppError tar_error(std::string text) { return AppError(std::move(text)); }

// Cuts a fixed-width header field at its first NUL. A field with no NUL is kept whole, e.g. a name
// filling all 100 bytes.
std::string_view field(const std::array<std::byte, kBlock>& block, std::size_t offset, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(block.data()) + offset, size);
  return s.substr(0, s.find('\0'));
}

// An octal number padded with spaces or NULs, or GNU base-256 (high bit set).
std::optional<std::uint64_t> parse_numeric(const std::array<std::byte, kBlock>& block, std::size_t offset,
                                           std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(block.data()) + offset;
  // Base-256 form: the first byte must be exactly 0x80, and the remaining bytes are big-endian.
  // For example, 0x80 followed by ten zero bytes and then 0x01 gives 1.
  if (p[0] & 0x80) {
    if (p[0] != 0x80) return std::nullopt;  // negative or too large
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < size; ++i) {
      // Once the top byte is non-zero, shifting in eight more bits would lose data, so such a
      // value is refused.
      if (value >> 56) return std::nullopt;
      value = (value << 8) | p[i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < size && p[i] == ' ') ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < size && p[i] >= '0' && p[i] <= '7'; ++i, ++digits) {
    // A non-zero value above bit 60 would overflow when multiplied by 8, so an over-long digit
    // string fails instead of wrapping.
    if (value >> 61) return std::nullopt;
    value = value * 8 + (p[i] - '0');
  }
  // After the digits, only spaces or NULs may follow. "12 3" and "12x" both fail.
  for (; i < size; ++i) {
    if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
  }
  // A field of only padding is refused rather than read as zero.
  if (digits == 0) return std::nullopt;
  return value;
}

// Compares the stored octal value at offset 148 with the sum of all 512 bytes taken as unsigned.
// The eight checksum bytes count as spaces, adding 8 × 32 = 256.
bool checksum_matches(const std::array<std::byte, kBlock>& block) {
  auto stored = parse_numeric(block, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  }
  return sum == *stored;
}

struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

// Records "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
Result<PaxValues> parse_pax(std::string_view data) {
  PaxValues out;
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == 0 || space == data.npos) return fail(tar_error("invalid PAX extended header"));
    std::uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      // Refusing once the running length exceeds the remaining data keeps the accumulator from
      // overflowing, since such a record could not fit anyway.
      if (c < '0' || c > '9' || length > data.size()) return fail(tar_error("invalid PAX extended header"));
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The record must reach past "LENGTH " and end with a newline inside the data.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return fail(tar_error("invalid PAX extended header"));
    }
    // Drops the length, its space and the trailing newline. For "16 path=foo/bar\n" this leaves
    // "path=foo/bar".
    const std::string_view record = data.substr(space + 1, length - space - 2);
    const std::size_t eq = record.find('=');
    if (eq == record.npos) return fail(tar_error("invalid PAX extended header"));
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    // Other keys are ignored. A repeated key keeps its last value.
    if (key == "path") {
      out.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      // At most 19 decimal digits always fits in 64 bits, since 2^64 has 20 digits.
      if (value.empty() || value.size() > 19) return fail(tar_error("invalid size in PAX extended header"));
      for (char c : value) {
        if (c < '0' || c > '9') return fail(tar_error("invalid size in PAX extended header"));
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      out.size = size;
    }
    data.remove_prefix(length);
  }
  return out;
}

}  // namespace

// Owns the file, the zlib stream and the compressed input. inflateEnd runs only when inflateInit2
// succeeded, so a failed open frees nothing zlib did not set up.
struct GzipReader::State {
  FileHandle file;
  z_stream zs{};
  bool initialised = false;
  bool ended = false;
  std::vector<unsigned char> input = std::vector<unsigned char>(kInputBuffer);
  ~State() {
    if (initialised) inflateEnd(&zs);
  }
};

GzipReader::GzipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

Result<GzipReader> GzipReader::open(const std::filesystem::path& path) {
  auto file = file_ops::open(path, O_RDONLY);
  if (!file) return error_of(file);
  auto state = std::make_unique<State>();
  state->file = std::move(*file);
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper and allow the largest window.
  if (inflateInit2(&state->zs, 16 + MAX_WBITS) != Z_OK) return fail(tar_error("could not start gzip decompression"));
  state->initialised = true;
  return GzipReader(std::move(state));
}

// Loops until inflate has produced at least one byte, refilling the input whenever it is empty. A
// 0 return therefore comes only at the stream end or for an empty buffer. A file ending before the
// gzip stream does is an error. Nothing after the end of the first gzip stream is read.
Result<std::size_t> GzipReader::read(std::span<std::byte> out) {
  State& s = *state_;
  if (s.ended || out.empty()) return 0;
  s.zs.next_out = reinterpret_cast<Bytef*>(out.data());
  // avail_out is a zlib uInt, so a larger request is capped at UINT32_MAX bytes.
  const uInt want = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
  s.zs.avail_out = want;
  while (s.zs.avail_out == want) {
    if (s.zs.avail_in == 0) {
      auto n = file_ops::read(s.file, s.input.data(), s.input.size());
      if (!n) return error_of(n);
      if (*n == 0) return fail(tar_error("unexpected end of gzip stream"));
      s.zs.next_in = s.input.data();
      s.zs.avail_in = static_cast<uInt>(*n);
    }
    const int rc = inflate(&s.zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    // Z_BUF_ERROR means no progress this round, so the loop refills the input and tries again. Any
    // other code is treated as corruption.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(tar_error(fmt::format("corrupt gzip stream: {}", s.zs.msg != nullptr ? s.zs.msg : "invalid data")));
    }
  }
  // Counts the bytes produced by this call, including the last ones before Z_STREAM_END.
  return static_cast<std::size_t>(want - s.zs.avail_out);
}

// A 0 from the source here means the archive ended inside a block or an entry.
Status TarReader::read_exact(std::span<std::byte> out) {
  while (!out.empty()) {
    auto n = source_.read(out);
    if (!n) return error_of(n);
    if (*n == 0) return fail(tar_error("unexpected end of tar archive"));
    out = out.subspan(*n);
  }
  return {};
}

// The gzip stream cannot seek, so bytes are discarded by reading them into an 8 KiB scratch
// buffer.
Status TarReader::skip(std::uint64_t bytes) {
  std::array<std::byte, 8192> scratch;
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, scratch.size()));
    if (auto st = read_exact(std::span(scratch).first(n)); !st) return error_of(st);
    bytes -= n;
  }
  return {};
}

// Reads a metadata record and the padding that rounds it up to 512 bytes. For example, size 700
// reads 700 bytes and then skips 324.
Result<std::string> TarReader::read_record(std::uint64_t size) {
  if (size > kMaxRecord) return fail(tar_error("tar metadata record is too large"));
  std::string data(static_cast<std::size_t>(size), '\0');
  if (auto st = read_exact(std::as_writable_bytes(std::span(data))); !st) return error_of(st);
  if (auto st = skip((kBlock - size % kBlock) % kBlock); !st) return error_of(st);
  return data;
}

Result<std::optional<TarEntry>> TarReader::next() {
  // Skipping the previous entry's unread data and padding first lets the caller stop reading an
  // entry early.
  if (auto st = skip(remaining_ + padding_); !st) return error_of(st);
  remaining_ = padding_ = 0;
  std::optional<std::string> long_name;
  std::optional<PaxValues> pax;
  // Set once a metadata record has been read, so that the archive ending before the entry it
  // belongs to is an error.
  bool pending_record = false;
  while (true) {
    std::array<std::byte, kBlock> block;
    // A 0 right at a header boundary is a clean end. A partial block is completed by read_exact.
    auto first = source_.read(block);
    if (!first) return error_of(first);
    if (*first == 0) {
      if (pending_record) return fail(tar_error("unexpected end of tar archive"));
      return std::optional<TarEntry>();
    }
    if (auto st = read_exact(std::span(block).subspan(*first)); !st) return error_of(st);
    // A single zero block ends the archive. The second zero block and anything after it are never
    // read.
    if (std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; })) {
      if (pending_record) return fail(tar_error("unexpected end of tar archive"));
      return std::optional<TarEntry>();
    }
    if (!checksum_matches(block)) return fail(tar_error("tar header checksum mismatch"));
    auto size = parse_numeric(block, 124, 12);
    if (!size) return fail(tar_error("invalid size in tar header"));
    const char type = static_cast<char>(block[156]);
    // Records apply only to the next ordinary header. A later 'L' or 'x' replaces an earlier one
    // of the same kind, and 'K' data is read and dropped.
    if (type == 'L' || type == 'K' || type == 'x') {
      auto data = read_record(*size);
      if (!data) return error_of(data);
      pending_record = true;
      if (type == 'L') {
        long_name = data->substr(0, data->find('\0'));
      } else if (type == 'x') {
        auto values = parse_pax(*data);
        if (!values) return error_of(values);
        pax = std::move(*values);
      }
      continue;  // a long link name only matters for links, which are refused
    }
    TarEntry entry;
    entry.type = type;
    // A PAX size overrides the header's size field.
    entry.size = pax && pax->size ? *pax->size : *size;
    if (long_name) {
      entry.path = *long_name;
    } else if (pax && pax->path) {
      entry.path = *pax->path;
    } else {
      entry.path = std::string(field(block, 0, 100));
      // The 155-byte prefix is joined only for POSIX "ustar" magic with version "00". Other
      // headers use the name field alone.
      const bool posix_ustar = field(block, 257, 6) == "ustar" && field(block, 263, 2) == "00";
      const std::string_view prefix = posix_ustar ? field(block, 345, 155) : std::string_view();
      if (!prefix.empty()) entry.path = fmt::format("{}/{}", prefix, entry.path);
    }
    remaining_ = entry.size;
    // Rounds the data up to a whole block. For example, size 1000 gives 24 bytes of padding, and
    // size 0 or 512 gives none.
    padding_ = (kBlock - entry.size % kBlock) % kBlock;
    return std::optional<TarEntry>(std::move(entry));
  }
}

Result<std::size_t> TarReader::read(std::span<std::byte> out) {
  // Never reads past the current entry's data, so 0 means the entry is exhausted or none is
  // current.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, out.size()));
  if (n == 0) return 0;
  if (auto st = read_exact(out.first(n)); !st) return error_of(st);
  remaining_ -= n;
  return n;
}

}  // namespace mirelo::update
