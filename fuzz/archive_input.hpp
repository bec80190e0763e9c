#pragma once

// The fuzz input as a file the archive readers can open by path: an
// anonymous in-memory file, named through /proc/self/fd.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirelo::fuzz {

class MemoryFile {
 public:
  MemoryFile(const void* data, std::size_t size) : fd_(::memfd_create("mirelo-fuzz", MFD_CLOEXEC)) {
    const auto* p = static_cast<const char*>(data);
    while (fd_ >= 0 && size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n <= 0) break;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace mirelo::fuzz
