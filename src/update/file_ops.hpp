#pragma once

// Every file operation of the updater goes through this one thin layer over
// the system calls. Each call returns the I/O error itself as an AppError
// (payload IoError), retries a call that a signal interrupted, and counts as
// one operation for the test seam below.
//
// The test seam (switched on only by the test harness executable) can fail the
// n-th operation with an errno, end the process with SIGKILL just before the
// n-th operation runs, and write a trace of every operation to a file, one
// JSON object a line. Production code never switches it on.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mirelo::update {

// An open file descriptor with the path it was opened by (kept for error
// reports and the trace). Closed when dropped.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes now; errors are reported (a dropped handle ignores them).
  Status close();

 private:
  int fd_ = -1;
  std::string path_;
};

namespace file_ops {

// The I/O error of an errno value, as the AppError every caller returns.
AppError io_error(int err);

// open(2) with O_CLOEXEC added. `mode` only matters with O_CREAT.
Result<FileHandle> open(const std::filesystem::path& path, int flags, mode_t mode = 0);
// One read of at most `size` bytes; 0 at the end of the file.
Result<std::size_t> read(const FileHandle& file, void* buffer, std::size_t size);
// Reads exactly `size` bytes unless the file ends first; returns the count.
Result<std::size_t> read_full(const FileHandle& file, void* buffer, std::size_t size);
// Writes every byte; a write that makes no progress fails with
// "failed to write whole buffer".
Status write_all(const FileHandle& file, std::string_view data);
Status fsync(const FileHandle& file);
Status fchmod(const FileHandle& file, mode_t mode);
// Sets the modification time, leaving the access time alone.
Status set_modification_time(const FileHandle& file, const struct timespec& mtime);
Status truncate(const FileHandle& file, std::uint64_t length);
Status seek(const FileHandle& file, std::uint64_t offset);
Result<struct stat> fstat(const FileHandle& file);
// flock(2); `operation` is LOCK_EX, LOCK_NB and so on.
Status flock(const FileHandle& file, int operation);

Result<struct stat> lstat(const std::filesystem::path& path);
Result<struct stat> stat(const std::filesystem::path& path);
Status mkdir(const std::filesystem::path& path, mode_t mode);
Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
Status unlink(const std::filesystem::path& path);
Status rmdir(const std::filesystem::path& path);
// Removes a folder and everything in it without following symbolic links
// (a missing path is success).
Status remove_tree(const std::filesystem::path& path);
// The fully resolved absolute path (realpath(3)).
Result<std::filesystem::path> realpath(const std::filesystem::path& path);

}  // namespace file_ops

// The test seam.
struct FaultPoint {
  enum class Action { None, Fail, Kill };
  Action action = Action::None;
  std::vector<std::uint64_t> at;  // 1-based operation numbers
  int error = 5;                  // errno for Action::Fail (EIO by default)
};

// Switches the seam on for this process. `trace_file`, when given, receives one
// line per operation before the operation runs.
void enable_file_ops_test_seam(FaultPoint fault, std::optional<std::filesystem::path> trace_file);
// A unit test's hook, run before every operation with its number, name and
// path; a non-zero result fails the operation with that errno. An empty hook
// switches it off.
using FileOpsHook = std::function<int(std::uint64_t n, std::string_view op, const std::string& path)>;
void set_file_ops_test_hook(FileOpsHook hook);
// Operations counted so far (0 while the seam is off).
std::uint64_t file_ops_count();

}  // namespace mirelo::update
