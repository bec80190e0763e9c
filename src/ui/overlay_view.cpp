/*
 * Draws the modal overlays over the screen. draw_overlay branches on the overlay's kind: the
 * reader draws itself, and every other kind gets a centred, cleared, titled box sized by
 * overlay_box. The box's inner area then goes to the Help or Confirm paragraph, to the shared
 * prompt layout (Commands, Search, NewConversation, Arguments), to the Messages list or to the
 * item overlays (MessageActions, Reaction, ForwardText). Forward targets are gathered once and
 * used both for the box height and for the list. Selection indexes, scroll offsets and prompt text
 * are read from the app state, which drawing leaves unchanged.
 */
#include "ui/overlay_view.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"
#include "presentation/help_text.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/frame.hpp"
#include "tui/grapheme.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/message_lines.hpp"
#include "ui/reader_view.hpp"
#include "ui/screen.hpp"

namespace mirelo::ui {
namespace {

using app::OverlayKind;
using nlohmann::json;
using tui::Line;
using tui::Rect;
using tui::Span;
using tui::Style;
using tui::Text;

namespace ov = app::overlays;

// Entries of the MessageActions list; app.action_index selects among them in this order.
constexpr std::array<std::string_view, 4> kActionEntries = {
    "Reply          Ctrl+R", "React          Ctrl+E", "Forward text   Ctrl+W", "Read in full   Ctrl+O"};

std::uint16_t sat(long v) { return Rect::sat(v); }

std::string_view title_of(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::Help: return " Help \u00b7 \u2191\u2193 scroll \u00b7 Esc close ";
    case OverlayKind::Commands: return " Commands \u00b7 Enter select \u00b7 Esc close ";
    case OverlayKind::Search: return " Search \u00b7 Enter search \u00b7 Esc close ";
    case OverlayKind::NewConversation: return " New conversation \u00b7 Enter create ";
    case OverlayKind::Arguments: return " Arguments \u00b7 Enter run \u00b7 Esc close ";
    case OverlayKind::Confirm: return " Confirm \u00b7 Enter continue \u00b7 Esc cancel ";
    case OverlayKind::Messages: return " Messages ";
    case OverlayKind::MessageActions: return " Message actions \u00b7 Esc back ";
    case OverlayKind::Reaction: return " Reaction \u00b7 Enter toggle \u00b7 Esc back ";
    case OverlayKind::ForwardText: return " Forward text \u00b7 Enter send \u00b7 Esc back ";
    case OverlayKind::Reader: break;  // the reader draws its own box
  }
  return "";
}

// The box's size limits: (width, height) before the screen's own limits.
std::pair<long, long> box_limits(OverlayKind kind, std::size_t forward_target_count) {
  switch (kind) {
    case OverlayKind::MessageActions: return {64, 12};
    case OverlayKind::Reaction: return {64, 14};
    case OverlayKind::ForwardText:
      // ForwardText grows with its targets: 9 rows with none, else up to 10 targets plus 8, so 3
      // targets give 11.
      return {64, forward_target_count == 0 ? 9 : static_cast<long>(std::min<std::size_t>(forward_target_count, 10)) + 8};
    default: return {88, 35};
  }
}

// Draws the box with its title; gives its inner area.
Rect draw_box(tui::Frame& frame, OverlayKind kind, std::size_t forward_target_count, const ThemePalette& palette) {
  const Rect box = overlay_box(kind, frame.area(), forward_target_count);
  // Clearing first keeps what lies under the box from showing through its empty cells.
  frame.render(tui::Clear{}, box);
  frame.render(themed_block(std::string(title_of(kind)), palette, 1), box);
  // The inner area lies one cell inside the border on every side.
  return box.inner(1, 1);
}

// The item's words joined by single spaces (line breaks and runs of white
// space become one space; none at either end).
std::string joined_words(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    const DecodedChar c = decode_char(text, pos);
    if (is_white_space(c.value)) {
      // A space is owed only once a word has been written and is written only before the next
      // word, so "  a \n b " gives "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

// The first `count` grapheme clusters of `text`.
std::string first_clusters(std::string_view text, std::size_t count) {
  std::size_t taken = 0, bytes = 0;
  // The whole text is walked, but bytes only grow for the first count clusters, giving a prefix
  // cut on a cluster boundary; a count of 0 gives an empty string.
  tui::for_each_grapheme(text, [&](std::string_view cluster) {
    if (taken < count) {
      ++taken;
      bytes += cluster.size();
    }
  });
  return std::string(text.substr(0, bytes));
}

// A one-row paragraph, cut at the area's edge.
void draw_line(tui::Frame& frame, Rect area, Line line) {
  frame.render(tui::Paragraph(Text(std::move(line))), area);
}

tui::List highlighted_list(std::vector<tui::ListItem> items, std::size_t selected, Style highlight) {
  // Every list here shares the marker from list_with_marker; `selected` is the row index within
  // `items`.
  return list_with_marker(tui::List(std::move(items))).highlight_style(highlight).select(selected);
}

tui::ListItem one_line_item(std::string text) { return tui::ListItem(Text(Line(std::move(text)))); }

// The search records, three lines each: "id  name" in accent, the text (or
// the excerpt), an empty line.
Text search_text(const app::App& app, const ThemePalette& palette) {
  // With no results, a hint line stands in for the list.
  if (app.search_results.empty()) return Text("Find a message by what you remember.");
  std::vector<Line> lines;
  for (const json& record : app.search_results) {
    lines.emplace_back(Span(strip_control_chars(fmt::format("{}  {}", api::json_field_text(record, "id"),
                                                            api::json_field_text(record, "name"))),
                            fg(palette.accent)));
    std::string text = api::json_field_text(record, "text");
    // A record without text falls back to its excerpt.
    if (text.empty()) text = api::json_field_text(record, "excerpt");
    lines.emplace_back(strip_control_chars(text));
    lines.emplace_back();
  }
  return Text(std::move(lines));
}

void draw_prompt_overlay(tui::Frame& frame, const app::App& app, const app::Overlay& overlay, Rect inner,
                         const ThemePalette& palette) {
  // Three rows for the typed text and its bottom rule; the body takes the rest, at least 2.
  const auto [prompt, body] = tui::Layout::vertical({tui::Length(3), tui::Min(2)}).areas<2>(inner);
  frame.render(tui::Paragraph(Text(Line("> " + strip_control_chars(app.prompt.text))))
                   .block(tui::Block()
                              .borders(tui::kBorderBottom)
                              .border_type(tui::BorderType::Plain)
                              .border_style(fg(palette.border))),
               prompt);

  switch (app::overlay_kind(overlay)) {
    case OverlayKind::Commands: {
      std::vector<tui::ListItem> items;
      // Each line help_overlay_text gives for the typed text is one selectable entry, chosen by
      // app.command_index.
      for (std::string_view line : presentation::help_overlay_text(app.prompt.text)) {
        items.push_back(one_line_item(std::string(line)));
      }
      frame.render(highlighted_list(std::move(items), app.command_index,
                                    fg(palette.accent).bg_color(palette.selection)),
                   body);
      break;
    }
    case OverlayKind::Search:
      frame.render(tui::Paragraph(search_text(app, palette)).wrap(true).scroll(app.help_scroll), body);
      break;
    case OverlayKind::NewConversation:
      draw_line(frame, body, Line(Span("Give your conversation a title.", fg(palette.muted))));
      break;
    case OverlayKind::Arguments: {
      // An Arguments kind here requires the overlay to hold ov::Arguments, since std::get throws
      // otherwise.
      const std::string& command = std::get<ov::Arguments>(overlay).command;
      std::string lines;
      for (std::string_view line : presentation::help_overlay_text(command)) {
        if (!lines.empty()) lines += '\n';
        lines += line;
      }
      frame.render(tui::Paragraph(Text(fmt::format("Arguments for {}\n\n{}", command, lines))).wrap(true), body);
      break;
    }
    default: break;
  }

  const std::string& text = app.prompt.text;
  // The cursor is clamped to the text's length so substr stays in range, then the columns before
  // it are measured.
  const std::size_t cursor = std::min(app.prompt.cursor, text.size());
  const std::size_t typed = tui::text_width(std::string_view(text).substr(0, cursor));
  // Columns after the "> " prefix, keeping the last one for the cursor: a 20-column prompt allows
  // 17, so 30 typed columns put the cursor at prompt.x + 19.
  const std::size_t room = prompt.width >= 3 ? prompt.width - 3u : 0u;
  frame.set_cursor(sat(long{prompt.x} + 2 + static_cast<long>(std::min(room, typed))), prompt.y);
}

// The Messages overlay's list, three rows per item. Only the items the list
// can show are built: the entries before the first shown one never reach
// the screen.
void draw_messages(tui::Frame& frame, const app::App& app, Rect inner, const ThemePalette& palette) {
  const auto [list_area, hint] = tui::Layout::vertical({tui::Min(1), tui::Length(1)}).areas<2>(inner);
  const app::ReadableOrder order = app::readable_item_order(app);
  if (order.empty()) {
    draw_line(frame, list_area, Line(Span("No messages to read yet.", fg(palette.muted))));
  } else {
    constexpr std::size_t kEntryRows = 3;
    // An index past the end shows the last item.
    const std::size_t selected = std::min(app.message_index, order.size() - 1);
    const std::size_t fully_visible = list_area.height / kEntryRows;
    // The list's own rule: no offset while the selected entry fits, else the
    // smallest one that keeps it the lowest fully visible entry.
    std::size_t first = 0;
    // Example: 10 rows hold 3 full entries; selected 4 needs 15 rows, so first is 2 and entries 2
    // to 4 show fully. With fewer than 3 rows the selected entry goes first.
    if ((selected + 1) * kEntryRows > list_area.height) {
      first = fully_visible == 0 ? selected : selected + 1 - fully_visible;
    }
    // One entry past the full ones is built for the partly shown rows at the bottom.
    const std::size_t last = std::min(order.size(), first + fully_visible + 1);
    // Excerpts keep the box's inner width less 6 clusters.
    const std::size_t excerpt_clusters = inner.width > 6 ? inner.width - 6u : 0u;
    std::vector<tui::ListItem> entries;
    for (std::size_t i = first; i < last; ++i) {
      const app::ReadableItem item = app::make_readable_item(app, order[i]);
      std::vector<Line> lines;
      // The id is shown unless the item is private.
      lines.push_back(message_header_line(item, palette.muted, palette.accent, !item.is_private));
      lines.emplace_back(Span(first_clusters(joined_words(item.text), excerpt_clusters), fg(palette.muted)));
      lines.emplace_back();
      entries.emplace_back(Text(std::move(lines)));
    }
    // The list holds only the built entries, so the selection is counted from first.
    frame.render(highlighted_list(std::move(entries), selected - first, Style().bg_color(palette.selection)),
                 list_area);
  }
  draw_line(frame, hint, Line(Span("\u2191\u2193 choose   Enter read   Esc back", fg(palette.muted))));
}

void draw_item_overlay(tui::Frame& frame, const app::App& app, const app::Overlay& overlay, Rect inner,
                       const std::vector<json>& targets, const ThemePalette& palette) {
  const OverlayKind kind = app::overlay_kind(overlay);
  // These kinds need overlay_item to give an item; it is dereferenced without a check.
  const app::ReadableItem& item = *app::overlay_item(overlay);
  // ForwardText needs a fourth head row for its search line.
  const std::uint16_t head_rows = kind == OverlayKind::ForwardText ? 4 : 3;
  const auto [head, list_area, hint] =
      tui::Layout::vertical({tui::Length(head_rows), tui::Min(1), tui::Length(1)}).areas<3>(inner);

  std::vector<Line> head_lines;
  head_lines.push_back(message_header_line(item, palette.muted, palette.accent, false));
  // The item's text is shown as one row of single-spaced words.
  head_lines.emplace_back(joined_words(strip_control_chars(item.text)));
  if (kind == OverlayKind::ForwardText) {
    head_lines.emplace_back(
        Span("Find conversation: " + strip_control_chars(app.prompt.text), fg(palette.accent)));
  }
  frame.render(tui::Paragraph(Text(std::move(head_lines), fg(palette.muted))), head);

  const Style highlight = fg(palette.accent).bg_color(palette.selection);
  std::vector<tui::ListItem> entries;
  std::size_t selected = 0;
  std::string hint_text;
  switch (kind) {
    case OverlayKind::MessageActions:
      for (std::string_view entry : kActionEntries) entries.push_back(one_line_item(std::string(entry)));
      selected = app.action_index;
      // A reason the actions are blocked replaces the usual hint.
      hint_text = std::string(app::action_block_reason(item).value_or("\u2191\u2193 choose   Enter select"));
      break;
    case OverlayKind::Reaction:
      for (std::string_view emoji : app::kReactionEmoji) {
        entries.push_back(one_line_item(fmt::format("{}   toggle reaction", emoji)));
      }
      selected = app.reaction_index;
      hint_text = "\u2191\u2193 choose   Enter add or remove";
      break;
    default:
      // The remaining kind, ForwardText, lists the conversations it could forward to, titled as
      // headings and chosen by app.forward_index.
      for (const json& target : targets) {
        entries.push_back(one_line_item(heading_text(api::conversation_title(app.user_id, target))));
      }
      selected = app.forward_index;
      hint_text = "Text only \u00b7 files stay in source chat";
      break;
  }
  // An empty target list shows a wrapped notice instead of an empty list.
  if (kind == OverlayKind::ForwardText && targets.empty()) {
    frame.render(tui::Paragraph(Text("No conversations match. Change your search.", fg(palette.muted))).wrap(true),
                 list_area);
  } else {
    frame.render(highlighted_list(std::move(entries), selected, highlight), list_area);
  }
  draw_line(frame, hint, Line(Span(std::move(hint_text), fg(palette.muted))));
}

}  // namespace

Rect overlay_box(OverlayKind kind, Rect area, std::size_t forward_target_count) {
  const auto [max_w, max_h] = box_limits(kind, forward_target_count);
  // Six columns and four rows are left around the box, which is centred: a 100×40 area gives a
  // Help box of 88×35 at x + 6, y + 2.
  const long w = std::min(std::max(long{area.width} - 6, 0L), max_w);
  const long h = std::min(std::max(long{area.height} - 4, 0L), max_h);
  return Rect{sat(area.x + (area.width - w) / 2), sat(area.y + (area.height - h) / 2), sat(w), sat(h)};
}

void draw_overlay(tui::Frame& frame, const app::App& app, const app::Overlay& overlay, const ThemePalette& palette) {
  const OverlayKind kind = app::overlay_kind(overlay);
  if (kind == OverlayKind::Reader) {
    // The reader takes its scroll state from the app and draws its own box, so no box is drawn
    // here.
    draw_message_reader(frame, app.reader_scroll, app.reader_at_bottom, std::get<ov::Reader>(overlay).item, palette);
    return;
  }
  std::vector<json> targets;
  // Targets are gathered before the box, since the ForwardText box height depends on their count.
  if (kind == OverlayKind::ForwardText) targets = app::forward_targets(app);
  const Rect inner = draw_box(frame, kind, targets.size(), palette);

  switch (kind) {
    case OverlayKind::Help:
      // Help shows the display name, a blank line and the help text, scrolled by help_scroll.
      frame.render(tui::Paragraph(Text(fmt::format("{}\n\n{}", strip_control_chars(app.display_name),
                                                   presentation::kHelpText)))
                       .wrap(true)
                       .scroll(app.help_scroll),
                   inner);
      break;
    case OverlayKind::Confirm:
      // Confirm shows the request's argument with the keys that confirm or return.
      frame.render(
          tui::Paragraph(Text(fmt::format("\n{}\n\nEnter to confirm.\nEsc to return to your draft.",
                                          strip_control_chars(std::get<ov::Confirm>(overlay).request.argument))))
              .wrap(true),
          inner);
      break;
    case OverlayKind::Commands:
    case OverlayKind::Search:
    case OverlayKind::NewConversation:
    case OverlayKind::Arguments:
      draw_prompt_overlay(frame, app, overlay, inner, palette);
      break;
    case OverlayKind::Messages:
      draw_messages(frame, app, inner, palette);
      break;
    case OverlayKind::MessageActions:
    case OverlayKind::Reaction:
    case OverlayKind::ForwardText:
      draw_item_overlay(frame, app, overlay, inner, targets, palette);
      break;
    case OverlayKind::Reader: break;
  }
}

}  // namespace mirelo::ui
