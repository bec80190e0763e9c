#include "tui/terminal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tui/paragraph.hpp"
#include "tui/terminal_backend.hpp"
#include "tui/test_backend.hpp"

namespace mirelo::tui {
namespace {

// A terminal backend whose bytes land in a string, with a settable size.
struct Capture {
  std::string out;
  Rect size{0, 0, 10, 3};
  TerminalBackend backend{[this](std::string_view b) -> Status {
                            out.append(b);
                            return {};
                          },
                          [this]() -> Result<Rect> { return size; }};
  std::string take() { return std::exchange(out, {}); }
};

TEST(Terminal, DrawsIntoTheOffScreenBackendAndWritesOnlyChanges) {
  TestBackend backend(6, 2);
  Terminal terminal(backend);
  ASSERT_TRUE(terminal.draw([](Frame& f) {
    f.buffer().set_string(0, 0, "hello", Style().with(kBold));
    f.set_cursor(2, 1);
  }));
  EXPECT_EQ(backend.lines(), (std::vector<std::string>{"hello ", "      "}));
  EXPECT_EQ(backend.cell(1, 0).modifiers, kBold);
  EXPECT_EQ(backend.cursor(), (Position{2, 1}));
  EXPECT_EQ(backend.last_frame_cells(), 12u);  // the first frame is drawn in full

  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "hellO", Style().with(kBold)); }));
  EXPECT_EQ(backend.last_frame_cells(), 1u);
  EXPECT_EQ(backend.row_text(0), "hellO ");
  EXPECT_EQ(backend.cursor(), std::nullopt);  // no cursor set: hidden

  backend.resize(3, 1);
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "abc", {}); }));
  EXPECT_EQ(backend.lines(), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(backend.last_frame_cells(), 3u);
}

TEST(TerminalBackend, WritesTheDiffWithTheFewestSequences) {
  Capture cap;
  Terminal terminal(cap.backend);
  const Style styled = Style().fg_color(Color::rgb(1, 2, 3)).bg_color(Color::indexed(4)).with(kBold);
  ASSERT_TRUE(terminal.draw([&](Frame& f) {
    f.buffer().set_style(f.area(), Style().bg_color(Color::rgb(9, 9, 9)));
    f.buffer().set_string(2, 1, "ab", styled);
  }));
  const std::string first = cap.take();
  // Cleared first, then every cell from the top-left without cursor moves.
  EXPECT_TRUE(first.starts_with("\x1b[0m\x1b[2J\x1b[?25l\x1b[1;1H\x1b[48;2;9;9;9m          ")) << first;
  EXPECT_NE(first.find("  \x1b[1;38;2;1;2;3;48;5;4mab\x1b[22;39;48;2;9;9;9m      "), std::string::npos) << first;
  // The frame ends with its last cell: the pen stays for the next frame.
  EXPECT_TRUE(first.ends_with("\x1b[3;1H          ")) << first;

  // One character changes: a move, the style change from the pen the last
  // frame left, and the character.
  auto frame = [&](std::string_view text, const Style& st) {
    return terminal.draw([&](Frame& f) {
      f.buffer().set_style(f.area(), Style().bg_color(Color::rgb(9, 9, 9)));
      f.buffer().set_string(2, 1, text, st);
    });
  };
  ASSERT_TRUE(frame("ab", styled));
  EXPECT_EQ(cap.take(), "");  // nothing changed: nothing written
  ASSERT_TRUE(frame("aB", styled));
  EXPECT_EQ(cap.take(), "\x1b[2;4H\x1b[1;38;2;1;2;3;48;5;4mB");
  // Two cells apart: the cursor moves back along the row, and the unchanged
  // "B" between them is written rather than stepped over (one byte against
  // three); the pen is still the one "B" left.
  ASSERT_TRUE(frame("xBy", styled));
  EXPECT_EQ(cap.take(), "\x1b[2DxBy");
  // Three unchanged cells are still cheaper written; five are stepped over.
  ASSERT_TRUE(frame("XBy   z", styled));
  EXPECT_EQ(cap.take(), "\x1b[3DXBy   z");
  ASSERT_TRUE(frame("YBy   w", styled));
  EXPECT_EQ(cap.take(), "\x1b[7DY\x1b[5Cw");
}

