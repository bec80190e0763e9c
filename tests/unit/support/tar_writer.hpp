/*
 * Builds tar archives byte by byte from TarMember values and can wrap them in gzip. tar_bytes
 * takes the members in order. For each one it emits any extra header entry its NameForm asks for,
 * then a ustar header made by tar_header, then the data padded to 512-byte blocks. It ends with
 * two zero blocks unless told not to. tar_header sets every other field before the checksum,
 * because the checksum covers the whole block. deflate_with also serves the zip writer's raw
 * deflate.
 */
#pragma once

// A small tar and gzip writer for the updater's tests: any entry type, GNU
// long names, PAX path records, PAX global headers, and sizes in the header
// that differ from the data, so that every refused archive can be built.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace mirelo::update::testing {

struct TarMember {
  enum class NameForm { Header, GnuLongName, PaxPath, UstarPrefix };
  std::string name;
  std::string data;
  char type = '0';
  std::string link;
  NameForm form = NameForm::Header;
  // When set, this goes into the header's size field while the data is still written and padded at
  // its real length, so a header can claim more or fewer bytes than follow.
  std::optional<std::uint64_t> header_size;  // a size other than data.size()
  unsigned mode = 0644;

  TarMember(std::string name_, std::string data_, char type_ = '0', std::string link_ = {})
      : name(std::move(name_)), data(std::move(data_)), type(type_), link(std::move(link_)) {}
};

// Writes value as zero-padded octal in width-1 digits followed by a NUL; mode 0644 in an 8-byte
// field becomes "0000644" and then a NUL.
inline void put_octal(std::string& block, std::size_t offset, std::size_t width, std::uint64_t value) {
  const std::string digits = fmt::format("{:0{}o}", value, width - 1);
  block.replace(offset, width - 1, digits);
  block[offset + width - 1] = '\0';
}

// One 512-byte header; the checksum is computed last.
inline std::string tar_header(std::string_view name, char type, std::uint64_t size, std::string_view link = {},
                              unsigned mode = 0644, std::string_view prefix = {}) {
  std::string block(512, '\0');
  block.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  put_octal(block, 100, 8, mode);
  put_octal(block, 108, 8, 1000);
  put_octal(block, 116, 8, 1000);
  put_octal(block, 124, 12, size);
  put_octal(block, 136, 12, 1700000000);
  block[156] = type;
  block.replace(157, std::min<std::size_t>(link.size(), 100), link.substr(0, 100));
  block.replace(257, 6, std::string("ustar\0", 6));
  block.replace(263, 2, "00");
  block.replace(345, std::min<std::size_t>(prefix.size(), 155), prefix.substr(0, 155));
  // While the sum is taken, the checksum field counts as eight spaces, as tar requires. The result
  // is then written as six octal digits, a NUL and a space.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  block.replace(148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
  return block;
}

inline std::string padded(std::string data) {
  // Rounds up to whole 512-byte blocks: 513 bytes become 1024, and empty data stays empty.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

// The record's leading length counts its own digits, so the loop raises the guess until digits
// plus body match. For key "path" and value "a/b" the body is 10; the guess 11 gives 2+10=12, so
// 12 is tried and holds.
inline std::string pax_record(std::string_view key, std::string_view value) {
  const std::size_t body = key.size() + value.size() + 3;  // space, '=', '\n'
  std::size_t length = body + 1;
  while (fmt::format("{}", length).size() + body != length) ++length;
  return fmt::format("{} {}={}\n", length, key, value);
}

inline std::string tar_bytes(const std::vector<TarMember>& members, bool end_blocks = true) {
  std::string out;
  for (const TarMember& m : members) {
    std::string header_name = m.name;
    std::string prefix;
    switch (m.form) {
      case TarMember::NameForm::Header:
        break;
      case TarMember::NameForm::GnuLongName:
        // The 'L' entry's data is the full name plus a NUL. The real header after it gets a
        // placeholder name, so a reader must take the name from this entry.
        out += tar_header("././@LongLink", 'L', m.name.size() + 1);
        out += padded(m.name + '\0');
        header_name = "truncated-name";
        break;
      case TarMember::NameForm::PaxPath: {
        const std::string record = pax_record("path", m.name);
        out += tar_header("PaxHeaders/entry", 'x', record.size());
        out += padded(record);
        header_name = "pax-placeholder";
        break;
      }
      case TarMember::NameForm::UstarPrefix: {
        const std::size_t slash = m.name.rfind('/');
        prefix = m.name.substr(0, slash);
        header_name = m.name.substr(slash + 1);
        break;
      }
    }
    out += tar_header(header_name, m.type, m.header_size.value_or(m.data.size()), m.link, m.mode, prefix);
    out += padded(m.data);
  }
  if (end_blocks) out += std::string(1024, '\0');
  return out;
}

// Deflate with zlib's window bits: 16 + MAX_WBITS for gzip, -MAX_WBITS raw.
inline std::string deflate_with(std::string_view data, int window_bits) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // Sizing the buffer at deflateBound plus slack lets one Z_FINISH call write the whole stream;
  // total_out then trims it to the bytes produced.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string gzip(std::string_view data) { return deflate_with(data, 16 + MAX_WBITS); }

}  // namespace mirelo::update::testing
