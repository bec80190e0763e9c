/*
 * Tests the updater's staging-folder and archive-download steps. create_staging_folder makes a
 * hidden, randomly named folder inside the install folder, and that folder deletes itself with its
 * contents when the object is replaced, unless it was disarmed first. DownloadProgress turns byte
 * counts into percent texts sent to a callback, and finish always closes them with a line feed.
 * DownloadFixture routes one test-server reply per call to the artifact's URL and then runs
 * download_release_archive into a temporary folder. This lets each case vary only the reply and
 * then check the message, the stored file and the progress texts.
 */
#include "update/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/release_fixture.hpp"
#include "support/release_test_server.hpp"

namespace mirelo::update {
namespace {

TEST(StagingFolder, CreatedWithARandomNameAndRemovedWhileArmed) {
  testing::TempFolder install;
  // Fixing the umask at 022 keeps the 0755 mode check below from depending on the umask of whoever
  // runs the tests; the old umask is restored once both folders exist.
  const mode_t old_umask = ::umask(022);
  auto first = create_staging_folder(install.path());
  auto second = create_staging_folder(install.path());
  ::umask(old_umask);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second);
  const std::string name = first->path().filename().string();
  // 21 characters are the 15-character prefix plus six characters, which the next assertion
  // requires to be letters or digits.
  ASSERT_EQ(name.size(), 21u) << name;
  EXPECT_TRUE(name.starts_with(".mirelo-update-")) << name;
  EXPECT_TRUE(std::all_of(name.begin() + 15, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      << name;
  EXPECT_EQ(first->path().parent_path(), install.path());
  // Two creations in the same parent must not collide on the random part.
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(testing::file_mode(first->path()), 0755u);

  const std::filesystem::path kept = first->path();
  const std::filesystem::path removed = second->path();
  // A nested folder and file inside the second staging folder show that removal takes its whole
  // contents, not just an empty folder.
  std::filesystem::create_directory(removed / "new");
  testing::write_file(removed / "new" / "mirelo", "x");
  // Disarming keeps the first folder when its object is overwritten; the second is still armed, so
  // assigning over it deletes the folder.
  first->disarm();
  *first = StagingFolder();
  second = StagingFolder();
  EXPECT_TRUE(std::filesystem::is_directory(kept));
  EXPECT_FALSE(std::filesystem::exists(removed));
}

TEST(StagingFolder, FailureIsTheIoError) {
  testing::TempFolder install;
  testing::write_file(install.path() / "not-a-folder", "");
  // A regular file used as the parent makes creation fail; the errno is kept in an IoError that
  // find can reach, here ENOTDIR.
  auto staging = create_staging_folder(install.path() / "not-a-folder");
  ASSERT_FALSE(staging);
  ASSERT_NE(staging.error().find<IoError>(), nullptr);
  EXPECT_EQ(staging.error().find<IoError>()->code, ENOTDIR);
}

// A percent is shown only once it reaches ten points past the last one shown, counting from 0. For
// 0, 7, 12, 21, 25: 12 is the first at or above 10, 21 is only 9 past 12, and 25 is 13 past it.
// 100 after 95 is only 5 points on, so it is never shown.
TEST(DownloadProgress, ShowsAtMostEveryTenPoints) {
  struct Case {
    std::vector<std::uint64_t> percents;
    std::vector<std::string> shown;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 7, 12, 21, 25}, {"12", "25"}},
           {{10, 19, 20, 100}, {"10", "20", "100"}},
           {{95, 100}, {"95"}},
           {{90, 100}, {"90", "100"}},
           {{9, 9, 9}, {}},
       }) {
    std::vector<std::string> out;
    DownloadProgress progress([&](std::string_view text) { out.emplace_back(text); });
    // advance takes bytes done and bytes total, so p*1000 out of 100000 is exactly p percent.
    for (std::uint64_t p : c.percents) progress.advance(p * 1000, 100000);
    progress.finish();
    std::vector<std::string> expected;
    for (const auto& p : c.shown) expected.push_back("\rDownloading Mirelo · " + p + "%");
    expected.push_back("\n");
    EXPECT_EQ(out, expected);
  }
  // Silent progress writes nothing, not even the final line feed.
  DownloadProgress silent;
  silent.advance(100, 100);
  silent.finish();
}

