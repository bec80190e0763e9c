#pragma once

// The published release metadata: the feed "latest.json" that names the
// latest stable release and pins its manifest by address and SHA-256, and the
// manifest "manifest.json" that lists one artifact per build target. The
// checks run in a fixed order; the first failure decides the message.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/http_fetch.hpp"
#include "update/semver.hpp"
#include "update/sha256.hpp"

namespace mirelo::update {

// The target this executable is built for.
inline constexpr std::string_view kBuildTarget = "x86_64-unknown-linux-musl";
// The fourth archive member: verified and unpacked, never installed.
inline constexpr std::string_view kReadmeMember = "README.txt";
// Largest feed or manifest document accepted.
inline constexpr std::uint64_t kMetadataLimit = 65536;
inline constexpr std::uint64_t kMaxArchiveBytes = 134217728;     // 128 MiB
inline constexpr std::uint64_t kMaxMemberBytes = 268435456;      // 256 MiB
inline constexpr std::uint64_t kMaxTextMemberBytes = 65536;
inline constexpr std::uint64_t kMaxUnpackedBytes = 402653184;    // 384 MiB

struct StableRelease {
  std::string version;
  std::string manifest_url;
  std::string manifest_sha256;
};

struct Feed {
  std::uint32_t schema_version = 0;
  std::string channel;
  StableRelease latest_stable;
};

struct RuntimeVersion {
  std::string version;
};

struct Runtime {
  std::string name;
  std::string version;
  std::string target;
  std::string filename;
  std::string binary_sha256;
  std::string license;
  std::string license_filename;
  std::string license_sha256;
};

struct ReleaseFile {
  std::string filename;
  std::uint64_t bytes = 0;
  std::string sha256;
  bool executable = false;
};

struct Artifact {
  std::string target;
  std::string platform;
  std::string architecture;
  std::string filename;
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string binary_sha256;
  Runtime runtime;
  std::vector<ReleaseFile> files;

  // The entry of `files` with this name, or null.
  const ReleaseFile* file(std::string_view name) const;
};

struct Manifest {
  std::uint32_t schema_version = 0;
  std::string version;
  std::vector<Artifact> artifacts;
  RuntimeVersion runtime;
};

// Lower-case hexadecimal, 64 characters.
std::string hex_digest(const Digest& digest);
// Exactly 64 characters from "0123456789abcdef".
bool is_checksum_text(std::string_view text);

// The three member names of a target: Nushell executable, licence, program
// executable; "Unsupported update target" for a target outside the table.
Result<std::array<std::string, 3>> release_members(std::string_view target);

// A stable release version: parses, has no pre-release or build part, and
// prints back byte for byte.
Result<SemVer> parse_stable_version(std::string_view text);

// The document readers (JSON errors with the reader's own text).
std::expected<Feed, JsonError> read_feed(std::string_view document);
std::expected<Manifest, JsonError> read_manifest(std::string_view document);

// GET with "Cache-Control: no-cache" and "Accept: application/json" under a
// 30-second time-out; status 400 to 599 fails with the client's status text;
// redirects are read as bodies; more than 65,536 bytes (announced or read)
// fails with "Release metadata is too large".
Result<std::string> fetch_release_metadata(UpdaterHttp& http, const std::string& url);

// Feed checks on a fetched document (after the fetch): the feed release, or
// the first failing check's error. `origin` is the release origin.
Result<StableRelease> check_release_feed(std::string_view document, std::string_view origin);
// Fetches "{origin}/static/cli/releases/latest.json" and checks it.
Result<StableRelease> fetch_release_feed(UpdaterHttp& http, std::string_view origin);

// Manifest checks on a fetched document: the artifact for `target`.
Result<Artifact> check_release_manifest(std::string_view document, const StableRelease& release,
                                        std::string_view target);
// Fetches the feed release's manifest address and checks it.
Result<Artifact> fetch_release_manifest(UpdaterHttp& http, const StableRelease& release,
                                        std::string_view target);

// The archive's download address: the origin followed by the artifact's url.
std::string archive_address(std::string_view origin, const Artifact& artifact);

}  // namespace mirelo::update
