/*
 * Finds the configuration folder. An explicit MIRELO_CONFIG_DIR wins outright. Otherwise the home
 * directory, taken from HOME or the password database, anchors ~/.config unless XDG_CONFIG_HOME
 * gives an absolute path.
 */
#include "api/config_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace mirelo::api {
namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, so a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> config_dir() {
  if (const char* dir = std::getenv("MIRELO_CONFIG_DIR"); dir != nullptr) {
    return std::filesystem::path(dir);
  }
  auto home = home_dir();
  if (!home) return fail("Cannot find your account's configuration directory");
  std::filesystem::path base = *home / ".config";
  // A relative or empty XDG_CONFIG_HOME is ignored. The home lookup runs first, so a missing home
  // directory fails even when XDG_CONFIG_HOME is set.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  }
  return base / "workbenchedition";
}

}  // namespace mirelo::api
