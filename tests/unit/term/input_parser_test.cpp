/*
 * Tests InputParser by feeding it byte strings and comparing the events drained from it with
 * expected lists. One shared table maps each byte sequence to its events. That table is run whole,
 * split at every point, byte by byte, and concatenated into one stream, so decoding must not
 * depend on how reads are cut. feed's second argument says whether the input is drained. The tests
 * show that a lone Esc stays pending until the input is drained, and that finish flushes pending
 * bytes before EndOfInput.
 */
#include "term/input_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelo::term {

// Lets gtest print an event readably in failure messages; any alternative not matched above is
// printed as Resize.
void PrintTo(const InputEvent& e, std::ostream* os) {
  if (const auto* k = std::get_if<KeyEvent>(&e)) {
    *os << "Key{code=" << int(k->code) << " ch=U+" << std::hex << std::uint32_t(k->ch) << std::dec
        << " f=" << int(k->f) << " mods=" << int(k->modifiers) << "}";
  } else if (const auto* p = std::get_if<PasteEvent>(&e)) {
    *os << "Paste{" << ::testing::PrintToString(p->text) << "}";
  } else if (std::holds_alternative<EndOfInput>(e)) {
    *os << "EndOfInput";
  } else {
    *os << "Resize";
  }
}

namespace {

using Events = std::vector<InputEvent>;

// Calls next until it returns nothing, keeping the events in order.
Events drain(InputParser& parser) {
  Events out;
  while (auto e = parser.next()) out.push_back(*e);
  return out;
}

// Feeds `chunks` as separate reads; only the last read drains the input.
Events parse_chunks(const std::vector<std::string>& chunks) {
  InputParser parser;
  // Only the last chunk is fed as drained, like a terminal read that empties the input.
  for (std::size_t i = 0; i < chunks.size(); ++i) parser.feed(chunks[i], i + 1 == chunks.size());
  return drain(parser);
}

Events parse(const std::string& bytes) { return parse_chunks({bytes}); }

InputEvent key(KeyCode code, KeyModifiers m = kNone) { return KeyEvent::key(code, m); }
InputEvent ch(char32_t c, KeyModifiers m = kNone) { return KeyEvent::character(c, m); }
InputEvent fn(std::uint8_t n, KeyModifiers m = kNone) { return KeyEvent::function(n, m); }

struct Case {
  std::string bytes;
  Events events;
};

// The table is built on the first call and shared by the tests below.
const std::vector<Case>& key_cases() {
  static const std::vector<Case> cases = {
      {"a", {ch(U'a')}},
      {"A", {ch(U'A', kShift)}},
      {"\xC3\xA9", {ch(U'é')}},
      {"\xF0\x9F\x91\x8D", {ch(U'\U0001F44D')}},
      // Control bytes as the chat's key handling expects them.
      {"\r", {key(KeyCode::Enter)}},
      {"\t", {key(KeyCode::Tab)}},
      {"\x7f", {key(KeyCode::Backspace)}},
      {"\n", {ch(U'j', kControl)}},
      {"\x11", {ch(U'q', kControl)}},
      {"\x08", {ch(U'h', kControl)}},
      {std::string(1, '\0'), {ch(U' ', kControl)}},
      {"\x1c", {ch(U'4', kControl)}},
      {"\x1f", {ch(U'7', kControl)}},
      // Alt as an ESC prefix.
      {"\x1b", {key(KeyCode::Esc)}},
      {"\x1bx", {ch(U'x', kAlt)}},
      {"\x1bX", {ch(U'X', kAlt | kShift)}},
      {"\x1b\xC3\xA9", {ch(U'é', kAlt)}},
      {"\x1b\r", {key(KeyCode::Enter, kAlt)}},
      {"\x1b\x7f", {key(KeyCode::Backspace, kAlt)}},
      {"\x1b\x02", {ch(U'b', kControl | kAlt)}},
      {"\x1b[", {ch(U'[', kAlt)}},
      // Cursor keys: CSI, SS3 and with modifiers.
      {"\x1b[A", {key(KeyCode::Up)}},
      {"\x1bOB", {key(KeyCode::Down)}},
      {"\x1b[C", {key(KeyCode::Right)}},
      {"\x1bOD", {key(KeyCode::Left)}},
      {"\x1b[1;2A", {key(KeyCode::Up, kShift)}},
      {"\x1b[1;5C", {key(KeyCode::Right, kControl)}},
      {"\x1b[1;3D", {key(KeyCode::Left, kAlt)}},
      {"\x1b[1;8B", {key(KeyCode::Down, kShift | kAlt | kControl)}},
      {"\x1b\x1b[A", {key(KeyCode::Up, kAlt)}},
      {"\x1b[H", {key(KeyCode::Home)}},
      {"\x1bOF", {key(KeyCode::End)}},
      {"\x1b[1~", {key(KeyCode::Home)}},
      {"\x1b[4~", {key(KeyCode::End)}},
      {"\x1b[2~", {key(KeyCode::Insert)}},
      {"\x1b[3~", {key(KeyCode::Delete)}},
      {"\x1b[3;5~", {key(KeyCode::Delete, kControl)}},
      {"\x1b[5~", {key(KeyCode::PageUp)}},
      {"\x1b[6;2~", {key(KeyCode::PageDown, kShift)}},
      {"\x1b[Z", {key(KeyCode::BackTab, kShift)}},
      // Function keys: SS3, xterm CSI, the Linux console and the tilde forms.
      {"\x1bOP", {fn(1)}},
      {"\x1bOS", {fn(4)}},
      {"\x1b[1;5P", {fn(1, kControl)}},
      {"\x1b[[A", {fn(1)}},
      {"\x1b[[E", {fn(5)}},
      {"\x1b[11~", {fn(1)}},
      {"\x1b[15~", {fn(5)}},
      {"\x1b[17~", {fn(6)}},
      {"\x1b[21~", {fn(10)}},
      {"\x1b[23~", {fn(11)}},
      {"\x1b[24;2~", {fn(12, kShift)}},
      // Keys reported by code point (modifyOtherKeys and CSI u).
      {"\x1b[27;2;13~", {key(KeyCode::Enter, kShift)}},
      {"\x1b[13;3u", {key(KeyCode::Enter, kAlt)}},
      // Reports that are swallowed.
      {"\x1b[I", {}},
      {"\x1b[O", {}},
      {"\x1b[<0;12;5M", {}},
      {"\x1b[<0;12;5m", {}},
      {"\x1b[M !!", {}},
      {"\x1b[?1;2c", {}},
      // Invalid UTF-8 becomes U+FFFD.
      {"\xFF", {ch(U'\uFFFD')}},
      {"\xC3(", {ch(U'\uFFFD'), ch(U'(')}},
      {"\xC0\x80", {ch(U'\uFFFD'), ch(U'\uFFFD')}},
      {"\xED\xA0\x80", {ch(U'\uFFFD'), ch(U'\uFFFD'), ch(U'\uFFFD')}},
  };
  return cases;
}

TEST(InputParser, DecodesEveryKeyForm) {
  for (const Case& c : key_cases()) {
    EXPECT_EQ(parse(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
  }
}

TEST(InputParser, SplitsAnywhereGiveTheSameEvents) {
  for (const Case& c : key_cases()) {
    // Tries every two-piece cut, from one byte in up to the last byte, so every split inside a
    // sequence is covered.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(parse_chunks({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.events)
          << ::testing::PrintToString(c.bytes) << " cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(parse_chunks(bytes), c.events) << ::testing::PrintToString(c.bytes) << " byte by byte";
  }
  // All of them in one stream (but the lone Esc, which needs the pause after
  // it), cut into uneven reads.
  std::string all;
  Events expected;
  for (const Case& c : key_cases()) {
    // Both of these end where the following bytes would be read as part of the same sequence;
    // alone, they resolve only when the input is drained.
    if (c.bytes == "\x1b" || c.bytes == "\x1b[") continue;
    all += c.bytes;
    expected.insert(expected.end(), c.events.begin(), c.events.end());
  }
  std::vector<std::string> chunks;
  // Read sizes cycle from 1 to 7, because n % 7 + 1 gives 1, 2, ... 7 and then 1 again. Chunks
  // therefore start at offsets 0, 1, 3, 6 and so on.
  for (std::size_t pos = 0, n = 1; pos < all.size(); pos += n, n = n % 7 + 1) chunks.push_back(all.substr(pos, n));
  EXPECT_EQ(parse_chunks(chunks), expected);
}

TEST(InputParser, LoneEscWaitsUntilTheInputIsDrained) {
  InputParser parser;
  // Fed as not drained, the Esc could still begin a sequence, so no event is ready yet.
  parser.feed("\x1b", false);
  EXPECT_FALSE(parser.has_events());
  parser.feed("x", true);
  EXPECT_EQ(drain(parser), (Events{ch(U'x', kAlt)}));

  // With the input drained, the trailing Esc is taken as the key itself.
  parser.feed("a\x1b", true);
  EXPECT_EQ(drain(parser), (Events{ch(U'a'), key(KeyCode::Esc)}));

  // Two Esc presses read at once.
  parser.feed("\x1b\x1b", true);
  // Two Esc bytes drained together give two Esc keys rather than one modified key.
  EXPECT_EQ(drain(parser), (Events{key(KeyCode::Esc), key(KeyCode::Esc)}));
}

TEST(InputParser, PasteIsGatheredAcrossReadsByteForByte) {
  // The content holds a cursor sequence, an invalid byte and an unfinished end marker, and each
  // must pass into the paste unchanged.
  const std::string content = "line 1\r\nline 2\ttab \x1b[A esc \xFF invalid \xC3\xA9 \x1b[201";
  const std::string stream = "a\x1b[200~" + content + "\x1b[201~b";
  const Events expected = {ch(U'a'), PasteEvent{content}, ch(U'b')};
  EXPECT_EQ(parse(stream), expected);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    EXPECT_EQ(parse_chunks({stream.substr(0, cut), stream.substr(cut)}), expected) << "cut at " << cut;
  }
  // A paste spread over many reads is still one event.
  std::vector<std::string> chunks;
  // Three-byte chunks split both markers and the content many times over.
  for (std::size_t pos = 0; pos < stream.size(); pos += 3) chunks.push_back(stream.substr(pos, 3));
  EXPECT_EQ(parse_chunks(chunks), expected);
  // An empty paste still yields one event.
  EXPECT_EQ(parse("\x1b[200~\x1b[201~"), (Events{PasteEvent{""}}));
}

TEST(InputParser, FinishFlushesWhatIsPendingThenEnds) {
  InputParser parser;
  parser.feed("\x1b", false);
  // finish resolves whatever feed left pending, then adds EndOfInput.
  parser.finish();
  EXPECT_EQ(drain(parser), (Events{key(KeyCode::Esc), EndOfInput{}}));

  parser.feed("\x1b[200~half a paste", false);
  parser.finish();
  EXPECT_EQ(drain(parser), (Events{PasteEvent{"half a paste"}, EndOfInput{}}));

  // A lead byte of a two-byte UTF-8 character with nothing after it is flushed as U+FFFD.
  parser.feed("\xC3", true);  // a character cut off by the end
  parser.finish();
  EXPECT_EQ(drain(parser), (Events{ch(U'\uFFFD'), EndOfInput{}}));
}

}  // namespace
}  // namespace mirelo::term
