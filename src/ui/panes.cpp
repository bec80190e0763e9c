#include "ui/panes.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "app/app_state.hpp"
#include "app/readable_items.hpp"
#include "main/text.hpp"
#include "presentation/message_text.hpp"
#include "ui/composer_view.hpp"
#include "ui/message_lines.hpp"

namespace mirelo::ui {
namespace {

using api::json_field_text;
using nlohmann::json;
using tui::Line;
using tui::Span;
using tui::Style;

// The body of a message is cut to this many lines in the chat pane.
constexpr std::size_t kBodyLines = 8;

bool is_private_conversation(const json* conversation) {
  return conversation != nullptr && json_field_text(*conversation, "mode") == "private";
}

// A separator has no spans; a message's first line starts with an empty,
// unstyled marker span.
bool is_separator(const Line& line) { return line.spans.empty(); }
bool is_marker(const Line& line) {
  return !line.spans.empty() && line.spans.front().content.empty() && line.spans.front().style == Style{};
}

bool is_own(const app::App& app, const app::ReadableItem& item) {
  if (item.is_private || json_field_text(item.raw, "kind") == "assistant") return false;
  if (app.user_id.empty()) return item.sender == "You";
  static const json kNull;
  const json& sender = item.raw.is_object() && item.raw.contains("sender") ? item.raw["sender"] : kNull;
  return sender.is_object() && json_field_text(sender, "id") == app.user_id;
}

// The lines of one item, its leading separator first.
class ItemLines {
 public:
  ItemLines(const app::App& app, const app::ReadableItem& item, const ThemePalette& palette, std::uint16_t width)
      : palette_(palette), width_(width), private_(item.is_private), own_(is_own(app, item)) {
    const int w = own_ ? width - 2 : private_ ? width - 4 : width;
    w_ = static_cast<std::uint16_t>(w < 3 ? 2 : w);
    build(item, item.id == app.selected_message_id);
  }

  std::vector<Line> take() { return std::move(lines_); }

 private:
  void push(Line line) {
    if (private_) {
      line = boxed_line(std::move(line), palette_.private_panel, palette_.border, width_);
    } else if (own_) {
      line.spans.insert(line.spans.begin(), Span("│ ", Style{}.fg_color(palette_.border)));
    } else if (line.spans.empty()) {
      line.spans.emplace_back(" ");
    }
    lines_.push_back(std::move(line));
  }

  void push_wrapped(const Line& line) {
    for (Line& part : wrap_spans(line, w_, true, 0)) push(std::move(part));
  }

  void build(const app::ReadableItem& item, bool selected) {
    const Style muted = Style{}.fg_color(palette_.muted);
    lines_.emplace_back();  // separator
    if (private_) lines_.push_back(rounded_border_line(palette_.private_panel, palette_.border, width_, true));

    const std::size_t header_at = lines_.size();
    push_wrapped(message_header_line(item, palette_.muted, palette_.accent, false));
    lines_[header_at].spans.insert(lines_[header_at].spans.begin(), Span());

    std::vector<Line> body;
    std::size_t question_lines = 0;
    if (item.question) {
      body.emplace_back(Span("You asked", muted));
      std::vector<Line> question = render_message_text(*item.question, palette_, w_);
      question_lines = question.size();
      for (std::size_t i = 0; i < std::min<std::size_t>(2, question.size()); ++i) body.push_back(std::move(question[i]));
      if (question_lines >= 3) body.emplace_back(Span("…", muted));
      body.emplace_back(Span(strip_control_chars(item.sender), Style{}.fg_color(palette_.accent)));
    }
    std::vector<Line> text = render_message_text(item.text, palette_, w_);
    body.insert(body.end(), std::make_move_iterator(text.begin()), std::make_move_iterator(text.end()));

    const bool cut = body.size() > kBodyLines || question_lines >= 3;
    if (cut && body.size() >= kBodyLines) body.resize(kBodyLines);
    for (Line& line : body) push(std::move(line));
    if (cut) push_wrapped(Line(Span("… Ctrl+O to read full message", muted)));

    for (const Line& line : message_extra_lines(item, palette_, false)) push_wrapped(line);
    if (private_) lines_.push_back(rounded_border_line(palette_.private_panel, palette_.border, width_, false));

    if (selected) {
      for (std::size_t i = 1; i < lines_.size(); ++i) {
        lines_[i].style.bg = palette_.selection;
        for (Span& span : lines_[i].spans) {
          if (!span.content.empty()) span.style.bg = palette_.selection;
        }
      }
    }
  }

