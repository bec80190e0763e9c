/*
 * Checks the builders that render one readable item. They produce a header line (sender, privacy
 * note, time and an optional id), extra lines taken from the item's raw JSON (reply, files,
 * reactions, actions), a body that stacks question, answer and extras with wrapping, and the
 * helpers that frame a line between rounded borders. Each test builds items through item_with and
 * compares either exact spans with their styles or only the visible texts. Control bytes in names
 * and file names are expected to vanish from the output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_palette.hpp"
#include "ui/message_lines.hpp"
#include "support/line_texts.hpp"

namespace mirelo::ui {
namespace {

using testing::texts;

using nlohmann::json;
using tui::Line;
using tui::Span;
using tui::Style;

const ThemePalette kPalette = testing::distinct_palette();
const tui::Color kMeta = kPalette.muted;
const tui::Color kName = kPalette.accent;

// Every item has id 42, sender Brin and text hello; only raw and created_at vary, and the default
// timestamp puts 14:03 at bytes 11 to 15.
app::ReadableItem item_with(json raw, std::string created_at = "2024-05-01T14:03:00+00:00") {
  app::ReadableItem item;
  item.id = "42";
  item.sender = "Brin";
  item.text = "hello";
  item.created_at = std::move(created_at);
  item.raw = std::move(raw);
  return item;
}

TEST(MessageHeaderLineTest, Spans) {
  app::ReadableItem item = item_with(json::object());
  item.is_private = true;
  item.sender = "Mi\x1brelo";
  // The escape byte inside the sender is dropped, the privacy note follows the name, and the final
  // true adds the id span.
  Line line = message_header_line(item, kMeta, kName, true);
  EXPECT_EQ(line.spans, (std::vector<Span>{Span("Mirelo", Style{}.fg_color(kName).with(tui::kBold)),
                                           Span(" · Only you", Style{}.fg_color(kMeta)),
                                           Span("  14:03", Style{}.fg_color(kMeta)),
                                           Span("  #42", Style{}.fg_color(kMeta))}));

  struct Case {
    const char* created_at;
    const char* header;
  };
  // The time is bytes 11 to 15 of created_at. It shows only when the string has at least 16 bytes
  // and bytes 11 and 16 both start a character. Nothing checks that the bytes form a time, so the
  // last case shows t 14:.
  const Case cases[] = {
      {"2024-05-01T14:03", "Brin  14:03"},  // exactly 16 bytes
      {"2024-05-01T14:0", "Brin"},
      {"", "Brin"},
      {"2024-05-01\u00e914:03:00", "Brin"},           // byte 11 inside a character
      {"2024-05-01T14:0\u00e9:00", "Brin"},           // byte 16 inside a character
      {"yesterday at 14:03 or so", "Brin  t 14:"},    // any text of that length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts({message_header_line(item_with(json::object(), c.created_at), kMeta, kName, false)})[0], c.header)
        << c.created_at;
  }
}

TEST(MessageExtraLinesTest, ReplyFilesReactionsAndActions) {
  // Action fallbacks: an empty summary gives description plus status, a null name with a tool
  // object shows the tool as compact JSON, and an empty object or a non-object entry shows
  // Assistant action.
  const json raw = {
      {"reply_to", {{"id", 41}}},
      {"attachments", {{{"name", "notes\x07.txt"}, {"id", "a-1"}}, {{"name", "b.png"}}}},
      {"reactions", {{{"emoji", "👍"}, {"count", 2}}, {{"emoji", "✅"}, {"count", 1}}}},
      {"actions",
       {{{"summary", ""}, {"description", "Searched"}, {"status", "complete"}, {"id", 9}},
        {{"name", nullptr}, {"tool", {{"k", 1}}}},
        json::object(),
        "not an object"}},
  };
  EXPECT_EQ(texts(message_extra_lines(item_with(raw), kPalette, false)),
            (std::vector<std::string>{"↳ Reply to #41", "File: notes.txt", "File: b.png", "👍 2   ✅ 1",
                                      "Searched · complete", "{\"k\":1}", "Assistant action", "Assistant action"}));
  // With the last argument true, each file gains a download command and each action an Action ID
  // line; a missing id leaves an empty gap in either.
  EXPECT_EQ(texts(message_extra_lines(item_with(raw), kPalette, true)),
            (std::vector<std::string>{"↳ Reply to #41", "File: notes.txt", "/download a-1 PATH", "File: b.png",
                                      "/download  PATH", "👍 2   ✅ 1", "Searched · complete", "Action ID: 9",
                                      "{\"k\":1}", "Action ID: ", "Assistant action", "Action ID: ", "Assistant action",
                                      "Action ID: "}));
  std::vector<Line> lines = message_extra_lines(item_with(raw), kPalette, true);
  // Reply and action-id lines are muted, while file lines use the accent colour.
  EXPECT_EQ(lines[0].spans[0].style, Style{}.fg_color(kPalette.muted));
  EXPECT_EQ(lines[1].spans[0].style, Style{}.fg_color(kPalette.accent));
  EXPECT_EQ(lines[7].spans[0].style, Style{}.fg_color(kPalette.muted));

  json deleted = raw;
  deleted["deleted_at"] = "2024-05-01T14:03:00Z";
  // A non-empty deleted_at hides every extra line; an empty string or null leaves all eight lines
  // in place.
  EXPECT_TRUE(message_extra_lines(item_with(deleted), kPalette, true).empty());
  for (json kept : {json(""), json(nullptr)}) {
    deleted["deleted_at"] = kept;
    EXPECT_EQ(message_extra_lines(item_with(deleted), kPalette, false).size(), 8u);
  }
  // A raw value that is not an object, a null reply_to or an empty reactions array each produce
  // nothing, but a string reply_to still yields the reply line with an empty id.
  EXPECT_TRUE(message_extra_lines(item_with(json::array({1})), kPalette, true).empty());
  EXPECT_TRUE(message_extra_lines(item_with(json{{"reply_to", nullptr}, {"reactions", json::array()}}), kPalette, true).empty());
  EXPECT_EQ(texts(message_extra_lines(item_with(json{{"reply_to", "x"}}), kPalette, true)),
            std::vector<std::string>{"↳ Reply to #"});
}

TEST(MessageBodyLinesTest, QuestionTextAndCommands) {
  app::ReadableItem item = item_with(json{{"attachments", {{{"name", "a"}, {"id", "f"}}}}});
  item.sender = "Mirelo";
  item.question = "Why **now**?";
  item.text = "Because.";
  std::vector<Line> lines = message_body_lines(item, kPalette, 40);
  // The question block comes first: a muted bold label, the question with its markdown markers
  // removed, a blank, the accent bold sender and the text. A blank then separates the extra lines,
  // which include the download command.
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"You asked", "Why now?", "", "Mirelo", "Because.", "", "File: a",
                                                    "/download f PATH"}));
  EXPECT_EQ(lines[0].spans[0].style, Style{}.fg_color(kPalette.muted).with(tui::kBold));
  EXPECT_EQ(lines[3].spans[0].style, Style{}.fg_color(kPalette.accent).with(tui::kBold));
  // Without a question or extras the body is the text alone, with no header and no blank line.
  EXPECT_EQ(texts(message_body_lines(item_with(json::object()), kPalette, 40)), std::vector<std::string>{"hello"});
  // Extra lines wrap to the width.
  app::ReadableItem narrow = item_with(json{{"reply_to", {{"id", 123456}}}});
  EXPECT_EQ(texts(message_body_lines(narrow, kPalette, 8)),
            (std::vector<std::string>{"hello", "", "↳ Reply", "to", "#123456"}));
}

TEST(PrivateBoxTest, BoxedAndBorderLines) {
  const tui::Color fill = kPalette.private_panel, border = kPalette.border;
  const Style edge = Style{}.fg_color(border).bg_color(fill);
  // Width 10 includes the borders, so 10 − 4 leaves 6 inner columns. ab and the wide 中 take 4 of
  // them and a 2-space padding span follows. Inner spans keep their foreground and take the fill
  // background.
  Line boxed = boxed_line(Line(std::vector<Span>{Span("ab", Style{}.fg_color(kMeta)), Span("中")}), fill, border, 10);
  EXPECT_EQ(boxed.spans, (std::vector<Span>{Span("│ ", edge), Span("ab", Style{}.fg_color(kMeta).bg_color(fill)),
                                            Span("中", Style{}.bg_color(fill)), Span("  ", Style{}.bg_color(fill)),
                                            Span(" │", edge)}));
  Line wide = boxed_line(Line("too wide"), fill, border, 6);
  EXPECT_EQ(texts({wide})[0], "│ too wide │");  // not cut; an empty padding span
  EXPECT_EQ(wide.spans[2], Span("", Style{}.bg_color(fill)));
  EXPECT_EQ(texts({boxed_line(Line(), fill, border, 2)})[0], "│  │");

  // The rule holds width − 2 dashes between its corners. Width 2 has none, and width 0 still draws
  // both corners.
  EXPECT_EQ(rounded_border_line(fill, border, 5, true), Line(Span("╭───╮", edge)));
  EXPECT_EQ(rounded_border_line(fill, border, 5, false), Line(Span("╰───╯", edge)));
  EXPECT_EQ(rounded_border_line(fill, border, 2, true), Line(Span("╭╮", edge)));
  EXPECT_EQ(rounded_border_line(fill, border, 0, false), Line(Span("╰╯", edge)));
}

}  // namespace
}  // namespace mirelo::ui
