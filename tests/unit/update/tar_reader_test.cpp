/*
 * Drives TarReader over gzip-compressed archives built byte by byte with the test helpers.
 * read_all writes the archive to a temporary folder and opens it with GzipReader. It then calls
 * next() for each header and read() until read() returns zero for that entry's data, stopping at
 * the first error but keeping what it has gathered. The tests cover GNU long-name and PAX records
 * folding into the following entry, base-256 sizes, and the refusal of malformed records.
 */
#include "update/tar_reader.hpp"

#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "support/tar_writer.hpp"

namespace mirelo::update {
namespace {

using testing::TarMember;

// Entries and data line up by index, and error holds the first failure message, if any.
struct Read {
  std::vector<TarEntry> entries;
  std::vector<std::string> data;
  std::optional<std::string> error;
};

// Reads every entry and its data from a gzip-compressed tar.
Read read_all(const std::string& tar) {
  testing::TempFolder folder;
  testing::write_file(folder.path() / "a.tar.gz", testing::gzip(tar));
  Read out;
  auto gz = GzipReader::open(folder.path() / "a.tar.gz");
  if (!gz) return {{}, {}, gz.error().message()};
  TarReader reader(std::move(*gz));
  while (true) {
    auto next = reader.next();
    // next() gives an empty optional at the end of the archive, so these two checks tell a failure
    // apart from a clean end.
    if (!next) return {out.entries, out.data, next.error().message()};
    if (!*next) return out;
    out.entries.push_back(**next);
    std::string data;
    // 1000 bytes is more than one 512-byte tar block, so reads that cross block boundaries are
    // exercised.
    std::array<std::byte, 1000> piece;
    while (true) {
      auto n = reader.read(piece);
      if (!n) return {out.entries, out.data, n.error().message()};
      // A zero count ends this entry's data, not the archive.
      if (*n == 0) break;
      data.append(reinterpret_cast<const char*>(piece.data()), *n);
    }
    out.data.push_back(data);
  }
}

TEST(TarReader, AppliesMetadataRecordsToTheNextEntry) {
  const std::string long_name(150, 'x');
  std::string tar = testing::tar_header("././@LongLink", 'K', 11) + testing::padded("target-of\0") +
                    testing::tar_header("././@LongLink", 'L', long_name.size() + 1) + testing::padded(long_name + '\0') +
                    testing::tar_header("short", '0', 3) + testing::padded("abc");
  const std::string pax = testing::pax_record("path", "from-pax") + testing::pax_record("size", "5") +
                          testing::pax_record("mtime", "1.5");
  tar += testing::tar_header("PaxHeaders/x", 'x', pax.size()) + testing::padded(pax);
  // The header claims 2 bytes but the PAX record before it sets size 5, so all of 12345 is read
  // and the path becomes from-pax.
  tar += testing::tar_header("header-name", '0', 2) + testing::padded("12345");  // the PAX size wins
  tar += testing::tar_header("plain", '\0', 1) + testing::padded("z");
  // Two zero blocks of 512 bytes end the archive.
  tar += std::string(1024, '\0');
  const Read r = read_all(tar);
  ASSERT_FALSE(r.error) << *r.error;
  // The K, L and x records are not entries themselves, so three entries remain.
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].path, long_name);
  EXPECT_EQ(r.data[0], "abc");
  EXPECT_EQ(r.entries[1].path, "from-pax");
  EXPECT_EQ(r.data[1], "12345");
  EXPECT_EQ(r.entries[2].path, "plain");
  EXPECT_TRUE(r.entries[2].is_regular());
}

TEST(TarReader, ReadsBase256Sizes) {
  std::string header = testing::tar_header("big", '0', 0);
  // GNU base-256: 0x80 then the size big-endian; the checksum is redone.
  header.replace(124, 12, std::string(11, '\0') + '\x04');
  // Offset 124 is the 12-byte size field: 0x80, ten zero bytes, then 0x04 gives a base-256 size of
  // 4, matching the four data bytes.
  header[124] = '\x80';
  // While summing, the checksum field at 148 counts as eight spaces; it then gets six octal
  // digits, a NUL and a space.
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  header.replace(148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
  const Read r = read_all(header + testing::padded("data") + std::string(1024, '\0'));
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.data.size(), 1u);
  EXPECT_EQ(r.data[0], "data");
}

TEST(TarReader, RefusesBrokenRecords) {
  const std::string member = testing::tar_header("a", '0', 1) + testing::padded("a");
  // Each archive breaks one rule: a long-name record with no entry after it, a 70000-byte long
  // name, a PAX record whose declared length 99 disagrees with its 12 bytes, and a 600-byte entry
  // with only 512 bytes present.
  for (const auto& [name, tar] : std::vector<std::pair<std::string, std::string>>{
           {"record without entry", testing::tar_header("././@LongLink", 'L', 2) + testing::padded("a\0") +
                                        std::string(1024, '\0')},
           {"oversized long name", testing::tar_header("././@LongLink", 'L', 70000) + std::string(70144, 'a')},
           {"bad PAX length", testing::tar_header("PaxHeaders/x", 'x', 12) + testing::padded("99 path=abc\n") + member},
           {"data cut short", testing::tar_header("a", '0', 600) + std::string(512, 'a')},
           {"header checksum", [&] {
              std::string h = member;
              // Byte 124 is in the size field, so the stored checksum no longer matches the
              // header.
              h[124] = '9';
              return h;
            }()}}) {
    EXPECT_TRUE(read_all(tar).error.has_value()) << name;
  }
}

}  // namespace
}  // namespace mirelo::update