TEST(TerminalBackend, RewritesCellsAWideClusterCovered) {
  Capture cap;
  Terminal terminal(cap.backend);
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "日x", {}); }));
  cap.take();
  // The wide cluster gives way to two spaces: both cells are written, though
  // the second was a blank space in both frames.
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(2, 0, "x", {}); }));
  EXPECT_EQ(cap.take(), "\x1b[1;1H  ");
  // And a new wide cluster is written once, its covered cell skipped.
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "本x", {}); }));
  EXPECT_EQ(cap.take(), "\r本");
}

TEST(TerminalBackend, WritesAClusterOfSeveralCodePointsOverBlankedCellsAndMovesOnExplicitly) {
  // Some terminals (tmux among them) give U+2764 U+FE0F one column where the
  // buffer counts two: the cells are blanked first, so that nothing old shows
  // beside a narrow rendering, and the next cell is placed by position.
  Capture cap;
  Terminal terminal(cap.backend);
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "ab", {}); }));
  cap.take();
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "\u2764\ufe0fxy", {}); }));
  EXPECT_EQ(cap.take(), "\x1b[1;1H  \x1b[1;1H\u2764\ufe0f\x1b[1;3Hxy");
  // A wide cluster of one code point is trusted to take its two columns (the
  // unchanged "x" after it is written rather than stepped over).
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "\U0001F44Dxz", {}); }));
  EXPECT_EQ(cap.take(), "\r\U0001F44Dxz");
}

// A cell whose width its writer gave (the pane's, as the emulator placed it)
// is written whole. Where the terminal may count it otherwise, the cells are
// blanked first and the next cell is placed by position; a cell the toolkit
// measures alike is trusted. Unchanged, none of them is written again.
TEST(TerminalBackend, WritesACellOfAGivenWidthWholeAndPlacesTheNextCellByPosition) {
  Capture cap;
  Terminal terminal(cap.backend);
  ASSERT_TRUE(terminal.draw([](Frame&) {}));
  cap.take();
  auto row = [](std::string_view last) {
    return [last](Frame& f) {
      Buffer& b = f.buffer();
      b.set_sized_text(0, 0, "\u0939", 1);
      b.set_sized_text(1, 0, "\u093F", 1);  // 0 wide by the toolkit's measure
      b.set_sized_text(2, 0, "|", 1);
      b.set_sized_text(3, 0, "1\uFE0F\u20E3", 1);  // several code points
      b.set_sized_text(4, 0, "\u6587", 2);
      b.set_sized_text(6, 0, last, 1);
    };
  };
  ASSERT_TRUE(terminal.draw(row("x")));
  EXPECT_EQ(cap.take(), "\x1b[1;1H\u0939 \x1b[1;2H\u093F\x1b[1;3H| \x1b[1;4H1\uFE0F\u20E3\x1b[1;5H\u6587x");
  ASSERT_TRUE(terminal.draw(row("y")));
  EXPECT_EQ(cap.take(), "\by");
}

