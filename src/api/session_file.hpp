#pragma once

// "session.json": the signed-in session, the client's only persistent state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo::api {

struct Session {
  std::string server;
  std::string token;
  std::string display_name;
  std::string account_id;
  bool operator==(const Session&) const = default;
};

inline constexpr const char* kSessionFileName = "session.json";

// The exact bytes written: one compact object, keys in field order, no line feed.
std::string session_json(const Session& session);

// An object with the four string keys in any order (other keys ignored, a
// missing or repeated one refused), or an array of the four strings.
Result<Session> parse_session(std::string_view text);

// No session when the file cannot be seen at all; an error when it is not a
// regular file, grants anything to group or others, or does not parse.
Result<std::optional<Session>> load_session();

// Writes a temporary sibling created new with mode 0600, syncs it and renames
// it over "session.json"; the folder is created and set to 0700 first.
Status save_session(const Session& session);

// Removes "session.json" (a link itself, not its target); nothing to do when absent.
Status remove_session_file();

}  // namespace mirelo::api
