/*
 * Wraps the POSIX file calls the updater uses, turning failures into IoError results and retrying
 * EINTR for the calls that loop. Every wrapper first calls begin. When the process-wide seam is
 * enabled, begin numbers the operation, may append a JSON trace line, asks the hook, and may fail
 * the operation or kill the process at chosen counts. FileHandle owns one descriptor with its path
 * and closes it on destruction or move assignment. The seam is one static shared by every call,
 * with no locking.
 */
#include "update/file_ops.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/output.hpp"

namespace mirelo::update {

namespace {

// count numbers operations from 1 since the last enable or hook change; trace_fd is -1 when no
// trace is written.
struct Seam {
  bool enabled = false;
  FaultPoint fault;
  int trace_fd = -1;
  std::uint64_t count = 0;
  FileOpsHook hook;
};

// A function-local static, built on first use.
Seam& seam() {
  static Seam instance;
  return instance;
}

// Written data is put into the trace only when it is small (journal records,
// plans, receipts); archive chunks are traced by size alone.
constexpr std::size_t kTracedDataLimit = 1024;

// One JSON line per operation: n, op, path, "to" for a second path, and size when one is given (-1
// means none). A 2000-byte write records size 2000 without data; a 40-byte write records both.
void write_trace_line(const Seam& s, std::string_view op, std::string_view path,
                      std::string_view path2, std::string_view data, std::int64_t size) {
  nlohmann::json line;
  line["n"] = s.count;
  line["op"] = op;
  line["path"] = path;
  if (!path2.empty()) line["to"] = path2;
  if (size >= 0) {
    line["size"] = size;
    if (static_cast<std::size_t>(size) <= kTracedDataLimit) line["data"] = data;
  }
  // The replace handler substitutes invalid UTF-8 in paths or data instead of throwing.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  std::size_t done = 0;
  // Partial writes continue and EINTR retries; any other error or a zero-byte write drops the rest
  // of the line silently.
  while (done < text.size()) {
    ssize_t n = ::write(s.trace_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Counts one operation; returns the errno to fail it with, or 0 to run it.
int begin(std::string_view op, std::string_view path, std::string_view path2 = {},
          std::string_view data = {}, std::int64_t size = -1) {
  // The order is fixed: count, trace, hook, fault list. The hook's nonzero result becomes the
  // errno before any fault point is consulted.
  Seam& s = seam();
  if (!s.enabled) return 0;
  ++s.count;
  if (s.trace_fd >= 0) write_trace_line(s, op, path, path2, data, size);
  if (s.hook) {
    if (int err = s.hook(s.count, op, std::string(path))) return err;
  }
  if (std::find(s.fault.at.begin(), s.fault.at.end(), s.count) != s.fault.at.end()) {
    // Kill sends SIGKILL to this process, so nothing after this point runs; Fail returns the
    // configured errno instead.
    if (s.fault.action == FaultPoint::Action::Kill) ::kill(::getpid(), SIGKILL);
    if (s.fault.action == FaultPoint::Action::Fail) return s.fault.error;
  }
  return 0;
}

// Reads errno, so it must be called straight after the failing call.
Status status_of(int rc) {
  if (rc == 0) return {};
  return std::unexpected(file_ops::io_error(errno));
}

// Repeats the call while it returns a negative value with errno EINTR; any other result is
// returned as is.
template <class F>
int retry(F&& call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

// The moved-from handle gets -1, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Its own descriptor is closed first, ignoring any error.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileHandle::~FileHandle() { (void)close(); }

Status FileHandle::close() {
  if (fd_ < 0) return {};
  // fd_ becomes -1 before the call, so the descriptor is closed at most once even when close
  // fails.
  int fd = std::exchange(fd_, -1);
  // Linux closes the descriptor even when close reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(file_ops::io_error(errno));
  return {};
}

namespace file_ops {

AppError io_error(int err) { return AppError::from(IoError::from_errno(err)); }

Result<FileHandle> open(const std::filesystem::path& path, int flags, mode_t mode) {
  // Traced as "create" whenever O_CREAT is set; O_CLOEXEC is always added, so the descriptor is
  // closed in programs this process executes.
  std::string_view op = (flags & O_CREAT) != 0 ? "create" : "open";
  if (int err = begin(op, path.native())) return std::unexpected(io_error(err));
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(errno));
  return FileHandle(fd, path.native());
}

// One read: it may return fewer bytes than asked, and 0 at end of file.
Result<std::size_t> read(const FileHandle& file, void* buffer, std::size_t size) {
  if (int err = begin("read", file.path())) return std::unexpected(io_error(err));
  ssize_t n;
  do {
    n = ::read(file.fd(), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(io_error(errno));
  return static_cast<std::size_t>(n);
}

// Loops until size bytes are read or end of file, so a result below size means the file ended.
// Each pass counts as one operation.
Result<std::size_t> read_full(const FileHandle& file, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = read(file, static_cast<char*>(buffer) + done, size - done);
    if (!n) return error_of(n);
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

// The whole buffer counts as one operation, traced with its size.
Status write_all(const FileHandle& file, std::string_view data) {
  if (int err = begin("write", file.path(), {}, data, static_cast<std::int64_t>(data.size()))) {
    return std::unexpected(io_error(err));
  }
  return mirelo::write_all(file.fd(), data);
}

Status fsync(const FileHandle& file) {
  if (int err = begin("fsync", file.path())) return std::unexpected(io_error(err));
  return status_of(retry([&] { return ::fsync(file.fd()); }));
}

Status fchmod(const FileHandle& file, mode_t mode) {
  if (int err = begin("fchmod", file.path())) return std::unexpected(io_error(err));
  return status_of(retry([&] { return ::fchmod(file.fd(), mode); }));
}

// The access time is given as UTIME_OMIT, so only the modification time changes.
Status set_modification_time(const FileHandle& file, const struct timespec& mtime) {
  if (int err = begin("futimens", file.path())) return std::unexpected(io_error(err));
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = mtime;
  return status_of(retry([&] { return ::futimens(file.fd(), times); }));
}

Status truncate(const FileHandle& file, std::uint64_t length) {
  // The new length is traced as the size; no data goes with it.
  if (int err = begin("ftruncate", file.path(), {}, {}, static_cast<std::int64_t>(length))) {
    return std::unexpected(io_error(err));
  }
  return status_of(retry([&] { return ::ftruncate(file.fd(), static_cast<off_t>(length)); }));
}

Status seek(const FileHandle& file, std::uint64_t offset) {
  if (int err = begin("lseek", file.path())) return std::unexpected(io_error(err));
  // Unlike the calls wrapped in retry, lseek is made once.
  if (::lseek(file.fd(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(io_error(errno));
  }
  return {};
}

Result<struct stat> fstat(const FileHandle& file) {
  if (int err = begin("fstat", file.path())) return std::unexpected(io_error(err));
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(io_error(errno));
  return st;
}

Status flock(const FileHandle& file, int operation) {
  if (int err = begin("flock", file.path())) return std::unexpected(io_error(err));
  return status_of(retry([&] { return ::flock(file.fd(), operation); }));
}

Result<struct stat> lstat(const std::filesystem::path& path) {
  if (int err = begin("lstat", path.native())) return std::unexpected(io_error(err));
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(io_error(errno));
  return st;
}

Result<struct stat> stat(const std::filesystem::path& path) {
  if (int err = begin("stat", path.native())) return std::unexpected(io_error(err));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(io_error(errno));
  return st;
}

Status mkdir(const std::filesystem::path& path, mode_t mode) {
  if (int err = begin("mkdir", path.native())) return std::unexpected(io_error(err));
  // mkdir, rename, unlink and rmdir are made once, without the EINTR retry.
  return status_of(::mkdir(path.c_str(), mode));
}

Status rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int err = begin("rename", from.native(), to.native())) return std::unexpected(io_error(err));
  return status_of(::rename(from.c_str(), to.c_str()));
}

Status unlink(const std::filesystem::path& path) {
  if (int err = begin("unlink", path.native())) return std::unexpected(io_error(err));
  return status_of(::unlink(path.c_str()));
}

Status rmdir(const std::filesystem::path& path) {
  if (int err = begin("rmdir", path.native())) return std::unexpected(io_error(err));
  return status_of(::rmdir(path.c_str()));
}

Status remove_tree(const std::filesystem::path& path) {
  if (int err = begin("remove_tree", path.native())) return std::unexpected(io_error(err));
  std::error_code ec;
  // A path that does not exist counts as success; other errors return the error code's value as
  // the errno.
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(io_error(ec.value()));
  }
  return {};
}

Result<std::filesystem::path> realpath(const std::filesystem::path& path) {
  if (int err = begin("realpath", path.native())) return std::unexpected(io_error(err));
  // With a null buffer realpath allocates the result, which is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(io_error(errno));
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace file_ops

// Enabling resets the count to 0. The trace file is opened for appending, and if that open fails
// trace_fd stays -1 and no trace is written.
void enable_file_ops_test_seam(FaultPoint fault, std::optional<std::filesystem::path> trace_file) {
  Seam& s = seam();
  s.enabled = true;
  s.fault = fault;
  s.count = 0;
  if (trace_file) {
    s.trace_fd = ::open(trace_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

void set_file_ops_test_hook(FileOpsHook hook) {
  Seam& s = seam();
  // The seam stays enabled while a hook, a fault action or a trace remains, so an empty hook turns
  // it off only when neither of the other two is set. The count restarts at 0.
  s.enabled = static_cast<bool>(hook) || s.fault.action != FaultPoint::Action::None || s.trace_fd >= 0;
  s.count = 0;
  s.hook = std::move(hook);
}

// Stays 0 while the seam is disabled, because begin returns before counting.
std::uint64_t file_ops_count() { return seam().count; }

}  // namespace mirelo::update
