/*
 * Builds a mutually consistent set of release metadata. Each member's bytes are hashed into an
 * artifact listing, artifacts go into a manifest, and a feed points at that manifest's URL and
 * hash. The typed builders `pinned_release` and `sample_artifact` give the same values as the JSON
 * ones: the same URL and the same hashes. A test can therefore compare parsed JSON with expected
 * structs, or alter one field and keep the rest valid.
 */
#pragma once

// Builders of valid release metadata for the updater's tests: four members,
// the artifact that lists them, the manifest and the feed that pins it.
// Tests change one thing and look at which check refuses it.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/must.hpp"
#include "support/temp_folder.hpp"
#include "update/release.hpp"
#include "update/sha256.hpp"

namespace mirelo::update::testing {

// Hashes the data in one `update` and returns the digest as a hex string.
inline std::string sha256_hex(std::string_view data) {
  Sha256 sha;
  sha.update(data);
  return hex_digest(sha.finish());
}

// One file inside a release archive; `executable` is copied into the listing's "executable" field.
struct Member {
  std::string name;
  std::string data;
  bool executable = false;
};

// The four members of a target in manifest order: Nushell, licence, program,
// README.
inline std::vector<Member> sample_members(std::string_view target = kBuildTarget) {
  // `must` throws if `release_members` fails for the target, so the indices below never read an
  // empty result. The README name comes from `kReadmeMember`, not from `names[3]`.
  auto names = mirelo::testing::must(release_members(target), "release members");
  return {{names[0], "#!nushell binary\n" + std::string(3000, 'n'), true},
          {names[1], "MIT License\n", false},
          {names[2], "#!mirelo binary\n" + std::string(70000, 'm'), true},
          {std::string(kReadmeMember), "Read me.\n", false}};
}

// Windows targets get a zip and the rest a tar.gz. For example, version V and target
// aarch64-apple-darwin give "mirelo-V-aarch64-apple-darwin.tar.gz".
inline std::string archive_name(std::string_view version, std::string_view target) {
  const bool windows = target.find("windows") != std::string_view::npos;
  return fmt::format("mirelo-{}-{}.{}", version, target, windows ? "zip" : "tar.gz");
}

inline nlohmann::ordered_json artifact_json(std::string_view version, std::string_view target,
                                            const std::vector<Member>& members, std::uint64_t archive_bytes,
                                            std::string_view archive_sha256,
                                            std::string_view nushell_version = "0.101.0") {
  const bool windows = target.find("windows") != std::string_view::npos;
  // One entry per member, in the order given, with its byte count and hash.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const Member& m : members) {
    files.push_back({{"filename", m.name}, {"bytes", m.data.size()}, {"sha256", sha256_hex(m.data)},
                     {"executable", m.executable}});
  }
  const std::string name = archive_name(version, target);
  // Platform is windows if the target contains "windows", else macos if it contains "apple", else
  // linux. Architecture is arm64 when the target starts with "aarch64", else x86_64.
  return {{"target", target},
          {"platform", windows ? "windows" : target.find("apple") != std::string_view::npos ? "macos" : "linux"},
          {"architecture", target.starts_with("aarch64") ? "arm64" : "x86_64"},
          {"filename", name},
          {"url", fmt::format("/static/cli/releases/{}/{}", version, name)},
          {"bytes", archive_bytes},
          {"sha256", archive_sha256},
          {"binarySha256", sha256_hex(members[2].data)},
          {"runtime",
           {{"name", "Nushell"},
            {"version", nushell_version},
            {"target", windows ? "x86_64-pc-windows-msvc" : target},
            {"filename", members[0].name},
            {"binarySha256", sha256_hex(members[0].data)},
            {"license", "MIT"},
            {"licenseFilename", members[1].name},
            {"licenseSha256", sha256_hex(members[1].data)}}},
          {"files", files}};
}

// The default Nushell version is the same as in `artifact_json`, so a manifest built with both
// defaults agrees with its artifacts.
inline nlohmann::ordered_json manifest_json(std::string_view version, std::vector<nlohmann::ordered_json> artifacts,
                                            std::string_view nushell_version = "0.101.0") {
  return {{"schemaVersion", 1},
          {"version", version},
          {"artifacts", artifacts},
          {"runtime", {{"version", nushell_version}}}};
}

// The manifest URL is absolute, built from the origin, whereas the artifact URLs above are paths.
// `manifest_sha256` must be the hash of the exact text the server sends.
inline nlohmann::ordered_json feed_json(std::string_view origin, std::string_view version,
                                        std::string_view manifest_sha256) {
  return {{"schemaVersion", 1},
          {"channel", "stable"},
          {"latestStable",
           {{"version", version},
            {"manifestURL", fmt::format("{}/static/cli/releases/{}/manifest.json", origin, version)},
            {"manifestSHA256", manifest_sha256}}}};
}

// The feed release that pins `manifest` as the given text.
inline StableRelease pinned_release(std::string_view origin, std::string_view version, std::string_view manifest) {
  // Uses the same URL pattern as `feed_json` and hashes the given manifest text. Passing the
  // served text therefore pins exactly those bytes.
  return {std::string(version), fmt::format("{}/static/cli/releases/{}/manifest.json", origin, version),
          sha256_hex(manifest)};
}

// The artifact a manifest would carry for an archive of these members.
inline Artifact sample_artifact(std::string_view version, std::string_view target, const std::vector<Member>& members,
                                std::string_view archive) {
  Artifact a;
  a.target = target;
  // Filename and URL are built the same way as in `artifact_json`. Size and hash, however, are
  // computed from the archive bytes themselves.
  a.filename = archive_name(version, target);
  a.url = fmt::format("/static/cli/releases/{}/{}", version, a.filename);
  a.bytes = archive.size();
  a.sha256 = sha256_hex(archive);
  for (const Member& m : members) a.files.push_back({m.name, m.data.size(), sha256_hex(m.data), m.executable});
  return a;
}

using mirelo::testing::file_mode;
using mirelo::testing::read_file;
using mirelo::testing::TempFolder;
using mirelo::testing::write_file;

}  // namespace mirelo::update::testing