struct DownloadFixture : ::testing::Test {
  testing::ReleaseServer server;
  testing::TempFolder staging;
  // 300003 bytes, large enough that one byte more, one byte less or a change at index 10 each make
  // a distinct failure.
  std::string archive = std::string(300000, 'a') + "end";
  Artifact artifact = testing::sample_artifact("3.1.0", kBuildTarget, testing::sample_members(), archive);
  std::vector<std::string> progress;

  // Each call re-routes the artifact URL to the new reply and creates a fresh HTTP client. A
  // failure to create the client is returned as the call's own failure.
  Status download(testing::Reply reply) {
    server.route(artifact.url, std::move(reply));
    auto http = UpdaterHttp::create();
    if (!http) return fail(http.error());
    return download_release_archive(*http, server.origin(), artifact, staging.path(),
                                    DownloadProgress([&](std::string_view t) { progress.emplace_back(t); }));
  }
  // The archive always lands under this fixed name in the staging folder.
  std::filesystem::path stored() const { return staging.path() / "release.archive"; }
};

TEST_F(DownloadFixture, StoresTheVerifiedArchive) {
  ASSERT_TRUE(download({200, archive}));
  EXPECT_EQ(testing::read_file(stored()), archive);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "\n");
  EXPECT_GE(progress.size(), 2u);
  // The bound follows from the ten-point rule: at most 10, 20, … 100, then the final line feed.
  EXPECT_LE(progress.size(), 11u);  // at most ten progress texts
  EXPECT_NE(server.requests().at(0).find("User-Agent: mirelo-updater/0.2.3"), std::string::npos);
}

// The third reply field overrides the announced length, and a false fourth field sends no length.
// A wrong announced length is refused before any file exists. Without an announced length, the
// body is written until it passes the manifest size or ends, and then the checksum decides.
TEST_F(DownloadFixture, RefusesWhatTheManifestDoesNotVouchFor) {
  struct Case {
    const char* name;
    testing::Reply reply;
    const char* message;
    bool file_created;
  };
  std::string changed = archive;
  changed[10] = 'b';
  const std::vector<Case> cases = {
      {"announced one byte more", {200, archive + "x"}, "Release archive size does not match", false},
      {"announced one byte less", {200, archive.substr(1)}, "Release archive size does not match", false},
      {"unannounced, one byte more", {200, archive + "x", std::nullopt, false},
       "Release archive exceeds its declared size", true},
      {"unannounced, one byte short", {200, archive.substr(1), std::nullopt, false},
       "Download checksum does not match the release; your installation was not changed", true},
      {"same size, other bytes", {200, changed},
       "Download checksum does not match the release; your installation was not changed", true},
      {"redirect body", {301, archive, std::nullopt, true, "Location: /elsewhere\r\n"}, nullptr, true},
  };
  for (const Case& c : cases) {
    // The download creates release.archive new and fails with EEXIST if it exists, so each case
    // starts without it.
    std::filesystem::remove(stored());
    auto result = download(c.reply);
    if (c.message == nullptr) {
      // A redirect is not followed: its body is the archive here, and passes.
      EXPECT_TRUE(result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
    // A partial file is kept when the failure came after writing began.
    EXPECT_EQ(std::filesystem::exists(stored()), c.file_created) << c.name;
    if (c.file_created) {
      // Writing stops at the declared size, so a stored file never grows past the manifest's byte
      // count.
      EXPECT_LE(std::filesystem::file_size(stored()), archive.size()) << c.name;
    }
  }
}

TEST_F(DownloadFixture, HttpAndFileErrorsKeepTheirOwnText) {
  // A 404 is reported with its status code in the message, and no file is created.
  auto gone = download({404, "missing"});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message().find("404"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(stored()));

  // The announced length is right but the body breaks off.
  auto cut = download({200, archive.substr(0, 1000), archive.size()});
  ASSERT_FALSE(cut);
  // A body cut short by the connection is reported as the client's error, not as a size or
  // checksum mismatch.
  EXPECT_NE(cut.error().find<HttpClientError>(), nullptr);

  // "release.archive" is created new.
  testing::write_file(stored(), "old");
  auto exists = download({200, archive});
  ASSERT_FALSE(exists);
  ASSERT_NE(exists.error().find<IoError>(), nullptr);
  EXPECT_EQ(exists.error().find<IoError>()->code, EEXIST);
  // The existing file is not overwritten or truncated.
  EXPECT_EQ(testing::read_file(stored()), "old");
}

}  // namespace
}  // namespace mirelo::update
