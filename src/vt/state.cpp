#include "vt/state.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "vt/reflow.hpp"
#include "vt/width.hpp"

namespace mirelo::vt {

namespace {

// ANSI modes (SM, RM).
enum AnsiMode : std::int32_t {
  kInsertMode = 4,   // IRM
  kNewlineMode = 20, // LNM
};

// DEC private modes (DECSET, DECRST).
enum DecMode : std::int32_t {
  kCursorKeys = 1,                  // DECCKM
  kOriginMode = 6,                  // DECOM
  kAutowrap = 7,                    // DECAWM
  kCursorVisible = 25,              // DECTCEM
  kAlternateScreen = 47,
  kAlternateScreenClear = 1047,     // cleared when left
  kAlternateScreenSaveCursor = 1049,
  kBracketedPaste = 2004,
};

constexpr int kTabWidth = 8;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// The DEC special graphics set for 0x5F..0x7E (line drawing and symbols).
constexpr char32_t kDecGraphics[] = {
    0x00A0,  // _
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a b c d e f g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

char32_t dec_graphic(char32_t c) { return c >= 0x5F && c <= 0x7E ? kDecGraphics[c - 0x5F] : c; }

}  // namespace

VtState::VtState(int rows, int cols, std::size_t history_lines, VtHooks& hooks)
    : hooks_(hooks),
      rows_(rows),
      cols_(cols),
      main_(rows, cols),
      alt_(rows, cols),
      grid_(&main_),
      history_(history_lines),
      bottom_(rows - 1) {
  reset_tabs();
}

// ---------------------------------------------------------------- printing

void VtState::print_ascii(std::string_view run) {
  if (graphics() || insert_ || !autowrap_) {
    // One character at a time; as in tmux, a waiting joiner takes the first.
    for (char c : run) {
      const char32_t shown = graphics() ? dec_graphic(static_cast<unsigned char>(c)) : static_cast<char32_t>(c);
      if (joiner_pending_) {
        join_after_joiner(shown);
      } else {
        put_cluster(shown, 1);
      }
    }
    return;
  }
  while (!run.empty()) {
    if (wrap_pending()) wrap_line();
    const auto n = std::min<std::size_t>(run.size(), static_cast<std::size_t>(cols_ - cursor_.col));
    put_ascii(run.substr(0, n));
    run.remove_prefix(n);
    cursor_.col += static_cast<int>(n);
  }
}

// Writes a run that fits on the row from the cursor on.
void VtState::put_ascii(std::string_view run) {
  VtRow& r = row();
  const int col = cursor_.col;
  const int end = col + static_cast<int>(run.size());
  r.split_wide_at(col, end, cols_, VtCell{});
  const VtCell base{0, pen_.fg, pen_.bg, pen_.attrs, 0};
  VtCell* cell = r.span(col, end);
  for (char c : run) {
    *cell = base;
    cell->ch = static_cast<unsigned char>(c);
    ++cell;
  }
}

void VtState::print(char32_t c) {
  const int width = code_point_width(c);
  if (width < 0) return;  // not printable here (unassigned, a control)
  if (c == kZeroWidthJoiner) {
    joiner_pending_ = true;
    return;
  }
  if (joiner_pending_) {
    join_after_joiner(c);
    return;
  }
  if (width == 0) {
    std::string mark;
    append_utf8(mark, c);
    join(mark);
    return;
  }
  put_cluster(c, width);
}

void VtState::put_cluster(char32_t c, int width) {
  if (wrap_pending()) {
    if (!autowrap_) return;
    wrap_line();
  }
  if (width == 2 && cursor_.col == cols_ - 1) {
    // A wide character never sits in the last column alone: it goes to the
    // next line, or is dropped when there is none to go to.
    if (cols_ < 2 || !autowrap_) return;
    wrap_line();
  }
  if (insert_) insert_blanks(width);
  VtRow& r = row();
  const int col = cursor_.col;
  r.split_wide_at(col, col + width, cols_, VtCell{});
  const std::uint16_t wide = width == 2 ? kCellWide : 0;
  r.at(col) = VtCell{c, pen_.fg, pen_.bg, static_cast<std::uint16_t>(pen_.attrs | wide), 0};
  if (width == 2) r.at(col + 1) = VtCell{0, pen_.fg, pen_.bg, static_cast<std::uint16_t>(pen_.attrs | kCellContinuation), 0};
  advance(width);
}

// Zero-width code points (a combining mark, a variation selector, a joiner
// and what it joins) go to the cell before the cursor, whatever happened
// since that cell was written, as tmux joins them. At the row's start they
// are dropped; so are marks that would make a cluster longer than a cell
// keeps. The cell keeps its width.
void VtState::join(std::string_view marks) {
  int col = std::min(cursor_.col, cols_) - 1;
  if (col < 0) return;
  VtRow& r = row();
  if (col > 0 && r.cell(col).continuation()) --col;
  const VtCell& cell = r.cell(col);
  if (cell.continuation()) return;
  std::string text;
  if (cell.ch == 0) {
    text.push_back(' ');
  } else {
    r.append_text(cell, text);
  }
  text.append(marks);
  if (text.size() > kMaxClusterBytes) return;
  if (r.at(col).ch == 0) r.at(col).ch = ' ';
  r.set_cluster(col, text);
}

// The waiting joiner and `c` join the cell before the cursor.
void VtState::join_after_joiner(char32_t c) {
  joiner_pending_ = false;
  std::string marks;
  append_utf8(marks, kZeroWidthJoiner);
  append_utf8(marks, c);
  join(marks);
}

void VtState::advance(int width) {
  cursor_.col += width;
  if (cursor_.col >= cols_) cursor_.col = autowrap_ ? cols_ : cols_ - 1;
}

void VtState::wrap_line() {
  row().wrapped = true;
  cursor_.col = 0;
  index();
}

// ------------------------------------------------------- cursor and scrolling

void VtState::index() {
  if (cursor_.row == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (cursor_.row < rows_ - 1) {
    ++cursor_.row;
  }
}

void VtState::reverse_index() {
  if (cursor_.row == top_) {
    grid_->scroll_down(top_, bottom_, 1, blank());
  } else if (cursor_.row > 0) {
    --cursor_.row;
  }
}

// On the main screen the rows that leave the top of the scroll region go to
// the history, wherever the region starts, as tmux keeps them.
void VtState::scroll_up(int top, int bottom, int n) {
  grid_->scroll_up(top, bottom, n, blank(), alternate() ? nullptr : &history_);
}

void VtState::move_to(int row, int col) {
  cursor_.row = std::clamp(row, 0, rows_ - 1);
  cursor_.col = std::clamp(col, 0, cols_ - 1);
}

void VtState::move_to_origin(int row, int col) {
  if (origin_) {
    cursor_.row = std::clamp(top_ + row, top_, bottom_);
    cursor_.col = std::clamp(col, 0, cols_ - 1);
  } else {
    move_to(row, col);
  }
}

void VtState::cursor_up(int n) {
  const int limit = cursor_.row >= top_ ? top_ : 0;
  move_to(std::max(limit, cursor_.row - n), cursor_.col);
}

void VtState::cursor_down(int n) {
  const int limit = cursor_.row <= bottom_ ? bottom_ : rows_ - 1;
  move_to(std::min(limit, cursor_.row + n), cursor_.col);
}

// The next stop after the cursor, or the last column; the previous stop
// before it, or the first column.
void VtState::tab_forward(int n) {
  int col = cursor_.col;
  if (col >= cols_ - 1) return;  // in the last column, or past it
  for (; n > 0 && col < cols_ - 1; --n) {
    const int from = col + 1;
    const void* stop = std::memchr(tabs_.data() + from, 1, static_cast<std::size_t>(cols_ - 1 - from));
    col = stop != nullptr ? static_cast<int>(static_cast<const char*>(stop) - tabs_.data()) : cols_ - 1;
  }
  cursor_.col = col;
}

void VtState::tab_back(int n) {
  int col = std::min(cursor_.col, cols_);
  for (; n > 0 && col > 0; --n) {
    const void* stop = col > 1 ? ::memrchr(tabs_.data() + 1, 1, static_cast<std::size_t>(col - 1)) : nullptr;
    col = stop != nullptr ? static_cast<int>(static_cast<const char*>(stop) - tabs_.data()) : 0;
  }
  cursor_.col = col;
}

// A stop every eight columns: at the start, at a full reset and on a new width.
void VtState::reset_tabs() {
  tabs_.assign(static_cast<std::size_t>(cols_), 0);
  for (int c = 0; c < cols_; c += kTabWidth) tabs_[static_cast<std::size_t>(c)] = 1;
}

// ---------------------------------------------------------------- erasing

void VtState::erase_display(int how) {
  switch (how) {
    case 0:
      if (cursor_.row == 0 && cursor_.col == 0) {
        clear_screen();
        break;
      }
      row().erase(cursor_.col, cols_, cols_, blank());
      for (int r = cursor_.row + 1; r < rows_; ++r) grid_->row(r).clear(blank());
      break;
    case 1:
      for (int r = 0; r < cursor_.row; ++r) grid_->row(r).clear(blank());
      row().erase(0, cursor_.col + 1, cols_, blank());
      break;
    case 2: clear_screen(); break;
    case 3: history_.clear(); break;
    default: break;
  }
}

// The whole screen is erased; on the main screen its rows down to the last
// one written go to the history first, as tmux keeps them.
void VtState::clear_screen() {
  if (!alternate()) {
    int last = rows_;
    while (last > 0 && main_.row(last - 1).used(cols_) == 0) --last;
    history_.push_rows(main_, last, cols_);
    history_.set_scrolled(0);
  }
  grid_->clear(blank());
}

void VtState::erase_line(int how) {
  switch (how) {
    case 0: row().erase(cursor_.col, cols_, cols_, blank()); break;
    case 1: row().erase(0, cursor_.col + 1, cols_, blank()); break;
    case 2: row().erase(0, cols_, cols_, blank()); break;
    default: break;
  }
}

void VtState::insert_blanks(int n) {
  const int col = cursor_.col;
  if (col >= cols_) return;
  if (n >= cols_ - col) {  // everything from the cursor is pushed out: an erase
    row().erase(col, cols_, cols_, blank());
    return;
  }
  VtRow& r = row();
  if (col >= r.size() && r.fill == blank()) {  // blanks pushed into blanks: only the columns in use change
    r.set_used(cols_);
    return;
  }
  r.split_wide_at(col, col, cols_, blank());
  r.reserve_to(cols_);
  VtCell* const cells = r.data();
  std::move_backward(cells + col, cells + (cols_ - n), cells + cols_);
  std::fill(cells + col, cells + col + n, blank());
  // A wide cluster pushed against the edge loses its right half.
  if (cells[cols_ - 1].wide()) cells[cols_ - 1] = blank();
  r.set_used(cols_);
}

void VtState::delete_chars(int n) {
  const int col = cursor_.col;
  if (col >= cols_) return;
  if (n >= cols_ - col) {  // everything from the cursor goes: an erase
    row().erase(col, cols_, cols_, blank());
    return;
  }
  VtRow& r = row();
  if (col >= r.size() && r.fill == blank()) {  // blanks pulled over blanks
    r.set_used(std::max(r.used(cols_), cols_ - n));
    return;
  }
  r.split_wide_at(col, col + n, cols_, blank());
  r.reserve_to(cols_);
  VtCell* const cells = r.data();
  std::move(cells + col + n, cells + cols_, cells + col);
  std::fill(cells + (cols_ - n), cells + cols_, blank());
  r.set_used(std::max(r.used(cols_), cols_ - n));
}

// IL and DL leave the cursor in the first column, as ECMA-48 and the DEC
// terminals do (tmux leaves it where it was).
void VtState::insert_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_) return;
  grid_->scroll_down(cursor_.row, bottom_, n, blank());
  cursor_.col = 0;
}

void VtState::delete_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_) return;
  grid_->scroll_up(cursor_.row, bottom_, n, blank(), nullptr);
  cursor_.col = 0;
}

