/*
 * Serializes the install plan and the phase receipt as compact ordered JSON, writes each one
 * through a temporary file and a rename, and reads them back with strict record readers that
 * refuse unknown keys. Reading caps each file at kMaxTransactionFileBytes, first from its metadata
 * and again while reading. read_plan then passes the parsed plan to validate_transaction. The
 * fingerprint helpers look at a path without following links: stat_regular_file tells an absent
 * path apart from a non-regular one, and fingerprint_file hashes a file only after checking that
 * the opened descriptor is the file the metadata described.
 */
#include "update/transaction_files.hpp"

#include <fcntl.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>
#include <memory>

#include "base/text.hpp"
#include "update/file_ops.hpp"
#include "update/release.hpp"
#include "update/sha256.hpp"
#include "update/transaction.hpp"

namespace mirelo::update {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Read size for hashing in fingerprint_file; it changes only how many reads a file takes, not the
// result.
constexpr std::size_t kReadPiece = 65'536;

// Returns only the name, which the caller joins to the folder; for example, target "/s/plan.json"
// gives "plan.<uuid>.tmp", and O_EXCL in write_atomically refuses a name that already exists.
std::string temporary_sibling(const fs::path& target) {
  return target.stem().native() + "." + random_uuid() + ".tmp";
}

// The target changes only at the rename, so a reader sees either the old text or the complete new
// text. The file is synced before the rename and the folder after it, so both the contents and the
// new name reach the disk. A target with no parent part fails before anything is created.
Status write_atomically(const fs::path& target, std::string_view text) {
  fs::path folder = target.parent_path();
  if (folder.empty()) return fail("Missing transaction folder");
  fs::path temporary = folder / temporary_sibling(target);
  auto file = file_ops::open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file) return error_of(file);
  if (auto s = file_ops::write_all(*file, text); !s) return error_of(s);
  if (auto s = file_ops::fsync(*file); !s) return error_of(s);
  if (auto s = file->close(); !s) return error_of(s);
  if (auto s = file_ops::rename(temporary, target); !s) return error_of(s);
  return sync_directory(folder);
}

// Reads a small regular file whole: "plan.json" or "receipt.json".
Result<std::string> read_small_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the path is a symbolic link instead of reading the link's
  // target.
  auto file = file_ops::open(path, O_RDONLY | O_NOFOLLOW);
  if (!file) return error_of(file);
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    auto n = file_ops::read(*file, buffer.data(), buffer.size());
    if (!n) return error_of(n);
    if (*n == 0) break;
    text.append(buffer.data(), *n);
    // The size was checked on the metadata; a file that grows since then is
    // cut off here and fails its parse.
    if (text.size() > kMaxTransactionFileBytes) break;
  }
  return text;
}

}  // namespace

// ---- writers ----

void write_snapshot(const Snapshot& snapshot, ordered_json& out) {
  // ordered_json keeps insertion order, so the keys come out as sha256, bytes, mode; read_snapshot
  // refuses any other key.
  out = ordered_json::object();
  out["sha256"] = snapshot.sha256;
  out["bytes"] = snapshot.bytes;
  out["mode"] = snapshot.mode;
}

