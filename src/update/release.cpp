/*
 * Reads and checks the published release metadata: the feed that names the latest stable release,
 * and that release's manifest. Each document is fetched under a byte limit and parsed into a JSON
 * tree. It is then read with record_fields, which returns field values in declared order, and
 * converted with the typed as_* readers. The feed, its release record and each release file refuse
 * unknown keys; the manifest, artifact and runtime records skip them. The feed checks F1–F6 and
 * the manifest checks M1–M14 run in a fixed order and return at the first failure. The manifest's
 * SHA-256 is checked against the feed's pin before the manifest is parsed. The one artifact for
 * the build target is then compared with values derived from that target.
 */
#include "update/release.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <variant>

#include "update/json_record.hpp"

namespace mirelo::update {
namespace {

using json::Field;
using json::UnknownKeys;
using json::Value;

template <class T>
using Read = json::Read<T>;

AppError with_release_version_context(SemverParseError cause) {
  return AppError::context("The published release version is invalid", std::move(cause));
}

// Text fields of a record, in declared order, each into its place: `f`
// and `names` start at the first of them.
Read<std::monostate> read_texts(std::span<const Value* const> f, std::span<const Field> names,
                                std::initializer_list<std::string*> places) {
  // `i` advances with `places`, so `f` and `names` must have at least as many entries as there are
  // places. No field here is optional, so every `f[i]` is non-null.
  std::size_t i = 0;
  for (std::string* place : places) {
    auto text = json::as_string(*f[i], names[i].name);
    if (!text) return error_of(text);
    *place = std::move(*text);
    ++i;
  }
  return std::monostate{};
}

Read<StableRelease> read_stable_release(const Value& v) {
  // The order here must match the places passed on the next lines: version, manifest address,
  // manifest checksum.
  static constexpr Field kFields[] = {{"version"}, {"manifestURL"}, {"manifestSHA256"}};
  auto fields = json::record_fields(v, "StableRelease", kFields, UnknownKeys::Refuse);
  if (!fields) return error_of(fields);
  StableRelease r;
  auto read = read_texts(*fields, kFields, {&r.version, &r.manifest_url, &r.manifest_sha256});
  if (!read) return error_of(read);
  return r;
}

Read<RuntimeVersion> read_runtime_version(const Value& v) {
  // Only "version" is read; other keys in the manifest's runtime record are skipped.
  auto fields = json::record_fields(v, "RuntimeVersion", {{"version"}}, UnknownKeys::Skip);
  if (!fields) return error_of(fields);
  auto version = json::as_string(*(*fields)[0], "version");
  if (!version) return error_of(version);
  return RuntimeVersion{std::move(*version)};
}

Read<Runtime> read_runtime(const Value& v) {
  static constexpr Field kFields[] = {{"name"},         {"version"}, {"target"},          {"filename"},
                                      {"binarySha256"}, {"license"}, {"licenseFilename"}, {"licenseSha256"}};
  auto fields = json::record_fields(v, "Runtime", kFields, UnknownKeys::Skip);
  if (!fields) return error_of(fields);
  Runtime r;
  auto read = read_texts(*fields, kFields,
                         {&r.name, &r.version, &r.target, &r.filename, &r.binary_sha256, &r.license,
                          &r.license_filename, &r.license_sha256});
  if (!read) return error_of(read);
  return r;
}

Read<ReleaseFile> read_release_file(const Value& v) {
  // Indices below follow this order: 0 filename, 1 bytes, 2 sha256, 3 executable.
  auto fields = json::record_fields(v, "ReleaseFile", {{"filename"}, {"bytes"}, {"sha256"}, {"executable"}},
                                    UnknownKeys::Refuse);
  if (!fields) return error_of(fields);
  const std::vector<const Value*>& f = *fields;
  auto filename = json::as_string(*f[0], "filename");
  if (!filename) return error_of(filename);
  auto bytes = json::as_u64(*f[1], "bytes");
  if (!bytes) return error_of(bytes);
  auto sha256 = json::as_string(*f[2], "sha256");
  if (!sha256) return error_of(sha256);
  auto executable = json::as_bool(*f[3], "executable");
  if (!executable) return error_of(executable);
  return ReleaseFile{std::move(*filename), *bytes, std::move(*sha256), *executable};
}

// Reads each array element with `reader` and stops at the first element that fails, returning that
// element's error.
template <class T, class Reader>
Read<std::vector<T>> read_list(const Value& v, std::string_view field, Reader reader) {
  auto items = json::as_array(v, field);
  if (!items) return error_of(items);
  std::vector<T> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto one = reader(item);
    if (!one) return error_of(one);
    out.push_back(std::move(*one));
  }
  return out;
}

Read<Artifact> read_artifact(const Value& v) {
  // Positions used below: 0–4 text, 5 bytes, 6–7 checksums, 8 runtime record, 9 files array.
  static constexpr Field kFields[] = {{"target"}, {"platform"}, {"architecture"}, {"filename"}, {"url"},
                                      {"bytes"},  {"sha256"},   {"binarySha256"}, {"runtime"},  {"files"}};
  auto fields = json::record_fields(v, "Artifact", kFields, UnknownKeys::Skip);
  if (!fields) return error_of(fields);
  const std::vector<const Value*>& f = *fields;
  Artifact a;
  auto texts = read_texts(f, kFields, {&a.target, &a.platform, &a.architecture, &a.filename, &a.url});
  if (!texts) return error_of(texts);
  auto bytes = json::as_u64(*f[5], "bytes");
  if (!bytes) return error_of(bytes);
  a.bytes = *bytes;
  // Both spans start at index 6, so `f[6]` and `f[7]` line up with "sha256" and "binarySha256" and
  // the names match in any error text.
  auto digests = read_texts(std::span(f).subspan(6), std::span(kFields).subspan(6), {&a.sha256, &a.binary_sha256});
  if (!digests) return error_of(digests);
  auto runtime = read_runtime(*f[8]);
  if (!runtime) return error_of(runtime);
  a.runtime = std::move(*runtime);
  auto files = read_list<ReleaseFile>(*f[9], "files", read_release_file);
  if (!files) return error_of(files);
  a.files = std::move(*files);
  return a;
}

// A substring test: "x86_64-pc-windows-gnu" and "x86_64-pc-windows-msvc" both count as Windows.
bool is_windows_target(std::string_view target) { return target.find("windows") != std::string_view::npos; }

std::string_view expected_platform(std::string_view target) {
  if (is_windows_target(target)) return "windows";
  // For example, "aarch64-apple-darwin" gives "macos"; any target that is neither Windows nor
  // Apple gives "linux".
  if (target.find("apple") != std::string_view::npos) return "macos";
  return "linux";
}

std::string_view expected_architecture(std::string_view target) {
  // Any target not starting with "aarch64" is taken as "x86_64".
  return target.starts_with("aarch64") ? "arm64" : "x86_64";
}

std::string_view archive_extension(std::string_view target) { return is_windows_target(target) ? "zip" : "tar.gz"; }

std::string_view nushell_target(std::string_view target) {
  // Both Windows targets expect the msvc Nushell build; for example, the gnu target still requires
  // runtime target "x86_64-pc-windows-msvc".
  return is_windows_target(target) ? "x86_64-pc-windows-msvc" : target;
}

// M12: the four member entries, each checked in order.
Status check_members(const Artifact& artifact, const std::array<std::string, 3>& members) {
  if (artifact.files.size() != 4) return fail("The update must contain exactly four release members");
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < artifact.files.size(); ++i) {
    const ReleaseFile& file = artifact.files[i];
    // A member is known if it is one of the target's three names or the readme.
    const bool known = std::find(members.begin(), members.end(), file.filename) != members.end() ||
                       file.filename == kReadmeMember;
    if (!known) return fail("Unexpected release member");
    // Rejects a name repeated at an earlier index.
    for (std::size_t j = 0; j < i; ++j) {
      if (artifact.files[j].filename == file.filename) return fail("Invalid release member");
    }
    if (!is_checksum_text(file.sha256)) return fail("Invalid release member");
    if (file.bytes < 1 || file.bytes > kMaxMemberBytes) return fail("Invalid release member");
    // Only the Nushell and program executables may be marked executable. The licence and the
    // readme must not be, and must be at most 65,536 bytes.
    const bool should_execute = file.filename == members[0] || file.filename == members[2];
    if (file.executable != should_execute) return fail("Invalid executable metadata");
    if (!file.executable && file.bytes > kMaxTextMemberBytes) return fail("Release text file is too large");
    // Guards the sum before adding. Four members at the 256 MiB limit pass this check but total 1
    // GiB and fail the 384 MiB check below.
    if (total > UINT64_MAX - file.bytes) return fail("Release size overflow");
    total += file.bytes;
  }
  if (total > kMaxUnpackedBytes) return fail("Unpacked release is too large");
  return {};
}

