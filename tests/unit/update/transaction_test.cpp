/*
 * Tests apply_update, build_install_plan and validate_transaction over a Fixture that holds an
 * installation folder and a staging folder, with new files under new. The plan names three members
 * in a fixed order. apply_update checks the installation against the plan, moves current files
 * into the staging folder's old directory, renames staged files into place and records the
 * applying, committed or rolled_back phase in the receipt. HookGuard sees each file operation and
 * can fail it with an errno value, which lets the tests check rollback, each refusal message and
 * the path rules for the staging folder.
 */
#include "update/transaction.hpp"

#include <gtest/gtest.h>

#include "support/transaction_fixture.hpp"

namespace mirelo::update {
namespace {

using testing::must;
using testing::Fixture;
using testing::HookGuard;
using testing::kMembers;
using testing::kNonce;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(TransactionTest, ApplyReplacesEveryMemberAndKeepsBackups) {
  Fixture f;
  // Sets only the modification time of the installed program, leaving its access time alone, so
  // the test can check that the backup keeps it.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, (f.install / "mirelo").c_str(), times, 0);
  Plan plan = f.plan();
  ASSERT_TRUE(apply_update(f.staging, plan));
  for (const char* name : kMembers) {
    EXPECT_EQ(read_file(f.install / name), std::string("new ") + name);
    // Each replaced file stays in staging/old with its old content and mode 0755.
    EXPECT_EQ(read_file(f.staging / "old" / name), std::string("old ") + name);
    EXPECT_EQ(fs::status(f.staging / "old" / name).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                  fs::perms::others_exec | fs::perms::others_read);
  }
  struct stat st{};
  ::stat((f.staging / "old" / "mirelo").c_str(), &st);
  // The backup keeps the installed file's modification time.
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(f.phase(), R"({"phase":"committed"})");
  EXPECT_FALSE(fs::exists(f.install / "README.txt"));
  EXPECT_TRUE(fs::is_empty(f.staging / "removed"));
}

TEST(TransactionTest, MissingAndUnchangedMembersNeedNoBackup) {
  Fixture f;
  fs::remove(f.install / "mirelo-nu");
  // Writing the new content ahead of time makes this member's old snapshot equal to its new one.
  write_file(f.install / "LICENSE-nushell.txt", "new LICENSE-nushell.txt", 0644);
  Plan plan = f.plan();
  EXPECT_FALSE(plan.files[0].old_file);
  EXPECT_EQ(plan.files[1].old_file, plan.files[1].new_file);

  std::vector<std::string> renamed;
  HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
    // Records which staged files are renamed into the installation.
    if (op == "rename" && path.find("/new/") != std::string::npos) renamed.push_back(fs::path(path).filename());
    return 0;
  });
  ASSERT_TRUE(apply_update(f.staging, plan));
  // Only mirelo-nu and mirelo move out of new; the already-current licence is skipped, and
  // mirelo-nu, which had no previous file, needs no backup.
  EXPECT_EQ(renamed, (std::vector<std::string>{"mirelo-nu", "mirelo"}));
  EXPECT_EQ(fs::directory_iterator(f.staging / "old")->path().filename(), "mirelo");
  for (const char* name : kMembers) EXPECT_EQ(read_file(f.install / name), std::string("new ") + name);
}

TEST(TransactionTest, InstallationChangedBeforeApplyChangesNothing) {
  Fixture f;
  Plan plan = f.plan();
  // Changing the program after the plan is built makes it differ from the plan's old snapshot.
  write_file(f.install / "mirelo", "someone else's mirelo", 0755);
  auto applied = apply_update(f.staging, plan);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "Installation changed while updating; run mirelo update again");
  // The mismatch is caught before any backup is made, so no old folder exists.
  EXPECT_FALSE(fs::exists(f.staging / "old"));
  EXPECT_EQ(read_file(f.install / "mirelo"), "someone else's mirelo");
}