// REP: the ASCII character printed just before, at most to the row's end (as
// tmux repeats it), so that its cost stays within one row.
void VtState::repeat(char c, int n) {
  if (c == 0 || wrap_pending()) return;
  n = std::min(n, cols_ - cursor_.col);
  if (joiner_pending_) {  // as tmux, a waiting joiner takes the first repeat
    join_after_joiner(graphics() ? dec_graphic(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c));
    --n;
  }
  std::array<char, 256> run;
  run.fill(c);
  for (; n > 0; n -= static_cast<int>(run.size())) {
    print_ascii(std::string_view(run.data(), std::min<std::size_t>(run.size(), static_cast<std::size_t>(n))));
  }
}

// ---------------------------------------------------------------- modes

void VtState::set_scroll_region(const VtSequence& seq) {
  const int top = seq.count_param(0) - 1;
  const int bottom = std::min(seq.count_param(1, rows_), rows_) - 1;
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  move_to_origin(0, 0);
}

void VtState::set_modes(const VtSequence& seq, bool on) {
  for (std::size_t i = 0; i < seq.count; ++i) {
    switch (seq.param(i, 0)) {
      case kInsertMode: insert_ = on; break;
      case kNewlineMode: newline_mode_ = on; break;
      default: break;
    }
  }
}

