/*
 * Drives ShellIntegrationTracker by splitting OSC bodies into parameters and passing them to
 * handle_osc_sequence, then checks the chat request, shell state, working directory and query
 * replies it records. It also tests percent_decode_path and sanitize_terminal_text. Every case
 * uses a fresh tracker, so no state carries over between cases.
 */
#include "local_terminal/shell_integration.hpp"

#include <gtest/gtest.h>

namespace mirelo::local_terminal {
namespace {

// body is the text between the OSC introducer and its terminator; it is split on ';' into
// parameters.
void osc(ShellIntegrationTracker& t, std::string_view body) { t.handle_osc_sequence(split_osc_parameters(body)); }

// Only exactly four parameters with an exact, case-sensitive match of prefix and token set
// chat_requested. A shorter, longer or differently cased token, or a trailing parameter, is
// refused.
TEST(ShellIntegration, ChatRequestNeedsTheShellsToken) {
  struct Case {
    std::string_view body;
    bool requested;
  } cases[] = {
      {"777;mirelo;chat;0f9e-token", true},
      {"777;mirelo;chat", false},
      {"777;mirelo;chat;", false},
      {"777;mirelo;chat;0f9e-tokem", false},
      {"777;mirelo;chat;0f9e-toke", false},
      {"777;mirelo;chat;0f9e-token0", false},
      {"777;mirelo;chat;0F9E-TOKEN", false},
      {"777;Mirelo;chat;0f9e-token", false},
      {"777;mirelo;Chat;0f9e-token", false},
      {"777;mirelo;chat;0f9e-token;x", false},
      {"777;mirelo;chat;0f9e-token;", false},
      {"777;mirelo", false},
  };
  for (const auto& c : cases) {
    ShellIntegrationTracker t;
    t.chat_token = "0f9e-token";
    osc(t, c.body);
    EXPECT_EQ(t.chat_requested, c.requested) << c.body;
  }
  // A tracker without a token takes no mark, not even one with an empty fourth parameter.
  ShellIntegrationTracker untokened;
  osc(untokened, "777;mirelo;chat");
  osc(untokened, "777;mirelo;chat;");
  EXPECT_FALSE(untokened.chat_requested);
}

// 133 and 633 marks are handled: A gives Prompt, C gives Running and D after C finishes. A code
// becomes FinishedWithCode only if it is a full int32 with an optional '+'; anything else gives
// plain Finished. D without a preceding C, and unknown letters or numbers, leave the state as it
// was.
TEST(ShellIntegration, MarksMoveTheShellState) {
  struct Case {
    std::vector<std::string_view> bodies;
    ShellState state;
    std::int32_t code;
  } cases[] = {
      {{"133;A"}, ShellState::Prompt, 0},
      {{"133;A", "133;C"}, ShellState::Running, 0},
      {{"133;C", "133;D;0"}, ShellState::FinishedWithCode, 0},
      {{"133;C", "133;D;-2", "133;A"}, ShellState::FinishedWithCode, -2},
      {{"133;C", "133;D"}, ShellState::Finished, 0},
      {{"133;C", "133;D;+5"}, ShellState::FinishedWithCode, 5},
      {{"133;C", "133;D;-1"}, ShellState::FinishedWithCode, -1},
      {{"133;C", "133;D;2147483647"}, ShellState::FinishedWithCode, 2147483647},
      {{"133;C", "133;D;-2147483648"}, ShellState::FinishedWithCode, -2147483648},
      {{"133;C", "133;D;abc"}, ShellState::Finished, 0},
      {{"133;C", "133;D;99999999999"}, ShellState::Finished, 0},
      {{"133;C", "133;D;2147483648"}, ShellState::Finished, 0},
      {{"133;C", "133;D;+"}, ShellState::Finished, 0},
      {{"133;C", "133;D;+-5"}, ShellState::Finished, 0},
      {{"133;C", "133;D; 5"}, ShellState::Finished, 0},
      {{"133;C", "133;D;5\xff"}, ShellState::Finished, 0},
      {{"133;D;1"}, ShellState::Started, 0},
      {{"133;A", "133;D;1"}, ShellState::Prompt, 0},
      {{"633;A", "633;C", "633;D;7"}, ShellState::FinishedWithCode, 7},
      {{"133;B"}, ShellState::Started, 0},
      {{"133;E;ls"}, ShellState::Started, 0},
      {{"133;a"}, ShellState::Started, 0},
      {{"134;A"}, ShellState::Started, 0},
  };
  for (const auto& c : cases) {
    ShellIntegrationTracker t;
    for (auto body : c.bodies) osc(t, body);
    EXPECT_EQ(t.shell_state, c.state) << c.bodies.back();
    if (c.state == ShellState::FinishedWithCode) {
      EXPECT_EQ(t.last_exit_code, c.code);
    }
  }
}

// OSC 7 takes only file URLs with a path, percent-decoded. Other schemes, no path, a very long
// path, invalid UTF-8 or extra parameters keep "/start". OSC 9;9 takes its path literally, drops
// control characters and puts U+FFFD for invalid bytes.
TEST(ShellIntegration, WorkingDirectoryReports) {
  const std::string long_url = "file://host/" + std::string(4090, 'a');
  struct Case {
    std::string body;
    std::string folder;
  } cases[] = {
      {"7;file://host/home/user/My%20Files", "/home/user/My Files"},
      {"7;file:///tmp", "/tmp"},
      {"7;file://host", "/start"},
      {"7;http://host/tmp", "/start"},
      {"7;" + long_url, "/start"},
      {"7;file://host/a\xff", "/start"},
      {"7;file://host/a;b", "/start"},  // three parameters
      {"9;9;/tmp/a%20b", "/tmp/a%20b"},
      {"9;9;/tmp/\x01" "a\x7f" "b\xc2\x85", "/tmp/ab"},
      {"9;9;/tmp/\xff", "/tmp/\xEF\xBF\xBD"},
      {"9;9;/" + std::string(4097, 'x'), "/start"},
  };
  for (const auto& c : cases) {
    ShellIntegrationTracker t;
    t.working_directory = "/start";
    osc(t, c.body);
    EXPECT_EQ(t.working_directory, c.folder) << c.body.substr(0, 40);
  }
}

TEST(ShellIntegration, PercentDecoding) {
  // Bad or incomplete escapes stay as written. Hex digits of either case decode, and a lone
  // invalid byte becomes U+FFFD.
  EXPECT_EQ(percent_decode_path("/a%zz"), "/a%zz");
  EXPECT_EQ(percent_decode_path("%%41"), "%%41");
  EXPECT_EQ(percent_decode_path("/%E2%82%ac"), "/\xE2\x82\xAC");
  EXPECT_EQ(percent_decode_path("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_path("/a%"), "/a%");
  EXPECT_EQ(percent_decode_path("/a%4"), "/a%4");
}

TEST(ShellIntegration, SanitizeKeepsPrintableTextUpTo4096Characters) {
  // Tab, newline, ESC and the C1 control are dropped; the printable rest, including the two-byte
  // é, stays.
  EXPECT_EQ(sanitize_terminal_text("a\tb\nc\x1b[1m\xc2\x9f\xc3\xa9"), "abc[1m\xc3\xa9");
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "\xc3\xa9";
  // The cap counts characters, not bytes: 5000 é are cut to 4096, which is 8192 bytes.
  EXPECT_EQ(sanitize_terminal_text(many).size(), 4096u * 2);
}

TEST(ShellIntegration, AnswersTheFourQueries) {
  struct Case {
    char final;
    char intermediate;
    std::optional<long> first;
    std::string answer;
  } cases[] = {
      {'c', 0, std::nullopt, "\x1b[?1;2c"},
      {'c', 0, 0, "\x1b[?1;2c"},
      {'c', 0, 1, ""},
      {'c', '>', std::nullopt, "\x1b[>0;0;0c"},
      {'c', '>', 0, "\x1b[>0;0;0c"},
      {'c', '=', std::nullopt, ""},
      {'n', 0, 5, "\x1b[0n"},
      {'n', 0, 6, "\x1b[4;11R"},
      {'n', '?', 6, ""},
      {'n', 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ShellIntegrationTracker t;
    // The last two fields are the zero-based cursor row and column: 3 and 10 are answered as 4;11.
    t.answer_terminal_query(TerminalQuery{c.final, c.intermediate, c.first, 3, 10});
    EXPECT_EQ(t.replies, c.answer) << c.final << c.intermediate;
  }
}

TEST(ShellIntegration, RepliesStopAtTheCapWithoutSplittingAnAnswer) {
  ShellIntegrationTracker t;
  // Each such answer is 9 bytes. Only whole answers are kept within 8192 bytes: 910 of them, 8190
  // bytes.
  for (int i = 0; i < 2000; ++i) t.answer_terminal_query(TerminalQuery{'c', '>', std::nullopt, 0, 0});
  EXPECT_EQ(t.replies.size(), 8192u / 9 * 9);
  // Two bytes are left: a four-byte answer does not fit either.
  t.answer_terminal_query(TerminalQuery{'n', 0, 5, 0, 0});
  EXPECT_EQ(t.replies.size(), 8190u);
}

}  // namespace
}  // namespace mirelo::local_terminal
