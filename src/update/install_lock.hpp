#pragma once

// The install lock: the folder ".mirelo-install.lock" inside the installation
// folder with its file "owner", which carries an advisory flock and a journal.
// The journal starts with a marker line and continues with compact JSON
// records, one a line, only ever appended; the last complete line says which
// staging folder (and plan nonce) an install is working with, if any.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/file_ops.hpp"

namespace mirelo::update {

inline constexpr std::string_view kLockFolderName = ".mirelo-install.lock";
inline constexpr std::string_view kLockOwnerName = "owner";
inline constexpr std::string_view kLockMarker = "MIRELO-SELF-UPDATE-V1\n";
inline constexpr std::uint64_t kJournalLimit = 65'536;

// The install in progress: its staging folder and its plan's nonce.
struct Pending {
  std::filesystem::path stage;
  std::string nonce;
  friend bool operator==(const Pending&, const Pending&) = default;
};

// The held lock. One owner; released (see release_install_lock) when dropped.
class InstallLock {
 public:
  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  ~InstallLock();

  const std::optional<Pending>& pending() const { return pending_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& journal() const { return journal_; }
  std::uint64_t recorded_length() const { return recorded_length_; }
  bool unsynced() const { return unsynced_; }

 private:
  InstallLock() = default;
  friend Result<InstallLock> acquire_install_lock(const std::filesystem::path& install_dir);
  friend Status append_journal_record(InstallLock& lock, std::optional<Pending> record);
  friend Status verify_lock_owner(const InstallLock& lock);
  friend void release_install_lock(InstallLock& lock);

  bool held_ = false;
  std::filesystem::path folder_;
  std::string journal_;
  std::optional<Pending> pending_;
  std::uint64_t recorded_length_ = 0;
  std::uint64_t folder_device_ = 0, folder_inode_ = 0;
  std::uint64_t owner_device_ = 0, owner_inode_ = 0;
  FileHandle owner_;
  bool unsynced_ = false;
};

// Creates or opens the lock, takes the advisory lock and reads the journal.
Result<InstallLock> acquire_install_lock(const std::filesystem::path& install_dir);
// Appends one record (none: the null record) and makes it durable.
Status append_journal_record(InstallLock& lock, std::optional<Pending> record);
// The lock folder and owner file on disk are still the locked ones and the
// journal is what this process last read or wrote.
Status verify_lock_owner(const InstallLock& lock);
// The owner file's whole content, at most 65,536 bytes.
Result<std::string> read_lock_journal(const FileHandle& owner);
// Removes the lock folder when nothing is pending and the journal is synced
// and unchanged, then gives up the advisory lock. Reports nothing; runs once.
void release_install_lock(InstallLock& lock);

// One journal line: the record's compact JSON and a line feed.
Result<std::string> journal_line(const std::optional<Pending>& record);
// The pending value of one journal line (without its line feed).
Result<std::optional<Pending>> parse_journal_record(std::string_view line);

}  // namespace mirelo::update
