/*
 * Exercises the JSON plan and receipt files of an update transaction and the file fingerprints
 * they carry. plan_text and receipt_text write compact JSON, and parse_plan and parse_receipt read
 * it back strictly. write_phase replaces the receipt through a temporary file, while read_plan,
 * read_receipt and fingerprint_file check file type and size before using content. HookGuard
 * installs a callback that sees each file operation and its path and can fail it by returning an
 * errno value, which lets the tests record call order and inject errors or file swaps.
 */
#include "update/transaction_files.hpp"

#include <gtest/gtest.h>

#include "support/transaction_fixture.hpp"

namespace mirelo::update {
namespace {

using testing::must;
using testing::HookGuard;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// The sha256 value the fingerprint test expects for a zero-byte file.
constexpr std::string_view kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Has one brand-new member with no old snapshot and one that replaces an existing file, so both
// forms of old are written.
Plan sample_plan() {
  Plan plan;
  plan.nonce = "0f8fad5b-d9cb-469f-a165-70867728950e";
  plan.version = "0.3.0";
  plan.from_version = "0.2.3";
  plan.target = "x86_64-unknown-linux-musl";
  plan.install_dir = "/opt/mirelo";
  plan.files = {
      {"mirelo-nu", {std::string(64, 'a'), 10, 0755}, std::nullopt},
      {"LICENSE-nushell.txt", {std::string(64, 'b'), 20, 0644}, Snapshot{std::string(64, 'c'), 30, 0644}},
  };
  return plan;
}

TEST(TransactionFilesTest, WritersAreCompactWithKeysInRecordOrder) {
  auto text = plan_text(sample_plan());
  ASSERT_TRUE(text);
  // Keys come out in field order with no spaces; modes are decimal, so 0755 is 493 and 0644 is
  // 420, and a missing old snapshot prints as null.
  EXPECT_EQ(*text,
            R"({"schema_version":1,"nonce":"0f8fad5b-d9cb-469f-a165-70867728950e","version":"0.3.0",)"
            R"("from_version":"0.2.3","target":"x86_64-unknown-linux-musl","install_dir":"/opt/mirelo",)"
            R"("files":[{"filename":"mirelo-nu","new":{"sha256":")" + std::string(64, 'a') +
                R"(","bytes":10,"mode":493},"old":null},)"
                R"({"filename":"LICENSE-nushell.txt","new":{"sha256":")" + std::string(64, 'b') +
                R"(","bytes":20,"mode":420},"old":{"sha256":")" + std::string(64, 'c') +
                R"(","bytes":30,"mode":420}}]})");
  EXPECT_EQ(receipt_text("applying"), R"({"phase":"applying"})");

  Plan bad = sample_plan();
  // Byte 0xff never occurs in UTF-8, so writing the plan fails instead of emitting a broken
  // string.
  bad.install_dir = std::string("/opt/\xff");
  ASSERT_FALSE(plan_text(bad));
  EXPECT_EQ(plan_text(bad).error().message(), "path contains invalid UTF-8 characters");
}

TEST(TransactionFilesTest, PlanReadsBackAndAcceptsTheArrayForm) {
  auto parsed = parse_plan(must(plan_text(sample_plan()), "plan text"));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, sample_plan());

  // `old` left out reads as a file that did not exist; records as arrays.
  auto arrays = parse_plan(
      R"([1,"n","0.3.0","0.2.3","t","/d",[{"filename":"a","new":[")" + std::string(64, 'a') +
      R"(",1,420]},["b",{"sha256":"x","bytes":2,"mode":493},null]]])");
  ASSERT_TRUE(arrays) << arrays.error().message();
  // The second file's digest is just x and still parses, so parse_plan does not check digest
  // shape; validate_transaction refuses bad digests.
  ASSERT_EQ(arrays->files.size(), 2u);
  EXPECT_FALSE(arrays->files[0].old_file);
  EXPECT_EQ(arrays->files[0].new_file.mode, 420u);
  EXPECT_FALSE(arrays->files[1].old_file);
}

