/*
 * Tests reading and checking the release metadata the updater trusts before downloading. It covers
 * the digest and checksum-text helpers, the members expected for each build target, and the strict
 * JSON reader used for the feed beside the lenient one used for the manifest. It then tests
 * check_release_feed and check_release_manifest, whose checks run in a fixed order so that the
 * first one to fail chooses the message. The check tables each start from a valid document built
 * by the fixture helpers and make one change per case, so each case isolates a single rule. The
 * fetch tests run the real HTTP client against a local test server.
 */
#include "update/release.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "update/json_record.hpp"
#include "support/release_fixture.hpp"
#include "support/release_test_server.hpp"

namespace mirelo::update {
namespace {

using nlohmann::ordered_json;
using testing::sha256_hex;

// The feed check only accepts manifest URLs under this origin, for this version.
constexpr std::string_view kOrigin = "https://releases.example";
constexpr std::string_view kVersion = "1.4.0";

TEST(ReleaseHelpers, HexDigestAndChecksumText) {
  Digest d{};
  // Byte i is 8i + 15, so the first four bytes are 0x0f, 0x17, 0x1f, 0x27, and hex_digest prints
  // them in lowercase.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 8 + 0x0f);
  const std::string hex = hex_digest(d);
  EXPECT_EQ(hex.substr(0, 8), "0f171f27");
  EXPECT_TRUE(is_checksum_text(hex));
  // Checks the test helper against the standard SHA-256 of empty input.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Checksum text must be exactly 64 lowercase hex digits: 63 or 65 characters, an upper-case
  // letter or a non-hex letter all fail.
  EXPECT_FALSE(is_checksum_text(std::string(63, 'a')));
  EXPECT_FALSE(is_checksum_text(std::string(65, 'a')));
  EXPECT_FALSE(is_checksum_text(std::string(63, 'a') + "A"));
  EXPECT_FALSE(is_checksum_text(std::string(63, 'a') + "g"));
}

TEST(ReleaseHelpers, MembersOfEachTarget) {
  using Names = std::array<std::string, 3>;
  // Three member names per supported target; the Windows target differs only by the .exe suffixes.
  EXPECT_EQ(*release_members("x86_64-unknown-linux-musl"), (Names{"mirelo-nu", "LICENSE-nushell.txt", "mirelo"}));
  EXPECT_EQ(*release_members("aarch64-apple-darwin"), (Names{"mirelo-nu", "LICENSE-nushell.txt", "mirelo"}));
  EXPECT_EQ(*release_members("x86_64-pc-windows-gnu"),
            (Names{"mirelo-nu.exe", "LICENSE-nushell.txt", "mirelo.exe"}));
  // The glibc Linux target, the empty string and a bare OS name are all outside the supported
  // table.
  for (const char* target : {"x86_64-unknown-linux-gnu", "", "windows"}) {
    auto m = release_members(target);
    ASSERT_FALSE(m) << target;
    EXPECT_EQ(m.error().message(), "Unsupported update target");
  }
}

TEST(JsonRecord, StrictAndLenientReading) {
  // Repeated keys, numbers that are not integers or out of range, and the
  // array form, through the feed reader (strict) and the manifest reader
  // (lenient).
  struct Case {
    std::string document;
    bool ok;
  };
  // A valid release object that the feed cases below embed as latestStable.
  const std::string release = R"({"version":"1.0.0","manifestURL":"u","manifestSHA256":"s"})";
  for (const Case& c : std::vector<Case>{
           {R"({"schemaVersion":1,"channel":"stable","latestStable":)" + release + "}", true},
           {R"(  {"latestStable":)" + release + R"(,"channel":"stable","schemaVersion":1}  )", true},
           {R"([1,"stable",["1.0.0","u","s"]])", true},
           {R"([1,"stable",["1.0.0","u"]])", false},
           {R"([1,"stable",["1.0.0","u","s","x"]])", false},
           {R"({"schemaVersion":1,"schemaVersion":1,"channel":"stable","latestStable":)" + release + "}", false},
           {R"({"schemaVersion":1.0,"channel":"stable","latestStable":)" + release + "}", false},
           {R"({"schemaVersion":-1,"channel":"stable","latestStable":)" + release + "}", false},
           {R"({"schemaVersion":4294967296,"channel":"stable","latestStable":)" + release + "}", false},
           {R"({"schemaVersion":4294967295,"channel":"stable","latestStable":)" + release + "}", true},
           {R"({"schemaVersion":1,"channel":null,"latestStable":)" + release + "}", false},
           {R"({"schemaVersion":1,"latestStable":)" + release + "}", false},
           {R"({"schemaVersion":1,"channel":"stable","latestStable":)" + release + "} x", false},
           {R"({"schemaVersion":1,"channel":"stable","latestStable":)" + release + ",\"extra\":0}", false},
       }) {
    EXPECT_EQ(read_feed(c.document).has_value(), c.ok) << c.document;
  }
  // Lenient: unknown keys of any type are skipped, even repeated ones; a
  // declared key given twice is still refused.
  EXPECT_TRUE(read_manifest(R"({"x":[1,{"y":null}],"x":2,"schemaVersion":1,"version":"1.0.0","artifacts":[],)"
                            R"("runtime":{"version":"0.1.0","extra":true}})"));
  EXPECT_FALSE(read_manifest(R"({"schemaVersion":1,"version":"1.0.0","version":"1.0.0","artifacts":[],)"
                             R"("runtime":{"version":"0.1.0"}})"));
  // Nesting is bounded.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // 200 nested arrays are refused while 100 are accepted, so the depth limit lies between the two.
  EXPECT_FALSE(json::parse(deep));
  EXPECT_TRUE(json::parse(std::string(100, '[') + std::string(100, ']')));
}

// ---- feed checks -------------------------------------------------------

// One change to a valid document and the message it must fail with.
struct DocumentCase {
  const char* name;
  std::function<void(ordered_json&)> change;
  const char* message;  // null: accepted
};

// Cases that change two fields show the order of the checks: schema and channel before the
// manifest URL, and the URL before the checksum.
TEST(FeedChecks, FirstFailingCheckDecidesTheMessage) {
  const std::string sha = sha256_hex("manifest");
  const std::vector<DocumentCase> cases = {
      {"valid", [](ordered_json&) {}, nullptr},
      {"extra feed key", [](ordered_json& f) { f["extra"] = 1; }, "Could not read the published release feed"},
      {"extra release key", [](ordered_json& f) { f["latestStable"]["notes"] = "x"; },
       "Could not read the published release feed"},
      {"missing key", [](ordered_json& f) { f.erase("channel"); }, "Could not read the published release feed"},
      {"schema 2", [](ordered_json& f) { f["schemaVersion"] = 2; }, "Unsupported release feed"},
      {"channel", [](ordered_json& f) { f["channel"] = "Stable"; }, "Unsupported release feed"},
      {"schema before url",
       [](ordered_json& f) {
         f["schemaVersion"] = 2;
         f["latestStable"]["manifestURL"] = "https://elsewhere/";
       },
       "Unsupported release feed"},
      {"pre-release", [](ordered_json& f) { f["latestStable"]["version"] = "1.4.0-beta.1"; },
       "Only stable releases can be installed"},
      {"build part", [](ordered_json& f) { f["latestStable"]["version"] = "1.4.0+5"; },
       "Only stable releases can be installed"},
      {"not semver", [](ordered_json& f) { f["latestStable"]["version"] = "1.4"; },
       "The published release version is invalid"},
      {"trailing slash",
       [](ordered_json& f) { f["latestStable"]["manifestURL"] = f["latestStable"]["manifestURL"].get<std::string>() + "/"; },
       "Release metadata points outside its official location"},
      {"upper-case host",
       [](ordered_json& f) {
         f["latestStable"]["manifestURL"] = "https://Releases.example/static/cli/releases/1.4.0/manifest.json";
       },
       "Release metadata points outside its official location"},
      {"plain http",
       [](ordered_json& f) {
         f["latestStable"]["manifestURL"] = "http://releases.example/static/cli/releases/1.4.0/manifest.json";
       },
       "Release metadata points outside its official location"},
      {"other version's manifest",
       [](ordered_json& f) {
         f["latestStable"]["manifestURL"] = "https://releases.example/static/cli/releases/1.3.0/manifest.json";
       },
       "Release metadata points outside its official location"},
      {"url before checksum",
       [](ordered_json& f) {
         f["latestStable"]["manifestURL"] = "https://elsewhere/";
         f["latestStable"]["manifestSHA256"] = "x";
       },
       "Release metadata points outside its official location"},
      {"upper-case checksum",
       [sha](ordered_json& f) {
         std::string upper = sha;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f["latestStable"]["manifestSHA256"] = upper;
       },
       "Invalid release manifest checksum"},
      {"short checksum", [sha](ordered_json& f) { f["latestStable"]["manifestSHA256"] = sha.substr(1); },
       "Invalid release manifest checksum"},
  };
  for (const DocumentCase& c : cases) {
    ordered_json feed = testing::feed_json(kOrigin, kVersion, sha);
    c.change(feed);
    // The feed text is checked against the origin it was fetched from.
    auto result = check_release_feed(feed.dump(), kOrigin);
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message();
      EXPECT_EQ(result->version, kVersion);
      EXPECT_EQ(result->manifest_sha256, sha);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
  }
}

// ---- manifest checks ---------------------------------------------------

ordered_json sample_manifest() {
  return testing::manifest_json(
      kVersion, {testing::artifact_json(kVersion, kBuildTarget, testing::sample_members(), 5000, sha256_hex("archive"))});
}

// These return references into the first artifact, so the cases edit the manifest in place. In the
// cases, file index 1 is the licence, 2 the program and 3 the README.
ordered_json& artifact(ordered_json& m) { return m["artifacts"][0]; }
ordered_json& file(ordered_json& m, std::size_t i) { return m["artifacts"][0]["files"][i]; }

// The manifest reader skips unknown keys of any type at the top, artifact and runtime levels but
// refuses them in file entries. Numbers must be non-negative integers, and flags must be booleans.
TEST(ManifestChecks, FirstFailingCheckDecidesTheMessage) {
  const std::vector<DocumentCase> cases = {
      {"valid", [](ordered_json&) {}, nullptr},
      {"extra keys of any type",
       [](ordered_json& m) {
         m["notes"] = {{"a", {1, 2}}};
         artifact(m)["signature"] = nullptr;
         artifact(m)["runtime"]["homepage"] = 3.5;
         m["runtime"]["channel"] = true;
       },
       nullptr},
      {"extra file key", [](ordered_json& m) { file(m, 0)["mode"] = 493; }, "Could not read the release manifest"},
      {"fraction", [](ordered_json& m) { artifact(m)["bytes"] = 5000.0; }, "Could not read the release manifest"},
      {"negative size", [](ordered_json& m) { file(m, 1)["bytes"] = -12; }, "Could not read the release manifest"},
      {"string flag", [](ordered_json& m) { file(m, 1)["executable"] = "false"; }, "Could not read the release manifest"},
      {"schema", [](ordered_json& m) { m["schemaVersion"] = 2; }, "Unsupported release manifest"},
      {"version", [](ordered_json& m) { m["version"] = "1.4.1"; }, "Unsupported release manifest"},
      {"nine artifacts",
       [](ordered_json& m) {
         // Eight copies plus the original make nine artifacts, which is refused; seven make eight,
         // which is accepted.
         for (int i = 0; i < 8; ++i) {
           ordered_json other = artifact(m);
           other["target"] = fmt::format("other-{}", i);
           m["artifacts"].push_back(other);
         }
       },
       "Unsupported release manifest"},
      {"eight artifacts",
       [](ordered_json& m) {
         for (int i = 0; i < 7; ++i) {
           ordered_json other = artifact(m);
           other["target"] = fmt::format("other-{}", i);
           m["artifacts"].push_back(other);
         }
       },
       nullptr},
      {"no artifacts", [](ordered_json& m) { m["artifacts"] = ordered_json::array(); },
       "No release is available for this Mirelo build"},
      {"other target only", [](ordered_json& m) { artifact(m)["target"] = "aarch64-unknown-linux-musl"; },
       "No release is available for this Mirelo build"},
      {"two for the target", [](ordered_json& m) { m["artifacts"].push_back(artifact(m)); }, "Ambiguous release target"},
      {"platform", [](ordered_json& m) { artifact(m)["platform"] = "macos"; },
       "Release architecture does not match this installation"},
      {"architecture", [](ordered_json& m) { artifact(m)["architecture"] = "arm64"; },
       "Release architecture does not match this installation"},
      {"platform before location",
       [](ordered_json& m) {
         // Platform and architecture are checked before the archive location.
         artifact(m)["platform"] = "Linux";
         artifact(m)["url"] = "/elsewhere";
       },
       "Release architecture does not match this installation"},
      {"file name", [](ordered_json& m) { artifact(m)["filename"] = "mirelo.tar.gz"; }, "Invalid release archive location"},
      {"absolute url",
       [](ordered_json& m) {
         artifact(m)["url"] = "https://releases.example" + artifact(m)["url"].get<std::string>();
       },
       "Invalid release archive location"},
      {"archive of 0 bytes", [](ordered_json& m) { artifact(m)["bytes"] = 0; },
       "Invalid release archive bounds or checksum"},
      {"archive of 128 MiB", [](ordered_json& m) { artifact(m)["bytes"] = 134217728; }, nullptr},
      {"archive above 128 MiB", [](ordered_json& m) { artifact(m)["bytes"] = 134217729; },
       "Invalid release archive bounds or checksum"},
      {"archive checksum", [](ordered_json& m) { artifact(m)["sha256"] = std::string(64, 'A'); },
       "Invalid release archive bounds or checksum"},
      {"runtime name", [](ordered_json& m) { artifact(m)["runtime"]["name"] = "nushell"; },
       "The update must include its bundled Nushell"},
      {"runtime licence", [](ordered_json& m) { artifact(m)["runtime"]["license"] = "Apache-2.0"; },
       "The update must include its bundled Nushell"},
      {"runtime version differs", [](ordered_json& m) { m["runtime"]["version"] = "0.102.0"; },
       "The update must include its bundled Nushell"},
      {"runtime pre-release",
       [](ordered_json& m) {
         m["runtime"]["version"] = "0.102.0-nightly.1";
         artifact(m)["runtime"]["version"] = "0.102.0-nightly.1";
       },
       "Only stable releases can be installed"},
      {"runtime target", [](ordered_json& m) { artifact(m)["runtime"]["target"] = "x86_64-unknown-linux-gnu"; },
       "Invalid bundled Nushell target"},
      {"runtime file name", [](ordered_json& m) { artifact(m)["runtime"]["filename"] = "nu"; },
       "Invalid bundled Nushell target"},
      {"runtime licence file", [](ordered_json& m) { artifact(m)["runtime"]["licenseFilename"] = "LICENSE"; },
       "Invalid bundled Nushell target"},
      {"three members", [](ordered_json& m) { artifact(m)["files"].erase(3); },
       "The update must contain exactly four release members"},
      {"unexpected member", [](ordered_json& m) { file(m, 3)["filename"] = "NOTES.txt"; }, "Unexpected release member"},
      {"path member", [](ordered_json& m) { file(m, 3)["filename"] = "./README.txt"; }, "Unexpected release member"},
      {"repeated member", [](ordered_json& m) { file(m, 3) = file(m, 1); }, "Invalid release member"},
      {"member checksum", [](ordered_json& m) { file(m, 1)["sha256"] = "abc"; }, "Invalid release member"},
      {"empty member", [](ordered_json& m) { file(m, 3)["bytes"] = 0; }, "Invalid release member"},
      {"member above 256 MiB", [](ordered_json& m) { file(m, 2)["bytes"] = 268435457; }, "Invalid release member"},
      {"executable README", [](ordered_json& m) { file(m, 3)["executable"] = true; }, "Invalid executable metadata"},
      {"executable licence", [](ordered_json& m) { file(m, 1)["executable"] = true; }, "Invalid executable metadata"},
      {"program not executable", [](ordered_json& m) { file(m, 2)["executable"] = false; },
       "Invalid executable metadata"},
      {"licence of 64 KiB", [](ordered_json& m) { file(m, 1)["bytes"] = 65536; }, nullptr},
      {"licence above 64 KiB", [](ordered_json& m) { file(m, 1)["bytes"] = 65537; }, "Release text file is too large"},
      {"one member of 256 MiB", [](ordered_json& m) { file(m, 2)["bytes"] = 268435456; }, nullptr},
      {"two members of 256 MiB",
       [](ordered_json& m) {
         file(m, 0)["bytes"] = 268435456;
         file(m, 2)["bytes"] = 268435456;
       },
       "Unpacked release is too large"},
      {"Nushell checksum", [](ordered_json& m) { artifact(m)["runtime"]["binarySha256"] = sha256_hex("other"); },
       "Release member checksums disagree"},
      {"licence checksum", [](ordered_json& m) { artifact(m)["runtime"]["licenseSha256"] = sha256_hex("other"); },
       "Release member checksums disagree"},
      {"program checksum upper-case",
       [](ordered_json& m) {
         std::string s = artifact(m)["binarySha256"];
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         artifact(m)["binarySha256"] = s;
       },
       "Release member checksums disagree"},
  };
  for (const DocumentCase& c : cases) {
    ordered_json manifest = sample_manifest();
    c.change(manifest);
    // The text is dumped once, and the pinned release is built from those exact bytes, so the
    // manifest checksum matches.
    const std::string text = manifest.dump();
    auto result = check_release_manifest(text, testing::pinned_release(kOrigin, kVersion, text), kBuildTarget);
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message();
      EXPECT_EQ(result->target, kBuildTarget);
      EXPECT_EQ(result->files.size(), 4u);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
  }
}

TEST(ManifestChecks, ChecksumOfTheExactBytesComesFirst) {
  const std::string text = sample_manifest().dump();
  const StableRelease pinned = testing::pinned_release(kOrigin, kVersion, text);
  // The checksum is of the exact bytes, so one added newline fails it before any parsing.
  auto longer = check_release_manifest(text + "\n", pinned, kBuildTarget);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "Release manifest checksum does not match");
  // Not JSON at all, but pinned: the parse is what fails.
  auto broken = check_release_manifest("{", testing::pinned_release(kOrigin, kVersion, "{"), kBuildTarget);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "Could not read the release manifest");
  // A parse failure keeps the JSON error as a cause that find can reach.
  EXPECT_NE(broken.error().find<JsonError>(), nullptr);
}

