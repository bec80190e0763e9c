/*
 * Lays out and draws the conversation list and the chat pane, and works out which message lines
 * fit in the chat window. draw_chat_pane splits its area into title, messages and composer rows.
 * It asks chat_message_window for the visible lines and draws them below any pinned header.
 * chat_message_window turns readable items into role-tagged lines through ItemLines, one item at a
 * time. It grows a deque outward from the newest item, or from the selected one, until the window
 * is covered. The roles let the window find a message's header for pinning, and they keep
 * separators out of the selection colouring.
 */
#include "ui/panes.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "app/app_state.hpp"
#include "app/conversations.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"
#include "presentation/message_text.hpp"
#include "tui/block.hpp"
#include "tui/frame.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/composer_view.hpp"
#include "ui/message_lines.hpp"
#include "ui/screen.hpp"

namespace mirelo::ui {
namespace {

using api::json_field_text;
using nlohmann::json;
using tui::Line;
using tui::Span;
using tui::Style;

namespace layout = presentation;

// One line of the message list with its role.
struct ListLine {
  // The window reads these roles upwards from its top row to find a header to pin, and it stops at
  // a separator.
  LineRole role;
  Line line;
};

// Private items and items whose raw kind is "assistant" are never own. Without a known user id, an
// item is own only when its sender reads "You". Otherwise the raw sender object's id must equal
// the user's id, and a missing or non-object sender is not own.
bool is_own(const app::App& app, const app::ReadableItem& item) {
  if (item.is_private || json_field_text(item.raw, "kind") == "assistant") return false;
  if (app.user_id.empty()) return item.sender == "You";
  const json* sender = api::member(item.raw, "sender");
  return sender != nullptr && sender->is_object() && json_field_text(*sender, "id") == app.user_id;
}

// The lines of one item, its leading separator first.
class ItemLines {
 public:
  // Own messages and private answers are indented, and text wraps to what remains of `width`. A
  // remainder under 3, negative ones included, becomes 2. For example, width 40 with an indent of
  // 4 wraps text at 36.
  ItemLines(const app::App& app, const app::ReadableItem& item, const ThemePalette& palette, std::uint16_t width)
      : palette_(palette), width_(width), private_(item.is_private), own_(is_own(app, item)) {
    const int indent = own_ ? layout::kOwnMessageIndent : private_ ? layout::kPrivateAnswerIndent : 0;
    const int text_width = width - indent;
    text_width_ = static_cast<std::uint16_t>(text_width < 3 ? 2 : text_width);
    build(item, item.id == app.selected_message_id);
  }

  // Moves the built lines out, so it is meant to be called once, right after construction.
  std::vector<ListLine> take() { return std::move(lines_); }

 private:
  // Decorates each content line by its item's kind. Private lines get the boxed panel, and own
  // lines get a border-coloured bar in front. A blank line of another message gets a single space,
  // which the selection pass in build can colour because it skips empty spans. Separator and
  // box-edge lines skip this and go straight into lines_.
  void push(LineRole role, Line line) {
    if (private_) {
      line = boxed_line(std::move(line), palette_.private_panel, palette_.border, width_);
    } else if (own_) {
      line.spans.insert(line.spans.begin(), Span("│ ", Style{}.fg_color(palette_.border)));
    } else if (line.spans.empty()) {
      line.spans.emplace_back(" ");
    }
    lines_.push_back({role, std::move(line)});
  }

  // The first wrapped line takes `role`, the rest are body lines.
  void push_wrapped(LineRole role, const Line& line) {
    // Only the first part keeps the given role. A wrapped header therefore yields one Header line
    // followed by Body lines, and pinning copies only that first part.
    for (Line& part : presentation::wrap_spans(line, text_width_, true, 0)) {
      push(role, std::move(part));
      role = LineRole::Body;
    }
  }

