#pragma once

// The update command: check mode reports whether a newer stable release
// exists; install mode installs it in place under the install lock.

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo {

struct UpdateOptions {
  bool check = false;
  // The release origin; the program's own is fixed at build time.
  std::string release_origin;
  // The executable to treat as the installation; none: the running one.
  std::optional<std::filesystem::path> executable;
};

Status run_update_with(const UpdateOptions& options);

// "Mirelo {} is up to date." for equal, "Mirelo {} is newer than the
// published stable release {}. Keeping this version." for greater, nothing
// for less.
void print_update_status(std::strong_ordering order, std::string_view current, std::string_view latest);

}  // namespace mirelo