TEST(TransactionTest, PlanRefusesStagedFilesThatDoNotMatch) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    std::string message;
  };
  // Each case damages one input that build_install_plan compares: the artifact's member list, a
  // staged file's presence, its bytes or its mode.
  const Case cases[] = {
      {"member missing from the artifact", [](Fixture& f) { f.artifact.files.erase(f.artifact.files.begin()); },
       "Required update member missing"},
      {"staged file missing", [](Fixture& f) { fs::remove(f.staging / "new" / "mirelo"); },
       "Required staged file missing"},
      {"staged bytes changed", [](Fixture& f) { write_file(f.staging / "new" / "mirelo", "new mireLo", 0755); },
       "Staged release changed"},
      {"staged mode changed", [](Fixture& f) { fs::permissions(f.staging / "new" / "mirelo", fs::perms(0750)); },
       "Staged release permissions changed"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.change(f);
    Baseline baseline;
    // The baseline comes from the unchanged installation, so only the staged side differs.
    for (const char* name : kMembers) baseline[name] = must(fingerprint_file(f.install / name), "fingerprint");
    auto built = build_install_plan(f.install, f.staging, kNonce, f.artifact, baseline, "0.3.0");
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().message(), c.message) << c.name;
  }
  Fixture f;
  // With no baseline entries the plan cannot be built, whatever the staged files hold.
  auto built = build_install_plan(f.install, f.staging, kNonce, f.artifact, Baseline{}, "0.3.0");
  EXPECT_EQ(built.error().message(), "Missing installation baseline");
}

TEST(TransactionTest, ValidationTable) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, Plan&, fs::path&)> change;
    std::string message;
  };
  // Staging must be a direct, non-link child of the installation named .mirelo-update- plus a
  // suffix that refuses underscores, with old and removed as real folders. The plan needs three
  // members in order, lower-case digests, non-empty new files and old sizes within
  // kMaxFingerprintBytes.
  const Case cases[] = {
      {"wrong schema", [](Fixture&, Plan& p, fs::path&) { p.schema_version = 2; }, "Invalid update transaction"},
      {"nonce not a UUID", [](Fixture&, Plan& p, fs::path&) { p.nonce = "nonce"; }, "Invalid update transaction"},
      {"pre-release version", [](Fixture&, Plan& p, fs::path&) { p.version = "0.3.0-beta.1"; },
       "Only stable releases can be installed"},
      {"relative staging", [](Fixture&, Plan&, fs::path& s) { s = ".mirelo-update-Ab12cD"; },
       "Update staging must be inside the installation folder"},
      {"staging in a subfolder",
       [](Fixture& f, Plan&, fs::path& s) {
         s = f.install / "sub" / ".mirelo-update-Ab12cD";
         fs::create_directories(s);
       },
       "Update staging must be inside the installation folder"},
      {"underscore in the name",
       [](Fixture& f, Plan&, fs::path& s) {
         s = f.install / ".mirelo-update-_b12cD";
         fs::create_directory(s);
       },
       "Invalid update staging path"},
      {"staging is a link",
       [](Fixture& f, Plan&, fs::path& s) {
         s = f.install / ".mirelo-update-Link00";
         fs::create_directory_symlink(f.staging, s);
       },
       "Update paths must not be symbolic links"},
      {"removed is a link",
       [](Fixture& f, Plan&, fs::path&) { fs::create_directory_symlink(f.staging / "new", f.staging / "removed"); },
       "Update staging contains an unsafe folder"},
      {"old is a file", [](Fixture& f, Plan&, fs::path&) { write_file(f.staging / "old", ""); },
       "Update staging contains an unsafe folder"},
      {"two files", [](Fixture&, Plan& p, fs::path&) { p.files.pop_back(); }, "Invalid update transaction members"},
      {"members out of order", [](Fixture&, Plan& p, fs::path&) { std::swap(p.files[0], p.files[2]); },
       "Invalid update transaction file"},
      {"upper-case digest",
       [](Fixture&, Plan& p, fs::path&) { p.files[1].new_file.sha256 = std::string(64, 'A'); },
       "Invalid update transaction file"},
      {"empty new file", [](Fixture&, Plan& p, fs::path&) { p.files[1].new_file.bytes = 0; },
       "Invalid update transaction file"},
      {"old too large", [](Fixture&, Plan& p, fs::path&) { p.files[2].old_file->bytes = kMaxFingerprintBytes + 1; },
       "Invalid installation baseline"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Plan plan = f.plan();
    fs::path staging = f.staging;
    c.change(f, plan, staging);
    // The third argument is the expected nonce, which is checked against the plan's own.
    auto valid = validate_transaction(staging, plan, plan.nonce);
    ASSERT_FALSE(valid) << c.name;
    EXPECT_EQ(valid.error().message(), c.message) << c.name;
  }
  Fixture f;
  Plan plan = f.plan();
  // A nonce that differs only in its last character is refused.
  EXPECT_EQ(validate_transaction(f.staging, plan, "0f8fad5b-d9cb-469f-a165-70867728950f").error().message(),
            "Invalid update transaction");
  // Paths are compared by components, so a . segment and a trailing slash still match the staging
  // folder.
  EXPECT_TRUE(validate_transaction(f.install / "." / ".mirelo-update-Ab12cD/", plan, plan.nonce));
  // same_components drops empty and . parts but treats .. as an ordinary name, so /a/b/../c does
  // not equal /a/c.
  EXPECT_TRUE(same_components("/a//b/./c/", "/a/b/c"));
  EXPECT_FALSE(same_components("/a/b/../c", "/a/c"));
}

