/*
 * Tests the snapshot command: `snapshot_text` checks the size, then the reader, then draws a demo
 * workspace for a visual state and returns plain text or an HTML page. `run_snapshot` writes that
 * result to an output file only on success. Expected texts come from fixed demo data drawn with
 * the dusk palette. `load_demo_timeline` is checked on its own for how it swaps the reference
 * fixture into an existing app state.
 */
#include "main/snapshot_command.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/readable_items.hpp"
#include "main/commands.hpp"
#include "support/temp_folder.hpp"
#include "tui/grapheme.hpp"

namespace mirelo {
namespace {

using testing::TempFolder;

// Shared by every test, so all expected text is drawn with the dusk palette unless a test passes
// another one.
const ThemePalette kDusk = palette_for(Theme::Dusk);

// Splits at line feeds and requires the text to end with one. Any trailing piece without a feed is
// reported as a failure and left out of the rows.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
  return rows;
}

SnapshotOptions options_for(VisualState state) {
  SnapshotOptions options;
  options.state = state;
  return options;
}

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

// Returns an empty string after recording a failure, so callers' later checks fail visibly instead
// of crashing.
std::string must_text(const SnapshotOptions& options) {
  Result<std::string> text = snapshot_text(options, kDusk);
  if (!text) {
    ADD_FAILURE() << text.error().message();
    return {};
  }
  return *text;
}

constexpr std::string_view kSizeError = "Snapshot dimensions must be 45\u2013300 columns and 14\u2013120 rows";
constexpr std::string_view kReaderError = "Choose a demo message: 41, 42, 43, 44, or ai:demo-private";

// Bounds are inclusive: 44 and 301 columns fail, 45 and 300 pass, and likewise 13/121 versus
// 14/120 rows. The reader is set to an unknown ID so the error text shows which check ran first.
TEST(Snapshot, SizesOutsideTheRangeFailBeforeDrawing) {
  for (std::uint16_t width : {44, 45, 300, 301}) {
    for (std::uint16_t height : {13, 14, 120, 121}) {
      SnapshotOptions options;
      options.width = width;
      options.height = height;
      options.reader = "no such message";  // the size is checked first
      Result<std::string> text = snapshot_text(options, kDusk);
      const bool fits = width >= 45 && width <= 300 && height >= 14 && height <= 120;
      ASSERT_FALSE(text.has_value()) << width << "x" << height;
      EXPECT_EQ(text.error().message(), fits ? kReaderError : kSizeError) << width << "x" << height;

      options.reader.reset();
      text = snapshot_text(options, kDusk);
      ASSERT_EQ(text.has_value(), fits) << width << "x" << height;
      if (!fits) continue;
      const std::vector<std::string> rows = rows_of(*text);
      // A drawn snapshot has exactly `height` rows, each exactly `width` display columns wide once
      // wide characters are counted.
      ASSERT_EQ(rows.size(), height);
      for (const std::string& row : rows) {
        EXPECT_EQ(tui::text_width(row), width);
      }
    }
  }
}

// Default options yield 34 rows; row 3 holds the title bar and row 30 the key hints for the
// focused pane.
TEST(Snapshot, DefaultsShowTheDemoWorkspaceWithTheComposerFocused) {
  const std::vector<std::string> rows = rows_of(must_text(SnapshotOptions{}));
  ASSERT_EQ(rows.size(), 34u);
  EXPECT_TRUE(rows[3].starts_with(" \u2502  mirelo   Workbench Edition")) << rows[3];
  EXPECT_TRUE(rows[3].ends_with("Demo  \u2502 ")) << rows[3];
  EXPECT_TRUE(contains(rows[6], "# Workbench Edition")) << rows[6];
  EXPECT_TRUE(contains(rows[30], "[Enter] send  [\u2191] messages  [F6] terminal")) << rows[30];

  SnapshotOptions list;
  list.focus = Focus::Conversations;
  // Moving focus to the conversation list changes only the key hints.
  EXPECT_TRUE(contains(rows_of(must_text(list))[30], "[Enter] open  [Tab] write")) << rows_of(must_text(list))[30];
}

TEST(Snapshot, VisualStatesChangeTheWorkspace) {
  struct Case {
    VisualState state;
    std::vector<std::string_view> shown;
  };
  const std::vector<Case> cases = {
      {VisualState::Ready, {"Demo  \u2502", "Tove  14:24"}},
      {VisualState::Reference, {"Connected  \u2502", "# workbenchs", "# friends", "# weekend", "Ines  12:20", "Rune  12:21",
                                "A terminal chat for the release?", "One conversation. A little less switching."}},
      {VisualState::Loading, {"Connected  \u2502", "Loading\u2026"}},
      {VisualState::Empty, {"Connected  \u2502", "No conversations yet."}},
      {VisualState::Error, {"Connected  \u2502", "That message could not be sent. Your draft is here; try again when you are ready."}},
      {VisualState::Reconnecting, {"Reconnecting\u2026  \u2502", "Connection interrupted. Retrying shortly; your draft is here."}},
      {VisualState::Selected, {"Connected  \u2502", "[\u2191\u2193] message  [Enter] actions"}},
      {VisualState::Actions, {"\u256d Message actions \u00b7 Esc back \u2500", "\u203a Reply          Ctrl+R"}},
  };
  // On a mismatch the whole text is printed with the state's name so the missing piece can be
  // found.
  for (const Case& c : cases) {
    const std::string text = must_text(options_for(c.state));
    for (std::string_view piece : c.shown) {
      EXPECT_TRUE(contains(text, piece)) << visual_state_name(c.state) << " lacks " << piece << ":\n" << text;
    }
  }
  // Times are the service's texts in local time (the tests run in UTC):
  // the reference fixture's +02:00 shows two hours earlier.
  EXPECT_TRUE(contains(must_text(options_for(VisualState::Reference)), "Ines  12:20"));
}

TEST(Snapshot, StatesWithTheReactionAndForwardOverlays) {
  EXPECT_TRUE(contains(must_text(options_for(VisualState::Reactions)), "\u256d Reaction \u00b7 Enter toggle"));
  EXPECT_TRUE(contains(must_text(options_for(VisualState::Forward)), "\u256d Forward text \u00b7 Enter send"));
}

// The messages overlay replaces the state's actions overlay. A reader is checked against the
// fixture of the chosen state, and its overlay in turn hides the messages overlay.
TEST(Snapshot, MessagesAndReaderOverlaysComeAfterTheState) {
  SnapshotOptions options = options_for(VisualState::Actions);
  options.messages = true;
  std::string text = must_text(options);
  EXPECT_TRUE(contains(text, "\u256d Messages \u2500"));
  EXPECT_FALSE(contains(text, "Message actions"));

  // The reference fixture has no message 44.
  options.state = VisualState::Reference;
  options.reader = "44";
  Result<std::string> refused = snapshot_text(options, kDusk);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), kReaderError);

  options.reader = "41";
  text = must_text(options);
  EXPECT_TRUE(contains(text, "\u256d Message \u00b7 Esc back \u2500"));
  EXPECT_TRUE(contains(text, "A terminal chat for the release?"));
  EXPECT_FALSE(contains(text, "\u256d Messages"));
  options.state = VisualState::Ready;
  // A leading `#` on the reader ID is accepted.
  options.reader = "#44";
  EXPECT_TRUE(contains(must_text(options), "Let\u2019s keep the release notes short"));
}