TEST(ManifestChecks, WindowsAndUnknownTargets) {
  const std::string target = "x86_64-pc-windows-gnu";
  const std::string text =
      testing::manifest_json(kVersion, {testing::artifact_json(kVersion, target, testing::sample_members(target), 10,
                                                               sha256_hex("zip"))})
          .dump();
  auto windows = check_release_manifest(text, testing::pinned_release(kOrigin, kVersion, text), target);
  ASSERT_TRUE(windows) << windows.error().message();
  // The Windows archive is a zip, and its runtime target is the msvc one even though the build
  // target is gnu.
  EXPECT_EQ(windows->filename, "mirelo-1.4.0-x86_64-pc-windows-gnu.zip");
  EXPECT_EQ(windows->runtime.target, "x86_64-pc-windows-msvc");

  // A target outside the table is refused once an artifact names it.
  ordered_json m = sample_manifest();
  artifact(m)["target"] = "riscv64-unknown-linux-musl";
  const std::string odd = m.dump();
  // The target is the running build's own, and it only reaches the table lookup because an
  // artifact names it.
  auto unknown = check_release_manifest(odd, testing::pinned_release(kOrigin, kVersion, odd), "riscv64-unknown-linux-musl");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Unsupported update target");
}

// ---- the metadata fetch ------------------------------------------------

