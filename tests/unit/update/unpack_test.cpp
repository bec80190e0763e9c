/*
 * Checks unpack_release, which verifies a staged "release.archive" against the artifact's checksum
 * and then extracts exactly the artifact's members into the folder's "new" subfolder. Each case
 * starts from the sample members and turns them into a gzipped tar for the build target or a zip
 * for kWindows. It then changes one thing and stages the bytes through Staged. run_cases compares
 * either every extracted file and its mode or the exact refusal message. The ReaderErrors tests
 * only require that a refusal's message lacks "Archive", which sets failures of the archive
 * readers apart from the unpacker's own refusals, all of which begin with that word.
 */
#include "update/unpack.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "update/download.hpp"
#include "support/release_fixture.hpp"
#include "support/tar_writer.hpp"
#include "support/zip_writer.hpp"

namespace mirelo::update {
namespace {

using testing::Member;
using testing::TarMember;
using testing::ZipMember;
using NameForm = TarMember::NameForm;

// kVersion and the target go into sample_artifact; tests run with kWindows build zip archives, the
// others gzipped tar.
constexpr std::string_view kVersion = "2.0.0";
constexpr std::string_view kWindows = "x86_64-pc-windows-msvc";

// Copies only each member's name and bytes; the other tar fields keep TarMember's defaults until a
// case changes them, and the executable flag is not carried into the archive at all.
std::vector<TarMember> tar_members(const std::vector<Member>& members) {
  std::vector<TarMember> out;
  for (const Member& m : members) out.emplace_back(m.name, m.data);
  return out;
}

// The zip counterpart of tar_members, again with name and bytes only.
std::vector<ZipMember> zip_members(const std::vector<Member>& members) {
  std::vector<ZipMember> out;
  for (const Member& m : members) out.emplace_back(m.name, m.data);
  return out;
}

// Stages `archive` as "release.archive" and unpacks it against the artifact
// of `members`.
struct Staged {
  // Declared before result so the folder already exists when the constructor body writes into it;
  // destroying it removes the whole staging folder.
  testing::TempFolder folder;
  Status result;

