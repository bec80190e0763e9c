/*
 * Builds the styled lines a readable item is drawn with. The header and extra lines come from the
 * item's fields and its raw JSON record; message_body_lines joins the rendered question and text
 * with the extra lines wrapped to the width. boxed_line and rounded_border_line frame lines into a
 * box of a given width.
 */
#include "ui/message_lines.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "base/text.hpp"
#include "presentation/message_text.hpp"

namespace mirelo::ui {
namespace {

using api::json_field_text;
using api::member;
using nlohmann::json;
using tui::Line;
using tui::Span;
using tui::Style;

// Whether byte `pos` of `text` starts a character (or is the end).
bool on_boundary(std::string_view text, std::size_t pos) {
  // A byte starts a character unless its top two bits are 10, the mark of a UTF-8 continuation
  // byte.
  return pos == text.size() || (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80);
}

std::string action_title(const json& action) {
  // The first non-empty of these fields names the action, in this order.
  for (const char* key : {"summary", "description", "name", "tool"}) {
    std::string text = json_field_text(action, key);
    if (!text.empty()) return text;
  }
  return "Assistant action";
}

void append(std::vector<Line>& out, std::vector<Line> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

Line message_header_line(const app::ReadableItem& item, tui::Color meta, tui::Color name, bool show_id) {
  const Style meta_style = Style{}.fg_color(meta);
  Line line;
  line.spans.emplace_back(strip_control_chars(item.sender), Style{}.fg_color(name).with(tui::kBold));
  if (item.is_private) line.spans.emplace_back(" · Only you", meta_style);
  const std::string_view created = item.created_at;
  // The time is the five bytes from offset 11; the boundary checks keep the cut from splitting a
  // multi-byte character, and a shorter stamp adds no time.
  if (created.size() >= 16 && on_boundary(created, 11) && on_boundary(created, 16)) {
    line.spans.emplace_back(fmt::format("  {}", created.substr(11, 5)), meta_style);
  }
  if (show_id) line.spans.emplace_back(fmt::format("  #{}", strip_control_chars(item.id)), meta_style);
  return line;
}

std::vector<Line> message_extra_lines(const app::ReadableItem& item, const ThemePalette& palette, bool with_commands) {
  const json& raw = item.raw;
  std::vector<Line> lines;
  if (!raw.is_object()) return lines;
  if (api::has_set_member(raw, "deleted_at")) return lines;
  const Style muted = Style{}.fg_color(palette.muted);
  const Style accent = Style{}.fg_color(palette.accent);

  if (const json* reply = member(raw, "reply_to"); reply != nullptr && !reply->is_null()) {
    lines.emplace_back(Span("↳ Reply to #" + strip_control_chars(json_field_text(*reply, "id")), muted));
  }
  if (const json* files = member(raw, "attachments"); files != nullptr && files->is_array()) {
    for (const json& file : *files) {
      std::string text = "File: " + strip_control_chars(json_field_text(file, "name"));
      // With commands, each file gives two lines, its name and then its download command, split at
      // the line feed into separate lines below.
      if (with_commands) text += fmt::format("\n/download {} PATH", strip_control_chars(json_field_text(file, "id")));
      std::string_view rest = text;
      for (;;) {
        std::size_t feed = rest.find('\n');
        lines.emplace_back(Span(std::string(rest.substr(0, feed)), accent));
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
      }
    }
  }
  if (const json* reactions = member(raw, "reactions"); reactions != nullptr && reactions->is_array()) {
    std::string joined;
    for (const std::string& summary : api::reaction_summaries(api::array_items(*reactions))) {
      // Reaction summaries share one line, three spaces apart; with none, no line is added.
      if (!joined.empty()) joined += "   ";
      joined += summary;
    }
    if (!joined.empty()) lines.emplace_back(Span(std::move(joined), accent));
  }
  if (const json* actions = member(raw, "actions"); actions != nullptr && actions->is_array()) {
    for (const json& action : *actions) {
      std::string text = strip_control_chars(action_title(action));
      std::string status = strip_control_chars(json_field_text(action, "status"));
      // A status follows the title after " · "; with commands an "Action ID" line follows each
      // action.
      if (!status.empty()) text += " · " + status;
      lines.emplace_back(Span(std::move(text), accent));
      if (with_commands) {
        lines.emplace_back(Span("Action ID: " + strip_control_chars(json_field_text(action, "id")), muted));
      }
    }
  }
  return lines;
}

std::vector<Line> message_body_lines(const app::ReadableItem& item, const ThemePalette& palette, std::uint16_t width) {
  std::vector<Line> lines;
  // A question comes first under a "You asked" heading, then a blank line and the sender's name
  // above the answer.
  if (item.question) {
    lines.emplace_back(Span("You asked", Style{}.fg_color(palette.muted).with(tui::kBold)));
    append(lines, presentation::render_message_text(*item.question, palette, width));
    lines.emplace_back();
    lines.emplace_back(Span(strip_control_chars(item.sender), Style{}.fg_color(palette.accent).with(tui::kBold)));
  }
  append(lines, presentation::render_message_text(item.text, palette, width));
  std::vector<Line> extra = message_extra_lines(item, palette, true);
  if (!extra.empty()) {
    // A blank line separates the text from the extra lines, each wrapped to the width.
    lines.emplace_back();
    for (const Line& line : extra) append(lines, presentation::wrap_spans(line, width, true, 0));
  }
  return lines;
}

Line boxed_line(Line line, tui::Color fill, tui::Color border, std::uint16_t width) {
  std::size_t content = 0;
  for (const Span& span : line.spans) content += span.width();
  // Four columns go to the edges "│ " and " │"; width 20 with 10 columns of content gives 6 spaces
  // of padding, 20 columns in all.
  const std::size_t inner = width < 4 ? 0 : width - 4u;
  const std::size_t padding = inner > content ? inner - content : 0;
  const Style edge = Style{}.fg_color(border).bg_color(fill);

  std::vector<Span> spans;
  spans.reserve(line.spans.size() + 3);
  spans.emplace_back("│ ", edge);
  for (Span& span : line.spans) {
    // Each span keeps its foreground but takes the box's fill as background.
    span.style.bg = fill;
    spans.push_back(std::move(span));
  }
  spans.emplace_back(std::string(padding, ' '), Style{}.bg_color(fill));
  spans.emplace_back(" │", edge);
  line.spans = std::move(spans);
  return line;
}

Line rounded_border_line(tui::Color fill, tui::Color border, std::uint16_t width, bool top) {
  std::string text = top ? "╭" : "╰";
  // Corners take two columns and the loop adds width - 2 dashes, so width 5 gives "╭───╮"; widths
  // under 3 give corners only.
  for (int i = 2; i < width; ++i) text += "─";
  text += top ? "╮" : "╯";
  return Line(Span(std::move(text), Style{}.fg_color(border).bg_color(fill)));
}

}  // namespace mirelo::ui
