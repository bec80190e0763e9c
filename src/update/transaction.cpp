/*
 * Turns a staged, checked release into the installed one, and back if needed. build_install_plan
 * checks each staged member against the release manifest and the baseline, then records old and
 * new fingerprints in a Plan. validate_transaction checks a plan's fields, paths and file list.
 * apply_update re-checks everything, backs up each file it will replace into the staging "old"
 * folder and records the applying phase. commit_planned_files then renames the staged files into
 * place and records the committed phase. If the commit fails, roll_back_update restores the files
 * in reverse order, or names those needing recovery.
 */
#include "update/transaction.hpp"

#include <fcntl.h>

#include <fmt/ranges.h>

#include <cerrno>
#include <vector>

#include "build_config.hpp"
#include "update/download.hpp"
#include "update/file_ops.hpp"
#include "update/release.hpp"
#include "update/semver.hpp"
#include "update/unpack.hpp"

namespace mirelo::update {

namespace fs = std::filesystem;

namespace {

// The staging folder's subfolders besides "new": the backups of the replaced
// files, and what recovery sets aside.
constexpr std::string_view kOldFolder = "old";
constexpr std::string_view kRemovedFolder = "removed";
constexpr std::string_view kFailedFolder = "failed";
constexpr std::string_view kStagingSubfolders[] = {kNewFolderName, kOldFolder, kRemovedFolder, kFailedFolder};
constexpr std::size_t kCopyPiece = 65'536;

// The path's components as the updater compares them: repeated separators,
// "." components and a trailing separator make no difference; ".." stays.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  // A leading '/' stays as its own component, so an absolute path never equals a relative one. For
  // example, "/a//b/./" gives {"/", "a", "b"}.
  if (!text.empty() && text.front() == '/') parts.emplace_back("/");
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + i, end - i);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    i = end + 1;
  }
  return parts;
}

bool is_absolute_path(const fs::path& path) {
  return !path.empty() && path.native().front() == '/';
}

// Accepts only names starting with kStagingPrefix and built from ASCII letters, digits, '-' and
// '.', so no separator can appear in the name.
bool is_staging_name(std::string_view name) {
  if (name.size() < kStagingPrefix.size() || !name.starts_with(kStagingPrefix) || name == "..") {
    return false;
  }
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Only an IoError with ENOENT counts as missing. Every other failure is passed on by callers.
bool is_missing(const AppError& error) {
  const IoError* io = error.find<IoError>();
  return io != nullptr && io->code == ENOENT;
}

// The file at `path` must have the fingerprint `expected` (none: nothing
// there). A fingerprint error is returned as it is; a difference fails with
// `mismatch`.
Status expect_fingerprint(const fs::path& path, const std::optional<Snapshot>& expected,
                          std::string_view mismatch) {
  auto current = fingerprint_file(path);
  if (!current) return error_of(current);
  // Comparing the optionals directly means "none" matches only an absent file, and a present file
  // never matches "none".
  if (*current != expected) return fail(std::string(mismatch));
  return {};
}

// Copies the installed file to `backup` with its bytes, permission bits and
// modification time, and syncs the copy. The installed file is opened
// without following a link and must be the file that its metadata described.
Status copy_with_metadata(const fs::path& installed, const fs::path& backup) {
  // lstat first refuses a link or any other non-regular file by its type.
  auto seen = file_ops::lstat(installed);
  if (!seen) return error_of(seen);
  if (!S_ISREG(seen->st_mode)) {
    return fail(fmt::format("Expected a regular file: {}", installed.native()));
  }
  // O_NOFOLLOW refuses a link placed here after the lstat. O_NONBLOCK keeps the open from blocking
  // if the path has meanwhile become a FIFO.
  auto source = file_ops::open(installed, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!source) return error_of(source);
  auto opened = file_ops::fstat(*source);
  if (!opened) return error_of(opened);
  // Matching device and inode shows that the opened file is the one lstat inspected, not one
  // swapped in between.
  if (opened->st_dev != seen->st_dev || opened->st_ino != seen->st_ino) {
    return fail("Installation changed while checking");
  }
  mode_t bits = opened->st_mode & 0777;
  // O_TRUNC overwrites any earlier backup. open's mode is reduced by the umask, so fchmod then
  // sets the permission bits exactly.
  auto copy = file_ops::open(backup, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, bits);
  if (!copy) return error_of(copy);
  if (auto s = file_ops::fchmod(*copy, bits); !s) return error_of(s);
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    auto n = file_ops::read(*source, buffer.data(), buffer.size());
    if (!n) return error_of(n);
    if (*n == 0) break;
    if (auto s = file_ops::write_all(*copy, std::string_view(buffer.data(), *n)); !s) return error_of(s);
  }
  // The modification time is set after the last write, because writing would change it again. It
  // is then synced.
  if (auto s = file_ops::set_modification_time(*copy, opened->st_mtim); !s) return error_of(s);
  if (auto s = file_ops::fsync(*copy); !s) return error_of(s);
  // close's own result is returned, so a failure while closing is not lost.
  return copy->close();
}