TEST(TransactionTest, FailedThirdRenameIsRolledBack) {
  Fixture f;
  Plan plan = f.plan();
  HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
    // The third rename, of the program, fails with EXDEV after the first two have succeeded.
    return op == "rename" && path == (f.staging / "new" / "mirelo").native() ? EXDEV : 0;
  });
  auto applied = apply_update(f.staging, plan);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(),
            "Update failed; the previous installation was restored: Invalid cross-device link (os error 18)");
  // Rollback puts every old file back and records rolled_back.
  for (const char* name : kMembers) EXPECT_EQ(read_file(f.install / name), std::string("old ") + name);
  EXPECT_EQ(f.phase(), R"({"phase":"rolled_back"})");
}

TEST(TransactionTest, RollBackGoesOnPastDamagedBackupsAndNamesThem) {
  Fixture f;
  Plan plan = f.plan();
  // The commit fails after all three renames (its receipt cannot be written);
  // by then the backups of the program and the licence are damaged.
  int receipts = 0;
  HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
    // The second receipt creation is the commit write after all three renames; the hook damages
    // two backups there and then fails that write with ENOSPC.
    if (op == "create" && path.find("/receipt.") != std::string::npos && ++receipts == 2) {
      write_file(f.staging / "old" / "mirelo", "damaged", 0755);
      write_file(f.staging / "old" / "LICENSE-nushell.txt", "damaged", 0755);
      return ENOSPC;
    }
    return 0;
  });
  auto applied = apply_update(f.staging, plan);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(),
            "Update failed: No space left on device (os error 28). Update needs recovery for mirelo, "
            "LICENSE-nushell.txt. Backups are retained at " + f.staging.native());
  // Rollback still restores the undamaged backup, leaves the program at its new content because
  // its backup is named for recovery, and leaves the phase at applying.
  EXPECT_EQ(read_file(f.install / "mirelo-nu"), "old mirelo-nu");
  EXPECT_EQ(read_file(f.install / "mirelo"), "new mirelo");
  EXPECT_EQ(f.phase(), R"({"phase":"applying"})");
  // format_backups_retained appends the staging path and a recovery hint to the error message.
  EXPECT_EQ(format_backups_retained(applied.error(), f.staging).message(),
            applied.error().message() + ". Backups retained at " + f.staging.native() +
                ". Run mirelo update to recover.");
}

TEST(TransactionTest, RollBackRemovesAMemberThatWasNotInstalled) {
  Fixture f;
  // With no earlier mirelo-nu, rollback must delete the copy that the first rename installed.
  fs::remove(f.install / "mirelo-nu");
  Plan plan = f.plan();
  HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
    return op == "rename" && path == (f.staging / "new" / "mirelo").native() ? EIO : 0;
  });
  ASSERT_FALSE(apply_update(f.staging, plan));
  EXPECT_FALSE(fs::exists(f.install / "mirelo-nu"));
  EXPECT_EQ(f.phase(), R"({"phase":"rolled_back"})");
}

}  // namespace
}  // namespace mirelo::update
