#pragma once

// The staging folder beside the installed files and the download of the
// release archive into it. The download accepts nothing the manifest does not
// vouch for: the announced length must equal the artifact's `bytes`, more
// bytes than that stop it at once, and the file is kept only when its length
// and SHA-256 both match.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "update/http_fetch.hpp"
#include "update/release.hpp"

namespace mirelo::update {

inline constexpr std::string_view kStagingPrefix = ".mirelo-update-";
inline constexpr std::string_view kArchiveName = "release.archive";

// A staging folder ".mirelo-update-XXXXXX" inside the installation folder.
// While armed, destroying it removes the folder and everything in it,
// ignoring every error.
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)), armed_(true) {}
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }
  bool armed() const { return armed_; }
  // From now on nothing removes the folder automatically.
  const std::filesystem::path& disarm() {
    armed_ = false;
    return path_;
  }
  // Removes the folder with everything in it now (errors ignored) when armed.
  void remove_if_armed();

 private:
  std::filesystem::path path_;
  bool armed_ = false;
};

// Creates the folder with mode 0777 before the umask, named ".mirelo-update-"
// and six random letters and digits; an existing name makes it draw another.
// Fails with the I/O error (the caller puts its own message over it).
Result<StagingFolder> create_staging_folder(const std::filesystem::path& install_dir);

// "\rDownloading Mirelo · {}%" at most once per ten percentage points, then
// a line feed at the end; silent unless enabled.
class DownloadProgress {
 public:
  using Sink = std::function<void(std::string_view)>;
  DownloadProgress() = default;  // silent
  explicit DownloadProgress(Sink sink) : sink_(std::move(sink)) {}
  // Writes to standard error, and only when standard error is a terminal.
  static DownloadProgress for_stderr();

  void advance(std::uint64_t downloaded, std::uint64_t total);
  // The end of the body: one line feed.
  void finish();
  // A download that failed after showing progress ends the line, so that the
  // error report starts on a line of its own.
  void end_line_after_failure();

 private:
  Sink sink_;
  std::uint64_t last_shown_ = 0;
};

// Downloads `origin` + the artifact's url to "release.archive" in the staging
// folder, hashing while it streams; on success the file is complete, synced
// and closed.
Status download_release_archive(UpdaterHttp& http, std::string_view origin, const Artifact& artifact,
                                const std::filesystem::path& staging, DownloadProgress progress);
inline Status download_release_archive(UpdaterHttp& http, std::string_view origin, const Artifact& artifact,
                                       const std::filesystem::path& staging) {
  return download_release_archive(http, origin, artifact, staging, DownloadProgress::for_stderr());
}

}  // namespace mirelo::update
