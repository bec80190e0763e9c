/*
 * Draws the whole main screen in a fixed order: background, a size notice on small terminals, the
 * outer frame, header and chat area. After those come the status, footer, border junctions, the
 * terminal pane, and last the terminal hint bar or the open overlay. The chat area is split
 * between the terminal pane, the conversation list and the chat pane by width. Wherever a rule
 * meets another border, a tee glyph is written over the cell afterwards. The file also holds
 * shared drawing helpers for themed boxes, heading text and key hint spans.
 */
#include "ui/screen.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/records.hpp"
#include "app/app_state.hpp"
#include "base/text.hpp"
#include "presentation/frame_layout.hpp"
#include "ui/terminal_pane_view.hpp"
#include "tui/frame.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/composer_view.hpp"
#include "ui/overlay_view.hpp"
#include "ui/panes.hpp"

namespace mirelo::ui {

namespace {

using presentation::FrameLayout;
using presentation::frame_layout;
using presentation::split_chat_terminal;

using tui::Rect;
using tui::Style;

constexpr std::string_view kSizeNotice =
    "Mirelo Workbench Edition\n\nPlease resize to at least 45 \u00d7 18.\nCtrl+Q to quit.";

// The conversations pane needs a chat area this wide to stand beside the chat.
constexpr std::uint16_t kSidePaneMinChatWidth = 78;

std::uint16_t u16(long v) { return Rect::sat(v); }

// Overwrites one cell with a border glyph so that separately drawn rules and borders join. It must
// run after both of them are drawn.
void put_junction(tui::Frame& frame, std::uint16_t x, std::uint16_t y, std::string_view glyph,
                  const ThemePalette& palette) {
  frame.buffer().set_string(x, y, glyph, fg(palette.border));
}

// Demo mode wins over the connection state; a state outside the listed cases gives an empty label.
std::string_view connection_label(const app::App& app) {
  if (app.demo) return "Demo";
  switch (app.connection_state) {
    case app::ConnectionState::Connecting: return "Connecting\u2026";
    case app::ConnectionState::Connected: return "Connected";
    case app::ConnectionState::Reconnecting: return "Reconnecting\u2026";
    case app::ConnectionState::SignInRequired: return "Sign in required";
  }
  return "";
}

// A bar with a border on the given side only, filled with the bar background.
tui::Block bar_block(std::uint8_t side, const ThemePalette& palette) {
  return tui::Block()
      .borders(side)
      .border_type(tui::BorderType::Plain)
      .border_style(fg(palette.border))
      .style(fg(palette.foreground).bg_color(palette.bar));
}

void draw_header(tui::Frame& frame, const FrameLayout& layout, std::uint16_t screen_width,
                 const app::App& app, const ThemePalette& palette) {
  frame.render(bar_block(tui::kBorderBottom, palette), layout.header);
  const Rect& c = layout.content;
  // The text row is one below the header's top when the header has at least three rows, and it is
  // inset two columns from the content on each side. The right 18 columns hold the connection
  // label, which is enough for "Sign in required".
  std::uint16_t row_y = u16(layout.header.y + (layout.header.height >= 3 ? 1 : 0));
  Rect row{u16(c.x + 2), row_y, u16(long{c.width} - 4), 1};
  auto [left, right] = tui::Layout::horizontal({tui::Min(1), tui::Length(18)}).areas<2>(row);

  tui::Line title(std::vector<tui::Span>{tui::Span("mirelo", fg(palette.foreground).with(tui::kBold))});
  // The edition subtitle appears only at 60 columns or more.
  if (screen_width >= 60) title.spans.emplace_back("   Workbench Edition", fg(palette.muted));
  frame.render(tui::Paragraph(tui::Text(std::move(title))), left);
  frame.render(tui::Paragraph(tui::Text(tui::Line(tui::Span(std::string(connection_label(app)),
                                                             fg(palette.muted)))))
                   .alignment(tui::Alignment::Right),
               right);
}

void draw_status(tui::Frame& frame, const FrameLayout& layout, const app::App& app,
                 const ThemePalette& palette) {
  const Rect& c = layout.content;
  // Nothing is drawn when there are no status rows or when the content is narrower than the four
  // columns of side inset.
  if (layout.status.height == 0 || c.width < 4) return;
  Rect area{u16(c.x + 2), layout.status.y, u16(c.width - 4), layout.status.height};
  tui::Color color = app.status_is_error ? palette.alert : palette.muted;
  frame.render(tui::Paragraph(tui::Text(strip_control_chars(app.status), fg(color))).wrap(true),
               area);
}

// The footer's hint row, the row the terminal's hint bar replaces.
Rect footer_row(const FrameLayout& layout) {
  const Rect& c = layout.content;
  // One row below the footer's top border.
  return Rect{u16(c.x + 2), u16(layout.footer.y + 1), u16(long{c.width} - 4), 1};
}

void draw_footer(tui::Frame& frame, const FrameLayout& layout, std::uint16_t screen_width,
                 const app::App& app, const ThemePalette& palette) {
  frame.render(bar_block(tui::kBorderTop, palette), layout.footer);
  // The right column widens at 91 and 125 columns to fit the longer right hints chosen below.
  std::uint16_t right_width = screen_width >= 125 ? 45 : screen_width >= 91 ? 37 : 22;
  auto [left, right] =
      tui::Layout::horizontal({tui::Min(1), tui::Length(right_width)}).areas<2>(footer_row(layout));

  std::vector<KeyHint> left_hints;
  // Left hints follow the focus first: the conversation list, then a selected message. Only after
  // that come the composer's hints, which shrink with the screen width.
  if (app.list_focused && screen_width >= 60) {
    left_hints = {{"Enter", "open"}, {"Tab", "write"}};
  } else if (app.list_focused) {
    left_hints = {{"Enter", "open"}};
  } else if (app.selected_message_id) {
    left_hints = {{"\u2191\u2193", "message"}, {"Enter", "actions"}};
  } else if (screen_width >= 91) {
    left_hints = {{"Enter", "send"}, {"\u2191", "messages"}, {"F6", "terminal"}};
  } else if (screen_width >= 60) {
    left_hints = {{"Enter", "send"}, {"Tab", "chats"}};
  } else {
    left_hints = {{"Tab", "chats"}};
  }
  std::vector<KeyHint> right_hints;
  if (screen_width >= 125) {
    right_hints = {{"Ctrl O", "read"}, {"Ctrl K", "commands"}, {"F1", "help"}};
  } else if (screen_width >= 91) {
    right_hints = {{"^O", "read"}, {"^K", "commands"}, {"F1", "help"}};
  } else {
    right_hints = {{"^O", "read"}, {"F1", "help"}};
  }
  frame.render(tui::Paragraph(tui::Text(tui::Line(hint_spans(left_hints, palette)))), left);
  frame.render(tui::Paragraph(tui::Text(tui::Line(hint_spans(right_hints, palette))))
                   .alignment(tui::Alignment::Right),
               right);
}

}  // namespace

// A border role of 1 gives the accent border; any other value gives the plain border colour.
tui::Block themed_block(std::string title, const ThemePalette& palette, int border_role) {
  return tui::Block()
      .borders(tui::kBorderAll)
      .border_type(tui::BorderType::Rounded)
      .border_style(fg(border_role == 1 ? palette.accent : palette.border))
      .style(fg(palette.foreground).bg_color(palette.panel))
      .title(tui::Line(std::move(title)));
}

std::string heading_text(std::string_view text) {
  // All leading '#' marks are dropped before trimming, and one is added back with a space: "##
  // Plans " becomes "# Plans".
  std::string cleaned = strip_control_chars(text);
  std::string_view rest = cleaned;
  while (rest.starts_with('#')) rest.remove_prefix(1);
  return fmt::format("# {}", trim_white_space(rest));
}

std::vector<tui::Span> key_hint_spans(std::string_view key, std::string_view label,
                                      tui::Color label_color, tui::Color key_color) {
  // The key is bracketed and bold, and the label ends in two spaces that separate it from the next
  // hint.
  return {tui::Span(fmt::format("[{}] ", key), fg(key_color).with(tui::kBold)),
          tui::Span(fmt::format("{}  ", label), fg(label_color))};
}

// Two spans per hint, in order, for a single line.
std::vector<tui::Span> hint_spans(std::span<const KeyHint> hints, const ThemePalette& palette) {
  std::vector<tui::Span> spans;
  spans.reserve(hints.size() * 2);
  for (const KeyHint& hint : hints) {
    for (tui::Span& span : key_hint_spans(hint.key, hint.label, palette.muted, palette.accent)) {
      spans.push_back(std::move(span));
    }
  }
  return spans;
}

tui::List list_with_marker(tui::List list) {
  return std::move(list).highlight_symbol("\u203a ");
}

void draw_screen(tui::Frame& frame, const app::App& app, const ThemePalette& palette,
                 const local_terminal::LocalTerminal* terminal, bool terminal_focused) {
  const Rect area = frame.area();
  frame.render(tui::Block().style(fg(palette.foreground).bg_color(palette.background)), area);

  // Below the minimum size only the notice is drawn, and the overlay is not drawn either.
  if (area.width < kMinWidth || area.height < kMinHeight) {
    frame.render(tui::Paragraph(tui::Text(kSizeNotice)).wrap(true), area);
    return;
  }

  // The outer rounded frame sits one cell inside the screen. The header, body, status and footer
  // rows come from frame_layout, which also takes the status text.
  frame.render(themed_block("", palette, 0), area.inner(1, 1));
  const FrameLayout layout = frame_layout(area, app.status);
  const Rect& c = layout.content;

  draw_header(frame, layout, area.width, app, palette);

  Rect chat_area = layout.body;
  Rect terminal_area;
  // With a terminal, the body is split first, and everything below uses only its chat part.
  if (terminal != nullptr) std::tie(chat_area, terminal_area) = split_chat_terminal(layout.body);

  std::uint16_t list_width = 0;
  if (chat_area.width >= kSidePaneMinChatWidth) {
    // The side list takes 23% of the content width, clamped to 22–36 columns, plus one column for
    // its right border. A content width of 120 gives 27 + 1 = 28.
    list_width = u16(std::clamp<long>(23L * c.width / 100, 22, 36) + 1);
  }
  auto [list_area, pane_area] =
      tui::Layout::horizontal({tui::Length(list_width), tui::Min(1)}).areas<2>(chat_area);
  const bool side_pane = list_width > 0;
  const std::uint16_t list_border_x = u16(long{list_area.right()} - 1);

  // A chat area too narrow for the side list shows the list alone while it has focus, and the chat
  // pane otherwise.
  if (chat_area.width < kSidePaneMinChatWidth && app.list_focused) {
    draw_conversations_pane(frame, app, chat_area, palette, false);
  } else {
    if (side_pane) draw_conversations_pane(frame, app, list_area, palette, true);
    ChatPaneLayout chat = draw_chat_pane(frame, app, pane_area, palette, terminal_focused);
    draw_composer(frame, app, chat.composer, pane_area, palette, terminal_focused);
    // Tees join the title rule and the composer's top row to the list's right border and to the
    // column just right of the chat area.
    for (std::uint16_t y : {chat.title_rule_y, chat.composer.y}) {
      if (side_pane) put_junction(frame, list_border_x, y, "\u251c", palette);
      put_junction(frame, chat_area.right(), y, "\u2524", palette);
    }
  }

  draw_status(frame, layout, app, palette);
  draw_footer(frame, layout, area.width, app, palette);

  // The header's bottom rule and the footer's top border get tees on the outer frame, one column
  // either side of the content. They get downward and upward tees where the list border meets
  // them.
  const std::uint16_t header_rule_y = u16(long{layout.header.bottom()} - 1);
  const std::uint16_t footer_rule_y = layout.footer.y;
  for (std::uint16_t y : {header_rule_y, footer_rule_y}) {
    put_junction(frame, u16(c.x - 1), y, "\u251c", palette);
    put_junction(frame, c.right(), y, "\u2524", palette);
  }
  if (side_pane) {
    put_junction(frame, list_border_x, header_rule_y, "\u252c", palette);
    put_junction(frame, list_border_x, footer_rule_y, "\u2534", palette);
  }

  if (terminal != nullptr) draw_terminal_pane(frame, terminal_area, *terminal, palette, terminal_focused);

  // With the terminal focused, its hint bar replaces the footer's hint row and no overlay is
  // drawn. Otherwise an open overlay is drawn last, so it covers everything else.
  if (terminal_focused && terminal != nullptr) {
    draw_terminal_hint_bar(frame, footer_row(layout), *terminal, palette);
  } else if (app.overlay) {
    draw_overlay(frame, app, *app.overlay, palette);
  }
}

}  // namespace mirelo::ui