  void build(const app::ReadableItem& item, bool selected) {
    const Style muted = Style{}.fg_color(palette_.muted);
    lines_.push_back({LineRole::Separator, Line()});
    if (private_) {
      lines_.push_back(
          {LineRole::BoxTop, rounded_border_line(palette_.private_panel, palette_.border, width_, true)});
    }
    push_wrapped(LineRole::Header, message_header_line(item, palette_.muted, palette_.accent, false));

    // The quoted question and the answer text are gathered together, so the line cap below counts
    // both.
    std::vector<Line> body;
    std::size_t question_lines = 0;
    // A question shows as "You asked", then at most its first two rendered lines, then an ellipsis
    // when it rendered to three or more, then the sender in the accent colour.
    if (item.question) {
      body.emplace_back(Span("You asked", muted));
      std::vector<Line> question = presentation::render_message_text(*item.question, palette_, text_width_);
      question_lines = question.size();
      for (std::size_t i = 0; i < std::min<std::size_t>(2, question.size()); ++i) body.push_back(std::move(question[i]));
      if (question_lines >= 3) body.emplace_back(Span("…", muted));
      body.emplace_back(Span(strip_control_chars(item.sender), Style{}.fg_color(palette_.accent)));
    }
    std::vector<Line> text = presentation::render_message_text(item.text, palette_, text_width_);
    body.insert(body.end(), std::make_move_iterator(text.begin()), std::make_move_iterator(text.end()));

    // The item is cut when the body passes kMessageBodyLines or when the question was shortened. A
    // shortened question alone adds the read-full hint without dropping any body line. For
    // example, a five-line question and a two-line answer give seven body lines (label, two,
    // ellipsis, sender, two), and only the question rule cuts them if the cap is larger.
    const bool cut = body.size() > layout::kMessageBodyLines || question_lines >= 3;
    if (cut && body.size() >= layout::kMessageBodyLines) body.resize(layout::kMessageBodyLines);
    for (Line& line : body) push(LineRole::Body, std::move(line));
    if (cut) push_wrapped(LineRole::Body, Line(Span("… Ctrl+O to read full message", muted)));

    // Extra lines come after the cap and its hint, so the cap never drops them.
    for (const Line& line : message_extra_lines(item, palette_, false)) push_wrapped(LineRole::Body, line);
    if (private_) {
      lines_.push_back(
          {LineRole::BoxBottom, rounded_border_line(palette_.private_panel, palette_.border, width_, false)});
    }

    // Selection tints every line except separators, both the line style and each span with
    // content, so the gaps between messages keep the background colour.
    if (selected) {
      for (ListLine& entry : lines_) {
        if (entry.role == LineRole::Separator) continue;
        entry.line.style.bg = palette_.selection;
        for (Span& span : entry.line.spans) {
          if (!span.content.empty()) span.style.bg = palette_.selection;
        }
      }
    }
  }

