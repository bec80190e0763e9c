/*
 * Checks SemVer parsing, printing and ordering, and how parse_stable_version accepts plain
 * releases. The round-trip cases require to_string to reproduce the parsed text exactly. The
 * refusal list covers leading zeros, empty identifiers, stray characters and a core number one
 * past the 64-bit maximum. The ordering test compares each pair of neighbours and also sorts a
 * shuffled copy.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "update/release.hpp"

namespace mirelo::update {

// Lives in SemVer's namespace so gtest finds it by argument-dependent lookup and prints version
// text in failure messages instead of raw bytes.
void PrintTo(const SemVer& v, std::ostream* os) { *os << v.to_string(); }

namespace {

TEST(SemVer, ParsesAndPrintsCanonicalText) {
  // 18446744073709551615 is the largest 64-bit value and fits a core number, while the far longer
  // pre-release number still parses because pre-release parts are kept as strings.
  for (const char* text : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                           "1.0.0+001", "18446744073709551615.0.1", "1.0.0-99999999999999999999999"}) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error().text;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = SemVer::parse("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5"}));
}

TEST(SemVer, RefusesAnythingOutsideTheGrammar) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
                           "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", "1.2.3+é",
                           "-1.2.3", "1.-2.3", "18446744073709551616.0.0", "1.2.3-+x", "1..3", "1.2.3x"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << text;
  }
}

TEST(SemVer, OrdersByPrecedenceThenBuild) {
  // Ascending, each strictly below the next.
  const std::vector<std::string> order = {
      "0.9.99",         "1.0.0-0",        "1.0.0-2",        "1.0.0-10",       "1.0.0-alpha",
      "1.0.0-alpha.1",  "1.0.0-alpha.beta", "1.0.0-beta",   "1.0.0-beta.2",   "1.0.0-beta.11",
      "1.0.0-rc.1",     "1.0.0-rc.1+b",   "1.0.0",          "1.0.0+1",        "1.0.0+01",
      "1.0.0+2",        "1.0.0+2.a",      "1.0.0+a",        "1.0.1",          "1.1.0",
      "2.0.0",          "18446744073709551615.0.0"};
  // Build metadata breaks ties after precedence: 1.0.0-rc.1+b sits above 1.0.0-rc.1 but below
  // 1.0.0, and among 1.0.0 builds the list expects +1 < +01 < +2 < +2.a < +a.
  std::vector<SemVer> parsed;
  for (const auto& text : order) parsed.push_back(*SemVer::parse(text));
  for (std::size_t i = 0; i + 1 < parsed.size(); ++i) {
    EXPECT_LT(parsed[i], parsed[i + 1]) << order[i] << " < " << order[i + 1];
    EXPECT_GT(parsed[i + 1], parsed[i]);
  }
  std::vector<SemVer> shuffled = parsed;
  // The fixed seed keeps the shuffle repeatable, and sorting must rebuild the ascending list,
  // which needs operator< to be a consistent strict order.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, parsed);
  // Identical text, build included, compares equal.
  EXPECT_EQ(*SemVer::parse("1.0.0-rc.1+x"), *SemVer::parse("1.0.0-rc.1+x"));
}

TEST(StableVersion, AcceptsOnlyPlainReleases) {
  EXPECT_TRUE(parse_stable_version("0.2.3"));
  EXPECT_TRUE(parse_stable_version("18446744073709551615.0.0"));
  struct Case {
    const char* text;
    const char* message;
  };
  // Pre-release and build suffixes both get the stable-release message, while text the grammar
  // refuses gets the invalid-version message.
  for (const Case& c : {Case{"1.2.3-beta.1", "Only stable releases can be installed"},
                        Case{"1.2.3+build5", "Only stable releases can be installed"},
                        Case{"1.2", "The published release version is invalid"},
                        Case{"v1.2.3", "The published release version is invalid"},
                        Case{"01.2.3", "The published release version is invalid"}}) {
    auto v = parse_stable_version(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
  // The parser's own text sits below the context message.
  auto v = parse_stable_version("1.2");
  ASSERT_FALSE(v);
  ASSERT_NE(v.error().find<SemverParseError>(), nullptr);
}

}  // namespace
}  // namespace mirelo::update
