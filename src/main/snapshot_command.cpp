// `mirelo snapshot`: one deterministic screen of the chat, drawn off-screen
// over the sample workspace and written as text or as an HTML page.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "base/output.hpp"
#include "base/unique_fd.hpp"
#include "main/cli.hpp"
#include "main/commands.hpp"
#include "main/snapshot_command.hpp"
#include "main/snapshot_export.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/screen.hpp"

namespace mirelo {
namespace {

using nlohmann::json;

// Inclusive bounds checked before any buffer is made; the error text in draw_snapshot repeats
// these numbers and must change with them.
constexpr std::uint16_t kMinSnapshotWidth = 45, kMaxSnapshotWidth = 300;
constexpr std::uint16_t kMinSnapshotHeight = 14, kMaxSnapshotHeight = 120;

json sender(int id, const char* name) { return json{{"id", id}, {"display_name", name}}; }

json message(int id, json from, const char* created_at, const char* text) {
  return json{{"id", id}, {"sender", std::move(from)}, {"created_at", created_at}, {"text", text}};
}

// Writes the export of `buffer` to `fd` piece by piece.
Status write_snapshot(int fd, const tui::Buffer& buffer, const SnapshotOptions& options,
                      const ThemePalette& palette) {
  // The export always calls the sink at least once, so written holds the last write's result; a
  // failed write makes the sink return false, which stops the export, and that error is returned.
  Status written;
  render_snapshot_pieces(buffer, options.width, options.height, palette.background, options.html,
                         [&](std::string_view piece) {
                           written = write_all(fd, piece);
                           return written.has_value();
                         });
  return written;
}

}  // namespace

// Replaces the whole conversation list, creates the demo sync entry if absent, clears its
// messages, refills them keyed by ids 41 to 43, and replaces its assistant history with one
// unshared entry that has an empty prompt.
void load_demo_timeline(app::App& app) {
  app.conversations = {
      json{{"id", "friends"}, {"title", "friends"}, {"mode", "smart"}},
      json{{"id", "demo"}, {"title", "workbenchs"}, {"mode", "smart"}},
      json{{"id", "weekend"}, {"title", "weekend"}, {"mode", "smart"}},
  };
  // Index 1 is the conversation with id "demo" in the list above.
  app.selected_conversation = 1;
  app::ConversationSync& sync = app.conversation_sync["demo"];
  sync.messages.clear();
  sync.messages.insert_or_assign(
      41, message(41, sender(2, "Ines"), "2026-10-15T14:20:00+02:00", "A terminal chat for the release?"));
  sync.messages.insert_or_assign(
      42, message(42, sender(3, "Rune"), "2026-10-15T14:21:00+02:00", "Keep the conversation close to the code."));
  sync.messages.insert_or_assign(
      43, message(43, sender(1, "You"), "2026-10-15T14:22:00+02:00", "Hello from the terminal."));
  sync.ai_history = {json{{"id", "reference-private"},
                          {"assistant_name", "Mirelo"},
                          {"shared", false},
                          {"prompt", ""},
                          {"answer", "One conversation. A little less switching."},
                          {"created_at", "2026-10-15T14:23:00+02:00"}}};
}

Result<tui::Buffer> draw_snapshot(const SnapshotOptions& options, const ThemePalette& palette) {
  // Example: 45 by 14 and 300 by 120 pass; 44 columns or 121 rows fail.
  if (options.width < kMinSnapshotWidth || options.width > kMaxSnapshotWidth ||
      options.height < kMinSnapshotHeight || options.height > kMaxSnapshotHeight) {
    return fail("Snapshot dimensions must be 45\u2013300 columns and 14\u2013120 rows");
  }
  tui::Buffer buffer(tui::Rect{0, 0, options.width, options.height});

  // Each state starts from an App made with the Explorer name and true. Every state except Ready
  // then sets demo to false and marks the connection Connected before making its own changes.
  app::App app("Explorer", true);
  app.list_focused = options.focus == Focus::Conversations;
  if (options.state != VisualState::Ready) {
    app.demo = false;
    app.connection_state = app::ConnectionState::Connected;
  }
  switch (options.state) {
    case VisualState::Ready: break;
    case VisualState::Reference: load_demo_timeline(app); break;
    // Loading keeps the conversation list but drops every synced timeline.
    case VisualState::Loading: app.conversation_sync.clear(); break;
    case VisualState::Empty:
      app.conversations.clear();
      app.conversation_sync.clear();
      break;
    case VisualState::Error:
      app.status_is_error = true;
      app.status = "That message could not be sent. Your draft is here; try again when you are ready.";
      break;
    // Replaces the Connected state set above.
    case VisualState::Reconnecting:
      app.connection_state = app::ConnectionState::Reconnecting;
      app.status = "Connection interrupted. Retrying shortly; your draft is here.";
      break;
    // Selected and the three overlay states below all select message 42; the overlay states then
    // open their overlay.
    case VisualState::Selected: app.selected_message_id = "42"; break;
    case VisualState::Actions:
      app.selected_message_id = "42";
      app::open_message_actions(app);
      break;
    case VisualState::Reactions:
      app.selected_message_id = "42";
      app::open_reaction_overlay(app);
      break;
    case VisualState::Forward:
      app.selected_message_id = "42";
      app::open_forward_overlay(app);
      break;
  }
  // The Messages overlay and the reader are applied after the state, so either one can be combined
  // with any state.
  if (options.messages) app::open_messages_overlay(app);
  // A reader id that cannot be opened fails the whole snapshot.
  if (options.reader && !app::open_reference(app, *options.reader)) {
    return fail("Choose a demo message: 41, 42, 43, 44, or ai:demo-private");
  }

  tui::Frame frame(buffer);
  // One frame is drawn into the off-screen buffer, and the buffer is returned, not the frame.
  ui::draw_screen(frame, app, palette, nullptr, false);
  return buffer;
}

Result<std::string> snapshot_text(const SnapshotOptions& options, const ThemePalette& palette) {
  Result<tui::Buffer> buffer = draw_snapshot(options, palette);
  if (!buffer) return error_of(buffer);
  return render_snapshot(*buffer, options.width, options.height, palette.background, options.html);
}

// With an output path, the export goes to that file, created or truncated with mode 0666 before
// the umask. Otherwise it goes to standard output, after buffered output has been flushed so the
// two stay in order.
Status run_snapshot(const SnapshotOptions& options, ThemePalette palette) {
  Result<tui::Buffer> buffer = draw_snapshot(options, palette);
  if (!buffer) return error_of(buffer);
  if (options.output) {
    UniqueFd fd(::open(options.output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(AppError::from(IoError::last()));
    // A failed write returns while fd still owns the descriptor, so the descriptor is closed as
    // the function exits.
    if (Status written = write_snapshot(fd.get(), *buffer, options, palette); !written) {
      return error_of(written);
    }
    // The descriptor is released and closed explicitly, so that an error from close, which can
    // report a delayed write failure, is returned rather than lost.
    if (::close(fd.release()) != 0) return fail(AppError::from(IoError::last()));
    return {};
  }
  flush_stdout();
  // Errors on standard output get context that names it; errors on an output file are returned as
  // they are.
  if (Status written = write_snapshot(STDOUT_FILENO, *buffer, options, palette); !written) {
    const AppError& cause = written.error();
    return fail(AppError::context(fmt::format("Could not write the snapshot to standard output: {}", cause.message()), cause));
  }
  return {};
}

}  // namespace mirelo