void VtState::set_dec_modes(const VtSequence& seq, bool on) {
  for (std::size_t i = 0; i < seq.count; ++i) {
    switch (seq.param(i, 0)) {
      case kCursorKeys: application_cursor_ = on; break;
      case kOriginMode:
        origin_ = on;
        move_to_origin(0, 0);
        break;
      case kAutowrap: autowrap_ = on; break;
      case kCursorVisible: cursor_visible_ = on; break;
      case kAlternateScreen: use_alternate(on); break;
      case kAlternateScreenClear:
        if (!on && alternate()) alt_.clear(blank());
        use_alternate(on);
        break;
      case kAlternateScreenSaveCursor:
        if (on == alternate()) break;  // already there: nothing is saved or restored
        if (on) {
          save_cursor();
          use_alternate(true);
          alt_.clear(blank());
        } else {
          use_alternate(false);
          restore_cursor();
        }
        break;
      case kBracketedPaste: bracketed_paste_ = on; break;
      default: break;
    }
  }
}

void VtState::use_alternate(bool on) { grid_ = on ? &alt_ : &main_; }

void VtState::save_cursor() {
  saved_[alternate() ? 1 : 0] = Saved{cursor_, pen_, origin_, g0_graphics_, g1_graphics_, shift_};
}

void VtState::restore_cursor() {
  const Saved& s = saved_[alternate() ? 1 : 0];
  pen_ = s.pen;
  origin_ = s.origin;
  g0_graphics_ = s.g0_graphics;
  g1_graphics_ = s.g1_graphics;
  shift_ = s.shift;
  move_to(s.cursor.row, s.cursor.col);
}

