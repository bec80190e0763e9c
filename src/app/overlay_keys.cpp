/*
 * Routes a key to the handler of whichever overlay is open and decides whether that overlay
 * survives the key. handle_overlay_key moves the overlay out of the App, dispatches on its kind,
 * and puts it back only when the handler reports Outcome::Keep. On Outcome::Ran, app.overlay keeps
 * whatever the operation left there. The handlers work on App state they share with the rest of
 * the app: the prompt draft, help_scroll, command_index, message_index, the reader scroll pair and
 * the action, reaction and forward indexes. Item overlays copy themselves back into the App before
 * running an action, because the actions read their item from app.overlay.
 */
#include "app/overlay_keys.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "api/records.hpp"
#include "app/composer.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "app/slash_commands.hpp"
#include "base/text.hpp"
#include "presentation/help_text.hpp"

namespace mirelo::app {
namespace {

using term::KeyCode;
using term::KeyEvent;

// What became of the overlay that was taken out while its key was handled.
enum class Outcome {
  Keep,  // the key did not replace it: it goes back unchanged
  Ran,   // the key ran an operation: whatever that left (or none) stays
};

// How far one help-scroll key moves help_scroll.
constexpr std::uint16_t kScrollStep = 5;

// Stops at 0 instead of wrapping: 12 back by 5 gives 7, and 3 back by 5 gives 0.
std::uint16_t scroll_back(std::uint16_t value, std::uint16_t step) {
  return value > step ? static_cast<std::uint16_t>(value - step) : 0;
}

// The sum is taken in unsigned so it cannot wrap at 16 bits, then capped at `limit`: 65534 on by 5
// with the default limit gives 65535.
std::uint16_t scroll_on(std::uint16_t value, std::uint16_t step, std::uint16_t limit = UINT16_MAX) {
  return static_cast<std::uint16_t>(std::min<unsigned>(unsigned{value} + step, limit));
}

bool is(const KeyEvent& key, KeyCode code) { return key.code == code; }

// Only the Control bit is tested; Shift or other modifiers still count as without control.
bool without_control(const KeyEvent& key) { return !(key.modifiers & term::kControl); }

// PageUp / PageDown move the shared help scroll; true when the key was one.
bool page_help(App& app, const KeyEvent& key) {
  if (is(key, KeyCode::PageUp)) {
    app.help_scroll = scroll_back(app.help_scroll, kScrollStep);
  } else if (is(key, KeyCode::PageDown)) {
    app.help_scroll = scroll_on(app.help_scroll, kScrollStep);
  } else {
    return false;
  }
  // The caller must not also pass a consumed page key on to the draft editor.
  return true;
}

// The command word of a help line ("/read" of "/read ID …").
std::string_view command_word(std::string_view line) { return line.substr(0, line.find(' ')); }

// The commands that the palette runs at once; the others ask for arguments.
bool runs_without_arguments(std::string_view word) {
  // The commands outside this list open the Arguments overlay instead (see commands_key).
  static constexpr std::array<std::string_view, 6> kWords = {"/new",    "/help",    "/search",
                                                             "/logout", "/archive", "/assistants"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Search, NewConversation and Arguments: Enter runs `command` with the
// trimmed prompt (nothing when it is empty); the page keys scroll; every
// other key edits the prompt.
Outcome prompt_key(App& app, RequestSender& requests, const KeyEvent& key, std::string_view command) {
  if (is(key, KeyCode::Enter)) {
    std::string_view words = trim_white_space(app.prompt.text);
    // A blank prompt leaves the overlay open and sends nothing.
    if (words.empty()) return Outcome::Keep;
    // One space joins the command and the trimmed words: "/search" and "  cats " give "/search
    // cats".
    run_slash_command(app, requests, std::string(command) + " " + std::string(words));
    return Outcome::Ran;
  }
  // Page keys are taken before the editor sees them, so they never change the prompt text.
  if (page_help(app, key)) return Outcome::Keep;
  handle_draft_key(app.prompt, key);
  // Every edit puts the palette highlight back on the first line, since command_index indexes
  // lines filtered by the prompt text.
  app.command_index = 0;
  return Outcome::Keep;
}

Outcome help_key(App& app, const KeyEvent& key) {
  if (is(key, KeyCode::Up) || is(key, KeyCode::PageUp)) {
    app.help_scroll = scroll_back(app.help_scroll, kScrollStep);
  } else if (is(key, KeyCode::Down) || is(key, KeyCode::PageDown)) {
    app.help_scroll = scroll_on(app.help_scroll, kScrollStep);
  }
  // Any other key, Enter included, leaves help open and unchanged.
  return Outcome::Keep;
}

Outcome commands_key(App& app, RequestSender& requests, const KeyEvent& key) {
  if (is(key, KeyCode::Up) || is(key, KeyCode::Down)) {
    // n is the number of palette lines matching the current prompt text.
    const std::size_t n = presentation::help_overlay_text(app.prompt.text).size();
    // Wraps both ways: Up adds n - 1 modulo n. With n = 4, Up from 0 gives 3 and Down from 3 gives
    // 0. With no lines the index stays as it is.
    if (n != 0) app.command_index = (app.command_index + (is(key, KeyCode::Up) ? n - 1 : 1)) % n;
    return Outcome::Keep;
  }
  if (page_help(app, key)) return Outcome::Keep;
  if (is(key, KeyCode::Enter)) {
    // A copy, so the text handed on does not alias app.prompt, which is reset further down in this
    // function.
    const std::string text = app.prompt.text;
    // A space means arguments were typed, so the text runs as it stands, with a slash added when
    // it has none: "read 12" runs "/read 12".
    if (text.find(' ') != std::string::npos) {
      run_slash_command(app, requests, text.starts_with('/') ? text : "/" + text);
      return Outcome::Ran;
    }
    // Otherwise the highlighted line chooses the command. The index is clamped to the last line,
    // and "/help" is used when nothing matches. For example, lines "/read ID …" and "/reply …"
    // with index 5 give "/reply".
    auto lines = presentation::help_overlay_text(text);
    const std::string word(lines.empty() ? "/help"
                                         : command_word(lines[std::min(app.command_index, lines.size() - 1)]));
    if (runs_without_arguments(word)) {
      run_slash_command(app, requests, word);
    } else {
      // Commands that need arguments get a cleared prompt and the Arguments overlay. That overlay
      // stays because the outcome is Ran.
      app.prompt = Draft{};
      app.overlay = overlays::Arguments{word};
    }
    return Outcome::Ran;
  }
  handle_draft_key(app.prompt, key);
  app.command_index = 0;
  return Outcome::Keep;
}

Outcome confirm_key(App& app, RequestSender& requests, const KeyEvent& key, overlays::Confirm& confirm) {
  // Only Enter confirms. Every other key leaves the confirmation open.
  if (!is(key, KeyCode::Enter)) return Outcome::Keep;
  // The request is moved out of the overlay. Since the outcome is Ran, the emptied overlay is
  // never put back.
  send_worker_request(app, requests, std::move(confirm.request));
  return Outcome::Ran;
}

Outcome messages_key(App& app, const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Up: step_overlay_selection(app, -1); break;
    case KeyCode::Down: step_overlay_selection(app, 1); break;
    case KeyCode::PageUp: step_overlay_selection(app, -10); break;
    case KeyCode::PageDown: step_overlay_selection(app, 10); break;
    case KeyCode::Home: app.message_index = 0; break;
    case KeyCode::End: {
      const std::size_t n = readable_item_order(app).size();
      // An empty list puts the highlight at 0.
      app.message_index = n == 0 ? 0 : n - 1;
      break;
    }
    case KeyCode::Enter: {
      const ReadableOrder order = readable_item_order(app);
      // With nothing to open, Enter keeps the list open.
      if (order.empty()) break;
      // The row the overlay highlights: the last one when the index is past it.
      const std::string id = readable_item_id(order[std::min(app.message_index, order.size() - 1)]);
      // The list is placed back first, so whatever app.overlay holds after open_reference is what
      // stays.
      app.overlay = overlays::Messages{};
      open_reference(app, id);
      return Outcome::Ran;
    }
    default: break;
  }
  return Outcome::Keep;
}

Outcome reader_key(App& app, const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Home:
      app.reader_scroll = 0;
      app.reader_at_bottom = false;
      break;
    case KeyCode::End:
      // While reader_at_bottom is set, reader_scroll counts lines back from the bottom, so 0 means
      // the last page.
      app.reader_scroll = 0;
      app.reader_at_bottom = true;
      break;
    case KeyCode::Up:
    case KeyCode::PageUp:
    case KeyCode::Down:
    case KeyCode::PageDown: {
      const std::uint16_t limit = app.reader_scroll_limit;
      // The line now at the top of the body.
      const std::uint16_t top = app.reader_at_bottom ? scroll_back(limit, app.reader_scroll)
                                                     : std::min(app.reader_scroll, limit);
      const std::uint16_t step = (is(key, KeyCode::Up) || is(key, KeyCode::Down)) ? 1 : 10;
      const bool back = is(key, KeyCode::Up) || is(key, KeyCode::PageUp);
      // Forward steps stop at the limit. Any move unpins, so reader_scroll becomes a top-based
      // line again.
      app.reader_scroll = back ? scroll_back(top, step) : scroll_on(top, step, limit);
      app.reader_at_bottom = false;
      break;
    }
    default: break;
  }
  return Outcome::Keep;
}

// The highlighted entry of an item overlay and its last position.
struct ItemList {
  // A reference into App, so writing through a temporary ItemList moves that overlay's highlight.
  std::size_t& index;
  std::size_t last;
};

ItemList item_list(App& app, const Overlay& overlay) {
  switch (overlay_kind(overlay)) {
    // Four actions, matching the Enter cases 0 to 3 in item_overlay_key.
    case OverlayKind::MessageActions: return {app.action_index, 3};
    case OverlayKind::Reaction: return {app.reaction_index, kReactionEmoji.size() - 1};
    default: {
      const std::size_t n = forward_targets(app).size();
      // For ForwardText the list is the forward targets. With none, last is 0.
      return {app.forward_index, n == 0 ? 0 : n - 1};
    }
  }
}

// The four actions on the overlay's item. The overlay is back in the App
// while they run, so that they act on its item and a refusal leaves it open.
void reply_to_item(App& app) {
  set_reply_target(app);
  // The selection is dropped only when the conversation has a reply target once set_reply_target
  // has run.
  if (reply_target(app)) app.selected_message_id.reset();
}

void read_item_in_full(App& app) {
  // When there is no current item, nothing opens and the overlay stays in the App.
  if (std::optional<ReadableItem> item = current_item(app)) open_reference(app, item->id);
}

Outcome item_overlay_key(App& app, RequestSender& requests, const KeyEvent& key, Overlay& overlay) {
  const OverlayKind kind = overlay_kind(overlay);
  // A copy of the overlay goes back into the App before the action runs, because the actions read
  // their item from app.overlay. Returning Ran keeps handle_overlay_key from restoring it a second
  // time.
  auto run = [&](auto&& action) {
    app.overlay = overlay;
    action(app);
    return Outcome::Ran;
  };
  // These shortcuts work in all three item overlays. Because they are checked first, these control
  // keys never reach the ForwardText draft.
  if (key.is_control_char(U'r')) return run(reply_to_item);
  if (key.is_control_char(U'e')) return run(open_reaction_overlay);
  if (key.is_control_char(U'w')) return run(open_forward_overlay);
  if (key.is_control_char(U'o')) return run(read_item_in_full);

  switch (key.code) {
    case KeyCode::Left:
    case KeyCode::Up: {
      ItemList list = item_list(app, overlay);
      // Stops at the first entry instead of wrapping.
      list.index = list.index == 0 ? 0 : list.index - 1;
      return Outcome::Keep;
    }
    case KeyCode::Right:
    case KeyCode::Down: {
      ItemList list = item_list(app, overlay);
      // Stops at the last entry. An empty forward list keeps the index at 0.
      list.index = std::min(list.index + 1, list.last);
      return Outcome::Keep;
    }
    case KeyCode::Home: item_list(app, overlay).index = 0; return Outcome::Keep;
    case KeyCode::End: {
      ItemList list = item_list(app, overlay);
      list.index = list.last;
      return Outcome::Keep;
    }
    case KeyCode::Enter: break;
    default:
      // Only plain characters, Backspace and Delete edit the forward filter text, and each edit
      // moves the highlight back to the first target. Every other key is ignored and the overlay
      // kept.
      if (kind == OverlayKind::ForwardText && without_control(key) &&
          (is(key, KeyCode::Char) || is(key, KeyCode::Backspace) || is(key, KeyCode::Delete))) {
        handle_draft_key(app.prompt, key);
        app.forward_index = 0;
      }
      return Outcome::Keep;
  }

  // Enter.
  if (kind == OverlayKind::MessageActions) {
    // The action indexes follow the shortcut order: reply, react, forward, read. Any other index
    // keeps the overlay.
    switch (app.action_index) {
      case 0: return run(reply_to_item);
      case 1: return run(open_reaction_overlay);
      case 2: return run(open_forward_overlay);
      case 3: return run(read_item_in_full);
      default: return Outcome::Keep;
    }
  }
  if (kind == OverlayKind::Reaction) return run([&](App& a) { send_reaction(a, requests); });
  std::vector<nlohmann::json> targets = forward_targets(app);
  // Enter past the end of the target list, including an empty list, does nothing.
  if (app.forward_index >= targets.size()) return Outcome::Keep;
  // The target id is read before run puts the overlay back and the forward operation starts.
  const std::string target = api::json_field_text(targets[app.forward_index], "id");
  return run([&](App& a) { forward_to_conversation(a, requests, target); });
}

}  // namespace

void handle_overlay_key(App& app, RequestSender& requests, const KeyEvent& key) {
  // With no overlay open, the key is left to the other steps of the key dispatch.
  if (!app.overlay) return;
  Overlay overlay = std::move(*app.overlay);
  // The handlers run with no overlay in the App, so any overlay found there afterwards was set by
  // the operation.
  app.overlay.reset();
  Outcome outcome = Outcome::Keep;
  switch (overlay_kind(overlay)) {
    case OverlayKind::Help: outcome = help_key(app, key); break;
    case OverlayKind::Commands: outcome = commands_key(app, requests, key); break;
    case OverlayKind::Search: outcome = prompt_key(app, requests, key, "/search"); break;
    case OverlayKind::NewConversation: outcome = prompt_key(app, requests, key, "/new"); break;
    case OverlayKind::Arguments:
      // The stored command word, such as "/read", prefixes the typed arguments.
      outcome = prompt_key(app, requests, key, std::get<overlays::Arguments>(overlay).command);
      break;
    case OverlayKind::Confirm:
      // Passed by reference so confirm_key can move its request out.
      outcome = confirm_key(app, requests, key, std::get<overlays::Confirm>(overlay));
      break;
    case OverlayKind::Messages: outcome = messages_key(app, key); break;
    case OverlayKind::Reader: outcome = reader_key(app, key); break;
    case OverlayKind::MessageActions:
    case OverlayKind::Reaction:
    case OverlayKind::ForwardText: outcome = item_overlay_key(app, requests, key, overlay); break;
  }
  // Only Keep restores the overlay. After Ran, whatever the operation left in app.overlay, or
  // nothing, stays.
  if (outcome == Outcome::Keep) app.overlay = std::move(overlay);
}

}  // namespace mirelo::app