Result<std::string> plan_text(const Plan& plan) {
  // The dump below replaces invalid UTF-8 instead of failing, which would silently change the
  // path, so an install path with invalid UTF-8 is turned into an error here.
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
      // A file that was not installed is written as JSON null, which read_optional_snapshot reads
      // back as none.
      entry["old"] = nullptr;
    }
    files.push_back(std::move(entry));
  }
  out["files"] = std::move(files);
  // An indent of -1 gives single-line output; ensure_ascii false keeps non-ASCII text as UTF-8
  // bytes; the replace handler substitutes U+FFFD for invalid sequences instead of throwing.
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// For example, phase "committed" gives {"phase":"committed"}.
std::string receipt_text(std::string_view phase) {
  ordered_json out = ordered_json::object();
  out["phase"] = phase;
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Fails before touching the disk when plan_text rejects the install path.
Status write_plan(const fs::path& path, const Plan& plan) {
  auto text = plan_text(plan);
  if (!text) return error_of(text);
  return write_atomically(path, *text);
}

Status write_phase(const fs::path& path, std::string_view phase) {
  return write_atomically(path, receipt_text(phase));
}

// ---- readers ----

Result<Snapshot> read_snapshot(const json::Value& value) {
  // Fields come back in the listed order, which the indexes below rely on; a snapshot with an
  // extra key fails instead of having the key ignored.
  auto fields = json::to_result(json::record_fields(value, "Snapshot", {{"sha256"}, {"bytes"}, {"mode"}},
      json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  auto sha = json::to_result(json::as_string(*(*fields)[0], "sha256"));
  if (!sha) return error_of(sha);
  auto bytes = json::to_result(json::as_u64(*(*fields)[1], "bytes"));
  if (!bytes) return error_of(bytes);
  auto mode = json::to_result(json::as_u32(*(*fields)[2], "mode"));
  if (!mode) return error_of(mode);
  return Snapshot{std::move(*sha), *bytes, *mode};
}

Result<std::optional<Snapshot>> read_optional_snapshot(const json::Value& value) {
  // Only an explicit null means none; any other value must be a complete snapshot.
  if (value.kind == json::Value::Kind::Null) return std::optional<Snapshot>();
  auto snapshot = read_snapshot(value);
  if (!snapshot) return error_of(snapshot);
  return std::optional<Snapshot>(std::move(*snapshot));
}

Result<PlannedFile> read_planned_file(const json::Value& value) {
  auto fields = json::to_result(json::record_fields(
      value, "PlannedFile", {{"filename"}, {"new"}, {"old", true}}, json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  auto name = json::to_result(json::as_string(*(*fields)[0], "filename"));
  if (!name) return error_of(name);
  auto new_file = read_snapshot(*(*fields)[1]);
  if (!new_file) return error_of(new_file);
  auto old_file = read_optional_snapshot(*(*fields)[2]);
  if (!old_file) return error_of(old_file);
  return PlannedFile{std::move(*name), std::move(*new_file), std::move(*old_file)};
}

// The order of the field list fixes the indexes into f: f[0] is schema_version, f[1] to f[4] are
// the four strings, f[5] is install_dir and f[6] is files.
Result<Plan> parse_plan(std::string_view text) {
  auto document = json::to_result(json::parse(text));
  if (!document) return error_of(document);
  auto fields = json::to_result(json::record_fields(
      *document, "Plan",
      {{"schema_version"}, {"nonce"}, {"version"}, {"from_version"}, {"target"}, {"install_dir"}, {"files"}},
      json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  const auto& f = *fields;
  Plan plan;
  auto schema = json::to_result(json::as_u32(*f[0], "schema_version"));
  if (!schema) return error_of(schema);
  plan.schema_version = *schema;
  // For i from 0 to 3, texts[i] pairs with f[i+1] and kTextKeys[i]; kTextKeys[4] names
  // install_dir, which is read separately because it is stored as a path.
  std::string* texts[] = {&plan.nonce, &plan.version, &plan.from_version, &plan.target};
  static constexpr std::string_view kTextKeys[] = {"nonce", "version", "from_version", "target",
                                                   "install_dir"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = json::to_result(json::as_string(*f[i + 1], kTextKeys[i]));
    if (!value) return error_of(value);
    *texts[i] = std::move(*value);
  }
  auto install_dir = json::to_result(json::as_string(*f[5], kTextKeys[4]));
  if (!install_dir) return error_of(install_dir);
  plan.install_dir = std::move(*install_dir);
  auto files = json::to_result(json::as_array(*f[6], "files"));
  if (!files) return error_of(files);
  // A single bad entry fails the whole plan; the entries keep their order from the file.
  for (const json::Value& entry : *files) {
    auto file = read_planned_file(entry);
    if (!file) return error_of(file);
    plan.files.push_back(std::move(*file));
  }
  return plan;
}

Result<Receipt> parse_receipt(std::string_view text) {
  auto document = json::to_result(json::parse(text));
  if (!document) return error_of(document);
  auto fields =
      json::to_result(json::record_fields(*document, "Receipt", {{"phase"}}, json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  auto phase = json::to_result(json::as_string(*(*fields)[0], "phase"));
  if (!phase) return error_of(phase);
  return Receipt{std::move(*phase)};
}

// Unlike read_receipt, this treats a missing plan file as "Invalid saved update plan", the same
// result as a file over the size cap; the cap is checked on the metadata before any read.
Result<Plan> read_plan(const fs::path& staging, std::string_view expected_nonce) {
  fs::path path = staging / kPlanFileName;
  auto st = stat_regular_file(path);
  if (!st) return error_of(st);
  if (!*st || static_cast<std::uint64_t>((*st)->st_size) > kMaxTransactionFileBytes) {
    return fail("Invalid saved update plan");
  }
  auto text = read_small_file(path);
  if (!text) return error_of(text);
  auto plan = parse_plan(*text);
  if (!plan) return error_of(plan);
  // A plan that parses is still refused unless validate_transaction accepts it for this staging
  // folder and nonce, so callers only get plans that passed that check.
  if (auto valid = validate_transaction(staging, *plan, expected_nonce); !valid) {
    return error_of(valid);
  }
  return plan;
}

Result<std::optional<Receipt>> read_receipt(const fs::path& staging) {
  fs::path path = staging / kReceiptFileName;
  auto st = stat_regular_file(path);
  if (!st) return error_of(st);
  // A missing receipt gives none rather than an error, which is the optional that is_rolled_back
  // takes.
  if (!*st) return std::optional<Receipt>();
  if (static_cast<std::uint64_t>((*st)->st_size) > kMaxTransactionFileBytes) {
    return fail("Invalid update receipt");
  }
  auto text = read_small_file(path);
  if (!text) return error_of(text);
  auto receipt = parse_receipt(*text);
  if (!receipt) return error_of(receipt);
  return std::optional<Receipt>(std::move(*receipt));
}

// ---- file helpers ----

Result<std::optional<struct stat>> stat_regular_file(const fs::path& path) {
  // lstat describes the link itself, so a symbolic link at the path ends in "Expected a regular
  // file" instead of being followed.
  auto st = file_ops::lstat(path);
  if (!st) {
    const IoError* io = st.error().find<IoError>();
    // Only ENOENT counts as nothing being there; every other error, such as a denied permission,
    // is passed on.
    if (io != nullptr && io->code == ENOENT) return std::optional<struct stat>();
    return error_of(st);
  }
  if (!S_ISREG(st->st_mode)) return fail(fmt::format("Expected a regular file: {}", path.native()));
  return std::optional<struct stat>(*st);
}

Result<std::optional<Snapshot>> fingerprint_file(const fs::path& path) {
  auto st = stat_regular_file(path);
  if (!st) return error_of(st);
  if (!*st) return std::optional<Snapshot>();
  const struct stat& seen = **st;
  auto size = static_cast<std::uint64_t>(seen.st_size);
  // The size is checked before the open, so a file over 256 MiB is refused without being read.
  if (size > kMaxFingerprintBytes) {
    return fail(fmt::format("Installed file is too large: {}", path.native()));
  }
  // Only the permission bits are kept; for example, st_mode 0100755 gives 0755, so two snapshots
  // compare permissions and not file type.
  auto mode = static_cast<std::uint32_t>(seen.st_mode & 0777);

  // Open without following a link, and make sure that the file opened is the
  // one the metadata above described (not one swapped in since).
  auto file = file_ops::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return error_of(file);
  // Because the open uses O_NONBLOCK, a FIFO swapped in at the path cannot block it, and the fstat
  // comparison below then rejects that FIFO as not regular.
  auto opened = file_ops::fstat(*file);
  if (!opened) return error_of(opened);
  // The same device and inode means the descriptor refers to the file that lstat described.
  if (opened->st_dev != seen.st_dev || opened->st_ino != seen.st_ino || !S_ISREG(opened->st_mode)) {
    return fail("Installation changed while checking");
  }

  Sha256 digest;
  std::vector<char> buffer(kReadPiece);
  std::uint64_t total = 0;
  for (;;) {
    auto n = file_ops::read(*file, buffer.data(), buffer.size());
    if (!n) return error_of(n);
    if (*n == 0) break;
    total += *n;
    // Stops reading a file that keeps growing past the cap instead of hashing without bound.
    if (total > kMaxFingerprintBytes) return fail("Installed file grew while checking");
    digest.update(std::string_view(buffer.data(), *n));
  }
  // The bytes read must equal the size from the metadata; for example, a stat of 100 bytes
  // followed by a read of 90 means the file changed, and no fingerprint is returned.
  if (total != size) return fail("Installation changed while checking");
  return std::optional<Snapshot>(Snapshot{hex_digest(digest.finish()), size, mode});
}

Status sync_directory(const fs::path& folder) {
  // Syncing the folder's own descriptor makes the entries created or renamed in it durable.
  auto dir = file_ops::open(folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return error_of(dir);
  if (auto s = file_ops::fsync(*dir); !s) return error_of(s);
  return dir->close();
}

// ---- small texts ----


bool is_uuid(std::string_view text) {
  // The length test rejects text of the wrong length before parsing, and the copy gives uuid_parse
  // the NUL-terminated string it needs.
  if (text.size() != 36) return false;
  std::string copy(text);
  uuid_t id;
  return uuid_parse(copy.c_str(), id) == 0;
}


}  // namespace mirelo::update