  // Held by reference; ItemLines is only built as a temporary inside chat_message_window, so the
  // palette outlives it there.
  const ThemePalette& palette_;
  std::uint16_t width_;
  std::uint16_t text_width_ = 2;
  bool private_;
  bool own_;
  std::vector<ListLine> lines_;
};

// An empty result means the message list itself is shown. Otherwise a notice replaces it for any
// of four cases: no conversations, a private conversation, a conversation with no sync entry yet,
// or one with no items. That last case says "No messages yet." only once its sync state is loaded.
std::vector<Line> notice_lines(const app::App& app, const ThemePalette& palette, const app::ReadableOrder& order) {
  const Style muted = Style{}.fg_color(palette.muted);
  if (app.conversations.empty()) return {Line(), Line("No conversations yet."), Line(Span("Ctrl+N to start one.", muted))};
  if (app::selected_conversation_is_private(app)) {
    return {Line(),
            Line(app::selected_conversation_title(app)),
            Line(),
            Line(Span("Open this encrypted chat in Mirelo.", muted)),
            Line(Span("It needs Signal device linking.", muted)),
            Line(),
            Line(Span("Tab chooses another chat.", muted)),
            Line(Span("Ctrl+N starts a Smart chat.", muted))};
  }
  auto sync = app.conversation_sync.find(app.selected_conversation_id());
  if (sync == app.conversation_sync.end()) return {Line(Span("Loading…", muted))};
  if (order.empty()) return {Line(), Line(Span(sync->second.loaded ? "No messages yet." : "Loading…", muted))};
  return {};
}

// A one-row text in `area`, cut at its edge.
void draw_text(tui::Buffer& buffer, tui::Rect area, Line line, tui::Alignment alignment = tui::Alignment::Left) {
  tui::Paragraph(tui::Text(std::move(line))).alignment(alignment).render(area, buffer);
}

}  // namespace

void draw_conversations_pane(tui::Frame& frame, const app::App& app, tui::Rect area, const ThemePalette& palette,
                             bool side_pane) {
  tui::Buffer& buffer = frame.buffer();
  tui::Block block;
  block.borders(side_pane ? tui::kBorderRight : tui::kBorderNone)
      .border_type(tui::BorderType::Plain)
      .border_style(Style{}.fg_color(palette.border));
  frame.render(block, area);
  const tui::Rect inner = block.inner(area);
  if (inner.empty()) return;

  // Wide panes get a two-column margin and tall ones a blank row above the title; both fall back
  // to the edge when space is short.
  const std::uint16_t margin = inner.width >= 21 ? 2 : 1;
  const long y0 = inner.height >= 12 ? inner.y + 1 : inner.y;
  const tui::Rect title{tui::Rect::sat(long{inner.x} + margin), tui::Rect::sat(y0),
                        tui::Rect::sat(long{inner.width} - 2L * margin), 1};
  const Style muted = Style{}.fg_color(palette.muted);
  draw_text(buffer, title, Line(Span("CONVERSATIONS", Style{}.fg_color(app.list_focused ? palette.accent : palette.muted))));

  const long bottom = long{inner.y} + inner.height;
  const bool tall = inner.height >= 16;
  // The hint block sits at the bottom and leaves the last row empty. It is three rows starting
  // four above the bottom when the pane is at least 16 tall, else one row two above the bottom.
  // Rows that would fall above the pane's top are skipped.
  const long h0 = bottom - (tall ? 4 : 2);
  const std::vector<Line> hint = tall ? std::vector<Line>{Line(Span("[Tab] focus", muted)), Line(Span("[↑↓] choose", muted)),
                                                           Line(Span("[Enter] open", muted))}
                                      : std::vector<Line>{Line(Span("[Tab] chats", muted))};
  for (std::size_t i = 0; i < hint.size(); ++i) {
    const long row = h0 + static_cast<long>(i);
    if (row < inner.y) continue;
    draw_text(buffer, tui::Rect{title.x, tui::Rect::sat(row), title.width, 1}, hint[i]);
  }

  // Three rows are held back for the title and its gap before the hint. At six or more free rows,
  // entries take every second row. Example: h0 − y0 = 13 gives 10 rows, step 2 and 5 visible
  // entries.
  const long available = std::max(h0 - y0 - 3, 0L);
  const long step = available >= 6 ? 2 : 1;
  const long visible = std::max(available / step, 1L);
  const std::size_t count = app.conversations.size();
  // Scrolls only as far as needed to keep the selected entry as the last visible one. With 5
  // visible and entry 7 selected, entries 3 to 7 are shown.
  const std::size_t first = app.selected_conversation > static_cast<std::size_t>(visible - 1)
                                ? app.selected_conversation - static_cast<std::size_t>(visible - 1)
                                : 0;
  for (std::size_t i = 0; first + i < count && static_cast<long>(i) < visible; ++i) {
    // Entries start two rows below the title. The break covers the case where visible was raised
    // to 1 although no row is free.
    const long row = y0 + 2 + static_cast<long>(i) * step;
    if (row >= h0) break;
    const std::size_t index = first + i;
    const bool selected = index == app.selected_conversation;
    const tui::Rect entry{tui::Rect::sat(long{inner.x} + 1), tui::Rect::sat(row), tui::Rect::sat(long{inner.width} - 2), 1};
    std::string text = (selected ? " › " : " ") + heading_text(api::conversation_title(app.user_id, app.conversations[index]));
    Style style = Style{}.fg_color(palette.foreground);
    if (selected) {
      // The selection background fills the whole entry row, not only the title text.
      buffer.set_style(entry, Style{}.bg_color(palette.selection));
      style = Style{}.fg_color(palette.accent);
      if (app.list_focused) style = style.with(tui::kBold);
    }
    draw_text(buffer, entry, Line(Span(std::move(text), style)));
  }
}

ChatPaneLayout draw_chat_pane(tui::Frame& frame, const app::App& app, tui::Rect area, const ThemePalette& palette,
                              bool terminal_focused) {
  tui::Buffer& buffer = frame.buffer();
  const std::uint16_t margin = layout::chat_pane_margin(area.width);
  const std::uint16_t title_height = layout::chat_title_height(area.height);
  const std::uint16_t composer_rows = composer_height(app, area, title_height);
  const auto [title_area, messages_area, composer_area] =
      tui::Layout::vertical({tui::Length(title_height), tui::Min(1), tui::Length(composer_rows)}).areas<3>(area);

  // Short panes drop the rule under the title. Its colour is the border colour while the terminal
  // has focus and the accent otherwise.
  if (area.height >= layout::kChatTitleRuleMinHeight) {
    tui::Block rule;
    rule.borders(tui::kBorderBottom)
        .border_type(tui::BorderType::Plain)
        .border_style(Style{}.fg_color(terminal_focused ? palette.border : palette.accent));
    frame.render(rule, title_area);
  }

  const bool encrypted = app::selected_conversation_is_private(app);
  const tui::Rect title_row{tui::Rect::sat(long{area.x} + margin),
                            area.height >= layout::kChatTitleGapMinHeight ? tui::Rect::sat(long{title_area.y} + 1)
                                                                           : title_area.y,
                            tui::Rect::sat(long{area.width} - 2L * margin), 1};
  // The tag cell is exactly as wide as its tag: 11 columns for "[Encrypted]" and 7 for "[Smart]".
  // The title gets the rest of the row.
  const auto [title_cell, tag_cell] =
      tui::Layout::horizontal({tui::Min(1), tui::Length(encrypted ? 11 : 7)}).areas<2>(title_row);
  std::string title = app.conversations.empty() ? "Conversations" : heading_text(app::selected_conversation_title(app));
  draw_text(buffer, title_cell, Line(Span(std::move(title), Style{}.fg_color(palette.foreground).with(tui::kBold))));
  draw_text(buffer, tag_cell, Line(Span(encrypted ? "[Encrypted]" : "[Smart]", Style{}.fg_color(palette.muted))),
            tui::Alignment::Right);

  // Messages keep the pane's side margin and, when tall enough, one free row above and below.
  const std::uint16_t inset = messages_area.height >= layout::kMessagesInsetMinHeight ? 1 : 0;
  tui::Rect messages = messages_area.inner(margin, inset);
  if (!messages.empty()) {
    MessageWindow window = chat_message_window(app, palette, messages.width, messages.height);
    // A pinned header takes the first row and the lines move down one. chat_message_window has
    // already returned one line fewer in that case, so they still fit.
    if (window.sticky) {
      draw_text(buffer, tui::Rect{messages.x, messages.y, messages.width, 1}, std::move(*window.sticky));
      messages.y = tui::Rect::sat(long{messages.y} + 1);
      messages.height = static_cast<std::uint16_t>(messages.height - 1);
    }
    tui::Paragraph(tui::Text(std::move(window.lines))).render(messages, buffer);
  }

ChatPaneLayout layout;
  // The rule row is the title area's last row; an empty title area gives its own y instead of a
  // row above it.
  layout.title_rule_y = title_area.height == 0 ? title_area.y : tui::Rect::sat(long{title_area.y} + title_area.height - 1);
  layout.composer = composer_area;
  return layout;
}

MessageWindow chat_message_window(const app::App& app, const ThemePalette& palette, std::uint16_t width,
                                  std::uint16_t height) {
  MessageWindow window;
  const app::ReadableOrder order = app::readable_item_order(app);
  if (std::vector<Line> notice = notice_lines(app, palette, order); !notice.empty()) {
    window.roles.assign(notice.size(), LineRole::Notice);
    window.lines = std::move(notice);
    return window;
  }
  // A notice is returned even at height 0; past it, zero rows give an empty window.
  if (height == 0) return window;
  const std::size_t rows = height;

  // Where the selected item stands in the list, if it is there.
  std::optional<std::size_t> selected;
  // An id that is not in the readable order leaves this empty, and the window then shows the
  // newest items as if nothing were selected.
  if (app.selected_message_id) selected = order.position_of(*app.selected_message_id);

  // Only a run of items [first_item, end_item) around the window is laid
  // out: from the newest backwards, or around the selected item, whose lines
  // are [selected_first, selected_end) of `lines`.
  const std::size_t item_count = order.size();
  auto sync = app.conversation_sync.find(app.selected_conversation_id());
  const bool has_older = sync != app.conversation_sync.end() && sync->second.has_older;
  std::deque<ListLine> lines;
  std::size_t first_item = selected.value_or(item_count);
  std::size_t end_item = first_item;
  std::size_t selected_first = 0;
  std::size_t selected_end = 0;
  // Once the oldest loaded item is laid out and older history exists, a notice line goes before
  // it, and the selected range moves down by that line. This runs at most once, since nothing is
  // prepended after first_item reaches 0.
  auto reached_start = [&] {
    if (first_item == 0 && has_older) {
      lines.push_front({LineRole::Notice, Line(Span("PgUp for earlier messages", Style{}.fg_color(palette.muted)))});
      ++selected_first, ++selected_end;
    }
  };
  auto item_lines = [&](std::size_t index) {
    // Items are rendered on each call, but only those the loops below reach.
    return ItemLines(app, app::make_readable_item(app, order[index]), palette, width).take();
  };
  // Each prepend shifts the selected item's line range by the block's size, so the range keeps
  // pointing at the same lines.
  auto prepend = [&] {
    std::vector<ListLine> block = item_lines(--first_item);
    lines.insert(lines.begin(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    selected_first += block.size(), selected_end += block.size();
    reached_start();
  };
  auto append = [&] {
    std::vector<ListLine> block = item_lines(end_item++);
    lines.insert(lines.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    if (end_item == item_count) lines.push_back({LineRole::Separator, Line()});  // after the last item
  };
  // Subtraction clamped at zero for these unsigned counts.
  auto sat_sub = [](std::size_t a, std::size_t b) { return a > b ? a - b : 0; };

  std::size_t top = 0;
  // Without a selection, chat_scroll counts rows up from the bottom, and items are prepended until
  // the lines reach rows + chat_scroll. With 10 rows, chat_scroll 3 and 15 lines built, top is 2
  // and the last 3 lines stay hidden below.
  if (!selected) {
    lines.push_back({LineRole::Separator, Line()});  // after the last item
    const std::size_t reach = rows + app.chat_scroll;
    while (first_item > 0 && lines.size() < reach) prepend();
    top = sat_sub(lines.size(), reach);
  } else {
    append();
    selected_first = 1;  // after the item's separator
    // The last item's trailing separator is not part of the selected range.
    selected_end = lines.size() - (end_item == item_count ? 1 : 0);
    if (first_item == 0) reached_start();
    // The row the selected item's last line may end on at the lowest.
    const std::size_t last_row = rows - layout::kSelectedMessageBottomGap;
    // An item taller than last_row is shown from its first line instead, so its header is in view.
    const bool tall = selected_end - selected_first > last_row;
    // Enough lines above for the item's end to sit on its row.
    while (!tall && first_item > 0 && selected_end < last_row) prepend();
    // With last_row 18 and selected_end 21, wanted_top is 3, and the item's lines stop right
    // before window row 18.
    auto wanted_top = [&] { return tall ? selected_first : sat_sub(selected_end, last_row); };
    // Enough lines below to fill the window, or the end of the list.
    while (end_item < item_count && lines.size() - wanted_top() < rows) append();
    // At the end of the list the window stops at the last line.
    while (end_item == item_count && first_item > 0 && lines.size() < rows) prepend();
    // Taking the smaller value lets the window stop at the list's last line instead of leaving
    // empty rows under the item.
    top = std::min(sat_sub(lines.size(), rows), wanted_top());
  }
  // At the very top of the list no header is pinned.
  const bool at_start = first_item == 0 && top == 0;

  // Pin the first header line of a message scrolled into its middle: the top
  // row is inside an item, below its header and its box's top edge.
  const LineRole top_role = lines[top].role;
  if (!at_start && rows >= layout::kPinnedHeaderMinHeight &&
      (top_role == LineRole::Body || top_role == LineRole::BoxBottom)) {
    // Walks upwards from the row above the top and stops at the item's separator, so only the
    // message under the top row is searched. The Header line found is that message's first header
    // line.
    for (std::size_t i = top; i-- > 0;) {
      if (lines[i].role == LineRole::Separator) break;
      if (lines[i].role == LineRole::Header) {
        window.sticky = lines[i].line;
        break;
      }
    }
  }
  // The pinned header takes one row, so one line fewer is shown.
  const std::size_t shown = window.sticky ? rows - 1 : rows;
  const std::size_t end = std::min(lines.size(), top + shown);
  for (std::size_t i = top; i < end; ++i) {
    window.roles.push_back(lines[i].role);
    window.lines.push_back(std::move(lines[i].line));
  }
  return window;
}

}  // namespace mirelo::ui
