#include "update/transaction_files.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <utf8proc.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <set>

#include "update/file_ops.hpp"
#include "update/transaction.hpp"

namespace mirelo::update {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Strict JSON record reading (object or array form, no repeated key).
namespace {
using RecordFields = std::vector<const nlohmann::json*>;
enum class RecordKeys { Strict, Lenient };
AppError json_error(std::string text);
Result<const nlohmann::json*> required_field(const nlohmann::json* field, std::string_view key);
using nlohmann::json;

constexpr int kMaxDepth = 128;

std::string type_text(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

AppError invalid_type(const json& value, std::string_view expected) {
  return json_error(fmt::format("invalid type: {}, expected {}", type_text(value), expected));
}

template <class T>
Result<T> unsigned_field(const json* field, std::string_view key, std::string_view expected) {
  auto value = required_field(field, key);
  if (!value) return std::unexpected(value.error());
  const json& v = **value;
  std::uint64_t n;
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    return std::unexpected(json_error(
        fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), expected)));
  } else {
    return std::unexpected(invalid_type(v, expected));
  }
  if (n > std::numeric_limits<T>::max()) {
    return std::unexpected(
        json_error(fmt::format("invalid value: integer `{}`, expected {}", n, expected)));
  }
  return static_cast<T>(n);
}


AppError json_error(std::string text) { return AppError::from(JsonError{std::move(text)}); }

Result<json> parse_json_document(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::string repeated;
  bool too_deep = false;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxDepth) too_deep = true;
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            repeated.empty()) {
          repeated = parsed.get<std::string>();
        }
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const json::exception& e) {
    return std::unexpected(json_error(e.what()));
  }
  if (too_deep) return std::unexpected(json_error("recursion limit exceeded"));
  if (!repeated.empty()) {
    return std::unexpected(json_error(fmt::format("duplicate field `{}`", repeated)));
  }
  return value;
}

Result<RecordFields> read_record(const json& value, std::string_view name,
                                 std::initializer_list<std::string_view> keys, RecordKeys mode) {
  RecordFields fields(keys.size(), nullptr);
  if (value.is_array()) {
    if (value.size() != keys.size()) {
      return std::unexpected(json_error(fmt::format(
          "invalid length {}, expected struct {} with {} elements", value.size(), name, keys.size())));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) fields[i] = &value[i];
    return fields;
  }
  if (!value.is_object()) {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", name)));
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t i = 0;
    for (std::string_view key : keys) {
      if (key == it.key()) break;
      ++i;
    }
    if (i < keys.size()) {
      fields[i] = &it.value();
    } else if (mode == RecordKeys::Strict) {
      std::string expected;
      for (std::string_view key : keys) {
        expected += expected.empty() ? "" : ", ";
        expected += fmt::format("`{}`", key);
      }
      return std::unexpected(json_error(
          fmt::format("unknown field `{}`, expected one of {}", it.key(), expected)));
    }
  }
  return fields;
}

Result<const json*> required_field(const json* field, std::string_view key) {
  if (field == nullptr) return std::unexpected(json_error(fmt::format("missing field `{}`", key)));
  return field;
}

Result<std::string> string_field(const json* field, std::string_view key) {
  auto value = required_field(field, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(invalid_type(**value, "a string"));
  return (*value)->get<std::string>();
}

Result<std::uint64_t> u64_field(const json* field, std::string_view key) {
  return unsigned_field<std::uint64_t>(field, key, "u64");
}

Result<std::uint32_t> u32_field(const json* field, std::string_view key) {
  return unsigned_field<std::uint32_t>(field, key, "u32");
}


}  // namespace

namespace {

constexpr std::size_t kReadPiece = 65'536;

std::string lower_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

std::string temporary_sibling(const fs::path& target) {
  return target.stem().native() + "." + random_uuid() + ".tmp";
}

Status write_atomically(const fs::path& target, std::string_view text) {
  fs::path folder = target.parent_path();
  if (folder.empty()) return fail("Missing transaction folder");
  fs::path temporary = folder / temporary_sibling(target);
  auto file = file_ops::open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file) return std::unexpected(file.error());
  if (auto s = file_ops::write_all(*file, text); !s) return s;
  if (auto s = file_ops::fsync(*file); !s) return s;
  if (auto s = file->close(); !s) return s;
  if (auto s = file_ops::rename(temporary, target); !s) return s;
  return sync_directory(folder);
}

// Reads a small regular file whole: "plan.json" or "receipt.json".
Result<std::string> read_small_file(const fs::path& path) {
  auto file = file_ops::open(path, O_RDONLY | O_NOFOLLOW);
  if (!file) return std::unexpected(file.error());
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    auto n = file_ops::read(*file, buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    text.append(buffer.data(), *n);
    // The size was checked on the metadata; a file that grows since then is
    // cut off here and fails its parse.
    if (text.size() > kMaxTransactionFileBytes) break;
  }
  return text;
}