TEST(TransactionFilesTest, ReadersAreStrict) {
  std::string good = must(plan_text(sample_plan()), "plan text");
  // Each text differs from a valid plan in exactly one way and must be refused.
  const std::string cases[] = {
      good.substr(0, good.size() - 1) + R"(,"extra":1})",                     // unknown key
      R"({"schema_version":1,"schema_version":1})" ,                          // repeated key
      std::string(R"({"schema_version":1.0)") + good.substr(good.find(',')),  // 1.0 is no integer
      good + "x",                                                             // trailing text
      R"([1,"n"])",                                                           // short array form
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_plan(text)) << text;
  }
  // A trailing newline is accepted, but an unknown key is not.
  EXPECT_EQ(parse_receipt("{\"phase\":\"applying\"}\n")->phase, "applying");
  EXPECT_FALSE(parse_receipt(R"({"phase":"applying","at":1})"));
}

TEST(TransactionFilesTest, AtomicWriteLeavesOneFileAndNoTemporary) {
  TempFolder dir;
  fs::path receipt = dir.path() / "receipt.json";
  // Writing twice to the same path must replace the content and leave no temporary behind, so the
  // folder ends with exactly one entry.
  ASSERT_TRUE(write_phase(receipt, "applying"));
  ASSERT_TRUE(write_phase(receipt, "committed"));
  EXPECT_EQ(read_file(receipt), R"({"phase":"committed"})");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // read_receipt returns an optional inside the result: an error for a bad file, and empty when
  // there is no receipt.
  auto read = read_receipt(dir.path());
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->phase, "committed");
}

TEST(TransactionFilesTest, SyncDisciplineOfTheAtomicWrite) {
  TempFolder dir;
  std::vector<std::string> ops;
  {
    HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
      ops.push_back(std::string(op) + " " + fs::path(path).filename().native());
      return 0;
    });
    // The hook only records; returning 0 lets each operation go ahead.
    ASSERT_TRUE(write_phase(dir.path() / "receipt.json", "applying"));
  }
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_TRUE(ops[0].starts_with("create receipt.") && ops[0].ends_with(".tmp")) << ops[0];
  // substr(6) drops the word create, so write, fsync and rename must all name the same temporary
  // file.
  EXPECT_EQ(ops[1], "write" + ops[0].substr(6));
  EXPECT_EQ(ops[2], "fsync" + ops[0].substr(6));
  EXPECT_EQ(ops[3], "rename" + ops[0].substr(6));
  // Opening and syncing the folder after the rename makes the new directory entry durable, not
  // just the file's bytes.
  EXPECT_EQ(ops[4], "open " + dir.path().filename().native());
  EXPECT_EQ(ops[5], "fsync " + dir.path().filename().native());
}

TEST(TransactionFilesTest, FailedWriteKeepsThePreviousContent) {
  TempFolder dir;
  fs::path receipt = dir.path() / "receipt.json";
  ASSERT_TRUE(write_phase(receipt, "applying"));
  {
    HookGuard hook([](std::uint64_t, std::string_view op, const std::string&) {
      // Failing only the rename leaves the temporary unpublished, so the earlier receipt must
      // survive.
      return op == "rename" ? EIO : 0;
    });
    auto written = write_phase(receipt, "committed");
    ASSERT_FALSE(written);
    // Errno failures are reported as the system text followed by the code in parentheses.
    EXPECT_EQ(written.error().message(), "Input/output error (os error 5)");
  }
  EXPECT_EQ(read_file(receipt), R"({"phase":"applying"})");
}

