/*
 * Reads, writes and removes the signed-in session, kept as JSON in the configuration folder.
 * session_json and parse_session convert between Session and text, with kFields fixing the key
 * order for writing and the positions for arrays. load_session checks the file's kind, mode and
 * size before parsing. save_session writes a fresh temporary file and renames it into place, so a
 * reader sees either the old file or the new one.
 */
#include "api/session_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/config_dir.hpp"
#include "base/fd_read.hpp"
#include "api/json_text.hpp"
#include "api/response_reader.hpp"
#include "base/output.hpp"
#include "base/unique_fd.hpp"
#include "base/uuid.hpp"

namespace mirelo::api {
namespace {

// One order for all four fields: keys when writing, positions when reading an array, and the slots
// of `seen` in parse_session.
constexpr std::array<const char*, 4> kFields = {"server", "token", "display_name", "account_id"};

std::unexpected<AppError> json_error(std::string text) {
  return std::unexpected(AppError::from(JsonError{std::move(text)}));
}

std::unexpected<AppError> io_error(int err) {
  return std::unexpected(AppError::from(IoError::from_errno(err)));
}

// Describes a value for error text; every number kind falls to the default branch and is shown by
// its compact JSON text.
std::string type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return fmt::format("number `{}`", compact_json(value));
  }
}

Result<std::string> field_text(const nlohmann::json& value) {
  if (!value.is_string()) {
    return json_error(fmt::format("invalid type: {}, expected a string", type_name(value)));
  }
  return value.get<std::string>();
}


}  // namespace

std::string session_json(const Session& session) {
  std::string out;
  out.reserve(128);
  const std::array<const std::string*, 4> values = {&session.server, &session.token,
                                                    &session.display_name, &session.account_id};
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kFields[i];
    out += "\":";
    // Each value goes through compact_json as a JSON string rather than being pasted in raw.
    out += compact_json(nlohmann::json(*values[i]));
  }
  out += '}';
  return out;
}

Result<Session> parse_session(std::string_view text) {
  std::array<int, 4> seen{};
  std::string repeated;
  // The callback sees every top-level key (depth 1) before the parsed object keeps a single entry
  // per key, so counting here is the only way to notice a repeat; only the first known key to
  // reach a count of 2 is reported, and returning true keeps every element.
  auto note_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (key == kFields[i] && ++seen[i] == 2 && repeated.empty()) repeated = key;
      }
    }
    return true;
  };
  // Nesting is checked on the raw text first, so deeply nested input is refused without being
  // parsed.
  if (json_nesting_exceeds(text, kMaxJsonDepth)) return json_error("recursion limit exceeded");
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text, note_keys);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drops the library's "[json.exception...] " prefix and keeps only the message.
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    return json_error(what);
  }
  std::array<std::string, 4> fields;
  if (value.is_object()) {
    // Repeats matter only for an object; unknown keys are neither counted nor refused.
    if (!repeated.empty()) return json_error(fmt::format("duplicate field `{}`", repeated));
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = value.find(kFields[i]);
      if (it == value.end()) return json_error(fmt::format("missing field `{}`", kFields[i]));
      auto text_value = field_text(*it);
      if (!text_value) return error_of(text_value);
      fields[i] = std::move(*text_value);
    }
  } else if (value.is_array()) {
    if (value.size() != 4) {
      return json_error(fmt::format("invalid length {}, expected struct Session with 4 elements", value.size()));
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto text_value = field_text(value[i]);
      if (!text_value) return error_of(text_value);
      fields[i] = std::move(*text_value);
    }
  } else {
    return json_error(fmt::format("invalid type: {}, expected struct Session", type_name(value)));
  }
  return Session{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])};
}

Result<std::optional<Session>> load_session() {
  auto dir = config_dir();
  if (!dir) return error_of(dir);
  std::filesystem::path path = *dir / kSessionFileName;
  struct stat followed {};
  // stat follows links, so a missing file or a dangling link means no session rather than an
  // error.
  if (::stat(path.c_str(), &followed) != 0) return std::optional<Session>{};
  struct stat own {};
  // lstat describes the path itself, so a symbolic link, even to a regular file, fails the S_ISREG
  // test.
  if (::lstat(path.c_str(), &own) != 0) return io_error(errno);
  if (!S_ISREG(own.st_mode)) return fail("Session path must be a regular file");
  // Any group or other bit fails: 0640 has 040 set and is refused, while 0600 passes.
  if ((own.st_mode & 077) != 0) {
    return fail(fmt::format("Session file permissions must be 600. Run: chmod 600 {}", path.string()));
  }
  // O_NOFOLLOW makes the open fail if the path has become a link since the lstat check.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return io_error(errno);
  // Bounded like every reply of the service a session is made from: one
  // byte past the limit tells a file that is too large.
  auto text = read_fd_up_to(file.get(), kResponseLimit + 1);
  // The descriptor is closed before the size check and parsing, which need only the text.
  file.reset();
  if (!text) return error_of(text);
  if (text->size() > kResponseLimit) {
    return fail(fmt::format("Session file is too large. Remove {} and run `mirelo login` again.", path.string()));
  }
  auto session = parse_session(*text);
  if (!session) return error_of(session);
  return std::optional<Session>(std::move(*session));
}

Status save_session(const Session& session) {
  auto dir = config_dir();
  if (!dir) return error_of(dir);
  std::error_code ec;
  // create_directories also succeeds when the folder already exists.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return io_error(ec.value());
  struct stat own {};
  if (::lstat(dir->c_str(), &own) != 0) return io_error(errno);
  if (S_ISLNK(own.st_mode)) return fail("Configuration directory cannot be a symlink");
  // The folder is set to 0700 on every save, not only when it is created.
  if (::chmod(dir->c_str(), 0700) != 0) return io_error(errno);
  // A random name keeps this file apart from any temporary file left behind earlier, which O_EXCL
  // would refuse.
  std::filesystem::path temp = *dir / fmt::format("session-{}.tmp", random_uuid());
  // On a failure from here on the file is closed and the temporary file
  // stays where it is.
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return io_error(errno);
  // fchmod restores 0600 where the process umask removed bits from the mode passed to open.
  if (::fchmod(file.get(), 0600) != 0) return io_error(errno);
  if (auto written = write_all(file.get(), session_json(session)); !written) return error_of(written);
  // The data is synced before the rename, so the new name never publishes content that has not
  // reached storage.
  if (::fsync(file.get()) != 0) return io_error(errno);
  std::filesystem::path target = *dir / kSessionFileName;
  // rename replaces an existing session.json in one step.
  if (::rename(temp.c_str(), target.c_str()) != 0) return io_error(errno);
  return {};
}

Status remove_session_file() {
  auto dir = config_dir();
  if (!dir) return error_of(dir);
  std::filesystem::path path = *dir / kSessionFileName;
  struct stat followed {};
  // A path stat cannot resolve, including a dangling link, is left in place and counts as nothing
  // to do.
  if (::stat(path.c_str(), &followed) != 0) return {};
  if (::unlink(path.c_str()) != 0) return io_error(errno);
  return {};
}

}  // namespace mirelo::api