TEST(Snapshot, HtmlPageUsesTheThemesBackground) {
  SnapshotOptions options;
  options.html = true;
  const std::string dusk = must_text(options);
  EXPECT_TRUE(dusk.starts_with("<!doctype html>"));
  EXPECT_TRUE(dusk.ends_with("</span>\n</pre>"));
  // The dusk palette's background becomes the page background.
  EXPECT_TRUE(contains(dusk, "background:#141a17}pre{"));
  Result<std::string> daylight = snapshot_text(options, palette_for(Theme::Daylight));
  ASSERT_TRUE(daylight.has_value());
  EXPECT_TRUE(contains(*daylight, "background:#ebeade}pre{"));
}

TEST(Snapshot, OutputFileGetsTheTextAndNothingOnAFailure) {
  TempFolder tmp;
  const std::filesystem::path out = tmp.path() / "screen.txt";
  SnapshotOptions options;
  options.output = out;

  // A size failure is reported before any file is created.
  options.width = 44;
  Status status = run_snapshot(options, kDusk);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), kSizeError);
  EXPECT_FALSE(std::filesystem::exists(out));

  // Setting the width to 110 gives the same text as the defaults, so 110 is the default width.
  options.width = 110;
  ASSERT_TRUE(run_snapshot(options, kDusk).has_value());
  EXPECT_EQ(testing::read_file(out), must_text(SnapshotOptions{}));

  // A later failure leaves the earlier file as it was.
  testing::write_file(out, "earlier");
  options.reader = "99";
  status = run_snapshot(options, kDusk);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), kReaderError);
  EXPECT_EQ(testing::read_file(out), "earlier");

  // An existing file is replaced, not appended to.
  options.reader.reset();
  options.html = true;
  ASSERT_TRUE(run_snapshot(options, kDusk).has_value());
  EXPECT_TRUE(testing::read_file(out).starts_with("<!doctype html>"));

  // A missing parent folder is not created; the open failure comes back as an I/O error with its
  // OS code.
  options.output = tmp.path() / "missing" / "screen.txt";
  status = run_snapshot(options, kDusk);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "No such file or directory (os error 2)");
}

// Loading the reference timeline replaces the demo conversation's messages but keeps its sync
// flags, and the selected conversation, as they were. It adds two more conversations for three in
// all.
TEST(Snapshot, ReferenceTimelineReplacesTheDemoConversation) {
  app::App app("Explorer", true);
  app.conversation_sync["demo"].loaded = true;
  app.conversation_sync["demo"].next_after_id = 7;
  load_demo_timeline(app);
  ASSERT_EQ(app.conversations.size(), 3u);
  EXPECT_EQ(app.selected_conversation_id(), "demo");
  const app::ConversationSync& sync = app.conversation_sync.at("demo");
  EXPECT_EQ(sync.next_after_id, 7);
  EXPECT_TRUE(sync.loaded);
  std::vector<std::string> ids;
  for (const app::ReadableItem& item : app::readable_items(app)) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"41", "42", "43", "ai:reference-private"}));
  // Messages are kept as JSON keyed by numeric ID, and `dump` prints the keys in sorted order.
  EXPECT_EQ(sync.messages.at(42).dump(),
            R"({"created_at":"2026-10-15T14:21:00+02:00","id":42,"sender":{"display_name":"Rune","id":3},)"
            R"("text":"Keep the conversation close to the code."})");
  EXPECT_EQ(app::readable_items(app)[2].sender, "You");
  // The AI item taken from the fixture carries no question.
  EXPECT_FALSE(app::readable_items(app)[3].question.has_value());
}

}  // namespace
}  // namespace mirelo