// M13: the runtime's and the artifact's checksums equal the member entries'.
Status check_member_checksums(const Artifact& artifact, const std::array<std::string, 3>& members) {
  auto agrees = [&](const std::string& claimed, const std::string& member) {
    const ReleaseFile* file = artifact.file(member);
    // A claim agrees only if it is well-formed checksum text, the named member exists and its
    // sha256 is the same string.
    return is_checksum_text(claimed) && file != nullptr && claimed == file->sha256;
  };
  // Runtime binary checksum to the Nushell executable, runtime licence checksum to the licence,
  // artifact binary checksum to the program executable; the readme's checksum is not
  // cross-checked.
  if (!agrees(artifact.runtime.binary_sha256, members[0]) || !agrees(artifact.runtime.license_sha256, members[1]) ||
      !agrees(artifact.binary_sha256, members[2])) {
    return fail("Release member checksums disagree");
  }
  return {};
}

}  // namespace

const ReleaseFile* Artifact::file(std::string_view name) const {
  // Returns the first entry with that name.
  for (const ReleaseFile& f : files) {
    if (f.filename == name) return &f;
  }
  return nullptr;
}

std::string hex_digest(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    // High nibble first; for example, byte 0x3c becomes "3c".
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

bool is_checksum_text(std::string_view text) {
  if (text.size() != 64) return false;
  // Upper-case hex digits are refused.
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::array<std::string, 3>> release_members(std::string_view target) {
  static constexpr std::string_view kTargets[] = {"x86_64-unknown-linux-musl", "aarch64-unknown-linux-musl",
                                                  "aarch64-apple-darwin", "x86_64-pc-windows-gnu",
                                                  "x86_64-pc-windows-msvc"};
  if (std::find(std::begin(kTargets), std::end(kTargets), target) == std::end(kTargets)) {
    return fail("Unsupported update target");
  }
  // For example, "x86_64-pc-windows-gnu" gives "mirelo-nu.exe", "LICENSE-nushell.txt" and
  // "mirelo.exe"; a Linux target gives the same names without ".exe".
  const std::string exe = is_windows_target(target) ? ".exe" : "";
  return std::array<std::string, 3>{"mirelo-nu" + exe, "LICENSE-nushell.txt", "mirelo" + exe};
}

Result<SemVer> parse_stable_version(std::string_view text) {
  auto parsed = SemVer::parse(text);
  if (!parsed) return fail(with_release_version_context(std::move(parsed.error())));
  // A parsed version with a pre-release or build part, or one whose printed form differs from the
  // input, is refused.
  if (!parsed->pre.empty() || !parsed->build.empty() || parsed->to_string() != text) {
    return fail("Only stable releases can be installed");
  }
  return std::move(*parsed);
}

std::expected<Feed, JsonError> read_feed(std::string_view document) {
  auto root = json::parse(document);
  if (!root) return error_of(root);
  auto fields = json::record_fields(*root, "Feed", {{"schemaVersion"}, {"channel"}, {"latestStable"}},
                                    UnknownKeys::Refuse);
  if (!fields) return error_of(fields);
  const std::vector<const Value*>& f = *fields;
  auto schema_version = json::as_u32(*f[0], "schemaVersion");
  if (!schema_version) return error_of(schema_version);
  auto channel = json::as_string(*f[1], "channel");
  if (!channel) return error_of(channel);
  auto latest_stable = read_stable_release(*f[2]);
  if (!latest_stable) return error_of(latest_stable);
  return Feed{*schema_version, std::move(*channel), std::move(*latest_stable)};
}

std::expected<Manifest, JsonError> read_manifest(std::string_view document) {
  auto root = json::parse(document);
  if (!root) return error_of(root);
  auto fields = json::record_fields(*root, "Manifest", {{"schemaVersion"}, {"version"}, {"artifacts"}, {"runtime"}},
                                    UnknownKeys::Skip);
  if (!fields) return error_of(fields);
  const std::vector<const Value*>& f = *fields;
  auto schema_version = json::as_u32(*f[0], "schemaVersion");
  if (!schema_version) return error_of(schema_version);
  auto version = json::as_string(*f[1], "version");
  if (!version) return error_of(version);
  auto artifacts = read_list<Artifact>(*f[2], "artifacts", read_artifact);
  if (!artifacts) return error_of(artifacts);
  auto runtime = read_runtime_version(*f[3]);
  if (!runtime) return error_of(runtime);
  return Manifest{*schema_version, std::move(*version), std::move(*artifacts), std::move(*runtime)};
}

Result<std::string> fetch_release_metadata(UpdaterHttp& http, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.headers = {"Cache-Control: no-cache", "Accept: application/json"};
  request.timeout = std::chrono::seconds(30);
  std::string body;
  auto on_head = [&](const HttpHead& head) -> Status {
    if (auto st = check_http_status(head, url); !st) return error_of(st);
    if (head.content_length && *head.content_length > kMetadataLimit) return fail("Release metadata is too large");
    return {};
  };
  auto on_chunk = [&](std::span<const std::byte> chunk) -> Status {
    // Checked before appending, so the body never grows past the limit; for example, 65,000 bytes
    // held plus a 1,000-byte chunk fails.
    if (body.size() + chunk.size() > kMetadataLimit) return fail("Release metadata is too large");
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  };
  if (auto st = http.get(request, on_head, on_chunk); !st) return error_of(st);
  return body;
}

Result<StableRelease> check_release_feed(std::string_view document, std::string_view origin) {
  auto feed = read_feed(document);  // F2
  // The JSON reader's error becomes the cause under a fixed message.
  if (!feed) return fail(with_json_context("Could not read the published release feed", std::move(feed.error())));
  if (feed->schema_version != 1 || feed->channel != "stable") return fail("Unsupported release feed");  // F3
  StableRelease& release = feed->latest_stable;
  // The parsed version is discarded; only its validity matters here.
  if (auto v = parse_stable_version(release.version); !v) return error_of(v);  // F4
  // For version "1.4.0" the only accepted address is
  // "{origin}/static/cli/releases/1.4.0/manifest.json", compared as exact text.
  const std::string expected = fmt::format("{}/static/cli/releases/{}/manifest.json", origin, release.version);
  if (release.manifest_url != expected) {  // F5
    return fail("Release metadata points outside its official location");
  }
  if (!is_checksum_text(release.manifest_sha256)) return fail("Invalid release manifest checksum");  // F6
  return std::move(release);
}

Result<StableRelease> fetch_release_feed(UpdaterHttp& http, std::string_view origin) {
  auto body = fetch_release_metadata(http, fmt::format("{}/static/cli/releases/latest.json", origin));  // F1
  if (!body) {
    return fail(AppError::context("Could not check updates. Try mirelo update again when connected.",
                                  std::move(body.error())));
  }
  return check_release_feed(*body, origin);
}

Result<Artifact> check_release_manifest(std::string_view document, const StableRelease& release,
                                        std::string_view target) {
  Sha256 sha;
  // The digest covers the raw document bytes, so any byte change, whitespace included, fails
  // before parsing.
  sha.update(document);
  if (hex_digest(sha.finish()) != release.manifest_sha256) {  // M2
    return fail("Release manifest checksum does not match");
  }
  auto manifest = read_manifest(document);  // M3
  if (!manifest) return fail(with_json_context("Could not read the release manifest", std::move(manifest.error())));
  const std::string& version = release.version;
  // The manifest must be for the feed's exact version string and list at most eight artifacts.
  if (manifest->schema_version != 1 || manifest->version != version || manifest->artifacts.size() > 8) {  // M4
    return fail("Unsupported release manifest");
  }
  const Artifact* chosen = nullptr;  // M5
  // Exactly one artifact may match; a second match fails instead of taking the first.
  for (const Artifact& a : manifest->artifacts) {
    if (a.target != target) continue;
    if (chosen != nullptr) return fail("Ambiguous release target");
    chosen = &a;
  }
  if (chosen == nullptr) return fail("No release is available for this Mirelo build");
  const Artifact& artifact = *chosen;
  // An unsupported target fails here even when the manifest listed an artifact for it.
  auto members = release_members(target);  // M6
  if (!members) return error_of(members);
  if (artifact.platform != expected_platform(target) || artifact.architecture != expected_architecture(target)) {
    return fail("Release architecture does not match this installation");  // M7
  }
  // For version "1.4.0" and "x86_64-unknown-linux-musl" this is
  // "mirelo-1.4.0-x86_64-unknown-linux-musl.tar.gz", and the url must be
  // "/static/cli/releases/1.4.0/" followed by that name.
  const std::string archive_name = fmt::format("mirelo-{}-{}.{}", version, target, archive_extension(target));
  if (artifact.filename != archive_name ||
      artifact.url != fmt::format("/static/cli/releases/{}/{}", version, archive_name)) {
    return fail("Invalid release archive location");  // M8
  }
  // The archive may be 1 byte to 128 MiB.
  if (artifact.bytes < 1 || artifact.bytes > kMaxArchiveBytes || !is_checksum_text(artifact.sha256)) {
    return fail("Invalid release archive bounds or checksum");  // M9
  }
  const Runtime& runtime = artifact.runtime;
  // The artifact's runtime version must equal the manifest's top-level runtime version, and it
  // must be a stable version.
  if (runtime.name != "Nushell" || runtime.license != "MIT" || runtime.version != manifest->runtime.version) {
    return fail("The update must include its bundled Nushell");  // M10
  }
  if (auto v = parse_stable_version(runtime.version); !v) return error_of(v);
  // The runtime's file names must be the target's first two member names.
  if (runtime.target != nushell_target(target) || runtime.filename != (*members)[0] ||
      runtime.license_filename != (*members)[1]) {
    return fail("Invalid bundled Nushell target");  // M11
  }
  if (auto st = check_members(artifact, *members); !st) return error_of(st);  // M12
  if (auto st = check_member_checksums(artifact, *members); !st) return error_of(st);  // M13
  return artifact;  // M14
}

Result<Artifact> fetch_release_manifest(UpdaterHttp& http, const StableRelease& release, std::string_view target) {
  auto body = fetch_release_metadata(http, release.manifest_url);  // M1
  // A manifest fetch error is passed on without the added context that the feed fetch gets.
  if (!body) return error_of(body);
  return check_release_manifest(*body, release, target);
}

std::string archive_address(std::string_view origin, const Artifact& artifact) {
  // The url was required to start with "/static/" by M8, so plain concatenation forms the address.
  return fmt::format("{}{}", origin, artifact.url);
}

}  // namespace mirelo::update
