/*
 * Tests the command-line parser: `parse_cli` turns argument words plus an optional server value
 * from the environment into either a `Cli` to run or a `CliExit` holding a status and the text for
 * standard output or standard error. The helpers put the program name in front of the words and
 * unwrap whichever alternative a test expects, recording a failure otherwise. Jaro similarity and
 * `most_similar` are tested here too, because usage errors use them to propose a close allowed
 * value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/cli.hpp"
#include "main/similarity.hpp"

namespace mirelo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// `parse_cli` gets a full argv, so the program name goes in front as element zero and every test
// word lands at index one or later.
std::vector<std::string> argv_of(std::vector<std::string> words) {
  words.insert(words.begin(), "mirelo");
  return words;
}

std::variant<Cli, CliExit> parse(std::vector<std::string> words, std::optional<std::string> env = std::nullopt) {
  return parse_cli(argv_of(std::move(words)), std::move(env));
}

// On an unexpected exit this records a non-fatal failure and returns a default `Cli`, so a table
// loop keeps checking the remaining cases.
Cli parsed(std::vector<std::string> words, std::optional<std::string> env = std::nullopt) {
  auto result = parse(words, std::move(env));
  if (auto* exit = std::get_if<CliExit>(&result)) {
    ADD_FAILURE() << "exit " << exit->status << ": " << exit->err;
    return {};
  }
  return std::get<Cli>(result);
}

CliExit exited(std::vector<std::string> words) {
  auto result = parse(words);
  if (auto* exit = std::get_if<CliExit>(&result)) return *exit;
  ADD_FAILURE() << "parsed without exiting";
  return {};
}

// Builds an expected `Cli` in field order server, theme, command; the defaults match what parsing
// an empty command line gives.
Cli with(std::optional<CliCommand> command, Theme theme = Theme::Daylight,
         std::optional<std::string> server = std::nullopt) {
  return Cli{std::move(server), theme, std::move(command)};
}

TEST(CliTest, ParsesCommandLines) {
  SnapshotOptions snapshot_defaults;
  SnapshotOptions snapshot_wide;
  // 65535 still parses while 70000 is a usage error further down, so the parser's upper bound lies
  // between these two values.
  snapshot_wide.width = 65535;
  // Aggregate order here is width, height, output, html, reader, messages, state, focus, matching
  // the long snapshot case below. The output path keeps a byte that the text options reject as not
  // UTF-8.
  SnapshotOptions snapshot_all{20, 0, "out/\xff.html", true, "m-1", true, VisualState::Forward, Focus::Conversations};
  struct Case {
    std::vector<std::string> words;
    Cli expected;
  };
  const Case cases[] = {
      {{}, with(std::nullopt)},
      {{"--theme", "dusk"}, with(std::nullopt, Theme::Dusk)},
      {{"--theme=daylight", "--server", "https://a.example"}, with(std::nullopt, Theme::Daylight, "https://a.example")},
      // global options may follow the subcommand
      {{"doctor", "--theme", "dusk"}, with(CliCommand{CliCommand::Doctor{}}, Theme::Dusk)},
      {{"logout", "--server=http://127.0.0.1:9"}, with(CliCommand{CliCommand::Logout{}}, Theme::Daylight, "http://127.0.0.1:9")},
      {{"demo"}, with(CliCommand{CliCommand::Demo{}})},
      {{"update"}, with(CliCommand{CliCommand::Update{false}})},
      {{"update", "--check"}, with(CliCommand{CliCommand::Update{true}})},
      {{"login"}, with(CliCommand{CliCommand::Login{"Mirelo terminal", false}})},
      {{"login", "--device-name", "Desk", "--no-browser"}, with(CliCommand{CliCommand::Login{"Desk", true}})},
      {{"snapshot"}, with(CliCommand{CliCommand::Snapshot{snapshot_defaults}})},
      // the snapshot command itself rejects a width of 20; the parser takes it
      {{"snapshot", "--width", "20", "--height", "0", "--output", "out/\xff.html", "--html", "--reader", "m-1",
        "--messages", "--state", "forward", "--focus", "conversations"},
       with(CliCommand{CliCommand::Snapshot{snapshot_all}})},
      {{"snapshot", "--width", "65535"}, with(CliCommand{CliCommand::Snapshot{snapshot_wide}})},
      // everything after `nu` belongs to the shell, as raw bytes
      {{"nu"}, with(CliCommand{CliCommand::Nu{}})},
      {{"nu", "--help"}, with(CliCommand{CliCommand::Nu{{"--help"}}})},
      {{"nu", "-V"}, with(CliCommand{CliCommand::Nu{{"-V"}}})},
      {{"nu", "ls", "--server", "x"}, with(CliCommand{CliCommand::Nu{{"ls", "--server", "x"}}})},
      {{"nu", "--theme", "Dusk", "\xff\xfe"}, with(CliCommand{CliCommand::Nu{{"--theme", "Dusk", "\xff\xfe"}}})},
      {{"--theme", "dusk", "--server", "https://b.example", "nu", "-c", "exit 3"},
       with(CliCommand{CliCommand::Nu{{"-c", "exit 3"}}}, Theme::Dusk, "https://b.example")},
  };
  // Each whole `Cli` is compared at once, and the words are printed on a mismatch so the failing
  // case can be found in the table.
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

// The option beats the environment value even when it comes after the subcommand. With neither
// one, the server stays empty.
TEST(CliTest, ServerComesFromTheOptionThenTheEnvironment) {
  EXPECT_EQ(parsed({}, "https://env.example").server, "https://env.example");
  EXPECT_EQ(parsed({"--server", "https://opt.example"}, "https://env.example").server, "https://opt.example");
  EXPECT_EQ(parsed({"doctor", "--server", "https://opt.example"}, "https://env.example").server,
            "https://opt.example");
  EXPECT_EQ(parsed({}).server, std::nullopt);
}

// Help goes to standard output with status 0, whether it comes from a flag or from the `help`
// word. Subcommand help holds only that command's text, and the version line is exact, down to its
// final line feed.
TEST(CliTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    CliExit exit = exited(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.err, "");
    EXPECT_THAT(exit.out, HasSubstr("Mirelo Workbench Edition \u2014 a little room to think, in your terminal."));
    EXPECT_THAT(exit.out, HasSubstr("Defaults to your saved server, or https://mirelo.example"));
    EXPECT_THAT(exit.out, HasSubstr("Run the bundled Nushell with its native options (for example: nu --help)"));
    EXPECT_THAT(exit.out, HasSubstr("Export a deterministic demo screen as text (for release verification)"));
  }
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"snapshot", "--help"}, {"help", "snapshot"}}) {
    CliExit exit = exited(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_THAT(exit.out, HasSubstr("Preview a deterministic visual state"));
    EXPECT_THAT(exit.out, HasSubstr("ready, reference, loading, empty, error, reconnecting, selected, actions, "
                                    "reactions, forward"));
    EXPECT_THAT(exit.out, Not(HasSubstr("Sign in safely")));
  }
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"-V"}, {"--version"}}) {
    CliExit exit = exited(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "mirelo 0.2.3\n");
  }
}

// Every usage error exits with status 2, writes nothing to standard output and prints the usage
// line plus the offending word. Where a close allowed value exists, it is proposed.
TEST(CliTest, UsageErrorsGoToStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{"--theme", "Dusk"}, {"'Dusk'", "--theme", "dusk, daylight", "similar value exists: 'dusk'"}},
      {{"--theme", "nothing-like"}, {"dusk, daylight"}},
      {{"snapshot", "--state", "redy"}, {"--state", "ready, reference", "similar value exists: 'ready'"}},
      {{"snapshot", "--focus", "Composer"}, {"conversations, composer", "'composer'"}},
      {{"snapshot", "--width", "70000"}, {"--width", "70000"}},
      {{"snapshot", "--height", "-1"}, {"--height"}},
      {{"snapshot", "--width", "12px"}, {"--width"}},
      {{"snapshot", "--width"}, {"--width"}},
      {{"doctor", "-V"}, {"-V"}},  // the version flag is the top level's only
      {{"bogus"}, {"bogus"}},
      {{"--bogus"}, {"--bogus"}},
      {{"help", "bogus"}, {"bogus"}},
      {{"login", "--device-name", "\xff"}, {"UTF-8"}},
      {{"--server", "https://\xc3"}, {"UTF-8"}},
      {{"snapshot", "--reader", "\xed\xa0\x80"}, {"UTF-8"}},
  };
  for (const auto& c : cases) {
    CliExit exit = exited(c.words);
    EXPECT_EQ(exit.status, 2) << ::testing::PrintToString(c.words);
    EXPECT_EQ(exit.out, "");
    EXPECT_THAT(exit.err, HasSubstr("Usage: mirelo"));
    for (const auto& text : c.says) EXPECT_THAT(exit.err, HasSubstr(text)) << ::testing::PrintToString(c.words);
  }
  // No proposal when nothing is similar enough.
  EXPECT_THAT(exited({"--theme", "nothing-like"}).err, Not(HasSubstr("similar")));
  // The environment's value is text too.
  auto result = parse({}, std::string("\xff"));
  ASSERT_TRUE(std::holds_alternative<CliExit>(result));
  EXPECT_EQ(std::get<CliExit>(result).status, 2);
}

TEST(JaroTest, SimilarityAndProposal) {
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("dusk", "dusk"), 1.0);
  // Worked example: all 6 letters match and the swapped H/T pair counts as one transposition,
  // giving (6/6 + 6/6 + 5/6) / 3 = 0.9444.
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
  // The match window is 8/2 − 1 = 3; D, I, O and N match, so the score is (4/5 + 4/8 + 4/4) / 3 =
  // 0.7667.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
  // Case counts: only 3 of 4 letters match, giving (3/4 + 3/4 + 3/3) / 3 = 0.8333.
  EXPECT_NEAR(jaro_similarity("Dusk", "dusk"), 0.833333, 1e-6);

  constexpr std::string_view themes[] = {"dusk", "daylight"};
  EXPECT_EQ(most_similar("Dusk", themes), "dusk");
  EXPECT_EQ(most_similar("x", themes), std::nullopt);
  // "a" / "abcdefghij" scores exactly 0.7, which is not enough; one letter
  // less scores just above it.
  constexpr std::string_view exactly[] = {"abcdefghij"};
  // The score is (1/1 + 1/10 + 1/1) / 3 = 0.7 exactly, so a proposal needs a score strictly
  // greater than 0.7.
  EXPECT_EQ(most_similar("a", exactly), std::nullopt);
  constexpr std::string_view above[] = {"abcdefghi"};
  EXPECT_EQ(most_similar("a", above), "abcdefghi");
  // On a tie the first in order wins.
  constexpr std::string_view tied[] = {"abd", "abe"};
  // Both candidates score (2/3 + 2/3 + 2/2) / 3 = 0.778, and the earlier one is kept.
  EXPECT_EQ(most_similar("abc", tied), "abd");
}

}  // namespace
}  // namespace mirelo
