/*
 * Checks the downloaded archive in the staging folder once more against the artifact's size and
 * SHA-256, creates the "new" folder, and extracts into it with a zip or a gzip-tar reader chosen
 * by the artifact's file name. Both readers pass each entry through accept_member, which matches
 * it to the manifest by path and declared size and refuses repeats. Each accepted entry then goes
 * to write_member, which streams the bytes into a newly created file while hashing them, and only
 * after that sets the mode and syncs. The first failure stops the unpack, and files already
 * written stay in "new".
 */
#include "update/unpack.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "update/download.hpp"
#include "update/file_ops.hpp"
#include "update/sha256.hpp"
#include "update/tar_reader.hpp"
#include "update/transaction_files.hpp"
#include "update/zip_reader.hpp"

namespace mirelo::update {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// The number of members each release archive must have: the tar path fails at a fifth entry, and
// the zip path refuses any other entry count.
constexpr std::size_t kMembers = 4;

using PieceReader = std::function<Result<std::size_t>(std::span<std::byte>)>;

// The length of the first invalid UTF-8 sequence's start, or none when the
// text is valid UTF-8.
std::optional<std::size_t> invalid_utf8_at(std::string_view s) {
  // Returns the index where the first invalid sequence starts. The lead byte gives the length,
  // every following byte must have the form 10xxxxxx, and the decoded code point must be neither
  // overlong nor above U+10FFFF nor a surrogate. For example, "a\xC3\x28" fails at index 1 because
  // 0x28 is not a continuation byte.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is reported at its first byte.
    if (s.size() - i < len) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // kMin[len] is the smallest code point that needs len bytes, so "\xC0\x80", which decodes to 0
    // in two bytes, is rejected as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::nullopt;
}

Status check_utf8(std::string_view path) {
  if (auto at = invalid_utf8_at(path)) {
    return fail(fmt::format("invalid utf-8 sequence in archive path from index {}", *at));
  }
  return {};
}

// Streams one member into "new"/name: created new, hashed on the way, then
// checked, given its final mode and synced.
Status write_member(const std::filesystem::path& new_dir, const ReleaseFile& file, const PieceReader& read_piece) {
  // O_EXCL makes a name that already exists in "new" fail instead of being overwritten; 0666 is
  // only the starting mode, which fchmod replaces once the checks pass.
  auto opened = file_ops::open(new_dir / file.filename, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!opened) return error_of(opened);
  FileHandle out = std::move(*opened);
  Sha256 digest;
  std::uint64_t written = 0;
  std::vector<std::byte> piece(kPiece);
  while (true) {
    auto n = read_piece(piece);
    if (!n) return error_of(n);
    if (*n == 0) break;
    written += *n;
    // Each piece is checked before it is written, so no more than file.bytes bytes ever reach the
    // file.
    if (written > file.bytes) return fail("Archive member exceeds its declared size");
    const std::span<const std::byte> data(piece.data(), *n);
    digest.update(data);
    if (auto st = file_ops::write_all(out, {reinterpret_cast<const char*>(data.data()), data.size()}); !st) return error_of(st);
  }
  // A short stream or a wrong digest fails here, before the mode is set and before the sync.
  if (written != file.bytes || hex_digest(digest.finish()) != file.sha256) {
    return fail(fmt::format("Archive member checksum does not match: {}", file.filename));
  }
  if (auto st = file_ops::fchmod(out, file.executable ? 0755 : 0644); !st) return error_of(st);
  if (auto st = file_ops::fsync(out); !st) return error_of(st);
  return out.close();
}

// The manifest entry of an accepted path and size, recording it as seen;
// the failure when the path is unknown, repeated or of another size.
Result<const ReleaseFile*> accept_member(const Artifact& artifact, std::set<std::string>& seen,
                                         const std::string& name, std::uint64_t size) {
  const ReleaseFile* file = artifact.file(name);
  if (file == nullptr) return fail("Archive contains an unexpected path");
  // size is the one declared by the archive header; write_member separately checks the byte count
  // actually streamed.
  if (seen.contains(name) || size != file->bytes) return fail("Archive has a duplicate or incorrectly sized member");
  seen.insert(name);
  return file;
}

Status unpack_tar(const std::filesystem::path& archive, const std::filesystem::path& new_dir, const Artifact& artifact) {
  auto gz = GzipReader::open(archive);
  if (!gz) return error_of(gz);
  TarReader tar(std::move(*gz));
  std::set<std::string> seen;
  while (true) {
    auto next = tar.next();
    if (!next) return error_of(next);
    if (!*next) break;
    const TarEntry& entry = **next;
    // Checked before anything is written: links, folders and other types fail at once, and a fifth
    // regular entry fails here because seen already holds four names.
    if (!entry.is_regular() || seen.size() >= kMembers) return fail("Archive contains a non-regular or extra member");
    if (auto st = check_utf8(entry.path); !st) return error_of(st);
    auto file = accept_member(artifact, seen, entry.path, entry.size);
    if (!file) return error_of(file);
    // The lambda reads from the current tar entry, so each member is written completely before
    // next() moves on.
    if (auto st = write_member(new_dir, **file, [&](std::span<std::byte> out) { return tar.read(out); }); !st) {
      return error_of(st);
    }
  }
  if (seen.size() < kMembers) return fail("Archive is missing a required member");
  return {};
}

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& new_dir, const Artifact& artifact) {
  auto zip = ZipReader::open(archive);
  if (!zip) return error_of(zip);
  // The count comes from the central directory, so a wrong number of entries fails before any file
  // is created.
  if (zip->entries().size() != kMembers) return fail("Archive must contain exactly four files");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < kMembers; ++i) {
    auto reader = zip->open_entry(i);
    if (!reader) return error_of(reader);
    const ZipEntry& entry = zip->entries()[i];
    if (entry.is_non_regular()) return fail("Archive contains a non-regular member");
    // Only names flagged as UTF-8 are checked; other names are looked up as raw bytes.
    if (entry.utf8_name()) {
      if (auto st = check_utf8(entry.name); !st) return error_of(st);
    }
    auto file = accept_member(artifact, seen, entry.name, entry.uncompressed_size);
    if (!file) return error_of(file);
    if (auto st = write_member(new_dir, **file, [&](std::span<std::byte> out) { return reader->read(out); }); !st) {
      return error_of(st);
    }
  }
  if (seen.size() < kMembers) return fail("Archive is missing a required member");
  return {};
}

}  // namespace

Status unpack_release(const std::filesystem::path& staging, const Artifact& artifact) {
  const std::filesystem::path archive = staging / kArchiveName;
  // fingerprint_file refuses links, non-regular files and archives over 256 MiB, and a missing
  // archive comes back as none and fails the test below.
  auto snapshot = fingerprint_file(archive);
  if (!snapshot) return error_of(snapshot);
  if (!*snapshot || (*snapshot)->bytes != artifact.bytes || (*snapshot)->sha256 != artifact.sha256) {
    return fail("Release archive checksum does not match");
  }
  const std::filesystem::path new_dir = staging / kNewFolderName;
  // If "new" already exists, mkdir fails, so an unpack never mixes its files with files already in
  // that folder.
  if (auto st = file_ops::mkdir(new_dir, 0777); !st) return error_of(st);
  // A name ending in ".zip" selects the zip reader; every other name goes to the gzip-tar reader.
  if (artifact.filename.size() >= 4 && artifact.filename.ends_with(".zip")) {
    return unpack_zip(archive, new_dir, artifact);
  }
  return unpack_tar(archive, new_dir, artifact);
}

}  // namespace mirelo::update
