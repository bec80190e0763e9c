/*
 * Routes keys, pastes and shell output between the App and the local shell kept in a TerminalPane.
 * handle_pane_key gives F6 first claim, then the focused pane's own chords, then the Ctrl+B
 * prefix, and hands the rest to the pseudo-terminal; a ">>" draft in the chat starts the shell.
 * drain_pane moves the shell's queued events into pane.unfed and feeds them to the screen parser
 * under a time budget, and the next drain resumes from `next` and `offset`. resize_pane runs
 * before each draw, and shutdown_pane drops the terminal together with its unfed events.
 */
#include "app/terminal_pane.hpp"

#include <algorithm>
#include <vector>

#include "app/app_state.hpp"
#include "local_terminal/key_encoding.hpp"
#include "app/toggle_local_terminal.hpp"
#include "base/text.hpp"
#include "presentation/frame_layout.hpp"

namespace mirelo::app {

namespace {

namespace lt = local_terminal;
using term::KeyCode;
using term::KeyEvent;

constexpr std::size_t kScrollStep = 10;

bool no_modifiers(const KeyEvent& key) { return key.modifiers == term::kNone; }

// Folds only ASCII A to Z, so Ctrl+G and Ctrl+g match alike; other characters, such as ']' and
// '5', pass unchanged.
char32_t folded(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// A Control chord of `c` in either letter case.
bool is_control_char(const KeyEvent& key, char32_t c) {
  return key.code == KeyCode::Char && folded(key.ch) == c && key.control_only();
}

// Takes the keyboard from the pane and disarms the prefix before showing help from its top, so the
// next keys reach the Help overlay and not the shell.
void open_help(TerminalPane& pane, App& app) {
  pane.focused = false;
  pane.prefix_armed = false;
  app.help_scroll = 0;
  app.overlay = overlays::Help{};
}

// Moves the scrollback offset by kScrollStep and clamps it: back from 25 with 30 available gives
// min(35, 30) = 30; forward from 4 subtracts min(4, 10) and stops at 0 instead of going below it.
void scroll(lt::TerminalScreen& screen, bool back) {
  const auto offset = screen.scrollback();
  screen.set_scrollback(back ? std::min(offset + kScrollStep, screen.scrollback_available())
                             : offset - std::min(offset, kScrollStep));
}

// Every key the focused pane does not keep for itself goes to the shell.
void focused_pane_key(TerminalPane& pane, App& app, const KeyEvent& key, std::uint16_t width,
                      std::uint16_t height) {
  if (!pane.terminal) return;
  auto& terminal = *pane.terminal;
  if ((key.code == KeyCode::PageUp || key.code == KeyCode::PageDown) && key.has(term::kShift)) {
    scroll(*terminal.parser, key.code == KeyCode::PageUp);
    return;
  }
  // Enter after the shell has ended replaces it: shutdown leaves no terminal, and with the focus
  // cleared, toggle_local_terminal launches a new shell and focuses it.
  if (key.code == KeyCode::Enter && no_modifiers(key) && terminal.ended()) {
    shutdown_pane(pane);
    pane.focused = false;
    toggle_local_terminal(pane, app, width, height);
    return;
  }
  if (auto sent = lt::encode_key_for_pty(terminal, key); !sent) set_error_status(app, sent.error().message());
}

// Enter on a draft of exactly ">>" opens the shell.
bool opens_shell_from_chat(App& app, const KeyEvent& key) {
  if (app.overlay || app.list_focused || key.code != KeyCode::Enter || !no_modifiers(key)) return false;
  auto draft = app.drafts.find(app.selected_conversation_id());
  // The draft is trimmed first, so "  >>  " also opens the shell; the draft is then emptied and
  // the selected message cleared.
  if (draft == app.drafts.end() || trim_white_space(draft->second.text) != ">>") return false;
  draft->second = Draft{};
  app.selected_message_id.reset();
  return true;
}

}  // namespace

const lt::LocalTerminal* pane_terminal(const TerminalPane& pane) { return pane.terminal.get(); }

int pane_events_fd(TerminalPane& pane) { return pane.terminal ? pane.terminal->event_receiver.wake_fd() : -1; }

bool pane_events_waiting(const TerminalPane& pane) {
  if (!pane.terminal) return false;
  // Events left by a drain that ran out of time count as waiting even when the receiver's queue is
  // empty, so the driver keeps draining until they are fed.
  return pane.unfed.next < pane.unfed.events.size() || pane.terminal->event_receiver.size() > 0;
}

void resize_pane(TerminalPane& pane, App& app, std::uint16_t width, std::uint16_t height) {
  if (!pane.terminal || presentation::below_size_floor(width, height)) return;
  auto& terminal = *pane.terminal;
  auto [rows, cols] = presentation::terminal_pane_size(app.status, width, height);
  // Floors at one row and one column, so a pane squeezed to nothing still gives the
  // pseudo-terminal a usable size.
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max<std::uint16_t>(cols, 1);
  auto& screen = *terminal.parser;
  // An unchanged size sends nothing, so a fitted pane costs no request on later draws.
  if (rows == screen.rows() && cols == screen.cols()) return;
  auto sent = terminal.input_sender.try_send(lt::input::Resize{rows, cols, 0, 0});
  // The screen takes the new size once the request is queued, or when the queue is closed because
  // the shell has ended; any other refusal keeps the old size, so a later draw asks again.
  if (sent || (sent.error() == lt::SendError::Closed && terminal.ended())) {
    screen.set_size(rows, cols);
  } else if (sent.error() == lt::SendError::Full) {
    // A key refused by the same full queue is what changed the status row,
    // and so the pane's size: its message stays. The screen keeps its size
    // either way, so the next draw offers the resize again.
    if (app.status != lt::kInputBusyMessage) {
      set_error_status(app, "The terminal is busy resizing. Try again in a moment.");
    }
  } else {
    set_error_status(app, "The local terminal is no longer running.");
  }
}

namespace {

// Feeds the waiting events in order until they are done or `deadline` has
// passed (checked after each piece, so every drain makes progress); false
// when nothing was fed.
bool feed_unfed(lt::LocalTerminal& terminal, UnfedEvents& unfed, std::chrono::steady_clock::time_point deadline,
                const PaneClock& now) {
  // The deadline is checked only after something was fed, so every drain feeds at least one event
  // or slice even when the budget is already spent.
  bool fed = false;
  while (unfed.next < unfed.events.size()) {
    if (fed && now() >= deadline) return true;
    auto& event = unfed.events[unfed.next];
    if (auto* output = std::get_if<lt::event::Output>(&event)) {
      const std::string_view bytes = output->bytes;
      while (unfed.offset < bytes.size()) {
        if (fed && now() >= deadline) return true;
        // Output is fed in slices of at most kPaneFeedSlice bytes: a 2500-byte event goes in as
        // 1024, 1024 and 452, and if the deadline passes after the first slice, offset stays 1024
        // and the next drain starts there.
        const auto piece = bytes.substr(unfed.offset, kPaneFeedSlice);
        terminal.parser->process(piece);
        unfed.offset += piece.size();
        fed = true;
      }
      output->bytes = std::string();  // back to the allocator while the rest is fed
    } else if (auto* exited = std::get_if<lt::event::Exited>(&event)) {
      // Keeps a status already recorded, drops the killer and sets the foreground group to 0 once
      // the shell has exited.
      if (!terminal.exit_status) terminal.exit_status = exited->status;
      terminal.killer.reset();
      if (terminal.foreground_group) terminal.foreground_group->store(0, std::memory_order_relaxed);
    } else if (auto* error = std::get_if<lt::event::Error>(&event)) {
      terminal.last_error = error->text;
    }
    fed = true;
    ++unfed.next;
    unfed.offset = 0;
  }
  // Reached only when every event was fed, so the list is emptied and next reset.
  unfed.events.clear();
  unfed.next = 0;
  return fed;
}

}  // namespace

bool drain_pane(TerminalPane& pane, App&, const PaneClock& now) {
  if (!pane.terminal) return false;
  auto& terminal = *pane.terminal;
  const auto deadline = now() + kPaneDrainBudget;
  // The tick's events under one lock, so many that at most 64 wait to be
  // fed. Replies and the chat request come only from output fed here, so a
  // tick with nothing to take has nothing else to do either.
  auto& unfed = pane.unfed.events;
  // Drops the events already fed by an earlier drain, keeping an unfinished one at index 0 with
  // its offset, then tops up to kMaxPaneEventsPerTick: with 10 left over, at most 54 more are
  // received.
  unfed.erase(unfed.begin(), unfed.begin() + static_cast<std::ptrdiff_t>(pane.unfed.next));
  pane.unfed.next = 0;
  if (unfed.size() < kMaxPaneEventsPerTick) {
    terminal.event_receiver.try_receive_up_to(kMaxPaneEventsPerTick - unfed.size(), unfed);
  }
  // Nothing fed means no redraw and no replies or chat request to handle.
  if (!feed_unfed(terminal, pane.unfed, deadline, now)) return false;
  auto& hooks = terminal.parser->hooks();
  if (!hooks.replies.empty()) {
    (void)terminal.input_sender.try_send(lt::input::Bytes{std::move(hooks.replies)});
    hooks.replies.clear();
  }
  if (hooks.chat_requested) {
    hooks.chat_requested = false;
    pane.focused = false;
    pane.prefix_armed = false;
  }
  return true;
}

void shutdown_pane(TerminalPane& pane) {
  if (!pane.terminal) return;
  pane.terminal->shutdown();
  pane.terminal.reset();
  // The unfed events belong to this shell, so a new shell starts with none.
  pane.unfed = {};
}

bool handle_pane_key(TerminalPane& pane, App& app, const KeyEvent& key, std::uint16_t width,
                     std::uint16_t height) {
  // F6 is checked before everything else, so it toggles even while the prefix is armed, and
  // disarms it.
  if (key.code == KeyCode::F && key.f == 6 && no_modifiers(key)) {
    pane.prefix_armed = false;
    toggle_local_terminal(pane, app, width, height);
    return true;
  }
  if (pane.focused) {
    if (key.code == KeyCode::F && key.f == 1 && no_modifiers(key)) {
      open_help(pane, app);
      return true;
    }
    // Ctrl+G, Ctrl+] or Ctrl+5 return the keyboard to the chat and leave the shell running.
    if (is_control_char(key, 'g') || is_control_char(key, ']') || is_control_char(key, '5')) {
      pane.prefix_armed = false;
      pane.focused = false;
      return true;
    }
  }
  if (pane.prefix_armed) {
    pane.prefix_armed = false;
    // After the prefix every key is consumed, even one that is no command; a non-character key
    // only disarms.
    if (key.code != KeyCode::Char) return true;
    switch (folded(key.ch)) {
      case 't': toggle_local_terminal(pane, app, width, height); break;
      case 'c': pane.focused = false; break;
      case '?': open_help(pane, app); break;
      case 'b':
        // Ctrl+B pressed twice sends a single Ctrl+B to the shell, and only when the pane has the
        // keyboard and a terminal.
        if (key.control_only() && pane.focused && pane.terminal) (void)lt::encode_key_for_pty(*pane.terminal, key);
        break;
      default: break;
    }
    return true;
  }
  if (is_control_char(key, 'b')) {
    pane.prefix_armed = true;
    return true;
  }
  if (pane.focused) {
    focused_pane_key(pane, app, key, width, height);
    return true;
  }
  if (opens_shell_from_chat(app, key)) {
    toggle_local_terminal(pane, app, width, height);
    return true;
  }
  return false;
}

std::string prepare_pane_paste(std::string_view text, bool bracketed) {
  std::string clean = clean_pasted_text(text);
  if (bracketed) return "\x1b[200~" + clean + "\x1b[201~";
  return clean;
}

void handle_pane_paste(TerminalPane& pane, App& app, std::string text) {
  if (!pane.terminal) return;
  // The limit is checked on the raw text before cleaning; 262144 bytes is the 256 KB named in the
  // message.
  if (text.size() > kMaxPanePasteBytes) {
    set_error_status(app, "Paste is limited to 256 KB in the local terminal.");
    return;
  }
  auto& terminal = *pane.terminal;
  auto bytes = prepare_pane_paste(text, terminal.parser->bracketed_paste());
  if (auto sent = lt::send_terminal_input(terminal, std::move(bytes)); !sent) {
    set_error_status(app, sent.error().message());
  }
}

}  // namespace mirelo::app