void VtState::soft_reset() {
  cursor_visible_ = true;
  insert_ = false;
  origin_ = false;
  autowrap_ = true;
  application_cursor_ = false;
  top_ = 0;
  bottom_ = rows_ - 1;
  pen_ = VtPen{};
  g0_graphics_ = g1_graphics_ = false;
  shift_ = 0;
  saved_[0] = saved_[1] = Saved{};
}

void VtState::full_reset() {
  soft_reset();
  bracketed_paste_ = false;
  newline_mode_ = false;
  use_alternate(false);
  alt_.clear(VtCell{});
  clear_screen();
  reset_tabs();
  move_to(0, 0);
}

void VtState::screen_alignment() {
  top_ = 0;
  bottom_ = rows_ - 1;
  for (int r = 0; r < rows_; ++r) {
    VtRow& line = grid_->row(r);
    const bool wrapped = line.wrapped;  // as tmux, the pattern keeps where lines wrapped
    line.clear(VtCell{'E', kDefaultColor, kDefaultColor, 0, 0});
    line.set_used(cols_);
    line.wrapped = wrapped;
  }
  move_to(0, 0);
}

// ---------------------------------------------------------------- SGR

// SGR, read as tmux reads it. The parameters between semicolons are taken
// in turn; one with colons is read whole (a styled underline, or a colour
// 38:2::r:g:b, 38:2:r:g:b or 38:5:n). After 38, 48 or 58 and a semicolon
// come 5 and an index (a missing or too large index gives the default
// colour) or 2 and r, g, b (when one is missing or too large the colour is
// left as it was, and the values are read as parameters of their own).
void VtState::apply_sgr(const VtSequence& seq) {
  if (seq.count == 0) {
    pen_ = VtPen{};
    return;
  }
  // The parameters between semicolons: where each starts, and whether
  // colons follow it.
  std::array<std::uint8_t, VtSequence::kMaxParams> starts{};
  std::array<bool, VtSequence::kMaxParams> colons{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < seq.count; ++i) {
    if (seq.sub[i] && count > 0) {
      colons[count - 1] = true;
    } else {
      starts[count++] = static_cast<std::uint8_t>(i);
    }
  }
  // A value, or -1 when it is missing or has colons.
  const auto value = [&](std::size_t k) -> std::int32_t {
    if (k >= count || colons[k]) return -1;
    return seq.params[starts[k]] == VtSequence::kAbsent ? -1 : seq.params[starts[k]];
  };
  const auto set_color = [this](std::int32_t which, std::optional<VtColor> color) {
    if (which == 38) pen_.fg = color.value_or(kDefaultColor);
    if (which == 48) pen_.bg = color.value_or(kDefaultColor);
  };
  const auto indexed = [](std::int32_t index) -> std::optional<VtColor> {
    if (index < 0 || index > 255) return std::nullopt;
    return indexed_color(static_cast<std::uint8_t>(index));
  };
  const auto valid_rgb = [](std::int32_t r, std::int32_t g, std::int32_t b) {
    return r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255;
  };

  auto& a = pen_.attrs;
  for (std::size_t k = 0; k < count; ++k) {
    if (colons[k]) {
      // Colon-separated values: 4:n, or a colour.
      std::array<std::int32_t, 8> p{};
      std::size_t n = 0;
      for (std::size_t i = starts[k]; i < seq.count && n < p.size() && (i == starts[k] || seq.sub[i]); ++i) {
        p[n++] = seq.params[i] == VtSequence::kAbsent ? -1 : seq.params[i];
      }
      if (p[0] == 4) {
        if (n == 2 && p[1] == 0) a &= ~kAttrUnderline;
        if (n == 2 && p[1] >= 1 && p[1] <= 5) a |= kAttrUnderline;
      } else if (n >= 3 && (p[0] == 38 || p[0] == 48 || p[0] == 58)) {
        if (p[1] == 5) set_color(p[0], indexed(p[2]));
        const std::size_t at = n == 5 ? 2 : 3;  // after a colour space, when there is room for one
        if (p[1] == 2 && n >= at + 3 && valid_rgb(p[at], p[at + 1], p[at + 2])) {
          set_color(p[0], rgb_color(static_cast<std::uint8_t>(p[at]), static_cast<std::uint8_t>(p[at + 1]),
                                    static_cast<std::uint8_t>(p[at + 2])));
        }
      }
      continue;
    }
    const std::int32_t code = std::max(value(k), 0);
    switch (code) {
      case 0: pen_ = VtPen{}; break;
      case 1: a |= kAttrBold; break;
      case 2: a |= kAttrDim; break;
      case 3: a |= kAttrItalic; break;
      case 4:
      case 21: a |= kAttrUnderline; break;
      case 5:
      case 6: a |= kAttrBlink; break;
      case 7: a |= kAttrInverse; break;
      case 8: a |= kAttrHidden; break;
      case 9: a |= kAttrStrike; break;
      case 22: a &= ~(kAttrBold | kAttrDim); break;
      case 23: a &= ~kAttrItalic; break;
      case 24: a &= ~kAttrUnderline; break;
      case 25: a &= ~kAttrBlink; break;
      case 27: a &= ~kAttrInverse; break;
      case 28: a &= ~kAttrHidden; break;
      case 29: a &= ~kAttrStrike; break;
      case 39: pen_.fg = kDefaultColor; break;
      case 49: pen_.bg = kDefaultColor; break;
      case 38:
      case 48:
      case 58: {
        const std::int32_t kind = value(++k);
        if (kind == 5) {
          set_color(code, indexed(value(k + 1)));
          ++k;
        } else if (kind == 2 && valid_rgb(value(k + 1), value(k + 2), value(k + 3))) {
          set_color(code, rgb_color(static_cast<std::uint8_t>(value(k + 1)), static_cast<std::uint8_t>(value(k + 2)),
                                    static_cast<std::uint8_t>(value(k + 3))));
          k += 3;
        }
        break;
      }
      default:
        if (code >= 30 && code <= 37) pen_.fg = indexed_color(static_cast<std::uint8_t>(code - 30));
        if (code >= 40 && code <= 47) pen_.bg = indexed_color(static_cast<std::uint8_t>(code - 40));
        if (code >= 90 && code <= 97) pen_.fg = indexed_color(static_cast<std::uint8_t>(code - 90 + 8));
        if (code >= 100 && code <= 107) pen_.bg = indexed_color(static_cast<std::uint8_t>(code - 100 + 8));
        break;
    }
  }
}

