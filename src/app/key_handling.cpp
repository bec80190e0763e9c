#include "app/key_handling.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "api/endpoints.hpp"
#include "api/request_kinds.hpp"
#include "app/composer.hpp"
#include "app/conversations.hpp"
#include "app/message_actions.hpp"
#include "app/overlay_keys.hpp"
#include "app/poll.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"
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
  if (key.modifiers & term::kAltSuperHyperMeta) return true;
  if (key.has(term::kControl) && !key.control_only()) return true;
  return key.ch < 0x20 || (key.ch >= 0x7F && key.ch <= 0x9F);
}

bool is_function_key(const KeyEvent& key, std::uint8_t n) { return key.code == KeyCode::F && key.f == n; }

// Step 5: Esc steps back one level.
void escape(App& app) {
  if (app.overlay) {
    if (overlay_kind(*app.overlay) == OverlayKind::Reader) {
      app.overlay = overlays::Messages{};
    } else {
      app.overlay.reset();
    }
  } else if (app.selected_message_id) {
    app.selected_message_id.reset();
  } else {
    app.reply_targets.erase(app.selected_conversation_id());
  }
}

// Keys of the chat that open an overlay, scroll or refresh; they work with
// and without the conversation list's focus. False when `key` is none of them.
bool chat_command_key(InputContext& context, const KeyEvent& key) {
  App& app = context.app;
  if (key.code == KeyCode::PageUp) {
    app.chat_scroll = static_cast<std::uint16_t>(std::min<unsigned>(app.chat_scroll + 10u, 65535u));
    if (app.in_flight_foreground == 0) request_older_messages(app, context.requests);
  } else if (key.code == KeyCode::PageDown) {
    app.chat_scroll = static_cast<std::uint16_t>(app.chat_scroll > 10 ? app.chat_scroll - 10 : 0);
  } else if (is_function_key(key, 1)) {
    app.help_scroll = 0;
    app.overlay = overlays::Help{};
  } else if (key.is_control_char(U'f')) {
    app.help_scroll = 0;
    app.prompt = Draft{};
    app.search_results.clear();
    app.overlay = overlays::Search{};
  } else if (key.is_control_char(U'k')) {
    app.help_scroll = 0;
    app.command_index = 0;
    app.prompt = Draft{};
    app.overlay = overlays::Commands{};
  } else if (key.is_control_char(U'n')) {
    app.prompt = Draft{};
    app.overlay = overlays::NewConversation{};
  } else if (key.is_control_char(U'l')) {
    request_for_selected_conversation(app, context.requests, api::request_kind::kChats,
                                      api::endpoints::list_chats().path);
  } else if (key.is_control_char(U'o')) {
    open_messages_overlay(app);
  } else {
    return false;
  }
  return true;
}

// Step 8: no overlay, and no message selected or the list focused.
void chat_key(InputContext& context, const KeyEvent& key) {
  App& app = context.app;
  if (key.code == KeyCode::Tab || key.code == KeyCode::BackTab) {
    app.list_focused = !app.list_focused;
    return;
  }
  if (app.list_focused) {
    if (key.code == KeyCode::Up || key.code == KeyCode::Down) {
      step_conversation_selection(app, key.code == KeyCode::Up ? -1 : 1);
      poll_selected_conversation(app, context.requests);
    } else if (key.code == KeyCode::Enter) {
      app.list_focused = false;
      poll_selected_conversation(app, context.requests);
    } else {
      chat_command_key(context, key);  // keys meant for the draft are ignored
    }
    return;
  }
  if (key.code == KeyCode::Enter) {
    if (key.modifiers & (term::kShift | term::kAlt)) {
      insert_at_cursor(selected_draft_mut(app), "\n");
    } else {
      submit_composer(app, context.requests);
    }
    return;
  }
  if (key.code == KeyCode::Up) {
    Draft& draft = selected_draft_mut(app);
    // On the draft's first line Up selects the newest message.
    if (std::string_view(draft.text).substr(0, draft.cursor).find('\n') == std::string_view::npos) {
      step_message_selection(app, 0);
    } else {
      handle_draft_key(draft, key);
    }
    return;
  }
  if (chat_command_key(context, key)) return;
  handle_draft_key(selected_draft_mut(app), key);
}

// Step 7: no overlay, a message selected and the list not focused.
void selected_message_key(InputContext& context, const KeyEvent& key) {
  App& app = context.app;
  if (key.code == KeyCode::Enter) {
    open_message_actions(app);
  } else if (key.code == KeyCode::Up) {
    step_message_selection(app, -1);
  } else if (key.code == KeyCode::Down) {
    const ReadableOrder order(app);
    if (!order.empty() && order.position_of(*app.selected_message_id) == order.size() - 1) {
      app.selected_message_id.reset();
      app.chat_scroll = 0;
    } else {
      step_message_selection(app, 1);
    }
  } else if (key.is_control_char(U'o')) {
    std::optional<ReadableItem> item = current_item(app);
    open_reference(app, item ? item->id : std::string());
  } else if (key.is_control_char(U'r')) {
    set_reply_target(app);
    if (reply_target(app) != nullptr) app.selected_message_id.reset();
  } else if (key.is_control_char(U'e')) {
    open_reaction_overlay(app);
  } else if (key.is_control_char(U'w')) {
    open_forward_overlay(app);
  } else if (((key.code == KeyCode::Backspace || key.code == KeyCode::Delete) && !key.has(term::kControl)) ||
             (key.code == KeyCode::Char && !key.has(term::kControl))) {
    app.selected_message_id.reset();
    handle_draft_key(selected_draft_mut(app), key);
  } else {
    app.selected_message_id.reset();
    chat_key(context, key);
  }
}

// The chat's own keys after the pane and quit keys: Esc, the open overlay's
// keys, the selected message's keys and the composer's keys.
void dispatch_chat_key(InputContext& context, const KeyEvent& key) {
  App& app = context.app;
  if (key.code == KeyCode::Esc) {
    escape(app);
  } else if (app.overlay) {
    handle_overlay_key(app, context.requests, key);
  } else if (app.selected_message_id && !app.list_focused) {
    selected_message_key(context, key);
  } else {
    chat_key(context, key);
  }
}

// A paste into the chat pane: the open prompt or the composer. Its line
// breaks arrive as CR, so they are made LF before the draft drops the
// remaining control characters.
void paste_into_chat(InputContext& context, std::string_view pasted) {
  App& app = context.app;
  const std::string text = clean_pasted_text(pasted);
  if (!app.overlay) {
    app.selected_message_id.reset();
    insert_at_cursor(selected_draft_mut(app), text);
    return;
  }
  switch (overlay_kind(*app.overlay)) {
    case OverlayKind::Commands:
    case OverlayKind::Search:
    case OverlayKind::NewConversation:
    case OverlayKind::Arguments: insert_at_cursor(app.prompt, text); break;
    case OverlayKind::ForwardText:
      insert_at_cursor(app.prompt, text);
      app.forward_index = 0;
      break;
    default: break;  // the other overlays take no text
  }
}

}  // namespace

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
  if (is_char(key, U'q') && key.control_only()) {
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
    if ((is_char(key, U'q') || is_char(key, U'c')) && key.control_only()) {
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
    paste_into_chat(context, text);
  }
  return true;
}

}  // namespace mirelo::app