  Staged(std::string_view target, const std::vector<Member>& members, const std::string& archive) {
    testing::write_file(folder.path() / "release.archive", archive);
    // sample_artifact is given the very bytes written above, so the release checksum matches and
    // each case gets as far as the member checks.
    result = unpack_release(folder.path(), testing::sample_artifact(kVersion, target, members, archive));
  }
  // Where an extracted member is expected: the folder, then "new", then the member's name.
  std::filesystem::path staged(std::string_view name) const { return folder.path() / "new" / name; }
};

struct ArchiveCase {
  const char* name;
  // Builds archive bytes from the target's sample members, so one case list serves the shared
  // member set.
  std::function<std::string(const std::vector<Member>&)> build;
  const char* message;  // null: accepted
};

void run_cases(std::string_view target, const std::vector<ArchiveCase>& cases) {
  // One member set per target, shared by every case; each case still gets its own Staged and so
  // its own temporary folder.
  const std::vector<Member> members = testing::sample_members(target);
  for (const ArchiveCase& c : cases) {
    Staged s(target, members, c.build(members));
    if (c.message == nullptr) {
      ASSERT_TRUE(s.result) << c.name << ": " << s.result.error().message();
      for (const Member& m : members) {
        EXPECT_EQ(testing::read_file(s.staged(m.name)), m.data) << c.name << " " << m.name;
        // The expected mode follows the artifact's executable flag, 0755 or 0644, whatever mode
        // the archive recorded; the case that sets every tar mode to 0777 still expects these.
        EXPECT_EQ(testing::file_mode(s.staged(m.name)), m.executable ? 0755u : 0644u) << c.name << " " << m.name;
      }
    } else {
      // ASSERT_FALSE, like ASSERT_TRUE above, returns from run_cases, so one wrong outcome stops
      // the rest of the list.
      ASSERT_FALSE(s.result) << c.name;
      EXPECT_EQ(s.result.error().message(), c.message) << c.name;
    }
  }
}

std::string tgz(std::vector<TarMember> members) { return testing::gzip(testing::tar_bytes(members)); }

TEST(UnpackTar, AcceptsExactlyTheFourMembersAndRefusesEverythingElse) {
  // Turns an edit of the tar members into an ArchiveCase builder: copy the members, apply the
  // edit, gzip the tar.
  auto with = [](std::function<void(std::vector<TarMember>&)> change) {
    return [change](const std::vector<Member>& members) {
      auto t = tar_members(members);
      change(t);
      return tgz(t);
    };
  };
  const std::vector<ArchiveCase> cases = {
      {"plain", with([](auto&) {}), nullptr},
      {"other order and modes",
       with([](auto& t) {
         // Member order and recorded modes carry no weight: the first and last members swap and
         // every mode becomes 0777, yet the case is accepted.
         std::swap(t[0], t[3]);
         for (auto& m : t) m.mode = 0777;
       }),
       nullptr},
      {"GNU long name and PAX path",
       with([](auto& t) {
         // The same names written through a GNU long-name entry and a PAX path record must read
         // back as plain names and be accepted.
         t[0].form = NameForm::GnuLongName;
         t[2].form = NameForm::PaxPath;
       }),
       nullptr},
      {"leading ./", with([](auto& t) { t[2].name = "./mirelo"; }), "Archive contains an unexpected path"},
      {"folder part", with([](auto& t) { t[2].name = "bin/mirelo"; }), "Archive contains an unexpected path"},
      {"ustar prefix",
       with([](auto& t) {
         // With the ustar prefix form the folder part is stored apart from the name field; the
         // refusal shows the two are joined before the path check.
         t[2].name = "bin/mirelo";
         t[2].form = NameForm::UstarPrefix;
       }),
       "Archive contains an unexpected path"},
      {"path traversal", with([](auto& t) { t[2].name = "../mirelo"; }), "Archive contains an unexpected path"},
      {"trailing slash", with([](auto& t) { t[3].name = "README.txt/"; }), "Archive contains an unexpected path"},
      {"leading folder", with([](auto& t) { t.insert(t.begin(), TarMember("bin/", "", '5')); }),
       "Archive contains a non-regular or extra member"},
      {"fifth regular file", with([](auto& t) { t.push_back(TarMember("EXTRA.txt", "x")); }),
       "Archive contains a non-regular or extra member"},
      {"fifth repeating a member", with([](auto& t) { t.push_back(t[1]); }),
       "Archive contains a non-regular or extra member"},
      {"contiguous file (type 7)", with([](auto& t) { t[2].type = '7'; }),
       "Archive contains a non-regular or extra member"},
      {"PAX global header",
       with([](auto& t) { t.insert(t.begin(), TarMember("pax_global_header", testing::pax_record("comment", "x"), 'g')); }),
       "Archive contains a non-regular or extra member"},
      {"hard link", with([](auto& t) { t[2] = TarMember("mirelo", "", '1', "mirelo-nu"); }),
       "Archive contains a non-regular or extra member"},
      {"symbolic link", with([](auto& t) { t[2] = TarMember("mirelo", "", '2', "/bin/sh"); }),
       "Archive contains a non-regular or extra member"},
      {"FIFO", with([](auto& t) { t[3].type = '6'; }), "Archive contains a non-regular or extra member"},
      {"duplicate member", with([](auto& t) { t[3] = t[2]; }), "Archive has a duplicate or incorrectly sized member"},
      {"size differs",
       with([](auto& t) {
         // One byte shorter, so the member's size no longer matches what the artifact expects for
         // it.
         t[2].data.pop_back();
       }),
       "Archive has a duplicate or incorrectly sized member"},
      {"one byte changed", with([](auto& t) { t[2].data[5] ^= 1; }), "Archive member checksum does not match: mirelo"},
      {"three members", with([](auto& t) { t.pop_back(); }), "Archive is missing a required member"},
      {"no end blocks",
       [](const std::vector<Member>& members) { return testing::gzip(testing::tar_bytes(tar_members(members), false)); },
       nullptr},
  };
  run_cases(kBuildTarget, cases);
}

TEST(UnpackTar, SizeRefusalComesBeforeTheFileExists) {
  auto members = testing::sample_members();
  auto t = tar_members(members);
  // header_size and the data grow together by one byte, so the tar itself stays well formed and
  // only the member's size is wrong.
  t[2].header_size = t[2].data.size() + 1;
  t[2].data += 'x';
  Staged s(kBuildTarget, members, tgz(t));
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message(), "Archive has a duplicate or incorrectly sized member");
  // mirelo-nu is already extracted, so members are written one by one as they are read; mirelo has
  // no file, so its size was refused from the header before anything was written for it.
  EXPECT_TRUE(std::filesystem::exists(s.staged("mirelo-nu")));
  EXPECT_FALSE(std::filesystem::exists(s.staged("mirelo")));
}

TEST(UnpackTar, ReaderErrorsAreReported) {
  const auto members = testing::sample_members();
  const std::string good = testing::tar_bytes(tar_members(members));
  std::string bad_checksum = good;
  bad_checksum[0] ^= 1;  // the name changes, the stored checksum does not
  std::string bad_path = good;
  // A 0xff byte inside the first member's name field, the case named invalid UTF-8 below.
  bad_path[2] = '\xff';
  // One 512-byte header and 100 bytes of the first member's data, so the stream ends inside a
  // member.
  std::string truncated = good.substr(0, 512 + 100);
  std::string corrupt_gzip = testing::gzip(good);
  corrupt_gzip[10] = '\xff';  // a reserved deflate block type
  for (const auto& [name, archive] : std::vector<std::pair<std::string, std::string>>{
           {"checksum", testing::gzip(bad_checksum)},
           {"truncated", testing::gzip(truncated)},
           {"corrupt gzip", corrupt_gzip},
           {"not gzip", good},
           {"invalid UTF-8 path", testing::gzip(bad_path)}}) {
    Staged s(kBuildTarget, members, archive);
    ASSERT_FALSE(s.result) << name;
    const std::string& message = s.result.error().message();
    // Every refusal by the unpacker itself begins with "Archive"; its absence shows these failures
    // come from the archive reader rather than from the member checks.
    EXPECT_EQ(message.find("Archive"), std::string::npos) << name << ": " << message;
  }
}

TEST(Unpack, RefusesAnArchiveChangedSinceTheDownload) {
  const auto members = testing::sample_members();
  const std::string archive = tgz(tar_members(members));
  const Artifact artifact = testing::sample_artifact(kVersion, kBuildTarget, members, archive);
  // Three stored archives differ from the downloaded one: one byte short, one byte longer, and
  // none at all.
  for (const std::string& stored : {archive.substr(0, archive.size() - 1), archive + "x", std::string()}) {
    testing::TempFolder folder;
    // The empty variant writes no file, so a missing archive is refused with the same message as a
    // changed one.
    if (!stored.empty()) testing::write_file(folder.path() / "release.archive", stored);
    auto result = unpack_release(folder.path(), artifact);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Release archive checksum does not match");
    // The checksum is checked before "new" is created, so this refusal leaves no partial
    // extraction behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "new"));
  }
  // A member already in "new" is never overwritten.
  testing::TempFolder folder;
  testing::write_file(folder.path() / "release.archive", archive);
  // An empty "new" folder alone is enough for the unpack to fail.
  std::filesystem::create_directory(folder.path() / "new");
  EXPECT_FALSE(unpack_release(folder.path(), artifact));
}

TEST(UnpackZip, AcceptsExactlyTheFourMembersAndRefusesEverythingElse) {
  // The zip counterpart of the tar builder: copy, edit, write the zip bytes.
  auto with = [](std::function<void(std::vector<ZipMember>&)> change) {
    return [change](const std::vector<Member>& members) {
      auto z = zip_members(members);
      change(z);
      return testing::zip_bytes(z);
    };
  };
  // The MS-DOS folder attribute bit, used below together with version_made_by 20.
  constexpr std::uint32_t kDosFolder = 0x10;
  const std::vector<ArchiveCase> cases = {
      {"deflated", with([](auto&) {}), nullptr},
      {"stored, no attributes, any recorded modes",
       with([](auto& z) {
         for (auto& m : z) m.deflate = false;
         z[0].external_attributes = 0;
         // The high 16 bits of the external attributes hold a Unix mode: 0100777 is a regular file
         // with every permission, accepted since the extracted mode comes from the artifact.
         z[3].external_attributes = 0100777u << 16;
         z[1].version_made_by = 20;  // MS-DOS
         // An entry made on MS-DOS whose attributes lack the folder bit passes as a regular file.
         z[1].external_attributes = 0x20;
       }),
       nullptr},
      {"fifth entry, a folder", with([](auto& z) { z.push_back(ZipMember("docs/", "", false, 040755u << 16)); }),
       "Archive must contain exactly four files"},
      {"three entries", with([](auto& z) { z.pop_back(); }), "Archive must contain exactly four files"},
      {"symbolic link", with([](auto& z) { z[2].external_attributes = 0120777u << 16; }),
       "Archive contains a non-regular member"},
      {"Unix folder mode", with([](auto& z) { z[3].external_attributes = 040755u << 16; }),
       "Archive contains a non-regular member"},
      {"folder name", with([](auto& z) { z[3].name = "README.txt/"; }), "Archive contains a non-regular member"},
      {"backslash folder name", with([](auto& z) { z[3].name = "README.txt\\"; }),
       "Archive contains a non-regular member"},
      {"MS-DOS folder attribute",
       with([](auto& z) {
         // Made on MS-DOS, so the folder is marked only by the attribute bit, not by a Unix mode,
         // and is still refused.
         z[1].version_made_by = 20;
         z[1].external_attributes = kDosFolder;
       }),
       "Archive contains a non-regular member"},
      {"folder part", with([](auto& z) { z[2].name = "bin/mirelo.exe"; }), "Archive contains an unexpected path"},
      {"path traversal", with([](auto& z) { z[2].name = "..\\mirelo.exe"; }), "Archive contains an unexpected path"},
      {"duplicate member", with([](auto& z) { z[3] = z[2]; }), "Archive has a duplicate or incorrectly sized member"},
      {"recorded size differs",
       with([](auto& z) { z[1].size_override = static_cast<std::uint32_t>(z[1].data.size() + 1); }),
       "Archive has a duplicate or incorrectly sized member"},
      {"one byte changed", with([](auto& z) { z[2].data[3] ^= 1; }),
       "Archive member checksum does not match: mirelo.exe"},
  };
  run_cases(kWindows, cases);
}

TEST(UnpackZip, ReaderErrorsAreReported) {
  const auto members = testing::sample_members(kWindows);
  // Builds the zip directly from an edit, without the ArchiveCase wrapper, since these cases only
  // need bytes.
  auto with = [&](std::function<void(std::vector<ZipMember>&)> change) {
    auto z = zip_members(members);
    change(z);
    return testing::zip_bytes(z);
  };
  std::string no_end = with([](auto&) {});
  // An end-of-central-directory record without a comment is 22 bytes, so cutting them leaves the
  // entries but no record that locates the central directory.
  no_end.resize(no_end.size() - 22);
  for (const auto& [name, archive] : std::vector<std::pair<std::string, std::string>>{
           {"bad CRC", with([](auto& z) { z[1].crc_override = 1234; })},
           {"encrypted", with([](auto& z) { z[0].flags = 1; })},
           {"other compression method", with([](auto& z) { z[0].method_override = 12; })},
           {"no central directory", no_end},
           {"not a zip", std::string(100, 'z')}}) {
    Staged s(kWindows, members, archive);
    ASSERT_FALSE(s.result) << name;
    const std::string& message = s.result.error().message();
    // Same rule as for tar: these reader failures must not carry the unpacker's "Archive" wording.
    EXPECT_EQ(message.find("Archive"), std::string::npos) << name << ": " << message;
  }
}

}  // namespace
}  // namespace mirelo::update
