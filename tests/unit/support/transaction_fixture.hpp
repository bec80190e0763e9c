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

#include "support/must.hpp"
#include "support/temp_folder.hpp"
#include "support/release_fixture.hpp"
#include "update/file_ops.hpp"
#include "update/release.hpp"
#include "update/sha256.hpp"
#include "update/transaction.hpp"
#include "update/transaction_files.hpp"

#include <gtest/gtest.h>

namespace mirelo::update::testing {

namespace fs = std::filesystem;
using mirelo::testing::must;

// Installs a test hook for the lifetime of the guard.
class HookGuard {
 public:
  explicit HookGuard(FileOpsHook hook) { set_file_ops_test_hook(std::move(hook)); }
  ~HookGuard() { set_file_ops_test_hook({}); }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;
};

inline bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

inline constexpr const char* kMembers[] = {"mirelo-nu", "LICENSE-nushell.txt", "mirelo"};
inline constexpr const char* kNonce = "0f8fad5b-d9cb-469f-a165-70867728950e";


inline bool is_executable(std::string_view name) { return name != "LICENSE-nushell.txt" && name != "README.txt"; }

// An installation with the three members of the old release and a staging
// folder whose "new" holds the new release, plus the artifact vouching for it.
struct Fixture {
  TempFolder dir;
  fs::path install = dir.path();
  fs::path staging = dir.path() / ".mirelo-update-Ab12cD";
  Artifact artifact;
  Baseline baseline;

  Fixture() {
    fs::create_directory(staging);
    fs::create_directory(staging / "new");
    artifact.target = "x86_64-unknown-linux-musl";
    for (const char* name : {"mirelo-nu", "LICENSE-nushell.txt", "mirelo", "README.txt"}) {
      std::string content = std::string("new ") + name;
      write_file(staging / "new" / name, content, is_executable(name) ? 0755 : 0644);
      artifact.files.push_back({name, content.size(), sha256_hex(content), is_executable(name)});
    }
    for (const char* name : kMembers) write_file(install / name, std::string("old ") + name, 0755);
  }

  Plan plan() {
    baseline.clear();
    for (const char* name : kMembers) baseline[name] = must(fingerprint_file(install / name), "fingerprint");
    return must(build_install_plan(install, staging, kNonce, artifact, baseline, "0.3.0"), "install plan");
  }

  std::string phase() { return read_file(staging / "receipt.json"); }
};

}  // namespace mirelo::update::testing