// Puts the backup of one file back. False when the file needs recovery.
bool restore_from_backup(const fs::path& staging, const PlannedFile& file,
                         const fs::path& installed) {
  fs::path backup = staging / kOldFolder / file.filename;
  // The backup is checked before the rename, so a changed backup is never moved over the installed
  // file. Afterwards, the installed file must carry the old fingerprint.
  if (!expect_fingerprint(backup, file.old_file, "Backup changed")) return false;
  if (!file_ops::rename(backup, installed)) return false;
  return expect_fingerprint(installed, file.old_file, "Restoration did not match original")
      .has_value();
}

// Brings one installed file back to its old fingerprint. False when the file
// needs recovery.
bool roll_back_file(const fs::path& staging, const PlannedFile& file, const fs::path& installed) {
  // Decides by what is there now. A missing file is fine if it did not exist before; otherwise its
  // backup is restored. A file with the old fingerprint is already right. A file with the new
  // fingerprint is restored from backup, or deleted if this update added it. Anything else,
  // including a fingerprint error, needs recovery.
  auto current = fingerprint_file(installed);
  if (!current) return false;
  if (!*current) {
    return !file.old_file || restore_from_backup(staging, file, installed);
  }
  if (**current == file.old_file) return true;
  if (**current != file.new_file) return false;
  if (file.old_file) return restore_from_backup(staging, file, installed);
  if (!file_ops::unlink(installed)) return false;
  return expect_fingerprint(installed, std::nullopt, "Restoration did not match original")
      .has_value();
}

}  // namespace