TEST(MetadataFetch, SendsItsHeadersAndReadsUpToTheLimit) {
  testing::ReleaseServer server;
  server.route("/exact", {200, std::string(65536, 'a')});
  // The 302 reply carries a Location header and its own body.
  server.route("/redirect", {302, "moved body", std::nullopt, true, "Location: /exact\r\n"});
  auto http = UpdaterHttp::create();
  ASSERT_TRUE(http);

  auto exact = fetch_release_metadata(*http, server.origin() + "/exact");
  ASSERT_TRUE(exact) << exact.error().message();
  // 65536 bytes is exactly the limit and is accepted.
  EXPECT_EQ(exact->size(), 65536u);
  const std::string head = server.requests().at(0);
  EXPECT_NE(head.find("GET /exact HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nUser-Agent: mirelo-updater/0.2.3\r\n"), std::string::npos);
  // The request must not carry a Referer header.
  EXPECT_EQ(head.find("Referer"), std::string::npos);

  auto redirect = fetch_release_metadata(*http, server.origin() + "/redirect");
  ASSERT_TRUE(redirect) << redirect.error().message();
  // The redirect's own body is returned as the metadata, and only one request is made for it.
  EXPECT_EQ(*redirect, "moved body");
  EXPECT_EQ(server.requests().size(), 2u);  // the redirect was not followed
}

