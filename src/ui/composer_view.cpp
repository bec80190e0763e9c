/*
 * Draws the chat pane's composer and works out its height. The selected conversation's draft and
 * pending attachments are looked up by conversation id, and wrap_draft lays the draft out by
 * grapheme cluster. composer_height and draw_composer both wrap at wrap_width of the pane, so the
 * rows the layout reserves match the rows drawn. draw_composer scrolls the draft so the cursor's
 * row stays visible and sets the terminal cursor only while the composer has the keyboard.
 */
#include "ui/composer_view.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/conversations.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"
#include "presentation/frame_layout.hpp"
#include "tui/block.hpp"
#include "tui/frame.hpp"
#include "tui/grapheme.hpp"
#include "tui/paragraph.hpp"
#include "ui/screen.hpp"

namespace mirelo::ui {
namespace {

using tui::Rect;
using tui::Style;

constexpr std::size_t kTabWidth = 4;
// Cap on the draft rows the composer grows to before the draft scrolls.
constexpr std::size_t kMaxTextRows = 5;

std::uint16_t margin(Rect pane) { return presentation::chat_pane_margin(pane.width); }

// Pane width less both margins and the two columns of the prompt mark, never under 1; a 40-column
// pane with margin 2 wraps at 34.
std::uint16_t wrap_width(Rect pane) {
  return Rect::sat(std::max(long{pane.width} - 2L * margin(pane) - 2, 1L));
}

// A conversation with no draft gets a static empty draft, so the returned reference stays valid
// after the call.
const app::Draft& selected_draft(const app::App& app) {
  static const app::Draft kEmpty;
  auto it = app.drafts.find(app.selected_conversation_id());
  return it == app.drafts.end() ? kEmpty : it->second;
}

std::size_t pending_attachment_count(const app::App& app) {
  auto it = app.pending_attachments.find(app.selected_conversation_id());
  return it == app.pending_attachments.end() ? 0 : it->second.size();
}

bool is_line_feed(std::string_view cluster) { return cluster == "\n" || cluster == "\r\n"; }

}  // namespace

// Width 0 is treated as 1. Offsets count bytes of the text, so a tab moves the offset by one byte
// but the column by kTabWidth.
WrappedDraft wrap_draft(std::string_view text, std::size_t cursor, std::uint16_t width) {
  const std::size_t ww = std::max<std::size_t>(width, 1);
  WrappedDraft out;
  out.lines.emplace_back();
  std::size_t column = 0;
  std::size_t offset = 0;
  auto break_line = [&] {
    out.lines.emplace_back();
    column = 0;
  };
  auto place_cursor = [&] {
    out.cursor_line = out.lines.size() - 1;
    out.cursor_column = column;
  };
  tui::for_each_grapheme(text, [&](std::string_view cluster) {
    const bool line_feed = is_line_feed(cluster);
    const bool tab = cluster == "\t";
    const std::size_t w = line_feed ? 0 : tab ? kTabWidth : tui::cluster_width(cluster);
    // A cluster that would pass the width starts a new line first, and the cursor is placed after
    // that break, so a cursor on the wrapped cluster shows at the start of the next line.
    if (!line_feed && column + w > ww) break_line();
    if (offset == cursor) place_cursor();
    if (line_feed) {
      break_line();
    } else {
      out.lines.back() += tab ? std::string_view("    ") : cluster;
      column += w;
    }
    offset += cluster.size();
  });
  if (column == ww) break_line();
  // The loop only checks offsets before each cluster, so a cursor at the very end is placed here.
  if (cursor == text.size()) place_cursor();
  return out;
}

std::string composer_placeholder(bool is_private, std::size_t attachments, bool has_conversations,
                                 std::string_view title) {
  if (is_private) return "Open this encrypted conversation in the app.";
  if (attachments > 0) return fmt::format("Message \u00b7 {} file(s) attached", attachments);
  // heading_text cleans a title the same way and puts "# " in front.
  if (has_conversations) return fmt::format("Message #{}", heading_text(title).substr(2));
  return "Message";
}

std::string attachments_badge(std::size_t attachments) {
  return fmt::format(" {} file{} attached ", attachments, attachments == 1 ? "" : "s");
}

// Example: a 20-row pane with a 1-row title, a 3-line draft and no reply gives cap 5, box 5 and
// height 5; the result never passes the rows under the title and is never under 1.
std::uint16_t composer_height(const app::App& app, Rect pane, std::uint16_t title_height) {
  const app::Draft& draft = selected_draft(app);
  const std::size_t lines = wrap_draft(draft.text, draft.cursor, wrap_width(pane)).lines.size();
  const long reply = app::reply_target(app) != nullptr ? 1 : 0;
  const long small = pane.height < 7 ? 1 : 0;
  const long cap = std::clamp<long>(long{pane.height} - title_height - 3, 1, kMaxTextRows);
  const long box = static_cast<long>(std::min<std::size_t>(lines, static_cast<std::size_t>(cap))) + 2;
  return Rect::sat(std::min(std::max<long>(long{pane.height} - title_height, 1), box + reply - small));
}

void draw_composer(tui::Frame& frame, const app::App& app, Rect area, Rect pane, const ThemePalette& palette,
                   bool terminal_focused) {
  tui::Buffer& buffer = frame.buffer();
  frame.render(tui::Block()
                   .borders(tui::kBorderTop)
                   .border_type(tui::BorderType::Plain)
                   .border_style(Style().fg_color(palette.border)),
               area);
  const long m = margin(pane);
  const long x = area.x, y = area.y, width = area.width, height = area.height;

  const app::ReadableItem* target = app::reply_target(app);
  if (target != nullptr) {
    std::string banner = fmt::format("\u21b3 Reply to {} \u00b7 {}   [Esc] cancel", strip_control_chars(target->sender),
                                     one_line_text(nlohmann::json(target->text)));
    // The banner takes the row under the rule, inside the margins, cut to the area.
    const Rect row = Rect{Rect::sat(x + m), Rect::sat(y + 1), Rect::sat(width - 2 * m), 1}.intersection(area);
    tui::Paragraph(tui::Text(tui::Line(std::move(banner))))
        .style(Style().fg_color(palette.accent).bg_color(palette.private_panel))
        .render(row, buffer);
  }

  // Draft rows start below the rule, and one row lower again while the banner is shown.
  const long ay = target != nullptr ? 2 : 1;
  const Rect text_area{Rect::sat(x + m), Rect::sat(y + ay), Rect::sat(width - 2 * m), Rect::sat(height - ay)};
  if (!text_area.empty()) {
    buffer.set_string(text_area.x, text_area.y, "\u203a",
                      Style().fg_color(app.list_focused ? palette.muted : palette.accent));
  }
  const Rect t{Rect::sat(x + m + 2), Rect::sat(y + ay), Rect::sat(width - 2 * m - 2), Rect::sat(height - ay)};

  const std::size_t attachments = pending_attachment_count(app);
  if (attachments > 0 && height > 0) {
    const std::string badge = attachments_badge(attachments);
    const long badge_width = std::min<long>(static_cast<long>(badge.size()), std::max(width - 4, 0L));
    // The badge sits on the rule row, two columns in from the right edge, its width held to the
    // area width less 4.
    const Rect at{Rect::sat(x + width - badge_width - 2), area.y, Rect::sat(badge_width), 1};
    buffer.set_stringn(at.x, at.y, badge, at.width, Style().fg_color(palette.accent).bg_color(palette.panel));
  }

  const app::Draft& draft = selected_draft(app);
  const WrappedDraft wrapped = wrap_draft(draft.text, draft.cursor, wrap_width(pane));
  if (!t.empty()) {
    if (!draft.text.empty()) {
      // Rows scroll only once the cursor's line is past the last visible row; that line then
      // becomes the last row shown.
      const std::size_t first = wrapped.cursor_line > t.height - 1U ? wrapped.cursor_line - (t.height - 1U) : 0;
      for (std::size_t row = 0; row < t.height && first + row < wrapped.lines.size(); ++row) {
        buffer.set_stringn(t.x, Rect::sat(long{t.y} + static_cast<long>(row)), wrapped.lines[first + row], t.width);
      }
    } else {
      const std::string placeholder =
          composer_placeholder(app::selected_conversation_is_private(app), attachments, !app.conversations.empty(),
                               app::selected_conversation_title(app));
      buffer.set_stringn(t.x, t.y, placeholder, t.width, Style().fg_color(palette.muted));
    }
  }

  // The composer has the keyboard only when no terminal, list, selected message or overlay has it.
  const bool has_keyboard = !terminal_focused && !app.list_focused && !app.selected_message_id && !app.overlay;
  if (has_keyboard && !t.empty()) {
    // The cursor is held inside the text rectangle even when its wrapped column or line lies
    // beyond it.
    frame.set_cursor(Rect::sat(long{t.x} + static_cast<long>(std::min<std::size_t>(wrapped.cursor_column, t.width - 1U))),
                     Rect::sat(long{t.y} + static_cast<long>(std::min<std::size_t>(wrapped.cursor_line, t.height - 1U))));
  }
}

}  // namespace mirelo::ui