// ---------------------------------------------------------------- dispatch

void VtState::execute(unsigned char control) {
  switch (control) {
    case 0x08:  // BS
      if (cursor_.col > 0) cursor_.col = std::min(cursor_.col, cols_) - 1;
      break;
    case 0x09: tab_forward(1); break;  // HT
    case 0x0A:                         // LF
    case 0x0B:                         // VT
    case 0x0C:                         // FF
      index();
      if (newline_mode_) cursor_.col = 0;
      break;
    case 0x0D: cursor_.col = 0; break;  // CR
    case 0x0E: shift_ = 1; break;       // SO
    case 0x0F: shift_ = 0; break;       // SI
    default: break;
  }
}

void VtState::esc_dispatch(const VtSequence& seq) {
  if (seq.intermediate == 0) {
    switch (seq.final) {
      case '7': save_cursor(); break;     // DECSC
      case '8': restore_cursor(); break;  // DECRC
      case 'D': index(); break;           // IND
      case 'E':                           // NEL
        cursor_.col = 0;
        index();
        break;
      case 'M': reverse_index(); break;  // RI
      case 'H':                          // HTS
        if (cursor_.col < cols_) tabs_[static_cast<std::size_t>(cursor_.col)] = 1;
        break;
      case 'c': full_reset(); break;  // RIS
      default: break;
    }
  } else if (seq.intermediate == '(' || seq.intermediate == ')') {  // SCS G0, G1
    const bool graphics = seq.final == '0';
    (seq.intermediate == '(' ? g0_graphics_ : g1_graphics_) = graphics;
  } else if (seq.intermediate == '#' && seq.final == '8') {  // DECALN
    screen_alignment();
  }
}

