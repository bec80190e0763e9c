/*
 * Implements the install lock's life: acquire, append, verify and release. acquire_install_lock
 * makes or opens the lock folder and owner file, checks their kinds and device and inode numbers
 * before and after a non-blocking exclusive flock, writes the marker on a new lock and loads the
 * journal into an InstallLock. Every append first re-verifies that the paths still name the locked
 * folder and file and that the whole file equals the in-memory journal. It then cuts the file back
 * to its last complete record and writes one synced line. Release removes the lock only when
 * nothing is pending and no write is in doubt.
 */
#include "update/install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "update/json_record.hpp"
#include "update/transaction_files.hpp"

namespace mirelo::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kForeignLock = "Another installer owns the update lock; its lock was left unchanged";
constexpr std::string_view kOwnerChanged = "The update lock owner changed; its files were left unchanged";
constexpr std::string_view kJournalTooLarge =
    "The update lock journal exceeded its size limit; recovery is required";

// Device and inode pair that tells whether a path still names the object it named when it was
// first checked.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::unexpected<AppError> context(std::string_view message, const AppError& cause) {
  return std::unexpected(AppError::context(std::string(message), cause));
}


// Null means no install is in progress; otherwise the value must be a record with exactly the
// string fields stage and nonce, and any other key or kind is an error.
Result<std::optional<Pending>> read_pending(const json::Value& value) {
  if (value.kind == json::Value::Kind::Null) return std::optional<Pending>();
  auto fields = json::to_result(json::record_fields(value, "Pending", {{"stage"}, {"nonce"}},
      json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  auto stage = json::to_result(json::as_string(*(*fields)[0], "stage"));
  if (!stage) return error_of(stage);
  auto nonce = json::to_result(json::as_string(*(*fields)[1], "nonce"));
  if (!nonce) return error_of(nonce);
  return std::optional<Pending>(Pending{std::move(*stage), std::move(*nonce)});
}

// The journal's complete records after the marker: the last one's pending
// value and the length up to the last line feed.
struct JournalState {
  std::optional<Pending> pending;
  std::uint64_t recorded_length = 0;
};

// The caller has already checked that the marker is the prefix, so walking starts right after it.
// Every complete line must parse and the last one wins. Example: the 22-byte marker, the 17-byte
// null record and 12 bytes without a line feed give pending empty and recorded_length 39, and the
// next append overwrites those 12 bytes.
Result<JournalState> walk_journal(std::string_view journal) {
  JournalState state;
  state.recorded_length = kLockMarker.size();
  std::size_t start = kLockMarker.size();
  for (;;) {
    std::size_t end = journal.find('\n', start);
    if (end == std::string_view::npos) break;  // a cut-short piece is no record
    auto record = parse_journal_record(journal.substr(start, end - start));
    if (!record) {
      return std::unexpected(AppError::context(
          "The update lock contains an invalid recovery record; it was left unchanged",
          record.error()));
    }
    state.pending = std::move(*record);
    start = end + 1;
    state.recorded_length = start;
  }
  return state;
}

}  // namespace

// A stage path that is not valid UTF-8 is refused rather than altered, so the journal never names
// a different folder; the replace handler only affects other strings such as the nonce, whose bad
// bytes become U+FFFD instead of throwing. Example: no record gives {"pending":null} and a line
// feed.
Result<std::string> journal_line(const std::optional<Pending>& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (record) {
    if (!is_valid_utf8(record->stage.native())) return fail("path contains invalid UTF-8 characters");
    nlohmann::ordered_json pending = nlohmann::ordered_json::object();
    pending["stage"] = record->stage.native();
    pending["nonce"] = record->nonce;
    out["pending"] = std::move(pending);
  } else {
    out["pending"] = nullptr;
  }
  std::string line = out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

// pending is an optional field, so {} reads as no install in progress, the same as
// {"pending":null}; unknown keys are refused.
Result<std::optional<Pending>> parse_journal_record(std::string_view line) {
  auto document = json::to_result(json::parse(line));
  if (!document) return error_of(document);
  auto fields =
      json::to_result(json::record_fields(*document, "Record", {{"pending", true}}, json::UnknownKeys::Refuse));
  if (!fields) return error_of(fields);
  return read_pending(*(*fields)[0]);
}

// Reads from offset 0 into a buffer one byte larger than the limit, so a file that grew past
// 65,536 bytes after the fstat shows as too large instead of being cut short.
Result<std::string> read_lock_journal(const FileHandle& owner) {
  auto st = file_ops::fstat(owner);
  if (!st) return error_of(st);
  if (static_cast<std::uint64_t>(st->st_size) > kJournalLimit) return fail(std::string(kJournalTooLarge));
  if (auto s = file_ops::seek(owner, 0); !s) return error_of(s);
  std::string bytes(kJournalLimit + 1, '\0');
  auto n = file_ops::read_full(owner, bytes.data(), bytes.size());
  if (!n) return error_of(n);
  if (*n > kJournalLimit) return fail(std::string(kJournalTooLarge));
  bytes.resize(*n);
  return bytes;
}

Result<InstallLock> acquire_install_lock(const fs::path& install_dir) {
  fs::path folder = install_dir / kLockFolderName;
  fs::path owner_path = folder / kLockOwnerName;

  // 1. The folder; this run creates the owner file only in a folder it made.
  bool created = true;
  // EEXIST means an earlier run left the lock folder; any other failure, or an error without an
  // IoError payload, ends the acquire.
  if (auto s = file_ops::mkdir(folder, 0700); !s) {
    const IoError* io = s.error().find<IoError>();
    if (io == nullptr || io->code != EEXIST) {
      return std::unexpected(AppError::context("Could not create the update lock", s.error()));
    }
    created = false;
  }

  // 2. The folder itself, not a link to one.
  auto folder_st = file_ops::lstat(folder);
  if (!folder_st) return error_of(folder_st);
  if (!S_ISDIR(folder_st->st_mode)) return fail(std::string(kForeignLock));
  Identity folder_id = identity_of(*folder_st);

  // 3. The owner file.
  int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | (created ? O_CREAT | O_EXCL : 0);
  auto owner = file_ops::open(owner_path, flags, 0600);
  if (!owner) {
    return std::unexpected(
        AppError::context("Another installer is running or owns the update lock", owner.error()));
  }

  // 4. A regular file with one link.
  auto owner_st = file_ops::fstat(*owner);
  if (!owner_st) return error_of(owner_st);
  // One link means the file cannot also be reached through another path.
  if (!S_ISREG(owner_st->st_mode) || owner_st->st_nlink != 1) return fail(std::string(kForeignLock));
  Identity owner_id = identity_of(*owner_st);

  // 5. An existing lock must already carry the marker.
  if (!created) {
    // The fresh handle reads from offset 0; an owner shorter than the marker, such as one whose
    // creator has not yet reached step 8, is reported as initializing.
    std::string marker(kLockMarker.size(), '\0');
    auto n = file_ops::read_full(*owner, marker.data(), marker.size());
    if (!n || *n < marker.size()) {
      AppError cause = n ? AppError::from(IoError{0, "failed to fill whole buffer"}) : n.error();
      return std::unexpected(
          AppError::context("Another installer is initializing or owns the update lock", cause));
    }
    if (marker != kLockMarker) return fail(std::string(kForeignLock));
  }

  // 6. The advisory lock; never wait for another installer.
  if (auto s = file_ops::flock(*owner, LOCK_EX | LOCK_NB); !s) {
    return std::unexpected(
        AppError::context("Another installer is running; try again when it finishes", s.error()));
  }

  // 7. The paths must still name what was opened and locked.
  auto folder_again = file_ops::lstat(folder);
  if (!folder_again) return error_of(folder_again);
  auto owner_again = file_ops::lstat(owner_path);
  if (!owner_again) return error_of(owner_again);
  if (identity_of(*folder_again) != folder_id || identity_of(*owner_again) != owner_id) {
    return fail(std::string(kOwnerChanged));
  }

  // 8. A new lock gets its marker, durably.
  if (created) {
    if (auto s = file_ops::write_all(*owner, kLockMarker); !s) {
      return context("Could not initialize the update lock", s.error());
    }
    if (auto s = file_ops::fsync(*owner); !s) {
      return context("Could not sync the update lock marker", s.error());
    }
    // Syncing both directories makes the new folder and owner entries survive a crash, not only
    // the marker bytes.
    if (auto s = sync_directory(folder); !s) return error_of(s);
    if (auto s = sync_directory(install_dir); !s) return error_of(s);
  }

  // 9 and 10. The journal.
  auto journal = read_lock_journal(*owner);
  if (!journal) return error_of(journal);
  // Checked on the bytes read now, after the flock, since the step 5 read came before it.
  if (!journal->starts_with(kLockMarker)) return fail(std::string(kForeignLock));
  auto state = walk_journal(*journal);
  if (!state) return error_of(state);

  // 11.
  InstallLock lock;
  lock.held_ = true;
  lock.folder_ = folder;
  lock.journal_ = std::move(*journal);
  lock.pending_ = std::move(state->pending);
  lock.recorded_length_ = state->recorded_length;
  lock.folder_device_ = folder_id.device;
  lock.folder_inode_ = folder_id.inode;
  lock.owner_device_ = owner_id.device;
  lock.owner_inode_ = owner_id.inode;
  lock.owner_ = std::move(*owner);

  // 12. A new lock starts with the null record.
  if (created) {
    // Goes through append so the first record gets the same verify-and-sync path; afterwards
    // recorded_length is 39. On failure the returned lock is dropped and release decides from
    // unsynced_ whether the folder is removed.
    if (auto s = append_journal_record(lock, std::nullopt); !s) return error_of(s);
  }
  return lock;
}

// lstat on both paths makes a symbolic link put in place of either fail the kind check; comparing
// the whole file with journal_ catches any write by another process, including bytes after
// recorded_length.
Status verify_lock_owner(const InstallLock& lock) {
  auto folder_st = file_ops::lstat(lock.folder_);
  if (!folder_st) return error_of(folder_st);
  auto owner_st = file_ops::lstat(lock.folder_ / kLockOwnerName);
  if (!owner_st) return error_of(owner_st);
  if (!S_ISDIR(folder_st->st_mode) ||
      identity_of(*folder_st) != Identity{lock.folder_device_, lock.folder_inode_} ||
      !S_ISREG(owner_st->st_mode) ||
      identity_of(*owner_st) != Identity{lock.owner_device_, lock.owner_inode_} ||
      owner_st->st_nlink != 1) {
    return fail(std::string(kOwnerChanged));
  }
  auto journal = read_lock_journal(lock.owner_);
  if (!journal) return error_of(journal);
  if (*journal != lock.journal_) {
    return fail("The update lock journal changed unexpectedly; it was left unchanged");
  }
  return {};
}

Status append_journal_record(InstallLock& lock, std::optional<Pending> record) {
  // After a failed write the file's tail is unknown, so every later append is refused until the
  // lock is acquired again.
  if (lock.unsynced_) {
    return fail("The update lock journal could not be synced; reopen it before recovery");
  }
  if (auto s = verify_lock_owner(lock); !s) return error_of(s);
  auto line = journal_line(record);
  if (!line) return error_of(line);
  // Counts the bytes left after the truncation below, so an incomplete tail does not count.
  // Example: 65,500 recorded bytes plus a 40-byte line is 65,540, over 65,536, and is refused.
  if (lock.recorded_length_ + line->size() > kJournalLimit) {
    return fail("The update lock journal is full; recovery information was preserved");
  }
  // Set before the file is touched, so a failure at any step below leaves it set.
  lock.unsynced_ = true;
  // Dropping everything after the last complete record makes the new line follow it directly.
  if (auto s = file_ops::truncate(lock.owner_, lock.recorded_length_); !s) return error_of(s);
  if (auto s = file_ops::seek(lock.owner_, lock.recorded_length_); !s) return error_of(s);
  if (auto s = file_ops::write_all(lock.owner_, *line); !s) return error_of(s);
  if (auto s = file_ops::fsync(lock.owner_); !s) {
    return context("Could not durably save update recovery information", s.error());
  }
  // The copy changes only after fsync succeeded, so it matches the file for the next verify.
  lock.journal_.resize(lock.recorded_length_);
  lock.journal_ += *line;
  lock.recorded_length_ = lock.journal_.size();
  lock.pending_ = std::move(record);
  lock.unsynced_ = false;
  return {};
}

// held_ is cleared first, so a second call or a moved-from object's destructor does nothing. A
// pending record keeps the folder for recovery; rmdir and the parent sync run only after unlink
// succeeded, and their errors are ignored. Closing the handle gives up the flock.
void release_install_lock(InstallLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  if (!lock.pending_ && !lock.unsynced_ && verify_lock_owner(lock)) {
    if (file_ops::unlink(lock.folder_ / kLockOwnerName)) {
      (void)file_ops::rmdir(lock.folder_);
      (void)sync_directory(lock.folder_.parent_path());
    }
  }
  (void)lock.owner_.close();
}

// Exchanging held_ leaves the moved-from object not held, so only the new object releases the
// lock.
InstallLock::InstallLock(InstallLock&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      folder_(std::move(other.folder_)),
      journal_(std::move(other.journal_)),
      pending_(std::move(other.pending_)),
      recorded_length_(other.recorded_length_),
      folder_device_(other.folder_device_),
      folder_inode_(other.folder_inode_),
      owner_device_(other.owner_device_),
      owner_inode_(other.owner_inode_),
      owner_(std::move(other.owner_)),
      unsynced_(other.unsynced_) {}

InstallLock::~InstallLock() { release_install_lock(*this); }

}  // namespace mirelo::update
