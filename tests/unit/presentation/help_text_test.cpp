/*
 * Tests the built-in help text and its filtering. `help_text_lines` splits the fixed text into
 * lines, and `filter_command_help` lazily yields each slash-command line that matches a query
 * along with its rank. `help_overlay_text` orders those matches by rank, then by help-text order,
 * and returns views into the help text itself.
 */
#include "presentation/help_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mirelo::presentation {
namespace {

// Takes the text before the first space, or the whole line when it has no space, which gives the
// command name for slash lines.
std::vector<std::string> names(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  for (std::string_view line : lines) out.emplace_back(line.substr(0, line.find(' ')));
  return out;
}

using Names = std::vector<std::string>;

TEST(HelpText, IsFortyLinesOf2045BytesWithDescriptionsInColumn25) {
  EXPECT_EQ(kHelpText.size(), 2045u);
  EXPECT_FALSE(kHelpText.ends_with('\n'));
  auto lines = help_text_lines();
  ASSERT_EQ(lines.size(), 40u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool command = i >= 17 && i <= 35;  // lines 18 to 36
    EXPECT_EQ(lines[i].starts_with('/'), command) << i + 1;
    if (command) {
      EXPECT_EQ(lines[i][23], ' ') << lines[i];
      EXPECT_NE(lines[i][24], ' ') << lines[i];
    }
  }
  EXPECT_EQ(lines[3], "\u2191\u2193  select message   Enter  actions (with an empty draft)");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[39], "playback remain available in the app. Drafts stay in memory.");
}

TEST(HelpOverlayText, RanksThenKeepsHelpTextOrder) {
  struct Case {
    std::string_view query;
    Names expected;
  };
  const Names all = {"/read", "/new", "/search", "/attach", "/download", "/invite", "/reply",
                     "/edit", "/delete", "/react", "/ai", "/shared", "/rename", "/archive",
                     "/assistants", "/use", "/approve", "/cancel", "/logout"};
  // Ranks run from 0 to 4, as the trailing comments show; within one rank, names keep the order of
  // `all`.
  const Names re = {"/read", "/reply", "/react", "/rename",      // 0: the name starts with it
                    "/shared",                                    // 1: the name holds it
                    "/archive", "/approve",                       // 2: in order in the name
                    "/new", "/ai", "/use", "/logout",             // 3: the line holds it
                    "/search", "/invite", "/edit", "/delete"};    // 4: in order in the line
  const Case cases[] = {
      {"", all},
      {"/", all},           // every leading "/" goes
      {"re", re},
      {"/RE", re},          // and the query is lower-cased
      {"//re", re},
      {"read id", {"/read", "/react"}},  // 3: in the line, not the name; 4: in order
      {"zz", {}},
      // The query is not trimmed: "use " is no longer the start of a name.
      {"use ", {"/use", "/read", "/invite", "/delete", "/ai", "/shared", "/logout"}},
      {"down", {"/download", "/invite"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(help_overlay_text(c.query)), c.expected) << "query: " << c.query;
}

TEST(HelpOverlayText, GivesTheLinesAsWritten) {
  auto lines = help_overlay_text("DOWN");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "/download ID PATH       Save an attachment to a new file");
  // Pointer equality proves the overlay returns a view into the help text's own line, not a copy.
  EXPECT_EQ(lines[0].data(), help_text_lines()[21].data());  // a slice of the help text itself
}

// Lines not starting with `/` are skipped. Matches come out in input order with their rank,
// unsorted, and once exhausted `next` keeps returning empty.
TEST(CommandHelpFilter, YieldsRankedCommandLinesOneAtATime) {
  const std::string_view lines[] = {"rep: not a command line", "/read ID  Read a paper", "", "/reply ID  Reply",
                                    "/new T  New"};
  CommandHelpFilter filter = filter_command_help(lines, "rep");
  EXPECT_EQ(filter.next(), (RankedLine{4, "/read ID  Read a paper"}));
  EXPECT_EQ(filter.next(), (RankedLine{0, "/reply ID  Reply"}));
  EXPECT_EQ(filter.next(), std::nullopt);
  EXPECT_EQ(filter.next(), std::nullopt);
}

TEST(LowerCase, UsesTheFullMapping) {
  EXPECT_EQ(lower_case("ABC \u00C9t\u00C9"), "abc \u00E9t\u00E9");
  EXPECT_EQ(lower_case("\u0130"), "i\u0307");
  EXPECT_EQ(lower_case("\u039F\u0394\u039F\u03A3 \u03A3"), "\u03BF\u03B4\u03BF\u03C2 \u03C3");
  EXPECT_EQ(lower_case("\u03A3A"), "\u03C3a");
}

}  // namespace
}  // namespace mirelo::presentation