void VtState::csi_dispatch(const VtSequence& seq) {
  if (seq.final == 'c' || seq.final == 'n') {  // DA, DSR
    hooks_.query(seq);
    return;
  }
  const int n = seq.count_param(0);
  if (seq.prefix == '?') {
    if (seq.intermediate != 0) return;
    switch (seq.final) {
      case 'h': set_dec_modes(seq, true); break;   // DECSET
      case 'l': set_dec_modes(seq, false); break;  // DECRST
      case 'J': erase_display(seq.param(0, 0)); break;  // DECSED
      case 'K': erase_line(seq.param(0, 0)); break;     // DECSEL
      default: break;
    }
    return;
  }
  if (seq.prefix != 0) return;
  if (seq.intermediate == '!' && seq.final == 'p') {  // DECSTR
    soft_reset();
    return;
  }
  if (seq.intermediate != 0) return;
  switch (seq.final) {
    case '@': insert_blanks(n); break;  // ICH
    case 'A': cursor_up(n); break;      // CUU
    case 'B':                           // CUD
    case 'e': cursor_down(n); break;    // VPR
    case 'C':                           // CUF
    case 'a':                           // HPR
      move_to(cursor_.row, std::min(cursor_.col, cols_ - 1) + n);
      break;
    case 'D': move_to(cursor_.row, cursor_.col - n); break;  // CUB
    case 'E':                                                // CNL
      cursor_down(n);
      cursor_.col = 0;
      break;
    case 'F':  // CPL
      cursor_up(n);
      cursor_.col = 0;
      break;
    case 'G':                                              // CHA
    case '`': move_to(cursor_.row, n - 1); break;          // HPA
    case 'H':                                              // CUP
    case 'f':                                              // HVP
      move_to_origin(seq.count_param(0) - 1, seq.count_param(1) - 1);
      break;
    case 'I': tab_forward(n); break;                  // CHT
    case 'J': erase_display(seq.param(0, 0)); break;  // ED
    case 'K': erase_line(seq.param(0, 0)); break;     // EL
    case 'L': insert_lines(n); break;                 // IL
    case 'M': delete_lines(n); break;                 // DL
    case 'P': delete_chars(n); break;                 // DCH
    case 'S':                                         // SU
      if (seq.count <= 1) scroll_up(top_, bottom_, n);
      break;
    case 'T':  // SD
      if (seq.count <= 1) grid_->scroll_down(top_, bottom_, n, blank());
      break;
    case 'X':  // ECH
      row().erase(cursor_.col, cursor_.col + std::min(n, cols_), cols_, blank());
      break;
    case 'Z': tab_back(n); break;  // CBT
    case 'b': repeat(seq.preceding, n); break;  // REP
    case 'd': {  // VPA: the column stays, a pending wrap too
      const int col = cursor_.col;
      move_to_origin(n - 1, 0);
      cursor_.col = col;
      break;
    }
    case 'g':  // TBC
      if (seq.param(0, 0) == 0 && cursor_.col < cols_) tabs_[static_cast<std::size_t>(cursor_.col)] = 0;
      if (seq.param(0, 0) == 3) std::fill(tabs_.begin(), tabs_.end(), 0);
      break;
    case 'h': set_modes(seq, true); break;   // SM
    case 'l': set_modes(seq, false); break;  // RM
    case 'm': apply_sgr(seq); break;         // SGR
    case 'r': set_scroll_region(seq); break;  // DECSTBM
    case 's': save_cursor(); break;           // SCOSC
    case 'u': restore_cursor(); break;        // SCORC
    default: break;
  }
}

