/*
 * Tests the install lock and its journal. acquire_install_lock creates an owner-only lock folder
 * whose owner file starts with a marker and continues as JSON lines, each recording null or a
 * pending staging folder with its nonce. The last complete line decides pending(). When the lock
 * object goes away, the folder is removed only if that value is null, so an interrupted update
 * stays visible to the next run. append_journal_record adds a line after checking the file against
 * what the lock last read, syncs it, and enforces a size limit. Unreadable, foreign or oversized
 * journals are refused, and those refusals leave the file as it was.
 */
#include <gtest/gtest.h>

#include "support/transaction_fixture.hpp"
#include "update/install_lock.hpp"

namespace mirelo::update {
namespace {

using testing::HookGuard;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

const std::string kMarker(kLockMarker);
const std::string kNull = "{\"pending\":null}\n";

fs::path owner_of(const TempFolder& dir) { return dir.path() / kLockFolderName / kLockOwnerName; }

// Leaves a lock folder whose owner file holds `content`, as a run that
// ended without removing it would.
void leave_lock(const TempFolder& dir, const std::string& content) {
  // The owner file gets mode 0600, so only link shape and contents differ from a lock the code
  // made itself.
  fs::create_directory(dir.path() / kLockFolderName);
  write_file(owner_of(dir), content, 0600);
}

// Builds the exact line the journal holds for a pending record, with stage before nonce; values
// are not escaped, so tests pass plain text only.
std::string pending_line(const std::string& stage, const std::string& nonce) {
  return "{\"pending\":{\"stage\":\"" + stage + "\",\"nonce\":\"" + nonce + "\"}}\n";
}

TEST(InstallLockTest, FreshLockHoldsTheMarkerAndANullRecordAndGoesAway) {
  TempFolder dir;
  {
    auto lock = acquire_install_lock(dir.path());
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_EQ(read_file(owner_of(dir)), kMarker + kNull);
    EXPECT_EQ(read_file(owner_of(dir)).size(), 39u);
    // The lock folder is owner-only, 0700.
    EXPECT_EQ(fs::status(dir.path() / kLockFolderName).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(lock->pending());

    // A second acquire while the first is held fails without touching the journal.
    auto second = acquire_install_lock(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Another installer is running; try again when it finishes");
    EXPECT_EQ(read_file(owner_of(dir)), kMarker + kNull);
  }
  // The journal ended in null, so dropping the lock removes the whole folder.
  EXPECT_FALSE(fs::exists(dir.path() / kLockFolderName));
}

TEST(InstallLockTest, PendingRecordKeepsTheFolderUntilNullIsRecorded) {
  TempFolder dir;
  Pending pending{dir.path() / ".mirelo-update-abc123", "nonce-1"};
  {
    auto lock = acquire_install_lock(dir.path());
    ASSERT_TRUE(lock);
    ASSERT_TRUE(append_journal_record(*lock, pending));
    EXPECT_EQ(lock->pending(), pending);
  }
  // The pending record survives the release, so the folder and owner file stay for the next run to
  // read.
  ASSERT_TRUE(fs::exists(owner_of(dir)));
  {
    auto lock = acquire_install_lock(dir.path());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->pending(), pending);
    ASSERT_TRUE(append_journal_record(*lock, std::nullopt));
    // Records are appended, never rewritten: the first null, the pending line, then the closing
    // null.
    EXPECT_EQ(read_file(owner_of(dir)),
              kMarker + kNull + pending_line(pending.stage.native(), "nonce-1") + kNull);
  }
  EXPECT_FALSE(fs::exists(dir.path() / kLockFolderName));
}

// What an existing journal reads as: its pending value, or the error.
TEST(InstallLockTest, JournalContentsTable) {
  const std::string invalid = "The update lock contains an invalid recovery record; it was left unchanged";
  const std::string foreign = "Another installer owns the update lock; its lock was left unchanged";
  const std::optional<Pending> none;
  const Pending stage{"/i/.mirelo-update-aaaaaa", "n1"};
  struct Case {
    const char* name;
    std::string content;
    std::optional<Pending> pending;
    std::string error;
  };
  const Case cases[] = {
      {"marker only", kMarker, none, ""},
      {"null record", kMarker + kNull, none, ""},
      {"pending then null", kMarker + pending_line("/i/.mirelo-update-aaaaaa", "n1") + kNull, none, ""},
      {"null then pending", kMarker + kNull + pending_line("/i/.mirelo-update-aaaaaa", "n1"), stage, ""},
      {"cut-short tail ignored", kMarker + pending_line("/i/.mirelo-update-aaaaaa", "n1") + "{\"pend", stage, ""},
      {"empty object", kMarker + "{}\n", none, ""},
      {"array holding null", kMarker + "[null]\n", none, ""},
      {"array forms", kMarker + "[[\"/i/.mirelo-update-aaaaaa\",\"n1\"]]\n", stage, ""},
      {"white space around", kMarker + " {\"pending\":null}\t\n", none, ""},
      {"empty line", kMarker + "\n", none, invalid},
      {"second key", kMarker + "{\"pending\":null,\"at\":1}\n", none, invalid},
      {"repeated key", kMarker + "{\"pending\":null,\"pending\":null}\n", none, invalid},
      {"empty array", kMarker + "[]\n", none, invalid},
      {"pending without nonce", kMarker + "{\"pending\":{\"stage\":\"/s\"}}\n", none, invalid},
      {"text after the value", kMarker + "{\"pending\":null} x\n", none, invalid},
      {"wrong marker", "MIRELO-SELF-UPDATE-V2\n" + kNull, none, foreign},
      {"short marker", kMarker.substr(0, 10), none, "Another installer is initializing or owns the update lock"},
      {"over the limit", kMarker + std::string(65'537 - kMarker.size(), 'x'), none,
       "The update lock journal exceeded its size limit; recovery is required"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    leave_lock(dir, c.content);
    auto lock = acquire_install_lock(dir.path());
    // A journal that reads fine yields its last pending value; any refusal must leave the bytes
    // exactly as they were.
    if (c.error.empty()) {
      ASSERT_TRUE(lock) << c.name << ": " << lock.error().message();
      EXPECT_EQ(lock->pending(), c.pending) << c.name;
    } else {
      ASSERT_FALSE(lock) << c.name;
      EXPECT_EQ(lock.error().message(), c.error) << c.name;
      EXPECT_EQ(read_file(owner_of(dir)), c.content) << c.name;
    }
  }
}

TEST(InstallLockTest, AppendCutsAwayAShortTail) {
  TempFolder dir;
  leave_lock(dir, kMarker + kNull + "{\"pend");
  auto lock = acquire_install_lock(dir.path());
  ASSERT_TRUE(lock);
  // recorded_length counts only complete lines, 22 + 17 = 39 here, and the next append writes from
  // there, so the partial tail is replaced.
  EXPECT_EQ(lock->recorded_length(), kMarker.size() + kNull.size());
  ASSERT_TRUE(append_journal_record(*lock, Pending{"/s", "n"}));
  EXPECT_EQ(read_file(owner_of(dir)), kMarker + kNull + pending_line("/s", "n"));
}

TEST(InstallLockTest, JournalSizeLimitOnAppend) {
  // One pending record long enough to bring the recorded length to `length`.
  const std::size_t overhead = pending_line("", "n").size();
  // A null record adds 17 bytes: 65519 + 17 = 65536 fills the journal exactly, while 65520 + 17 =
  // 65537 is refused and the pending record stays readable.
  for (std::size_t length : {65'519u, 65'520u}) {
    TempFolder dir;
    std::string content = kMarker + pending_line(std::string(length - kMarker.size() - overhead, 'a'), "n");
    ASSERT_EQ(content.size(), length);
    leave_lock(dir, content);
    auto lock = acquire_install_lock(dir.path());
    ASSERT_TRUE(lock);
    auto appended = append_journal_record(*lock, std::nullopt);
    if (length == 65'519u) {
      ASSERT_TRUE(appended) << appended.error().message();
      EXPECT_EQ(fs::file_size(owner_of(dir)), 65'536u);
    } else {
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error().message(),
                "The update lock journal is full; recovery information was preserved");
      EXPECT_EQ(read_file(owner_of(dir)), content);
    }
  }
}

// A lock folder that is a symlink, or an owner file with a second hard link, is treated as foreign
// even though its contents are valid.
TEST(InstallLockTest, RefusesLinkedFolderAndLinkedOwner) {
  const std::string foreign = "Another installer owns the update lock; its lock was left unchanged";
  {
    TempFolder dir;
    fs::create_directory(dir.path() / "elsewhere");
    write_file(dir.path() / "elsewhere" / "owner", kMarker + kNull, 0600);
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / kLockFolderName);
    EXPECT_EQ(acquire_install_lock(dir.path()).error().message(), foreign);
  }
  {
    TempFolder dir;
    leave_lock(dir, kMarker + kNull);
    fs::create_hard_link(owner_of(dir), dir.path() / "second-link");
    EXPECT_EQ(acquire_install_lock(dir.path()).error().message(), foreign);
  }
  {
    TempFolder dir;
    fs::create_directory(dir.path() / kLockFolderName);
    // A lock folder with no owner file gets its own message, distinct from the foreign and
    // initializing cases.
    EXPECT_EQ(acquire_install_lock(dir.path()).error().message(),
              "Another installer is running or owns the update lock");
  }
}

TEST(InstallLockTest, JournalChangedByAnotherProcessIsNotWrittenTo) {
  TempFolder dir;
  auto lock = acquire_install_lock(dir.path());
  ASSERT_TRUE(lock);
  std::string changed = kMarker + pending_line("/other", "x");
  // Overwriting the journal behind the held lock makes it differ from what the lock last read.
  write_file(owner_of(dir), changed, 0600);
  auto appended = append_journal_record(*lock, std::nullopt);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().message(), "The update lock journal changed unexpectedly; it was left unchanged");
  EXPECT_EQ(read_file(owner_of(dir)), changed);
}

// The hook makes every fsync of a path ending in /owner fail with EIO. After that failure the lock
// refuses further appends even once the hook is gone. Its folder is kept on release, as if an
// update were pending.
TEST(InstallLockTest, FailedSyncSpoilsTheLockAndKeepsTheFolder) {
  TempFolder dir;
  {
    auto lock = acquire_install_lock(dir.path());
    ASSERT_TRUE(lock);
    {
      HookGuard hook([](std::uint64_t, std::string_view op, const std::string& path) {
        return op == "fsync" && path.ends_with("/owner") ? EIO : 0;
      });
      auto appended = append_journal_record(*lock, Pending{"/s", "n"});
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error().message(), "Could not durably save update recovery information");
    }
    auto again = append_journal_record(*lock, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "The update lock journal could not be synced; reopen it before recovery");
  }
  EXPECT_TRUE(fs::exists(owner_of(dir)));
}

TEST(InstallLockTest, RecordsAreWrittenWithJsonEscapes) {
  auto line = journal_line(Pending{"/a \"b\"\\c\n", "n"});
  ASSERT_TRUE(line);
  // Quote, backslash and newline in the stage path are written with JSON escapes.
  EXPECT_EQ(*line, "{\"pending\":{\"stage\":\"/a \\\"b\\\"\\\\c\\n\",\"nonce\":\"n\"}}\n");
  // A path byte that is not valid UTF-8 makes the line fail instead of being written.
  EXPECT_EQ(journal_line(Pending{std::string("/a\xff"), "n"}).error().message(),
            "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace mirelo::update
