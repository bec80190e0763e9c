#pragma once

// Shared fixtures of the updater's unit tests: a real temporary folder, small
// file helpers and a guard for the file-operation test hook.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "update/file_ops.hpp"

namespace mirelo::update::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, by its real path.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "mirelo-unit-XXXXXX").native();
    char* made = ::mkdtemp(pattern.data());
    path_ = fs::canonical(made);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Installs a test hook for the lifetime of the guard.
class HookGuard {
 public:
  explicit HookGuard(FileOpsHook hook) { set_file_ops_test_hook(std::move(hook)); }
  ~HookGuard() { set_file_ops_test_hook({}); }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;
};

inline bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace mirelo::update::testing