void VtState::osc_dispatch(std::string_view body) {
  hooks_.osc(body);
}

// ---------------------------------------------------------------- resizing

// Gives `grid` `rows` rows of its width and moves `cursor` with its row.
// Rows below the cursor go first when the grid shrinks, then rows from the
// top (into the history, when it has one, which keeps every one of them,
// past its capacity if need be); when it grows, rows come back
// from the history before blank ones are added at the bottom.
void VtState::resize_height(VtGrid& grid, int rows, VtScrollback* history, Cursor& cursor) {
  const int cols = grid.cols();
  std::vector<VtRow> old = grid.take_rows();
  const int old_rows = static_cast<int>(old.size());
  int cursor_row = std::clamp(cursor.row, 0, old_rows - 1);
  std::vector<VtRow> fresh;
  fresh.reserve(static_cast<std::size_t>(rows));
  if (rows < old_rows) {
    const int drop = old_rows - rows;
    const int from_bottom = std::min(drop, old_rows - 1 - cursor_row);
    const int from_top = drop - from_bottom;
    for (int r = 0; r < from_top; ++r) {
      if (history != nullptr) history->keep(old[static_cast<std::size_t>(r)], cols);
    }
    for (int r = from_top; r < old_rows - from_bottom; ++r) fresh.push_back(std::move(old[static_cast<std::size_t>(r)]));
    cursor_row -= from_top;
  } else {
    const int add = rows - old_rows;
    int pulled = 0;
    if (history != nullptr) {
      for (; pulled < add && history->scrolled() > 0; ++pulled) {
        VtRow line;
        if (!history->pop_newest(line, cols)) break;
        fresh.push_back(std::move(line));
      }
      std::reverse(fresh.begin(), fresh.end());
    }
    for (VtRow& r : old) fresh.push_back(std::move(r));
    fresh.resize(static_cast<std::size_t>(rows));
    cursor_row += pulled;
  }
  grid.set_rows(std::move(fresh), cols);
  cursor.row = std::clamp(cursor_row, 0, rows - 1);
}