TEST(MetadataFetch, RefusesLargeBodiesAndErrorStatuses) {
  testing::ReleaseServer server;
  server.route("/announced", {200, std::string(65537, 'a')});
  server.route("/unannounced", {200, std::string(65537, 'a'), std::nullopt, false});
  server.route("/gone", {404, "nothing here"});
  server.route("/broken", {500, "oops"});
  auto http = UpdaterHttp::create();
  ASSERT_TRUE(http);
  // One byte past the limit is refused both when the length is announced and when it only shows
  // while reading.
  for (const char* path : {"/announced", "/unannounced"}) {
    auto r = fetch_release_metadata(*http, server.origin() + path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), "Release metadata is too large") << path;
  }
  auto gone = fetch_release_metadata(*http, server.origin() + "/gone");
  ASSERT_FALSE(gone);
  // An error status comes back as a client error whose message includes the code.
  EXPECT_NE(gone.error().message().find("404"), std::string::npos) << gone.error().message();
  EXPECT_NE(gone.error().find<HttpClientError>(), nullptr);
  auto broken = fetch_release_metadata(*http, server.origin() + "/broken");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("500"), std::string::npos);
}

TEST(FeedFetch, FailuresShowTheConnectionMessage) {
  testing::ReleaseServer server;
  // The feed is always fetched from this fixed path under the origin.
  server.route("/static/cli/releases/latest.json", {200, std::string(65537, ' ')});
  auto http = UpdaterHttp::create();
  ASSERT_TRUE(http);
  auto large = fetch_release_feed(*http, server.origin());
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message(), "Could not check updates. Try mirelo update again when connected.");
  // The connection message wraps the underlying failure, which stays reachable as its cause.
  ASSERT_NE(large.error().cause(), nullptr);
  EXPECT_EQ(large.error().cause()->message(), "Release metadata is too large");

  testing::ReleaseServer empty;  // every path answers 404
  auto missing = fetch_release_feed(*http, empty.origin());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Could not check updates. Try mirelo update again when connected.");

  // No server at all: a client failure under the same message.
  auto refused = fetch_release_feed(*http, "http://127.0.0.1:1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Could not check updates. Try mirelo update again when connected.");
  EXPECT_NE(refused.error().find<HttpClientError>(), nullptr);
}

