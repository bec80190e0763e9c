/*
 * Tests recover_interrupted_update against a held install lock. When the lock's journal names a
 * pending staging folder, recovery reads the plan saved there and checks it against the
 * installation. It then either rolls back, clears the record and removes the folder, or refuses
 * with both left in place for a person to inspect. The transaction fixture supplies the install
 * and staging folders, a plan and member files holding "old " plus their names, so a rollback can
 * be checked by reading them back.
 */
#include "update/recovery.hpp"

#include <gtest/gtest.h>

#include "support/transaction_fixture.hpp"

namespace mirelo::update {
namespace {

using testing::Fixture;
using testing::kMembers;
using testing::kNonce;
using testing::read_file;
namespace fs = std::filesystem;

// With nothing pending, recovery succeeds with an empty result and leaves the staging folder
// alone.
TEST(RecoveryTest, NothingPendingDoesNothing) {
  Fixture f;
  auto lock = acquire_install_lock(f.install);
  ASSERT_TRUE(lock);
  auto recovered = recover_interrupted_update(f.install, *lock);
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(*recovered);
  EXPECT_TRUE(fs::exists(f.staging));
}

// The plan is written and recorded, then the run stops before any backup.
TEST(RecoveryTest, StoppedBeforeTheBackupsClearsTheRecord) {
  Fixture f;
  Plan plan = f.plan();
  plan.from_version = "0.2.1";
  ASSERT_TRUE(write_plan(f.staging / "plan.json", plan));
  {
    auto lock = acquire_install_lock(f.install);
    ASSERT_TRUE(lock);
    // The record is written under a lock that is then released while still pending, as an
    // interrupted run leaves it.
    ASSERT_TRUE(append_journal_record(*lock, Pending{f.staging, kNonce}));
  }
  auto lock = acquire_install_lock(f.install);
  ASSERT_TRUE(lock);
  ::testing::internal::CaptureStdout();
  auto recovered = recover_interrupted_update(f.install, *lock);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(recovered) << recovered.error().message();
  // The result and the printed line give the plan's from_version, the version now in place.
  EXPECT_EQ(*recovered, "0.2.1");
  EXPECT_EQ(out, "Recovered the interrupted update. Installed version: 0.2.1.\n");
  EXPECT_FALSE(lock->pending());
  // Success appends null, so the record is cleared, and removes the staging folder.
  EXPECT_FALSE(fs::exists(f.staging));
  // No backup had been taken, so every member still holds its old contents.
  for (const char* name : kMembers) EXPECT_EQ(read_file(f.install / name), std::string("old ") + name);
}

TEST(RecoveryTest, RefusesAPlanOfAnotherInstallation) {
  Fixture f;
  Plan plan = f.plan();
  ASSERT_TRUE(write_plan(f.staging / "plan.json", plan));
  testing::TempFolder elsewhere;
  // The lock and record belong to a different folder from the one the plan was made for.
  auto lock = acquire_install_lock(elsewhere.path());
  ASSERT_TRUE(lock);
  ASSERT_TRUE(append_journal_record(*lock, Pending{f.staging, kNonce}));
  auto recovered = recover_interrupted_update(elsewhere.path(), *lock);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "Saved update belongs to another installation");
  // A refusal keeps the record pending and the plan on disk.
  EXPECT_TRUE(lock->pending());
  EXPECT_TRUE(fs::exists(f.staging / "plan.json"));
}

TEST(RecoveryTest, CommittedButChangedSinceIsLeftForInspection) {
  Fixture f;
  Plan plan = f.plan();
  ASSERT_TRUE(write_plan(f.staging / "plan.json", plan));
  ASSERT_TRUE(apply_update(f.staging, plan));
  // After the update was applied, a member changed by hand no longer matches the plan's result, so
  // recovery will not undo or finish it.
  testing::write_file(f.install / "mirelo", "changed by hand", 0755);
  auto lock = acquire_install_lock(f.install);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(append_journal_record(*lock, Pending{f.staging, kNonce}));
  auto recovered = recover_interrupted_update(f.install, *lock);
  ASSERT_FALSE(recovered);
  // The message names the staging folder, where the backups were kept.
  EXPECT_EQ(recovered.error().message(),
            "Completed update changed; retained backups need inspection at " + f.staging.native());
  EXPECT_TRUE(lock->pending());
}

}  // namespace
}  // namespace mirelo::update