bool same_components(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Fingerprints each member inside the install folder, in the given order. A missing member gives
// an absent snapshot, and any other error stops the scan.
Result<std::vector<std::pair<std::string, std::optional<Snapshot>>>> baseline_snapshots(
    const fs::path& install_dir, const std::vector<std::string>& members) {
  std::vector<std::pair<std::string, std::optional<Snapshot>>> out;
  for (const std::string& member : members) {
    auto snapshot = fingerprint_file(install_dir / member);
    if (!snapshot) return error_of(snapshot);
    out.emplace_back(member, std::move(*snapshot));
  }
  return out;
}

// The staged copy must match the manifest's checksum and size, with mode 0755 if executable and
// 0644 otherwise. The result pairs it with the baseline snapshot, which may be absent.
Result<PlannedFile> check_staged_members(const fs::path& staging, const Artifact& artifact,
                                         const Baseline& baseline, const std::string& member) {
  const ReleaseFile* release_file = artifact.file(member);
  if (release_file == nullptr) return fail("Required update member missing");
  auto staged = fingerprint_file(staging / kNewFolderName / member);
  if (!staged) return error_of(staged);
  if (!*staged) return fail("Required staged file missing");
  const Snapshot& snapshot = **staged;
  if (snapshot.sha256 != release_file->sha256 || snapshot.bytes != release_file->bytes) {
    return fail("Staged release changed");
  }
  if (snapshot.mode != (release_file->executable ? 0755u : 0644u)) {
    return fail("Staged release permissions changed");
  }
  auto installed = baseline.find(member);
  // Every member needs a baseline entry, even one recording that the file was absent.
  if (installed == baseline.end()) return fail("Missing installation baseline");
  return PlannedFile{member, snapshot, installed->second};
}

Result<Plan> build_install_plan(const fs::path& install_dir, const fs::path& staging,
                                const std::string& nonce, const Artifact& artifact,
                                const Baseline& baseline, const std::string& version) {
  auto members = release_members(artifact.target);
  if (!members) return error_of(members);
  Plan plan;
  // Files follow release_members order, which validate_transaction later requires index by index.
  for (const std::string& member : *members) {
    auto file = check_staged_members(staging, artifact, baseline, member);
    if (!file) return error_of(file);
    plan.files.push_back(std::move(*file));
  }
  plan.schema_version = 1;
  plan.nonce = nonce;
  plan.version = version;
  // Records the running build's version as the version being replaced.
  plan.from_version = build::kVersion;
  plan.target = artifact.target;
  plan.install_dir = install_dir;
  // Validating the fresh plan refuses bad paths or fields before anything is written.
  if (auto valid = validate_transaction(staging, plan, nonce); !valid) {
    return error_of(valid);
  }
  return plan;
}

// Checks, in turn: the plan's header fields; that staging is a direct child of the install folder
// with a permitted name; that neither path passes through a link or ".."; that each existing
// staging subfolder is a real folder; and that the file list matches the target's members in
// order, with sane fingerprints.
Status validate_transaction(const fs::path& staging, const Plan& plan,
                            std::string_view expected_nonce) {
  if (plan.schema_version != 1 || plan.nonce != expected_nonce || !is_uuid(plan.nonce)) {
    return fail("Invalid update transaction");
  }
  if (auto v = parse_stable_version(plan.version); !v) return error_of(v);
  if (auto v = SemVer::parse(plan.from_version); !v) {
    return std::unexpected(AppError::from(std::move(v.error())));
  }

  if (!is_absolute_path(staging) || !is_absolute_path(plan.install_dir)) {
    return fail("Update staging must be inside the installation folder");
  }
  std::vector<std::string> staging_parts = components(staging);
  // Both paths are absolute, so components(staging) is never empty. For example, staging
  // /opt/app/X gives name X and must sit in install folder /opt/app.
  std::string name = staging_parts.back();
  staging_parts.pop_back();
  if (staging_parts != components(plan.install_dir)) {
    return fail("Update staging must be inside the installation folder");
  }
  if (!is_staging_name(name)) return fail("Invalid update staging path");

  // realpath resolves links and "..", so equal components show that neither path contains either.
  for (const fs::path* path : {&staging, &plan.install_dir}) {
    auto real = file_ops::realpath(*path);
    if (!real) return error_of(real);
    if (!same_components(*real, *path)) return fail("Update paths must not be symbolic links");
  }

  for (std::string_view folder : kStagingSubfolders) {
    fs::path path = staging / folder;
    auto st = file_ops::lstat(path);
    if (!st) {
      // A subfolder that does not exist yet is allowed. One that exists must be a real folder, not
      // a link.
      if (is_missing(st.error())) continue;
      return error_of(st);
    }
    if (!S_ISDIR(st->st_mode)) return fail("Update staging contains an unsafe folder");
    auto real = file_ops::realpath(path);
    if (!real) return error_of(real);
    if (!same_components(*real, path)) return fail("Update staging contains an unsafe folder");
  }

  auto members = release_members(plan.target);
  if (!members) return error_of(members);
  if (plan.files.size() != members->size()) return fail("Invalid update transaction members");
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& file = plan.files[i];
    // A new file must be between 1 and kMaxFingerprintBytes bytes. An old file may be empty.
    if (file.filename != (*members)[i] || !is_checksum_text(file.new_file.sha256) ||
        file.new_file.bytes < 1 || file.new_file.bytes > kMaxFingerprintBytes) {
      return fail("Invalid update transaction file");
    }
    if (file.old_file &&
        (!is_checksum_text(file.old_file->sha256) || file.old_file->bytes > kMaxFingerprintBytes)) {
      return fail("Invalid installation baseline");
    }
  }
  return {};
}

// Each installed file must still match the baseline, including still being absent where it was
// absent.
Status ensure_installation_unchanged(const Plan& plan) {
  for (const PlannedFile& file : plan.files) {
    if (auto s = expect_fingerprint(plan.install_dir / file.filename, file.old_file,
                                    "Installation changed while updating; run mirelo update again");
        !s) {
      return error_of(s);
    }
  }
  return {};
}

