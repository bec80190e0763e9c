/*
 * Builds a zip archive in memory. zip_bytes writes each member's local header and data to the
 * output while collecting the matching central directory entry in a second string. It then appends
 * that directory and the end record that points back to it. Every multi-byte field goes through
 * put16 and put32 in little-endian order. The override fields of ZipMember replace the computed
 * method, CRC or uncompressed size in both headers, so archives whose records disagree with their
 * data can be built.
 */
#pragma once

// A small zip writer for the updater's tests: stored or deflated entries with
// any external attributes, host system, flags and recorded sizes or CRC.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tar_writer.hpp"

namespace mirelo::update::testing {

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = true;
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t version_made_by = (3 << 8) | 20;  // Unix
  std::uint16_t flags = 0;
  // 0xFFFF means no override; the method then follows deflate, 8 for deflated and 0 for stored.
  std::uint16_t method_override = 0xFFFF;          // a method other than the data's
  std::optional<std::uint32_t> crc_override;
  std::optional<std::uint32_t> size_override;      // the recorded uncompressed size

  ZipMember(std::string name_, std::string data_, bool deflate_ = true,
            std::uint32_t external_attributes_ = 0100644u << 16)
      : name(std::move(name_)),
        data(std::move(data_)),
        deflate(deflate_),
        external_attributes(external_attributes_) {}
};

inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first, so 0x04034b50 becomes the bytes 50 4b 03 04.
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

inline std::string zip_bytes(const std::vector<ZipMember>& members) {
  std::string out;
  std::string central;
  for (const ZipMember& m : members) {
    // Negative window bits give raw deflate, since zip entries carry no zlib or gzip wrapper.
    const std::string stored = m.deflate ? deflate_with(m.data, -MAX_WBITS) : m.data;
    const std::uint16_t method = m.method_override != 0xFFFF ? m.method_override : (m.deflate ? 8 : 0);
    // The CRC is taken over the uncompressed data, while the compressed size written below is
    // always the real size of stored.
    const std::uint32_t crc = m.crc_override.value_or(static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
    const std::uint32_t usize = m.size_override.value_or(static_cast<std::uint32_t>(m.data.size()));
    // Taken before the local header is written, so the central entry points at that header's first
    // byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, m.flags);
    put16(out, method);
    put32(out, 0);  // time and date
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, usize);
    put16(out, static_cast<std::uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += stored;

    put32(central, 0x02014b50);
    put16(central, m.version_made_by);
    put16(central, 20);
    put16(central, m.flags);
    put16(central, method);
    put32(central, 0);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(stored.size()));
    put32(central, usize);
    put16(central, static_cast<std::uint32_t>(m.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, m.external_attributes);
    put32(central, offset);
    central += m.name;
  }
  // The directory starts right after the last entry's data. The end record gives the member count
  // twice, once for this disk and once in total, then the directory's size and this offset.
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace mirelo::update::testing