// A new width for the main grid: its history and rows are joined where
// autowrap cut them and cut anew; the cursor keeps its place in the text.
// No line of the history is lost, however many rows the new width makes.
void VtState::reflow_main(int cols, Cursor& cursor) {
  const std::size_t scrolled = history_.scrolled();
  const std::size_t old_history = history_.size();
  Reflowed out = reflow(history_, main_.take_rows(), main_.cols(), cols, cursor.row, cursor.col);
  history_.replace(std::move(out.history));
  // Rows the new width sends into the history count as scrolled off: a
  // taller screen takes them back.
  const std::size_t grown = history_.size() > old_history ? history_.size() - old_history : 0;
  history_.set_scrolled(scrolled + grown);
  cursor = Cursor{out.cursor_row, out.cursor_col};
  main_.set_rows(std::move(out.rows), cols);
}

void VtState::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  // The main grid's cursor is the live one, or the saved one while the
  // alternate screen is in use. The height changes first, then the width.
  Cursor& main_cursor = alternate() ? saved_[0].cursor : cursor_;
  const int old_rows = rows_;
  resize_height(main_, rows, &history_, main_cursor);
  rows_ = rows;
  if (cols != cols_) reflow_main(cols, main_cursor);
  // The alternate screen is cut at the new width, not reflowed.
  Cursor alt_cursor = alternate() ? cursor_ : Cursor{rows_ - 1, 0};
  resize_height(alt_, rows, nullptr, alt_cursor);
  std::vector<VtRow> alt_rows = alt_.take_rows();
  for (VtRow& r : alt_rows) r.truncate(cols);
  alt_.set_rows(std::move(alt_rows), cols);
  if (alternate()) cursor_ = alt_cursor;
  if (cols != cols_) {
    cols_ = cols;
    reset_tabs();
  }
  if (rows != old_rows) {  // a new height resets the scroll region, a new width keeps it
    top_ = 0;
    bottom_ = rows - 1;
  }
  joiner_pending_ = false;
  cursor_.row = std::clamp(cursor_.row, 0, rows - 1);
  cursor_.col = std::clamp(cursor_.col, 0, cols);
  for (Saved& s : saved_) {
    s.cursor.row = std::clamp(s.cursor.row, 0, rows - 1);
    s.cursor.col = std::clamp(s.cursor.col, 0, cols);
  }
}

}  // namespace mirelo::vt