Result<std::string> string_member(const RecordFields& fields, std::size_t i, std::string_view key) {
  return string_field(fields[i], key);
}

}  // namespace

// ---- writers ----

void write_snapshot(const Snapshot& snapshot, ordered_json& out) {
  out = ordered_json::object();
  out["sha256"] = snapshot.sha256;
  out["bytes"] = snapshot.bytes;
  out["mode"] = snapshot.mode;
}

Result<std::string> plan_text(const Plan& plan) {
  if (!is_valid_utf8(plan.install_dir.native())) {
    return fail("path contains invalid UTF-8 characters");
  }
  ordered_json out = ordered_json::object();
  out["schema_version"] = plan.schema_version;
  out["nonce"] = plan.nonce;
  out["version"] = plan.version;
  out["from_version"] = plan.from_version;
  out["target"] = plan.target;
  out["install_dir"] = plan.install_dir.native();
  ordered_json files = ordered_json::array();
  for (const PlannedFile& file : plan.files) {
    ordered_json entry = ordered_json::object();
    entry["filename"] = file.filename;
    write_snapshot(file.new_file, entry["new"]);
    if (file.old_file) {
      write_snapshot(*file.old_file, entry["old"]);
    } else {
      entry["old"] = nullptr;
    }
    files.push_back(std::move(entry));
  }
  out["files"] = std::move(files);
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string receipt_text(std::string_view phase) {
  ordered_json out = ordered_json::object();
  out["phase"] = phase;
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Status write_plan(const fs::path& path, const Plan& plan) {
  auto text = plan_text(plan);
  if (!text) return std::unexpected(text.error());
  return write_atomically(path, *text);
}

Status write_phase(const fs::path& path, std::string_view phase) {
  return write_atomically(path, receipt_text(phase));
}

// ---- readers ----

Result<Snapshot> read_snapshot(const json& value) {
  auto fields = read_record(value, "Snapshot", {"sha256", "bytes", "mode"}, RecordKeys::Strict);
  if (!fields) return std::unexpected(fields.error());
  Snapshot snapshot;
  auto sha = string_field((*fields)[0], "sha256");
  if (!sha) return std::unexpected(sha.error());
  auto bytes = u64_field((*fields)[1], "bytes");
  if (!bytes) return std::unexpected(bytes.error());
  auto mode = u32_field((*fields)[2], "mode");
  if (!mode) return std::unexpected(mode.error());
  return Snapshot{std::move(*sha), *bytes, *mode};
}

Result<std::optional<Snapshot>> read_optional_snapshot(const json* value) {
  if (value == nullptr || value->is_null()) return std::optional<Snapshot>();
  auto snapshot = read_snapshot(*value);
  if (!snapshot) return std::unexpected(snapshot.error());
  return std::optional<Snapshot>(std::move(*snapshot));
}

Result<PlannedFile> read_planned_file(const json& value) {
  auto fields = read_record(value, "PlannedFile", {"filename", "new", "old"}, RecordKeys::Strict);
  if (!fields) return std::unexpected(fields.error());
  auto name = string_member(*fields, 0, "filename");
  if (!name) return std::unexpected(name.error());
  auto new_value = required_field((*fields)[1], "new");
  if (!new_value) return std::unexpected(new_value.error());
  auto new_file = read_snapshot(**new_value);
  if (!new_file) return std::unexpected(new_file.error());
  auto old_file = read_optional_snapshot((*fields)[2]);
  if (!old_file) return std::unexpected(old_file.error());
  return PlannedFile{std::move(*name), std::move(*new_file), std::move(*old_file)};
}

Result<Plan> parse_plan(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return std::unexpected(document.error());
  auto fields = read_record(*document, "Plan",
                            {"schema_version", "nonce", "version", "from_version", "target",
                             "install_dir", "files"},
                            RecordKeys::Strict);
  if (!fields) return std::unexpected(fields.error());
  const RecordFields& f = *fields;
  Plan plan;
  auto schema = u32_field(f[0], "schema_version");
  if (!schema) return std::unexpected(schema.error());
  plan.schema_version = *schema;
  std::string* texts[] = {&plan.nonce, &plan.version, &plan.from_version, &plan.target};
  static constexpr std::string_view kTextKeys[] = {"nonce", "version", "from_version", "target"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = string_member(f, i + 1, kTextKeys[i]);
    if (!value) return std::unexpected(value.error());
    *texts[i] = std::move(*value);
  }
  auto install_dir = string_member(f, 5, "install_dir");
  if (!install_dir) return std::unexpected(install_dir.error());
  plan.install_dir = std::move(*install_dir);
  auto files = required_field(f[6], "files");
  if (!files) return std::unexpected(files.error());
  if (!(*files)->is_array()) return std::unexpected(json_error("invalid type, expected a sequence"));
  for (const json& entry : **files) {
    auto file = read_planned_file(entry);
    if (!file) return std::unexpected(file.error());
    plan.files.push_back(std::move(*file));
  }
  return plan;
}

Result<Receipt> parse_receipt(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return std::unexpected(document.error());
  auto fields = read_record(*document, "Receipt", {"phase"}, RecordKeys::Strict);
  if (!fields) return std::unexpected(fields.error());
  auto phase = string_field((*fields)[0], "phase");
  if (!phase) return std::unexpected(phase.error());
  return Receipt{std::move(*phase)};
}

Result<Plan> read_plan(const fs::path& staging, std::string_view expected_nonce) {
  fs::path path = staging / "plan.json";
  auto st = stat_regular_file(path);
  if (!st) return std::unexpected(st.error());
  if (!*st || static_cast<std::uint64_t>((*st)->st_size) > kMaxTransactionFileBytes) {
    return fail("Invalid saved update plan");
  }
  auto text = read_small_file(path);
  if (!text) return std::unexpected(text.error());
  auto plan = parse_plan(*text);
  if (!plan) return std::unexpected(plan.error());
  if (auto valid = validate_transaction(staging, *plan, expected_nonce); !valid) {
    return std::unexpected(valid.error());
  }
  return plan;
}

Result<std::optional<Receipt>> read_receipt(const fs::path& staging) {
  fs::path path = staging / "receipt.json";
  auto st = stat_regular_file(path);
  if (!st) return std::unexpected(st.error());
  if (!*st) return std::optional<Receipt>();
  if (static_cast<std::uint64_t>((*st)->st_size) > kMaxTransactionFileBytes) {
    return fail("Invalid update receipt");
  }
  auto text = read_small_file(path);
  if (!text) return std::unexpected(text.error());
  auto receipt = parse_receipt(*text);
  if (!receipt) return std::unexpected(receipt.error());
  return std::optional<Receipt>(std::move(*receipt));
}

// ---- file helpers ----

Result<std::optional<struct stat>> stat_regular_file(const fs::path& path) {
  auto st = file_ops::lstat(path);
  if (!st) {
    const IoError* io = st.error().find<IoError>();
    if (io != nullptr && io->code == ENOENT) return std::optional<struct stat>();
    return std::unexpected(st.error());
  }
  if (!S_ISREG(st->st_mode)) return fail(fmt::format("Expected a regular file: {}", path.native()));
  return std::optional<struct stat>(*st);
}

Result<std::optional<Snapshot>> fingerprint_file(const fs::path& path) {
  auto st = stat_regular_file(path);
  if (!st) return std::unexpected(st.error());
  if (!*st) return std::optional<Snapshot>();
  const struct stat& seen = **st;
  auto size = static_cast<std::uint64_t>(seen.st_size);
  if (size > kMaxFingerprintBytes) {
    return fail(fmt::format("Installed file is too large: {}", path.native()));
  }
  auto mode = static_cast<std::uint32_t>(seen.st_mode & 0777);

  // Open without following a link, and make sure that the file opened is the
  // one the metadata above described (not one swapped in since).
  auto file = file_ops::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return std::unexpected(file.error());
  auto opened = file_ops::fstat(*file);
  if (!opened) return std::unexpected(opened.error());
  if (opened->st_dev != seen.st_dev || opened->st_ino != seen.st_ino || !S_ISREG(opened->st_mode)) {
    return fail("Installation changed while checking");
  }

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("Could not start SHA-256");
  }
  std::vector<char> buffer(kReadPiece);
  std::uint64_t total = 0;
  for (;;) {
    auto n = file_ops::read(*file, buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
    if (total > kMaxFingerprintBytes) return fail("Installed file grew while checking");
    EVP_DigestUpdate(digest.get(), buffer.data(), *n);
  }
  if (total != size) return fail("Installation changed while checking");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_size = 0;
  EVP_DigestFinal_ex(digest.get(), md, &md_size);
  return std::optional<Snapshot>(Snapshot{lower_hex(md, md_size), size, mode});
}

Status sync_directory(const fs::path& folder) {
  auto dir = file_ops::open(folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  if (auto s = file_ops::fsync(*dir); !s) return s;
  return dir->close();
}

// ---- small texts ----

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  std::string copy(text);
  uuid_t id;
  return uuid_parse(copy.c_str(), id) == 0;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t code_point;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &code_point);
    if (length <= 0) return false;
    bytes += length;
    remaining -= length;
  }
  return true;
}

}  // namespace mirelo::update
