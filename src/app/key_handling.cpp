#include "app/key_handling.hpp"

#include "presentation/frame_layout.hpp"

namespace mirelo::app {

namespace {

using term::KeyCode;
using term::KeyEvent;

bool below_size_floor(const InputContext& context) {
  return presentation::below_size_floor(context.width, context.height);
}

bool is_char(const KeyEvent& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

// The chat pane's Char keys that never reach an operation.
bool ignored_char_key(const KeyEvent& key) {
  constexpr term::KeyModifiers kForeign = term::kAlt | term::kSuper | term::kHyper | term::kMeta;
  if (key.modifiers & kForeign) return true;
  if (key.has(term::kControl) && !control_only(key)) return true;
  return key.ch < 0x20 || (key.ch >= 0x7F && key.ch <= 0x9F);
}

// The chat's own keys after the pane and quit keys: Esc, the open overlay's
// keys, the selected message's keys and the composer's keys.
void dispatch_chat_key(InputContext&, const KeyEvent&) {}

// A paste into the chat pane: the open prompt or the composer.
void paste_into_chat(InputContext&, std::string) {}

}  // namespace

bool control_only(const KeyEvent& key) {
  return (key.modifiers & ~term::kShift) == term::kControl;
}

KeyEvent normalize_key(KeyEvent key) {
  if (key.code != KeyCode::Char) return key;
  char32_t c = key.ch;
  if (c == 0) {
    key.ch = U' ';
    key.modifiers |= term::kControl;
  } else if (c >= 1 && c <= 26) {
    key.ch = c + 96;
    key.modifiers |= term::kControl;
  } else if (c >= 28 && c <= 31) {
    key.ch = c + 24;
    key.modifiers |= term::kControl;
  }
  constexpr term::KeyModifiers kSuperHyperMeta = term::kSuper | term::kHyper | term::kMeta;
  if (key.ch >= 0xA0 && !(key.modifiers & kSuperHyperMeta)) {
    key.modifiers &= static_cast<term::KeyModifiers>(~(term::kControl | term::kAlt));
  }
  if (key.ch >= U'A' && key.ch <= U'Z' && key.has(term::kControl)) key.ch += 32;
  return key;
}

bool handle_key_event(InputContext context, KeyEvent key) {
  if (key.kind == term::KeyKind::Release) return false;
  key = normalize_key(key);

  // 1. Ctrl+Q ends the session at any size and in both panes.
  if (is_char(key, U'q') && control_only(key)) {
    context.app.quit = true;
    return true;
  }
  // 2. Below the size floor every other key is ignored.
  if (below_size_floor(context)) {
    context.pane.prefix_armed = false;
    return true;
  }
  // 3. The terminal pane's keys.
  if (handle_pane_key(context.pane, context.app, key, context.width, context.height)) return true;
  // 4. The chat pane's Char keys.
  if (key.code == KeyCode::Char) {
    if ((is_char(key, U'q') || is_char(key, U'c')) && control_only(key)) {
      context.app.quit = true;
      return true;
    }
    if (ignored_char_key(key)) return true;
  }
  dispatch_chat_key(context, key);
  return true;
}

bool handle_paste_event(InputContext context, std::string text) {
  if (below_size_floor(context)) return false;
  if (context.pane.focused) {
    handle_pane_paste(context.pane, context.app, std::move(text));
  } else {
    paste_into_chat(context, std::move(text));
  }
  return true;
}

}  // namespace mirelo::app
