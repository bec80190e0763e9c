/*
 * Saves, loads and removes the login session file in the folder named by MIRELO_CONFIG_DIR. It
 * also checks the session's exact JSON text and its strict parser. The ConfigDir fixture makes a
 * fresh temporary folder for each test and clears the variable afterwards, so tests do not see
 * each other's files.
 */
#include "api/session_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/response_reader.hpp"

namespace mirelo::api {
namespace {

namespace fs = std::filesystem;

class ConfigDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/mirelo-session-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // Unsetting comes before removal, so no later test can find the variable pointing at a deleted
    // folder.
    unsetenv("MIRELO_CONFIG_DIR");
    fs::remove_all(root_);
  }
  void use(const fs::path& dir) { setenv("MIRELO_CONFIG_DIR", dir.c_str(), 1); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST(SessionJson, ExactBytesAndRoundTrip) {
  // Fields in order: server, token, display_name, account_id. The token and name hold a quote, a
  // backslash, a newline and control bytes to exercise escaping.
  Session session{"https://m.example", "t\"\\\n\x01", "Zoë \x1b", ""};
  std::string text = session_json(session);
  EXPECT_EQ(text, R"({"server":"https://m.example","token":"t\"\\\n\u0001","display_name":"Zoë \u001b","account_id":""})");
  EXPECT_EQ(parse_session(text), session);
}

TEST(ParseSession, AcceptedAndRefusedForms) {
  Session expected{"s", "t", "d", "a"};
  // An object may list fields in any order and carry unknown keys, even repeated ones. An array of
  // exactly four strings is read by position.
  EXPECT_EQ(parse_session(R"( {"account_id":"a","extra":1,"display_name":"d","token":"t","server":"s","extra":2} )"),
            expected);
  EXPECT_EQ(parse_session(R"(["s","t","d","a"])"), expected);
  // Each refusal is a JsonError: a missing or repeated known field, a wrong value type, a wrong
  // array length, or a value that is neither an object nor an array.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"server":"s","token":"t","display_name":"d"})", "missing field `account_id`"},
      {R"({"server":"s","server":"x","token":"t","display_name":"d","account_id":"a"})", "duplicate field `server`"},
      {R"({"server":"s","token":7,"display_name":"d","account_id":"a"})", "invalid type: number `7`, expected a string"},
      {R"(["s","t","d"])", "invalid length 3, expected struct Session with 4 elements"},
      {R"("s")", "invalid type: string, expected struct Session"},
  };
  for (const auto& [text, message] : refused) {
    auto result = parse_session(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().message(), message);
    EXPECT_TRUE(result.error().is<JsonError>());
  }
  EXPECT_FALSE(parse_session("{\"server\":"));
}

TEST_F(ConfigDir, SaveCreatesThePrivateFolderAndReplacesTheFile) {
  fs::path dir = root_ / "a" / "b";
  use(dir);
  // With no file, loading succeeds with an empty optional, and removing the missing file still
  // succeeds.
  auto none = load_session();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(remove_session_file());

  // Both missing folders a and b are created. The second save replaces the first, and only
  // session.json is left afterwards, so no spare file stays behind.
  ASSERT_TRUE(save_session({"https://one.example", "t1", "A", "1"}));
  ASSERT_TRUE(save_session({"https://two.example", "t2", "B", "2"}));
  EXPECT_EQ(read(dir / "session.json"), R"({"server":"https://two.example","token":"t2","display_name":"B","account_id":"2"})");
  struct stat info {};
  ASSERT_EQ(stat((dir / "session.json").c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits: the file must be 0600 and the folder 0700.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  auto loaded = load_session();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->server, "https://two.example");
  ASSERT_TRUE(remove_session_file());
  EXPECT_FALSE(fs::exists(dir / "session.json"));
}

TEST_F(ConfigDir, LoadReadsAtMostTheReplyLimit) {
  use(root_);
  const fs::path path = root_ / "session.json";
  const std::string session = R"({"server":"s","token":"t","display_name":"d","account_id":"a"})";
  auto write = [&](std::size_t size) {
    // Pads the valid session with spaces to exactly size bytes and makes the file owner-only, as a
    // save would.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << session << std::string(size - session.size(), ' ');
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  };
  // A file of exactly kResponseLimit bytes loads. One byte more is refused with a message naming
  // the file's path.
  write(kResponseLimit);
  auto loaded = load_session();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(**loaded, (Session{"s", "t", "d", "a"}));

  write(kResponseLimit + 1);
  loaded = load_session();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "Session file is too large. Remove " + path.string() + " and run `mirelo login` again.");
}

TEST_F(ConfigDir, SaveRefusesALinkedFolderBeforeWriting) {
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  // The configuration folder is a symlink. The save must fail and leave the target folder empty.
  use(root_ / "link");
  auto saved = save_session({"s", "t", "d", "a"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Configuration directory cannot be a symlink");
  EXPECT_TRUE(fs::is_empty(root_ / "real"));
}

TEST_F(ConfigDir, EmptyConfigDirReadsTheWorkingFolderAndCannotSave) {
  // An empty variable makes the file path relative to the working folder. Loading from there
  // works, but saving is refused.
  use("");
  fs::path previous = fs::current_path();
  fs::current_path(root_);
  std::ofstream(root_ / "session.json") << R"({"server":"s","token":"t","display_name":"d","account_id":"a"})";
  fs::permissions(root_ / "session.json", fs::perms::owner_read | fs::perms::owner_write);
  auto loaded = load_session();
  auto saved = save_session({"s", "t", "d", "a"});
  // The working folder is restored before any assertion, so a failed check cannot leave it changed
  // for later tests.
  fs::current_path(previous);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->token, "t");
  EXPECT_FALSE(saved);
}

}  // namespace
}  // namespace mirelo::api
