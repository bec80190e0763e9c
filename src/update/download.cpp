/*
 * Makes a randomly named staging folder inside the installation folder and streams the release
 * archive into it, checking it against the artifact. A StagingFolder owns the folder while armed
 * and removes it when destroyed or replaced by a move. download_release_archive checks the
 * response head, creates the file exclusively, then writes, hashes and reports each chunk. It
 * finally compares length and SHA-256 before syncing and closing. DownloadProgress prints to a
 * sink only when one is set.
 */
#include "update/download.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "update/file_ops.hpp"
#include "update/sha256.hpp"

namespace mirelo::update {
namespace {

// After 65536 names that all exist, creation gives up with EEXIST.
constexpr int kStagingNameAttempts = 1 << 16;

// Six random ASCII letters and digits.
std::string random_suffix() {
  // 62 characters: 26 upper-case letters, 26 lower-case letters and 10 digits, indexed by b % 62.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 6) {
    unsigned char bytes[16];
    // A failed or short random read discards the batch and draws again until six characters are
    // collected.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) continue;
    for (unsigned char b : bytes) {
      // 248 = 4 × 62: drawing below it keeps every character equally likely.
      if (b < 248 && out.size() < 6) out += kAlphabet[b % 62];
    }
  }
  return out;
}

}  // namespace

// The source is disarmed, so only one object ever removes the folder.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

// The folder this object held is removed before it takes over the other's.
StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    remove_if_armed();
    path_ = std::move(other.path_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

StagingFolder::~StagingFolder() { remove_if_armed(); }

// Disarming first makes a second call, or the destructor after it, do nothing.
void StagingFolder::remove_if_armed() {
  if (!armed_) return;
  armed_ = false;
  (void)file_ops::remove_tree(path_);
}

// Only EEXIST leads to another name; any other mkdir error is returned at once.
Result<StagingFolder> create_staging_folder(const std::filesystem::path& install_dir) {
  for (int attempt = 0; attempt < kStagingNameAttempts; ++attempt) {
    std::filesystem::path path = install_dir / (std::string(kStagingPrefix) + random_suffix());
    auto made = file_ops::mkdir(path, 0777);
    if (made) return StagingFolder(std::move(path));
    const IoError* io = made.error().find<IoError>();
    if (io == nullptr || io->code != EEXIST) return error_of(made);
  }
  return fail(file_ops::io_error(EEXIST));
}

DownloadProgress DownloadProgress::for_stderr() {
  // When standard error is not a terminal, a silent progress is returned.
  if (isatty(STDERR_FILENO) != 1) return DownloadProgress();
  return DownloadProgress([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void DownloadProgress::advance(std::uint64_t downloaded, std::uint64_t total) {
  if (!sink_ || total == 0) return;
  // Integer percent: 37 of 100 bytes gives 37. It prints only when at least 10 points above the
  // last shown value, so jumps 0→15→22→26 print 15 and 26.
  const std::uint64_t percent = downloaded * 100 / total;
  if (percent < last_shown_ + 10) return;
  last_shown_ = percent;
  sink_(fmt::format("\rDownloading Mirelo · {}%", percent));
}

void DownloadProgress::finish() {
  if (sink_) sink_("\n");
}

void DownloadProgress::end_line_after_failure() {
  // Nothing is written unless a percentage line was shown before.
  if (sink_ && last_shown_ > 0) sink_("\n");
}

Status download_release_archive(UpdaterHttp& http, std::string_view origin, const Artifact& artifact,
                                const std::filesystem::path& staging, DownloadProgress progress) {
  const std::string url = archive_address(origin, artifact);
  HttpRequest request;
  request.url = url;
  FileHandle file;
  Sha256 digest;
  std::uint64_t downloaded = 0;

  // The head is checked before any file exists. O_EXCL makes a leftover archive in the staging
  // folder an error instead of being overwritten.
  auto on_head = [&](const HttpHead& head) -> Status {
    if (auto st = check_http_status(head, url); !st) return error_of(st);
    if (head.content_length && *head.content_length != artifact.bytes) {
      return fail("Release archive size does not match");
    }
    auto created = file_ops::open(staging / kArchiveName, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!created) return error_of(created);
    file = std::move(*created);
    return {};
  };
  auto on_chunk = [&](std::span<const std::byte> chunk) -> Status {
    // The running total is checked before writing, so no byte beyond the declared size reaches the
    // file.
    downloaded += chunk.size();
    if (downloaded > artifact.bytes) return fail("Release archive exceeds its declared size");
    if (auto st = file_ops::write_all(file, {reinterpret_cast<const char*>(chunk.data()), chunk.size()}); !st) {
      return error_of(st);
    }
    digest.update(chunk);
    progress.advance(downloaded, artifact.bytes);
    return {};
  };
  // On failure the partly written file stays in the staging folder; the handle closes when the
  // function returns.
  if (auto st = http.get(request, on_head, on_chunk); !st) {
    progress.end_line_after_failure();
    return error_of(st);
  }
  progress.finish();
  // Chunks can never push the total past bytes, so the length test catches a body shorter than
  // declared; the digest is compared as hex text.
  if (downloaded != artifact.bytes || hex_digest(digest.finish()) != artifact.sha256) {
    return fail("Download checksum does not match the release; your installation was not changed");
  }
  // Synced before closing so the archive's contents are on disk before success is reported; the
  // close error, if any, is returned.
  if (auto st = file_ops::fsync(file); !st) return error_of(st);
  return file.close();
}

}  // namespace mirelo::update
