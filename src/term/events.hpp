#pragma once

// Events of the terminal input stream, as the input parser produces them and
// the chat session's key handling and the pane's key encoding consume them.

#include <cstdint>
#include <string>
#include <variant>

namespace mirelo::term {

enum class KeyCode : std::uint8_t {
  Backspace, Enter, Left, Right, Up, Down, Home, End, PageUp, PageDown,
  Tab, BackTab, Delete, Insert, F, Char, Null, Esc,
};

// Modifier bits.
enum KeyModifier : std::uint8_t {
  kNone = 0,
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
  kHyper = 1 << 4,
  kMeta = 1 << 5,
};
using KeyModifiers = std::uint8_t;
// The modifiers beyond Shift and Control.
inline constexpr KeyModifiers kAltSuperHyperMeta = kAlt | kSuper | kHyper | kMeta;

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Null;
  char32_t ch = 0;          // for KeyCode::Char
  std::uint8_t f = 0;       // for KeyCode::F: 1..12
  KeyModifiers modifiers = kNone;
  KeyKind kind = KeyKind::Press;

  static KeyEvent key(KeyCode c, KeyModifiers m = kNone) { return KeyEvent{c, 0, 0, m, KeyKind::Press}; }
  static KeyEvent character(char32_t c, KeyModifiers m = kNone) { return KeyEvent{KeyCode::Char, c, 0, m, KeyKind::Press}; }
  static KeyEvent function(std::uint8_t n, KeyModifiers m = kNone) { return KeyEvent{KeyCode::F, 0, n, m, KeyKind::Press}; }
  bool has(KeyModifiers m) const { return (modifiers & m) == m; }
  // Held with Control and no other modifier, Shift aside.
  bool control_only() const { return (modifiers & ~kShift) == kControl; }
  // Char `c` held with Control only.
  bool is_control_char(char32_t c) const { return code == KeyCode::Char && ch == c && control_only(); }
  bool operator==(const KeyEvent&) const = default;
};

struct PasteEvent {
  std::string text;  // the pasted bytes, unchanged
  bool operator==(const PasteEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const ResizeEvent&) const = default;
};

// The input stream ended (standard input closed).
struct EndOfInput {
  bool operator==(const EndOfInput&) const = default;
};

using InputEvent = std::variant<KeyEvent, PasteEvent, ResizeEvent, EndOfInput>;

}  // namespace mirelo::term