TEST(DiffBuffers, AGivenWidthDecidesWhatACellCovers) {
  auto columns = [](const Buffer& before, const Buffer& after, bool full) {
    std::vector<std::uint16_t> out;
    for (const CellUpdate& u : diff_buffers(before, after, full)) out.push_back(u.x);
    return out;
  };
  // The same text, given one column and then two (the toolkit would count two).
  const Rect area{0, 0, 4, 1};
  Buffer narrow_then_x(area), wide(area), narrow(area);
  narrow_then_x.set_sized_text(0, 0, "\u2764\uFE0F", 1);
  narrow_then_x.set_sized_text(1, 0, "x", 1);
  wide.set_sized_text(0, 0, "\u2764\uFE0F", 2);
  narrow.set_sized_text(0, 0, "\u2764\uFE0F", 1);
  EXPECT_EQ(columns(narrow_then_x, narrow_then_x, true), (std::vector<std::uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(columns(narrow_then_x, wide, false), (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(columns(wide, narrow, false), (std::vector<std::uint16_t>{0, 1}));  // the blank it covered comes back
}

TEST(TerminalBackend, ShowsTheCursorAtTheFramePositionOrHidesIt) {
  Capture cap;
  {
    Terminal terminal(cap.backend);
    ASSERT_TRUE(terminal.draw([](Frame& f) { f.set_cursor(3, 2); }));
    EXPECT_TRUE(cap.take().ends_with("\x1b[3;4H\x1b[?25h"));
    ASSERT_TRUE(terminal.draw([](Frame& f) { f.set_cursor(3, 2); }));
    EXPECT_EQ(cap.take(), "");
    // A changed cell elsewhere: written, then the cursor goes back; it stays
    // shown.
    ASSERT_TRUE(terminal.draw([](Frame& f) {
      f.buffer().set_string(0, 0, "a", {});
      f.set_cursor(3, 2);
    }));
    EXPECT_EQ(cap.take(), "\x1b[1;1Ha\x1b[3;4H");
    ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "a", {}); }));
    EXPECT_EQ(cap.take(), "\x1b[?25l");
  }
  EXPECT_EQ(cap.take(), "\x1b[?25h");  // given back with the cursor shown
}

// Typing one character where the cursor stands costs that cell alone: the
// pen, the cursor's position and its visibility all carry over from the frame
// before.
TEST(TerminalBackend, OneTypedCharacterCostsItsCellAlone) {
  Capture cap;
  cap.size = Rect{0, 0, 12, 2};
  Terminal terminal(cap.backend);
  const Style input = Style().fg_color(Color::rgb(200, 210, 220)).bg_color(Color::rgb(20, 30, 40)).with(kBold);
  auto typed = [&](std::string_view text) {
    return terminal.draw([&](Frame& f) {
      f.buffer().set_style(f.area(), Style().bg_color(Color::rgb(20, 30, 40)));
      f.buffer().set_string(0, 1, "> ", Style().fg_color(Color::indexed(8)));
      f.buffer().set_string(2, 1, text, input);
      f.set_cursor(static_cast<std::uint16_t>(2 + text.size()), 1);
    });
  };
  ASSERT_TRUE(typed("ab"));
  cap.take();
  // The first character after the full frame sets its style (the pen is that
  // of the frame's last cell), the next one costs its cell alone.
  ASSERT_TRUE(typed("abc"));
  EXPECT_EQ(cap.take(), "\x1b[1;38;2;200;210;220mc");
  ASSERT_TRUE(typed("abcd"));
  EXPECT_EQ(cap.take(), "d");
  // A character near the cursor: one move back there, the cell, and the
  // unchanged cells up to the cursor, which cost less than a move.
  ASSERT_TRUE(typed("xbcd"));
  EXPECT_EQ(cap.take(), "\x1b[4Dxbcd");
  // Another style than the pen's: only what differs changes.
  ASSERT_TRUE(terminal.draw([&](Frame& f) {
    f.buffer().set_style(f.area(), Style().bg_color(Color::rgb(20, 30, 40)));
    f.buffer().set_string(0, 1, "> ", Style().fg_color(Color::indexed(8)));
    f.buffer().set_string(2, 1, "xbcd", input);
    f.buffer().set_string(6, 1, "e", input.without(kBold));
    f.set_cursor(7, 1);
  }));
  EXPECT_EQ(cap.take(), "\x1b[22me");
}

