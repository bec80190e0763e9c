#include "tui/terminal_backend.hpp"

#include <charconv>
#include <utility>

#include "base/output.hpp"
#include "term/sequences.hpp"
#include "term/tty.hpp"
#include "tui/grapheme.hpp"

namespace mirelo::tui {
namespace {

void append_number(std::string& out, unsigned n) {
  char buf[8];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void append_color(std::string& out, const Color& c, bool foreground) {
  switch (c.kind) {
    case Color::Kind::Default:
      out += foreground ? "39" : "49";
      break;
    case Color::Kind::Indexed:
      out += foreground ? "38;5;" : "48;5;";
      append_number(out, c.index);
      break;
    case Color::Kind::Rgb:
      out += foreground ? "38;2;" : "48;2;";
      append_number(out, c.r);
      out += ';';
      append_number(out, c.g);
      out += ';';
      append_number(out, c.b);
      break;
  }
}

struct ModifierCode {
  Modifiers modifier;
  unsigned on;
  unsigned off;
};

constexpr ModifierCode kModifierCodes[] = {
    {kBold, 1, 22},     {kDim, 2, 22},      {kItalic, 3, 23}, {kUnderlined, 4, 24},
    {kSlowBlink, 5, 25}, {kReversed, 7, 27}, {kHidden, 8, 28}, {kCrossedOut, 9, 29},
};

bool several_code_points(std::string_view text) {
  std::size_t leads = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++leads > 1) return true;
  }
  return false;
}

// Whether the terminal may count the symbol's columns otherwise than the
// buffer does. Terminals disagree on the width of a cluster of several code
// points (an emoji with U+FE0F, joined emoji, a letter with its marks), and a
// width its writer gave that the toolkit's own measure does not confirm says
// that programs disagree on it (a spacing vowel sign: 1 by the C library, 0
// by Unicode's tables).
bool width_uncertain(const Symbol& symbol) {
  if (symbol.size() == 1) return false;
  if (several_code_points(symbol.str())) return true;
  return symbol.given_width() != 0 && cluster_width(symbol.str()) != symbol.given_width();
}

}  // namespace

TerminalBackend::TerminalBackend(int fd)
    : writer_([fd](std::string_view bytes) { return write_all(fd, bytes); }),
      size_query_([fd]() -> Result<Rect> {
        auto size = term::window_size(fd);
        if (!size) return error_of(size);
        return Rect{0, 0, size->columns, size->rows};
      }) {}

TerminalBackend::TerminalBackend(Writer writer, SizeQuery size)
    : writer_(std::move(writer)), size_query_(std::move(size)) {}

Result<Rect> TerminalBackend::size() {
  auto size = size_query_();
  if (size) width_ = size->width;
  return size;
}

Status TerminalBackend::clear() {
  out_ += term::kResetStyle;
  out_ += term::kClearScreen;
  set_default_pen();
  terminal_cursor_.reset();
  cleared_ = true;
  return {};
}

void TerminalBackend::set_default_pen() {
  fg_ = Color{};
  bg_ = Color{};
  modifiers_ = kNoModifier;
  pen_known_ = true;
}

void TerminalBackend::reset_pen() {
  if (pen_known_ && fg_ == Color{} && bg_ == Color{} && modifiers_ == kNoModifier) return;
  out_ += term::kResetStyle;
  set_default_pen();
}

void TerminalBackend::write_style(const Cell& cell) {
  std::string sgr;
  auto code = [&](unsigned n) {
    if (!sgr.empty()) sgr += ';';
    append_number(sgr, n);
  };
  const auto removed = static_cast<Modifiers>(modifiers_ & ~cell.modifiers);
  auto added = static_cast<Modifiers>(cell.modifiers & ~modifiers_);
  for (const ModifierCode& m : kModifierCodes) {
    if ((removed & m.modifier) && !(m.modifier == kDim && (removed & kBold))) code(m.off);
  }
  // 22 switches bold and dim off together: whichever stays goes back on.
  if (removed & (kBold | kDim)) added = static_cast<Modifiers>(added | (cell.modifiers & (kBold | kDim)));
  for (const ModifierCode& m : kModifierCodes) {
    if (added & m.modifier) code(m.on);
  }
  if (cell.fg != fg_) {
    if (!sgr.empty()) sgr += ';';
    append_color(sgr, cell.fg, true);
  }
  if (cell.bg != bg_) {
    if (!sgr.empty()) sgr += ';';
    append_color(sgr, cell.bg, false);
  }
  if (sgr.empty()) return;
  out_ += "\x1b[";
  out_ += sgr;
  out_ += 'm';
  fg_ = cell.fg;
  bg_ = cell.bg;
  modifiers_ = cell.modifiers;
}