  const ThemePalette& palette_;
  std::uint16_t width_;
  std::uint16_t w_ = 2;
  bool private_;
  bool own_;
  std::vector<Line> lines_;
};

std::vector<Line> notice_lines(const app::App& app, const ThemePalette& palette,
                               const std::vector<app::ItemSource>& order) {
  const Style muted = Style{}.fg_color(palette.muted);
  if (app.conversations.empty()) return {Line(), Line("No conversations yet."), Line(Span("Ctrl+N to start one.", muted))};
  const json* conversation = app.selected_conversation_record();
  if (is_private_conversation(conversation)) {
    return {Line(),
            Line(api::conversation_title(app.user_id, *conversation)),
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

}  // namespace

// Placeholder until the conversation list and the messages are drawn: only
// the rows the frame joins to are laid out.
void draw_conversations_pane(tui::Frame&, const app::App&, tui::Rect, const ThemePalette&, bool) {}

ChatPaneLayout draw_chat_pane(tui::Frame&, const app::App& app, tui::Rect area,
                              const ThemePalette&, bool) {
  std::uint16_t title = area.height >= 10 ? 3 : area.height >= 7 ? 2 : 1;
  title = std::min(title, area.height);
  std::uint16_t composer = std::min<std::uint16_t>(composer_height(app, area, title),
                                                   static_cast<std::uint16_t>(area.height - title));
  ChatPaneLayout layout;
  layout.title_rule_y = static_cast<std::uint16_t>(area.y + (title > 0 ? title - 1 : 0));
  layout.composer = tui::Rect{area.x, static_cast<std::uint16_t>(area.bottom() - composer),
                              area.width, composer};
  return layout;
}

MessageWindow chat_message_window(const app::App& app, const ThemePalette& palette, std::uint16_t width,
                                  std::uint16_t height) {
  MessageWindow window;
  const std::vector<app::ItemSource> order = app::readable_item_order(app);
  if (std::vector<Line> notice = notice_lines(app, palette, order); !notice.empty()) {
    window.lines = std::move(notice);
    return window;
  }
  if (height == 0) return window;

  // Where the selected item stands in the list, if it is there.
  std::optional<std::size_t> selected;
  if (app.selected_message_id) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (app::readable_item_id(order[i]) == *app.selected_message_id) {
        selected = i;
        break;
      }
    }
  }

  // Lay the items out from the newest backwards, only as far as the window
  // reaches. Distances count lines from the end of the whole list.
  const std::size_t hm = height;
  std::deque<Line> tail;
  tail.emplace_back();  // the separator after the last item
  std::size_t sel_start = 0, sel_end = 0;  // distances of the selected item's first and end line
  bool all = false;
  // How far from the end the window's top line is; none while it depends on
  // lines not laid out yet.
  auto top_distance = [&](std::size_t n) -> std::optional<std::size_t> {
    if (!selected) return std::min(hm + app.chat_scroll, n);
    if (sel_start == 0) return std::nullopt;
    const std::size_t item_lines = sel_start - sel_end;
    const std::size_t want = item_lines > hm - 1 ? sel_start : std::min(sel_end + hm - 1, n);
    return std::max(std::min(hm, n), want);
  };
  const std::size_t unknown = static_cast<std::size_t>(-1);
  for (std::size_t i = order.size();;) {
    if (i == 0) {
      all = true;
      break;
    }
    if (auto d = top_distance(unknown); d && tail.size() >= *d) break;
    --i;
    std::vector<Line> lines = ItemLines(app, app::make_readable_item(app, order[i]), palette, width).take();
    tail.insert(tail.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    if (selected && *selected == i) {
      sel_start = tail.size() - 1;
      sel_end = tail.size() - lines.size();
    }
  }
  if (all) {
    auto sync = app.conversation_sync.find(app.selected_conversation_id());
    if (sync != app.conversation_sync.end() && sync->second.has_older) {
      tail.emplace_front(Span("PgUp for earlier messages", Style{}.fg_color(palette.muted)));
    }
  }

  const std::size_t n = tail.size();
  const std::size_t top = n - top_distance(all ? n : unknown).value_or(n);
  const bool at_start = all && top == 0;

  // Pin the first header line of a message scrolled into its middle.
  if (!at_start && hm >= 2 && !tail[top].spans.empty() && !is_marker(tail[top]) &&
      !tail[top].spans.front().content.starts_with("╭")) {
    for (std::size_t i = top; i-- > 0;) {
      if (is_separator(tail[i])) break;
      if (is_marker(tail[i])) {
        window.sticky = tail[i];
        break;
      }
    }
  }
  const std::size_t rows = window.sticky ? hm - 1 : hm;
  const std::size_t end = std::min(n, top + rows);
  window.lines.assign(std::make_move_iterator(tail.begin() + static_cast<std::ptrdiff_t>(top)),
                      std::make_move_iterator(tail.begin() + static_cast<std::ptrdiff_t>(end)));
  return window;
}

}  // namespace mirelo::ui
