/*
 * Checks key_bytes, which turns a key event into the bytes an xterm would send, or into nothing.
 * It then checks the send path, which puts those bytes on a terminal's input queue. The send path
 * resets the history view, reports a full or closed queue, and refuses input once the shell has
 * exited.
 */
#include "local_terminal/key_encoding.hpp"

#include <gtest/gtest.h>

#include "local_terminal/local_terminal.hpp"

namespace mirelo::local_terminal {
namespace {

using term::KeyCode;
using term::KeyEvent;
// One-letter names for the modifier bits, used in the cases below.
constexpr auto S = term::kShift;
constexpr auto C = term::kControl;
constexpr auto A = term::kAlt;
constexpr auto M = term::kMeta;

// Modified keys use the xterm parameter 1 plus the modifier bits (Shift 1, Alt 2, Control 4):
// Shift gives 2, Control 5, Alt 3 and all three 8. Application cursor mode gives the SS3 form only
// to unmodified keys. F1 to F4 use SS3 and F5 up use the tilde form. F0 and F13 have no bytes.
// Control with a character gives its control byte. '1' has none. A non-ASCII character with
// Control sends plain UTF-8.
TEST(KeyEncoding, XtermBytesForEveryKind) {
  struct Case {
    KeyEvent key;
    bool app_cursor;
    std::optional<std::string> bytes;
  } cases[] = {
      {KeyEvent::key(KeyCode::Up, S), false, "\x1b[1;2A"},
      {KeyEvent::key(KeyCode::Right, C), false, "\x1b[1;5C"},
      {KeyEvent::key(KeyCode::Up), false, "\x1b[A"},
      {KeyEvent::key(KeyCode::Up), true, "\x1bOA"},
      {KeyEvent::key(KeyCode::Home), true, "\x1bOH"},
      {KeyEvent::key(KeyCode::End, S | A | C), true, "\x1b[1;8F"},
      {KeyEvent::key(KeyCode::Delete), false, "\x1b[3~"},
      {KeyEvent::key(KeyCode::PageUp, A), false, "\x1b[5;3~"},
      {KeyEvent::key(KeyCode::Insert, M), false, "\x1b[2~"},
      {KeyEvent::key(KeyCode::Backspace), false, "\x7f"},
      {KeyEvent::key(KeyCode::Backspace, C), false, "\x08"},
      {KeyEvent::key(KeyCode::Backspace, A), false, "\x1b\x7f"},
      {KeyEvent::key(KeyCode::Enter, S), false, "\r"},
      {KeyEvent::key(KeyCode::Enter, A), false, "\x1b\r"},
      {KeyEvent::key(KeyCode::Tab), false, "\t"},
      {KeyEvent::key(KeyCode::BackTab, S), false, "\x1b[Z"},
      {KeyEvent::key(KeyCode::Esc), false, "\x1b"},
      {KeyEvent::key(KeyCode::Esc, A), false, "\x1b\x1b"},
      {KeyEvent::function(1), false, "\x1bOP"},
      {KeyEvent::function(1), true, "\x1bOP"},
      {KeyEvent::function(4), false, "\x1bOS"},
      {KeyEvent::function(1, C), false, "\x1b[1;5P"},
      {KeyEvent::function(5, S), false, "\x1b[15;2~"},
      {KeyEvent::function(12), false, "\x1b[24~"},
      {KeyEvent::function(13), false, std::nullopt},
      {KeyEvent::function(0), false, std::nullopt},
      {KeyEvent::key(KeyCode::Null), false, std::nullopt},
      {KeyEvent::character('x', A), false, "\x1bx"},
      {KeyEvent::character('x', C | A), false, "\x1b\x18"},
      {KeyEvent::character('A', C | S), false, "\x01"},
      {KeyEvent::character(' ', C), false, std::string(1, '\0')},
      {KeyEvent::character('@', C), false, std::string(1, '\0')},
      {KeyEvent::character('2', C), false, std::string(1, '\0')},
      {KeyEvent::character('/', C), false, "\x1f"},
      {KeyEvent::character('7', C), false, "\x1f"},
      {KeyEvent::character('?', C), false, "\x7f"},
      {KeyEvent::character('[', C), false, "\x1b"},
      {KeyEvent::character('1', C), false, std::nullopt},
      {KeyEvent::character(U'é', C), false, "\xc3\xa9"},
      {KeyEvent::character(U'é', A), false, "\xc3\xa9"},
      {KeyEvent::character(U'é', M | A), false, "\x1b\xc3\xa9"},
      {KeyEvent::character(U'é', S), false, "\xc3\xa9"},
      {KeyEvent::character(0x03), false, "\x03"},
      {KeyEvent::character(0x1D), false, "\x1d"},
      {KeyEvent::character(0x00), false, std::string(1, '\0')},
      {KeyEvent::character(0x1B), false, "\x1b"},
      {KeyEvent::character(U'€'), false, "\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_bytes(c.key, c.app_cursor), c.bytes)
        << "code " << int(c.key.code) << " ch " << std::uint32_t(c.key.ch) << " f " << int(c.key.f) << " mods "
        << int(c.key.modifiers);
  }
  // A key release sends nothing, while a repeat sends the same bytes as a press.
  KeyEvent release = KeyEvent::character('a');
  release.kind = term::KeyKind::Release;
  EXPECT_EQ(key_bytes(release, false), std::nullopt);
  KeyEvent repeat = KeyEvent::character('a');
  repeat.kind = term::KeyKind::Repeat;
  EXPECT_EQ(key_bytes(repeat, false), "a");
}

// A terminal whose input queue the test holds instead of an input thread.
struct QueueTerminal {
  LocalTerminal terminal;
  InputQueue::Receiver inputs;
  QueueTerminal() {
    auto [sender, receiver] = InputQueue::create(kQueueCapacity);
    terminal.input_sender = std::move(sender);
    inputs = std::move(receiver);
    terminal.parser = std::make_unique<TerminalScreen>(3, 10, ShellIntegrationTracker{});
  }
};

TEST(KeyEncoding, SendsThroughTheInputQueueInApplicationCursorMode) {
  QueueTerminal q;
  // ESC[?1h turns on application cursor mode, so Up is sent as ESC O A.
  q.terminal.parser->process("\x1b[?1h");
  EXPECT_EQ(encode_key_for_pty(q.terminal, KeyEvent::key(KeyCode::Up)), true);
  // A key with no bytes returns false and queues nothing.
  EXPECT_EQ(encode_key_for_pty(q.terminal, KeyEvent::character('1', C)), false);
  auto message = q.inputs.try_receive();
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<input::Bytes>(*message).bytes, "\x1bOA");
  EXPECT_FALSE(q.inputs.try_receive());
}

TEST(KeyEncoding, SendFailures) {
  {
    QueueTerminal q;
    std::string history;
    for (int i = 0; i < 30; ++i) history += "x\r\n";
    q.terminal.parser->process(history);
    for (std::size_t i = 0; i < kQueueCapacity; ++i) ASSERT_TRUE(send_terminal_input(q.terminal, "a"));
    q.terminal.parser->set_scrollback(10);
    auto busy = send_terminal_input(q.terminal, "b");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "The terminal is busy accepting input. Try again in a moment.");
    EXPECT_EQ(q.terminal.parser->scrollback(), 0u);  // the view jumped back anyway
  }
  {
    QueueTerminal q;
    // With the receiver gone, a send reports that the terminal is no longer running.
    q.inputs.reset();
    auto gone = send_terminal_input(q.terminal, "a");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "The local terminal is no longer running.");
  }
  {
    QueueTerminal q;
    // An exited shell refuses the key before anything is queued.
    q.terminal.exit_status = ExitStatus{0, ""};
    auto exited = encode_key_for_pty(q.terminal, KeyEvent::character('a'));
    ASSERT_FALSE(exited);
    EXPECT_EQ(exited.error().message(), "This shell has exited. Open a new terminal to continue.");
    EXPECT_FALSE(q.inputs.try_receive());
  }
}

}  // namespace
}  // namespace mirelo::local_terminal