// A typed space changes no cell, only the cursor's place: the space is
// written again (one byte) where the pen draws it, else the cursor steps.
TEST(TerminalBackend, ACursorStepOverUnchangedCellsWritesThemWhenThePenDrawsThem) {
  Capture cap;
  cap.size = Rect{0, 0, 12, 2};
  Terminal terminal(cap.backend);
  const Style area = Style().bg_color(Color::rgb(20, 30, 40));
  auto typed = [&](std::string_view text, const Style& st) {
    return terminal.draw([&](Frame& f) {
      f.buffer().set_style(f.area(), area);
      f.buffer().set_string(0, 1, text, st);
      f.set_cursor(static_cast<std::uint16_t>(text.size()), 1);
    });
  };
  ASSERT_TRUE(typed("ab", area));
  cap.take();
  ASSERT_TRUE(typed("ab ", area));
  EXPECT_EQ(cap.take(), " ");
  ASSERT_TRUE(typed("ab    ", area));
  EXPECT_EQ(cap.take(), "   ");
  ASSERT_TRUE(typed("ab", area));
  EXPECT_EQ(cap.take(), "\x1b[4D");
  // The pen is another (a bold cell elsewhere was the last one written): the
  // cells would need a style change, so the cursor steps over them.
  auto with_mark = [&](std::uint16_t cursor) {
    return terminal.draw([&](Frame& f) {
      f.buffer().set_style(f.area(), area);
      f.buffer().set_string(0, 1, "ab", area);
      f.buffer().set_string(11, 0, "X", area.with(kBold));
      f.set_cursor(cursor, 1);
    });
  };
  ASSERT_TRUE(with_mark(2));
  cap.take();
  ASSERT_TRUE(with_mark(4));
  EXPECT_EQ(cap.take(), "\x1b[2C");
}

TEST(TerminalBackend, StartsFromAResetPenAfterAFailedWriteAndResetsItWhenGivenBack) {
  bool failing = false;
  std::string out;
  TerminalBackend backend(
      [&](std::string_view b) -> Status {
        if (failing) return fail("terminal gone");
        out.append(b);
        return {};
      },
      []() -> Result<Rect> { return Rect{0, 0, 4, 1}; });
  const Style red = Style().fg_color(Color::indexed(1));
  {
    Terminal terminal(backend);
    ASSERT_TRUE(terminal.draw([&](Frame& f) { f.buffer().set_string(0, 0, "ab", red); }));
    out.clear();
    failing = true;
    EXPECT_FALSE(terminal.draw([&](Frame& f) { f.buffer().set_string(0, 0, "xy", red); }));
    failing = false;
    // What the failed write left on the terminal is unknown: the redraw starts
    // from a reset pen and says again that the cursor is hidden.
    ASSERT_TRUE(terminal.draw([&](Frame& f) { f.buffer().set_string(0, 0, "xy", red); }));
    EXPECT_EQ(out, "\x1b[0m\x1b[1;1H\x1b[38;5;1mxy\x1b[39m  \x1b[?25l");
    ASSERT_TRUE(terminal.draw([&](Frame& f) { f.buffer().set_string(0, 0, "xyz", red); }));
    out.clear();
  }
  // Given back with the pen "z" left reset.
  EXPECT_EQ(out, "\x1b[0m\x1b[?25h");
}

TEST(TerminalBackend, ClearsAndRedrawsEverythingAfterASizeChange) {
  Capture cap;
  Terminal terminal(cap.backend);
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "abc", {}); }));
  cap.take();
  cap.size = Rect{0, 0, 4, 1};
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "abc", {}); }));
  EXPECT_EQ(cap.take(), "\x1b[0m\x1b[2J\x1b[1;1Habc ");
}

TEST(TerminalBackend, StyleChangesUseOnlyWhatDiffers) {
  Capture cap;
  cap.size = Rect{0, 0, 4, 1};
  Terminal terminal(cap.backend);
  ASSERT_TRUE(terminal.draw([](Frame& f) {
    Buffer& b = f.buffer();
    b.set_string(0, 0, "a", Style().with(kBold | kDim | kUnderlined));
    b.set_string(1, 0, "b", Style().with(kDim | kReversed));   // bold off: 22 also ends dim, so dim again
    b.set_string(2, 0, "c", Style().with(kDim | kReversed).fg_color(Color::indexed(200)));
    b.set_string(3, 0, "d", Style());
  }));
  EXPECT_EQ(cap.take(),
            "\x1b[0m\x1b[2J\x1b[?25l\x1b[1;1H\x1b[1;2;4ma\x1b[22;24;2;7mb\x1b[38;5;200mc\x1b[22;27;39md");
}

}  // namespace
}  // namespace mirelo::tui