TEST(FeedFetch, FetchesAndChecksFeedAndManifest) {
  testing::ReleaseServer server;
  const std::string manifest = sample_manifest().dump();
  server.route("/static/cli/releases/latest.json",
               {200, testing::feed_json(server.origin(), kVersion, sha256_hex(manifest)).dump()});
  // The 302 status makes no difference here, because redirects are not followed and the body
  // itself passes the checksum.
  server.route("/static/cli/releases/1.4.0/manifest.json", {302, manifest});
  auto http = UpdaterHttp::create();
  ASSERT_TRUE(http);
  auto release = fetch_release_feed(*http, server.origin());
  ASSERT_TRUE(release) << release.error().message();
  auto chosen = fetch_release_manifest(*http, *release, kBuildTarget);
  ASSERT_TRUE(chosen) << chosen.error().message();
  // The archive address is the origin, the version's release folder and the artifact's file name.
  EXPECT_EQ(archive_address(server.origin(), *chosen),
            server.origin() + "/static/cli/releases/1.4.0/mirelo-1.4.0-x86_64-unknown-linux-musl.tar.gz");

  // A manifest failure carries no context message.
  server.route("/static/cli/releases/1.4.0/manifest.json", {404, ""});
  auto missing = fetch_release_manifest(*http, *release, kBuildTarget);
  ASSERT_FALSE(missing);
  // The fetch error is returned as it is, so its message still names the status.
  EXPECT_NE(missing.error().message().find("404"), std::string::npos);
}

}  // namespace
}  // namespace mirelo::update
