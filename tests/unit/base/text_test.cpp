/*
 * Table tests for the text helpers. Control characters are stripped, pasted line breaks become LF,
 * white space is collapsed to one line, and is_subsequence is matched by code point. UTF-8 is
 * checked and decoded, and Unicode white space is trimmed. Each case prints its name or its input
 * when it fails.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace mirelo {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// C0 controls other than tab and LF, DEL and U+0080 to U+009F are dropped. The printable tail of
// an escape sequence stays. An ill-formed byte becomes U+FFFD. The length 5 keeps the embedded NUL
// in the input.
TEST(StripControlCharsTest, DropsC0C1AndDelOnly) {
  const TextCase cases[] = {
      {"escape sequence leaves its printable tail", "a\x1b[31mred", "a[31mred"},
      {"carriage return before line feed goes", "one\r\ntwo", "one\ntwo"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"NEL and CSI (C1) go", "a\u0085b\u009Bc", "abc"},
      {"DEL and NUL go", std::string("a\x7f" "b\0c", 5), "abc"},
      {"bell, backspace, vertical tab, form feed go", "a\x07\x08\x0b\x0c" "b", "ab"},
      {"accents and CJK unchanged", "caf\u00e9 \u65e5\u672c\u8a9e", "caf\u00e9 \u65e5\u672c\u8a9e"},
      {"no-break space and format characters pass", "a\u00a0b\u200bc\u202e", "a\u00a0b\u200bc\u202e"},
      {"U+00A0 is the first kept code point after C1", "\u009f\u00a0", "\u00a0"},
      {"empty", "", ""},
      {"ill-formed byte reads as U+FFFD", "a\x9b" "b", "a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_control_chars(c.input), c.expected) << c.name;
}

// Terminals send a pasted line break as CR: every form of it becomes one LF.
TEST(CleanPastedTextTest, LineBreaksBecomeLineFeedsThenControlsGo) {
  // Line breaks are turned to LF before controls are stripped, so CR is never dropped as a control
  // here. Each CR LF pair counts once, and each other CR counts once.
  const TextCase cases[] = {
      {"CR LF is one line break", "one\r\ntwo", "one\ntwo"},
      {"a lone CR is one line break", "one\rtwo\r", "one\ntwo\n"},
      {"CR CR LF is two", "a\r\r\nb", "a\n\nb"},
      {"LF CR is two", "a\n\rb", "a\n\nb"},
      {"escapes and other controls still go, tab stays", "a\x1b[1m\tb\x07\u009bc", "a[1m\tbc"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_pasted_text(c.input), c.expected) << c.name;
}

// White space is collapsed and trimmed before controls are dropped. That is why an ESC between two
// spaces leaves both spaces, while a lone ESC in a word vanishes.
TEST(OneLineTextTest, CollapsesWhiteSpaceThenDropsControls) {
  const TextCase cases[] = {
      {"leading, trailing and repeated white space", "  hello \t\n\n  world  ", "hello world"},
      {"escape alone between spaces leaves two spaces", "a \x1b b", "a  b"},
      {"no-break space becomes one space", "a\u00a0b", "a b"},
      {"figure and narrow no-break spaces are white space", "a\u2007b\u202fc", "a b c"},
      {"other Unicode white space", "a\u1680b\u2028c\u3000d\u0085e", "a b c d e"},
      {"control inside a word is dropped", "ab\x1b" "c", "abc"},
      {"only white space and controls", " \t\x1b\r\n\u0085 ", ""},
      {"zero-width space is not white space", "a\u200bb", "a\u200bb"},
      {"empty string", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line_text(nlohmann::json(c.input)), c.expected) << c.name;
}

// Numbers, booleans, null, arrays, objects and an empty json value all give an empty string.
TEST(OneLineTextTest, NonStringsGiveEmptyText) {
  for (const auto& value : {nlohmann::json(42), nlohmann::json(true), nlohmann::json(nullptr),
                            nlohmann::json::array({"a"}), nlohmann::json::object({{"a", "b"}}), nlohmann::json()}) {
    EXPECT_EQ(one_line_text(value), "") << value.dump();
  }
}

TEST(IsSubsequenceTest, MatchesInOrderExactly) {
  struct Case {
    std::string haystack, needle;
    bool expected;
  };
  const Case cases[] = {
      {"forward", "fwd", true},
      {"forward", "dwf", false},       // same characters, other order
      {"", "", true},                  // empty needle is always found
      {"abc", "", true},
      {"", "a", false},
      {"Forward", "forward", false},   // no case folding
      {"banana", "nn", true},          // a repeated character needs two occurrences
      {"ban", "nn", false},
      {"caf\u00e9 au lait", "\u00e9l", true},  // by character, not byte
      {"cafe\u0301", "\u00e9", false},          // no normalisation
      {"abc", "abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_subsequence(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
  }
}

TEST(Utf8Test, ValidityAndDecoding) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9\u65e5\U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(decode_utf8("a\u00e9\xff"), std::u32string(U"a\u00e9\uFFFD"));
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u3000\t a b\u00a0\n\u2028"), "a b");
  EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not white
  EXPECT_EQ(trim_white_space(" \u0085 "), "");
  // The ill-formed byte is kept, and only the trailing space is trimmed.
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
}

}  // namespace
}  // namespace mirelo