TEST(TransactionFilesTest, ReadPlanAndReceiptLimits) {
  TempFolder dir;
  // A missing plan is an error, but a missing receipt is a success that holds no value.
  EXPECT_EQ(read_plan(dir.path(), "n").error().message(), "Invalid saved update plan");
  auto none = read_receipt(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // A 65,537-byte file of spaces is refused with the same message as a missing plan.
  write_file(dir.path() / "plan.json", std::string(65'537, ' '));
  EXPECT_EQ(read_plan(dir.path(), "n").error().message(), "Invalid saved update plan");
  write_file(dir.path() / "receipt.json", std::string(65'537, ' '));
  EXPECT_EQ(read_receipt(dir.path()).error().message(), "Invalid update receipt");

  fs::remove(dir.path() / "receipt.json");
  // A symbolic link in place of the receipt is refused by its type, even though its target exists.
  fs::create_symlink(dir.path() / "plan.json", dir.path() / "receipt.json");
  EXPECT_EQ(read_receipt(dir.path()).error().message(),
            "Expected a regular file: " + (dir.path() / "receipt.json").native());
}

TEST(TransactionFilesTest, FingerprintOfFiles) {
  TempFolder dir;
  fs::path empty = dir.path() / "empty";
  // Mode 0640 comes back exactly, so the snapshot records permission bits along with digest and
  // size.
  write_file(empty, "", 0640);
  auto snapshot = fingerprint_file(empty);
  ASSERT_TRUE(snapshot && *snapshot);
  EXPECT_EQ(**snapshot, (Snapshot{std::string(kEmptySha), 0, 0640}));

  // A missing file is not an error; the result holds no snapshot, which is how a plan records a
  // member that did not exist.
  auto missing = fingerprint_file(dir.path() / "missing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // Links and folders are both refused, with the path in the message.
  fs::create_symlink(empty, dir.path() / "link");
  EXPECT_EQ(fingerprint_file(dir.path() / "link").error().message(),
            "Expected a regular file: " + (dir.path() / "link").native());
  EXPECT_EQ(fingerprint_file(dir.path()).error().message(),
            "Expected a regular file: " + dir.path().native());
}

TEST(TransactionFilesTest, FingerprintSizeLimit) {
  TempFolder dir;
  fs::path big = dir.path() / "big";
  write_file(big, "");
  // resize_file makes a sparse file, so reaching the limit costs no disk space.
  fs::resize_file(big, kMaxFingerprintBytes);  // sparse
  auto at_limit = fingerprint_file(big);
  ASSERT_TRUE(at_limit && *at_limit) << (at_limit ? "" : at_limit.error().message());
  EXPECT_EQ((*at_limit)->bytes, kMaxFingerprintBytes);

  fs::resize_file(big, kMaxFingerprintBytes + 1);
  int reads = 0;
  // Counting reads shows the size check happens before any byte is read.
  HookGuard hook([&](std::uint64_t, std::string_view op, const std::string&) {
    reads += op == "read";
    return 0;
  });
  EXPECT_EQ(fingerprint_file(big).error().message(), "Installed file is too large: " + big.native());
  EXPECT_EQ(reads, 0);
}

// A file swapped between the metadata check and the open is never read.
TEST(TransactionFilesTest, FingerprintRefusesAFileSwappedBeforeTheOpen) {
  TempFolder dir;
  fs::path target = dir.path() / "mirelo";
  fs::path other = dir.path() / "other";
  write_file(other, "other bytes");
  struct Case {
    const char* name;
    bool as_link;
    std::string message;
  };
  // The link case fails with ELOOP, which shows the open does not follow symbolic links; a plain
  // replacement is reported as a changed installation.
  const Case cases[] = {
      {"symbolic link", true, "Too many levels of symbolic links (os error 40)"},
      {"another file", false, "Installation changed while checking"},
  };
  for (const Case& c : cases) {
    fs::remove(target);
    write_file(target, "installed bytes");
    HookGuard hook([&](std::uint64_t, std::string_view op, const std::string& path) {
      // The hook fires when fingerprint_file opens the target, after the metadata check, and
      // replaces the file at that moment.
      if (op == "open" && path == target.native()) {
        fs::remove(target);
        if (c.as_link) {
          fs::create_symlink(other, target);
        } else {
          fs::copy_file(other, target);
        }
      }
      return 0;
    });
    auto result = fingerprint_file(target);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace mirelo::update
