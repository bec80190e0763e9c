/*
 * Turns a key event into the bytes an xterm-style terminal would send, and hands those bytes to
 * the pane shell's input queue. key_bytes picks the sequence from the key code: char_bytes handles
 * characters, with_alt handles plain keys, and format_cursor_key and format_tilde_key handle
 * cursor, editing and function keys. encode_key_for_pty reads the screen's cursor mode, builds the
 * bytes and passes them to send_terminal_input. send_terminal_input is where the shell's state is
 * checked and where a full or closed queue becomes an error.
 */
#include "local_terminal/key_encoding.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "local_terminal/local_terminal.hpp"
#include "local_terminal/shell_integration.hpp"

namespace mirelo::local_terminal {

namespace {

using term::KeyCode;
using term::KeyEvent;

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Builds the xterm modifier number, which starts at 1 and adds 1 for Shift, 2 for Alt and 4 for
// Control. For example, Ctrl+Shift gives 1+1+4 = 6, so Up becomes "\x1b[1;6A".
int modifier_parameter(term::KeyModifiers m) {
  return 1 + ((m & term::kShift) ? 1 : 0) + ((m & term::kAlt) ? 2 : 0) + ((m & term::kControl) ? 4 : 0);
}

std::optional<char> control_byte(char32_t c) {
  // Letters of either case keep only their low five bits, so both 'a' and 'A' give 0x01.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<char>(c & 0x1F);
  switch (c) {
    case ' ': case '@': case '2': return '\x00';
    case '[': case '3': return '\x1b';
    case '\\': case '4': return '\x1c';
    case ']': case '5': return '\x1d';
    case '^': case '6': return '\x1e';
    case '_': case '/': case '7': return '\x1f';
    case '?': case '8': return '\x7f';
    default: return std::nullopt;
  }
}

std::optional<std::string> char_bytes(char32_t c, term::KeyModifiers m) {
  // Folds raw control characters back into a printable character plus Control, so they take the
  // same path as a key typed with Control. For example, 0x01 becomes 'a' with Control, and 0x1C
  // becomes '4' with Control. 0x1B is not folded and is sent as it is.
  if (c == 0) {
    c = ' ';
    m |= term::kControl;
  } else if (c >= 0x01 && c <= 0x1A) {
    c += 0x60;
    m |= term::kControl;
  } else if (c >= 0x1C && c <= 0x1F) {
    c += 0x18;
    m |= term::kControl;
  }
  // Characters at or above 0xA0 are sent as plain text when only Control or Alt is held. If Super,
  // Hyper or Meta is also held, Control and Alt stay in effect.
  if (c >= 0xA0 && (m & (term::kControl | term::kAlt)) && !(m & (term::kSuper | term::kHyper | term::kMeta))) {
    m &= static_cast<term::KeyModifiers>(~(term::kControl | term::kAlt));
  }
  std::string bytes;
  if (m & term::kControl) {
    auto b = control_byte(c);
    // A Control combination with no control byte, such as Ctrl+'!', sends nothing.
    if (!b) return std::nullopt;
    bytes.push_back(*b);
  } else {
    bytes = utf8(c);
  }
  // Alt is sent as an ESC in front of the key's bytes.
  if (m & term::kAlt) bytes.insert(bytes.begin(), '\x1b');
  return bytes;
}

std::string with_alt(std::string bytes, term::KeyModifiers m) {
  if (m & term::kAlt) bytes.insert(bytes.begin(), '\x1b');
  return bytes;
}

}  // namespace

std::string format_cursor_key(int m, bool application_cursor, char letter) {
  // An unmodified key is the only case where application cursor mode changes the prefix from CSI
  // to SS3. Any modifier always uses the CSI form with "1;m".
  if (m == 1) return fmt::format("{}{}", application_cursor ? "\x1bO" : "\x1b[", letter);
  return fmt::format("\x1b[1;{}{}", m, letter);
}

std::string format_tilde_key(int m, int n) {
  if (m == 1) return fmt::format("\x1b[{}~", n);
  return fmt::format("\x1b[{};{}~", n, m);
}

std::optional<std::string> key_bytes(const KeyEvent& key, bool application_cursor) {
  // Key releases never send bytes. Only presses (and anything that is not a release) are encoded.
  if (key.kind == term::KeyKind::Release) return std::nullopt;
  const auto m = key.modifiers;
  const int p = modifier_parameter(m);
  switch (key.code) {
    case KeyCode::Char: return char_bytes(key.ch, m);
    // Ctrl+Backspace sends BS (0x08), while plain Backspace sends DEL (0x7f).
    case KeyCode::Backspace: return with_alt((m & term::kControl) ? "\x08" : "\x7f", m);
    case KeyCode::Enter: return with_alt("\r", m);
    case KeyCode::Tab: return with_alt("\t", m);
    case KeyCode::BackTab: return with_alt("\x1b[Z", m);
    case KeyCode::Esc: return with_alt("\x1b", m);
    case KeyCode::Up: return format_cursor_key(p, application_cursor, 'A');
    case KeyCode::Down: return format_cursor_key(p, application_cursor, 'B');
    case KeyCode::Right: return format_cursor_key(p, application_cursor, 'C');
    case KeyCode::Left: return format_cursor_key(p, application_cursor, 'D');
    case KeyCode::Home: return format_cursor_key(p, application_cursor, 'H');
    case KeyCode::End: return format_cursor_key(p, application_cursor, 'F');
    case KeyCode::Insert: return format_tilde_key(p, 2);
    case KeyCode::Delete: return format_tilde_key(p, 3);
    case KeyCode::PageUp: return format_tilde_key(p, 5);
    case KeyCode::PageDown: return format_tilde_key(p, 6);
    case KeyCode::F: {
      if (key.f >= 1 && key.f <= 4) {
        // F1 to F4 map to the letters 'P' to 'S'. Unmodified they use SS3 ("\x1bOP" for F1),
        // whatever the cursor mode is. With modifiers they use the CSI form, for example Shift+F1
        // gives "\x1b[1;2P".
        const char letter = static_cast<char>('P' + (key.f - 1));
        return p == 1 ? fmt::format("\x1bO{}", letter) : format_cursor_key(p, false, letter);
      }
      static constexpr int kTilde[] = {15, 17, 18, 19, 20, 21, 23, 24};
      // For F5 to F12 the table is indexed by f - 5, so F5 gives "\x1b[15~". Function keys above
      // F12 send nothing.
      if (key.f >= 5 && key.f <= 12) return format_tilde_key(p, kTilde[key.f - 5]);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

Result<bool> encode_key_for_pty(LocalTerminal& terminal, const KeyEvent& key) {
  // Without a parser, normal cursor mode is assumed.
  const bool application_cursor = terminal.parser && terminal.parser->application_cursor();
  auto bytes = key_bytes(key, application_cursor);
  // An empty result is treated like a key that sends nothing, and nothing reaches the queue.
  if (!bytes || bytes->empty()) return false;
  if (auto sent = send_terminal_input(terminal, std::move(*bytes)); !sent) return error_of(sent);
  return true;
}

Status send_terminal_input(LocalTerminal& terminal, std::string bytes) {
  // Once the shell has exited or the terminal was shut down, nothing is queued.
  if (terminal.ended()) return fail("This shell has exited. Open a new terminal to continue.");
  // Typing scrolls the view back to the live screen, even if queuing then fails.
  if (terminal.parser) terminal.parser->set_scrollback(0);
  if (auto sent = terminal.input_sender.try_send(input::Bytes{std::move(bytes)}); !sent) {
    // A full queue gets its own message so the caller can tell it apart. Every other send error
    // means the input thread is gone.
    if (sent.error() == SendError::Full) return fail(std::string(kInputBusyMessage));
    return fail("The local terminal is no longer running.");
  }
  return {};
}

}  // namespace mirelo::local_terminal