Status apply_update(const fs::path& staging, const Plan& plan) {
  if (auto s = validate_transaction(staging, plan, plan.nonce); !s) return error_of(s);
  if (auto s = ensure_installation_unchanged(plan); !s) return error_of(s);
  // Creates the backup and recovery folders before any installed file is touched.
  for (std::string_view folder : {kOldFolder, kRemovedFolder, kFailedFolder}) {
    if (auto s = file_ops::mkdir(staging / folder, 0777); !s) return error_of(s);
  }
  for (const PlannedFile& file : plan.files) {
    if (auto s = expect_fingerprint(staging / kNewFolderName / file.filename, file.new_file,
                                    "Staged file changed");
        !s) {
      return error_of(s);
    }
    // A file new to this install, or unchanged by the release, needs no backup.
    if (!file.old_file || *file.old_file == file.new_file) continue;
    fs::path backup = staging / kOldFolder / file.filename;
    if (auto s = copy_with_metadata(plan.install_dir / file.filename, backup); !s) return error_of(s);
    if (auto s = expect_fingerprint(backup, file.old_file, "Backup did not match the installation");
        !s) {
      return error_of(s);
    }
  }
  // The backups' folder is synced before the receipt records the applying phase.
  if (auto s = sync_directory(staging / kOldFolder); !s) return error_of(s);
  if (auto s = write_phase(staging / kReceiptFileName, kPhaseApplying); !s) return error_of(s);

  // On a failed commit, the message keeps the original error and adds either the restoration
  // notice or the rollback's own error.
  auto committed = commit_planned_files(plan, staging);
  if (committed) return {};
  const AppError& e = committed.error();
  auto rolled_back = roll_back_update(staging, plan);
  if (rolled_back) {
    return fail(fmt::format("Update failed; the previous installation was restored: {}", e.message()));
  }
  return fail(fmt::format("Update failed: {}. {}", e.message(), rolled_back.error().message()));
}

Status commit_planned_files(const Plan& plan, const fs::path& staging) {
  for (const PlannedFile& file : plan.files) {
    // Files whose old and new fingerprints are equal are left in place. All others are checked on
    // both sides immediately before the rename.
    if (file.old_file == file.new_file) continue;
    fs::path installed = plan.install_dir / file.filename;
    fs::path staged = staging / kNewFolderName / file.filename;
    if (auto s = expect_fingerprint(installed, file.old_file,
                                    "Installation changed immediately before replacement");
        !s) {
      return error_of(s);
    }
    if (auto s = expect_fingerprint(staged, file.new_file,
                                    "Staged file changed immediately before replacement");
        !s) {
      return error_of(s);
    }
    // rename replaces the installed file in one step, and the folder is synced after each file.
    if (auto s = file_ops::rename(staged, installed); !s) return error_of(s);
    if (auto s = sync_directory(plan.install_dir); !s) return error_of(s);
  }
  // Only after every rename is each installed file checked against its new fingerprint, before the
  // phase becomes committed.
  for (const PlannedFile& file : plan.files) {
    if (auto s = expect_fingerprint(plan.install_dir / file.filename, file.new_file,
                                    "Installed file checksum did not match");
        !s) {
      return error_of(s);
    }
  }
  return write_phase(staging / kReceiptFileName, kPhaseCommitted);
}

Status roll_back_update(const fs::path& staging, const Plan& plan) {
  std::vector<std::string> need_recovery;
  // Walks the files in reverse plan order and carries on after a failure, so every file that can
  // be restored is restored.
  for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
    if (!roll_back_file(staging, *it, plan.install_dir / it->filename)) {
      need_recovery.push_back(it->filename);
    }
  }
  if (auto s = sync_directory(plan.install_dir); !s) return error_of(s);
  // The rolled-back phase is written only when no file needs recovery. Otherwise the backups stay
  // in staging and the error names the affected files.
  if (!need_recovery.empty()) {
    return fail(fmt::format("Update needs recovery for {}. Backups are retained at {}",
                            fmt::join(need_recovery, ", "), staging.native()));
  }
  return write_phase(staging / kReceiptFileName, kPhaseRolledBack);
}

bool is_rolled_back(const std::optional<Receipt>& receipt) {
  return receipt && receipt->phase == kPhaseRolledBack;
}

// Adds to the error's message where the backups are kept and how to recover.
AppError format_backups_retained(const AppError& error, const fs::path& staging) {
  return AppError::format("{}. Backups retained at {}. Run mirelo update to recover.",
                          error.message(), staging.native());
}

}  // namespace mirelo::update