bool TerminalBackend::write_gap(std::uint16_t x, std::uint16_t y, const Buffer& frame) {
  // A move forward costs three bytes for one cell ("\x1b[C") and four for up
  // to nine ("\x1b[nC"): up to three cells of one byte each are cheaper
  // written, when the pen the terminal has already draws them.
  constexpr unsigned kLongestGap = 3;
  const Position from = *terminal_cursor_;
  if (from.y != y || x <= from.x || unsigned{x} - from.x > kLongestGap || !pen_known_) return false;
  if (!frame.area().contains(from.x, y) || !frame.area().contains(x - 1, y)) return false;
  // Not from the second half of a wide cluster, which a space would erase.
  if (from.x > frame.area().x && Buffer::cell_width(frame.cell(from.x - 1, y)) > 1) return false;
  for (std::uint16_t i = from.x; i < x; ++i) {
    const Cell& cell = frame.cell(i, y);
    const std::string& text = cell.symbol.str();
    if (text.size() != 1 || text[0] < 0x20 || text[0] > 0x7e) return false;
    if (cell.fg != fg_ || cell.bg != bg_ || cell.modifiers != modifiers_) return false;
  }
  for (std::uint16_t i = from.x; i < x; ++i) out_ += frame.cell(i, y).symbol.str();
  return true;
}

void TerminalBackend::move_cursor(std::uint16_t x, std::uint16_t y, const Buffer& frame) {
  if (terminal_cursor_ == Position{x, y}) return;
  if (terminal_cursor_ && write_gap(x, y, frame)) {
    terminal_cursor_ = Position{x, y};
    return;
  }
  std::string absolute;
  term::append_move_cursor(absolute, x, y);
  if (!terminal_cursor_) {
    out_ += absolute;
    terminal_cursor_ = Position{x, y};
    return;
  }
  // From a known position a relative move is often shorter: along the row
  // (carriage return, backspace, CUF or CUB) or along the column (CUU or CUD).
  std::string relative;
  auto steps = [&relative](unsigned n, char final) {
    relative = "\x1b[";
    if (n > 1) append_number(relative, n);
    relative += final;
  };
  const Position from = *terminal_cursor_;
  if (from.y == y) {
    if (x == 0) {
      relative = "\r";
    } else if (x + 1 == from.x) {
      relative = "\b";
    } else {
      steps(x > from.x ? unsigned{x} - from.x : unsigned{from.x} - x, x > from.x ? 'C' : 'D');
    }
  } else if (from.x == x) {
    steps(y > from.y ? unsigned{y} - from.y : unsigned{from.y} - y, y > from.y ? 'B' : 'A');
  }
  out_ += !relative.empty() && relative.size() < absolute.size() ? relative : absolute;
  terminal_cursor_ = Position{x, y};
}

Status TerminalBackend::draw(std::span<const CellUpdate> updates, const Buffer& frame) {
  if (updates.empty()) return {};
  // A screen drawn anew after a clear is drawn with the cursor hidden, so
  // that it does not sweep across the screen; a few changed cells are not.
  if (std::exchange(cleared_, false) && cursor_visible_ != false) {
    out_ += term::kHideCursor;
    cursor_visible_ = false;
  }
  if (!pen_known_) reset_pen();
  for (const CellUpdate& u : updates) {
    move_cursor(u.x, u.y, frame);
    write_style(*u.cell);
    const std::uint16_t w = Buffer::cell_width(*u.cell);
    const std::string_view symbol = u.cell->symbol;
    bool certain = true;
    if (width_ != 0 && std::size_t{u.x} + w > width_) {
      out_ += ' ';  // a wide cluster cut by the right edge would wrap the line
    } else if (width_uncertain(u.cell->symbol)) {
      // Some terminals give one column where we count two (tmux to U+2764
      // U+FE0F), or the reverse. The cells are blanked first, so that no old
      // glyph stays beside a narrower rendering, and the cursor is placed
      // anew after it, so that nothing after it moves.
      out_.append(w, ' ');
      term::append_move_cursor(out_, u.x, u.y);
      out_ += symbol;
      certain = false;
    } else {
      out_ += symbol;
    }
    const std::size_t next = std::size_t{u.x} + w;
    // At the right edge the terminal's cursor position is uncertain.
    if (!certain || (width_ != 0 && next >= width_)) {
      terminal_cursor_.reset();
    } else {
      terminal_cursor_ = Position{static_cast<std::uint16_t>(next), u.y};
    }
  }
  return {};
}

Status TerminalBackend::finish_frame(std::optional<Position> cursor, const Buffer& frame) {
  // The pen stays as the last cell left it: the next frame's cells change it
  // only where their style differs.
  if (cursor) {
    move_cursor(cursor->x, cursor->y, frame);
    if (cursor_visible_ != true) {
      out_ += term::kShowCursor;
      cursor_visible_ = true;
    }
  } else if (cursor_visible_ != false) {
    out_ += term::kHideCursor;
    cursor_visible_ = false;
  }
  return emit();
}

Status TerminalBackend::show_cursor() {
  reset_pen();
  out_ += term::kShowCursor;
  cursor_visible_ = true;
  return emit();
}

Status TerminalBackend::emit() {
  if (out_.empty()) return {};
  Status written = writer_(out_);
  bytes_written_ += out_.size();
  out_.clear();
  if (!written) {
    // Whatever reached the terminal is unknown now.
    terminal_cursor_.reset();
    cursor_visible_.reset();
    pen_known_ = false;
  }
  return written;
}

}  // namespace mirelo::tui
