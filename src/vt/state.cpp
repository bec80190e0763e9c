#include "vt/state.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tui/grapheme.hpp"

namespace mirelo::vt {

namespace {

// The DEC special graphics set for 0x5F..0x7E (line drawing and symbols).
constexpr char32_t kDecGraphics[] = {
    0x00A0,  // _
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a b c d e f g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

char32_t dec_graphic(char32_t c) { return c >= 0x5F && c <= 0x7E ? kDecGraphics[c - 0x5F] : c; }

// Columns a code point takes on its own: 0 for marks and other zero-width
// characters, 1 or 2 otherwise.
int code_point_width(char32_t c) {
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return std::clamp(w, 0, 2);
}

std::uint8_t color_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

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
  tabs_.resize(static_cast<std::size_t>(cols));
  for (int c = 0; c < cols; c += 8) tabs_[static_cast<std::size_t>(c)] = true;
}

// ---------------------------------------------------------------- printing

void VtState::print_ascii(std::string_view run) {
  if (graphics() || insert_) {
    for (char c : run) print(static_cast<unsigned char>(c));
    return;
  }
  while (!run.empty()) {
    if (cursor_.pending_wrap) wrap_line();
    const auto n = std::min<std::size_t>(run.size(), static_cast<std::size_t>(cols_ - cursor_.col));
    put_ascii(run.substr(0, n));
    run.remove_prefix(n);
    cursor_.col += static_cast<int>(n);
    if (cursor_.col >= cols_) {
      cursor_.col = cols_ - 1;
      if (autowrap_) {
        cursor_.pending_wrap = true;
      } else if (!run.empty()) {  // without autowrap the rest overwrites the last column
        put_ascii(run.substr(run.size() - 1));
        run = {};
      }
    }
  }
}

// Writes a run that fits on the row from the cursor on.
void VtState::put_ascii(std::string_view run) {
  VtRow& r = row();
  const int col = cursor_.col;
  const int end = col + static_cast<int>(run.size());
  r.split_wide_at(col, end, blank());
  const VtCell base{0, pen_.fg, pen_.bg, pen_.attrs, 0};
  VtCell* cell = r.cells.data() + col;
  for (char c : run) {
    *cell = base;
    cell->ch = static_cast<unsigned char>(c);
    ++cell;
  }
  last_valid_ = true;
  last_row_ = cursor_.row;
  last_col_ = end - 1;
  last_code_ = static_cast<unsigned char>(run.back());
  break_state_ = 0;
  repeat_char_ = last_code_;
}

void VtState::print(char32_t c) {
  if (c < 0x80 && graphics()) c = dec_graphic(c);
  const int width = code_point_width(c);
  if (last_valid_) {
    const bool joins = width == 0 || !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(last_code_),
                                                                         static_cast<utf8proc_int32_t>(c), &break_state_);
    if (joins) {
      attach(c);
      last_code_ = c;
      return;
    }
  } else {
    break_state_ = 0;
  }
  if (width == 0) return;  // a mark with nothing to join
  put_cluster(c, width);
}

void VtState::put_cluster(char32_t c, int width) {
  if (cursor_.pending_wrap) wrap_line();
  if (width == 2 && cursor_.col == cols_ - 1) {
    // A wide character never sits in the last column alone: it goes to the
    // next line, or is dropped when there is none to go to.
    if (cols_ < 2 || !autowrap_) {
      last_valid_ = false;
      return;
    }
    wrap_line();
  }
  if (insert_) insert_blanks(width);
  VtRow& r = row();
  const int col = cursor_.col;
  r.split_wide_at(col, col + width, blank());
  const std::uint16_t wide = width == 2 ? kCellWide : 0;
  r.cells[static_cast<std::size_t>(col)] = VtCell{c, pen_.fg, pen_.bg, static_cast<std::uint16_t>(pen_.attrs | wide), 0};
  if (width == 2) {
    r.cells[static_cast<std::size_t>(col + 1)] =
        VtCell{0, pen_.fg, pen_.bg, static_cast<std::uint16_t>(pen_.attrs | kCellContinuation), 0};
  }
  last_valid_ = true;
  last_row_ = cursor_.row;
  last_col_ = col;
  last_code_ = c;
  repeat_char_ = c;
  advance(width);
}

// A code point that belongs to the last cluster written (a combining mark, a
// joiner, a variation selector, ...).
void VtState::attach(char32_t c) {
  VtRow& r = grid_->row(last_row_);
  VtCell& cell = r.cells[static_cast<std::size_t>(last_col_)];
  if (cell.ch == 0 || cell.continuation()) return;
  std::string text;
  r.append_text(cell, text);
  append_code_point(text, c);
  if (text.size() > kMaxClusterBytes) return;
  const int old_width = cell.wide() ? 2 : 1;
  const int new_width = std::max<int>(1, tui::cluster_width(text));
  if (new_width > old_width) {
    // The cluster grows to two columns only while the cursor stands right
    // after it and there is room; otherwise the mark is left out, so the
    // cluster keeps the width it was drawn with.
    const int next = last_col_ + 1;
    if (next >= cols_ || cursor_.row != last_row_ || cursor_.col != next || cursor_.pending_wrap) return;
    if (r.cells[static_cast<std::size_t>(next)].wide() && next + 1 < cols_) {
      r.cells[static_cast<std::size_t>(next + 1)] = blank();
    }
    cell.attrs |= kCellWide;
    r.cells[static_cast<std::size_t>(next)] =
        VtCell{0, cell.fg, cell.bg, static_cast<std::uint16_t>((cell.attrs & kStyleMask) | kCellContinuation), 0};
    advance(1);
  }
  r.set_cluster(last_col_, text);
}

void VtState::advance(int width) {
  cursor_.col += width;
  if (cursor_.col >= cols_) {
    cursor_.col = cols_ - 1;
    cursor_.pending_wrap = autowrap_;
  }
}

void VtState::wrap_line() {
  cursor_.pending_wrap = false;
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

void VtState::scroll_up(int top, int bottom, int n) {
  grid_->scroll_up(top, bottom, n, blank(), alternate() ? nullptr : &history_);
}

void VtState::move_to(int row, int col) {
  cursor_.row = std::clamp(row, 0, rows_ - 1);
  cursor_.col = std::clamp(col, 0, cols_ - 1);
  cursor_.pending_wrap = false;
}

void VtState::move_to_origin(int row, int col) {
  if (origin_) {
    cursor_.row = std::clamp(top_ + row, top_, bottom_);
    cursor_.col = std::clamp(col, 0, cols_ - 1);
    cursor_.pending_wrap = false;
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

void VtState::tab_forward(int n) {
  if (cursor_.pending_wrap) return;
  int col = cursor_.col;
  for (; n > 0 && col < cols_ - 1; --n) {
    ++col;
    while (col < cols_ - 1 && !tabs_[static_cast<std::size_t>(col)]) ++col;
  }
  cursor_.col = col;
}

void VtState::tab_back(int n) {
  int col = cursor_.col;
  for (; n > 0 && col > 0; --n) {
    --col;
    while (col > 0 && !tabs_[static_cast<std::size_t>(col)]) --col;
  }
  move_to(cursor_.row, col);
}

// ---------------------------------------------------------------- erasing

void VtState::erase_cells(VtRow& r, int from, int to) {
  from = std::clamp(from, 0, cols_);
  to = std::clamp(to, from, cols_);
  if (from == to) return;
  r.split_wide_at(from, to, blank());
  std::fill(r.cells.begin() + from, r.cells.begin() + to, blank());
}

void VtState::erase_display(int how) {
  switch (how) {
    case 0:
      erase_cells(row(), cursor_.col, cols_);
      for (int r = cursor_.row + 1; r < rows_; ++r) grid_->row(r).clear(blank());
      break;
    case 1:
      for (int r = 0; r < cursor_.row; ++r) grid_->row(r).clear(blank());
      erase_cells(row(), 0, cursor_.col + 1);
      break;
    case 2:
      for (int r = 0; r < rows_; ++r) grid_->row(r).clear(blank());
      break;
    case 3:
      history_.clear();
      break;
    default:
      break;
  }
}

void VtState::erase_line(int how) {
  switch (how) {
    case 0: erase_cells(row(), cursor_.col, cols_); break;
    case 1: erase_cells(row(), 0, cursor_.col + 1); break;
    case 2: erase_cells(row(), 0, cols_); break;
    default: break;
  }
}

void VtState::insert_blanks(int n) {
  VtRow& r = row();
  const int col = cursor_.col;
  n = std::min(n, cols_ - col);
  r.split_wide_at(col, col, blank());
  auto& cells = r.cells;
  std::move_backward(cells.begin() + col, cells.end() - n, cells.end());
  std::fill(cells.begin() + col, cells.begin() + col + n, blank());
  // A wide cluster pushed against the edge loses its right half.
  if (cells.back().wide()) cells.back() = blank();
  cursor_.pending_wrap = false;
}

void VtState::delete_chars(int n) {
  VtRow& r = row();
  const int col = cursor_.col;
  n = std::min(n, cols_ - col);
  r.split_wide_at(col, col + n, blank());
  auto& cells = r.cells;
  std::move(cells.begin() + col + n, cells.end(), cells.begin() + col);
  std::fill(cells.end() - n, cells.end(), blank());
  cursor_.pending_wrap = false;
}

void VtState::insert_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_) return;
  grid_->scroll_down(cursor_.row, bottom_, n, blank());
  cursor_.col = 0;
  cursor_.pending_wrap = false;
}

void VtState::delete_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_) return;
  grid_->scroll_up(cursor_.row, bottom_, n, blank(), nullptr);
  cursor_.col = 0;
  cursor_.pending_wrap = false;
}

void VtState::repeat(int n) {
  const char32_t c = repeat_char_;
  if (c == 0) return;  // nothing was printed to repeat
  n = std::min(n, rows_ * cols_);
  if (c < 0x80) {
    const std::string run(static_cast<std::size_t>(std::min(n, 256)), static_cast<char>(c));
    for (; n > 0; n -= 256) print_ascii(std::string_view(run).substr(0, static_cast<std::size_t>(std::min(n, 256))));
  } else {
    const int width = code_point_width(c);
    for (; n > 0; --n) put_cluster(c, std::max(width, 1));
  }
  repeat_char_ = c;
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
      case 4: insert_ = on; break;
      case 20: newline_mode_ = on; break;
      default: break;
    }
  }
}

void VtState::set_dec_modes(const VtSequence& seq, bool on) {
  for (std::size_t i = 0; i < seq.count; ++i) {
    switch (seq.param(i, 0)) {
      case 1: application_cursor_ = on; break;
      case 6:
        origin_ = on;
        move_to_origin(0, 0);
        break;
      case 7:
        autowrap_ = on;
        if (!on) cursor_.pending_wrap = false;
        break;
      case 25: cursor_visible_ = on; break;
      case 47: use_alternate(on); break;
      case 1047:
        if (!on && alternate()) alt_.clear(blank());
        use_alternate(on);
        break;
      case 1048:
        if (on) {
          save_cursor();
        } else {
          restore_cursor();
        }
        break;
      case 1049:
        if (on) {
          save_cursor();
          use_alternate(true);
          alt_.clear(blank());
        } else {
          use_alternate(false);
          restore_cursor();
        }
        break;
      case 2004: bracketed_paste_ = on; break;
      default: break;
    }
  }
}

void VtState::use_alternate(bool on) {
  grid_ = on ? &alt_ : &main_;
  last_valid_ = false;
}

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
  cursor_.pending_wrap = s.cursor.pending_wrap && cursor_.col == cols_ - 1 && autowrap_;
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
  main_.clear(VtCell{});
  alt_.clear(VtCell{});
  std::fill(tabs_.begin(), tabs_.end(), false);
  for (int c = 0; c < cols_; c += 8) tabs_[static_cast<std::size_t>(c)] = true;
  move_to(0, 0);
}

void VtState::screen_alignment() {
  top_ = 0;
  bottom_ = rows_ - 1;
  for (int r = 0; r < rows_; ++r) {
    VtRow& line = grid_->row(r);
    line.clear(VtCell{'E', kDefaultColor, kDefaultColor, 0, 0});
  }
  move_to(0, 0);
}

// ---------------------------------------------------------------- SGR

void VtState::apply_sgr(const VtSequence& seq) {
  if (seq.count == 0) {
    pen_ = VtPen{};
    return;
  }
  std::size_t i = 0;
  while (i < seq.count) {
    const std::int32_t code = seq.param(i, 0);
    std::size_t next = i + 1;  // past the sub-parameters after a ':'
    while (next < seq.count && seq.sub[next]) ++next;
    const std::size_t subs = next - i - 1;
    auto& a = pen_.attrs;
    switch (code) {
      case 0: pen_ = VtPen{}; break;
      case 1: a |= kAttrBold; break;
      case 2: a |= kAttrDim; break;
      case 3: a |= kAttrItalic; break;
      case 4:
        if (subs > 0 && seq.param(i + 1, 0) == 0) {
          a &= ~kAttrUnderline;
        } else {
          a |= kAttrUnderline;
        }
        break;
      case 5:
      case 6: a |= kAttrBlink; break;
      case 7: a |= kAttrInverse; break;
      case 8: a |= kAttrHidden; break;
      case 9: a |= kAttrStrike; break;
      case 21: a |= kAttrUnderline; break;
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
        // 5;n or 2;r;g;b after ";", or the same after ":" (with an optional
        // colour space before r, g and b).
        std::optional<VtColor> color;
        std::size_t first;  // the kind
        std::size_t have;   // values after the kind
        if (subs > 0) {
          first = i + 1;
          have = subs - 1;
        } else {
          first = i + 1;
          have = seq.count > first ? seq.count - first - 1 : 0;
        }
        const std::int32_t kind = first < seq.count ? seq.param(first, 0) : -1;
        std::size_t used = first < seq.count ? 1 : 0;
        if (kind == 5 && have >= 1) {
          const std::int32_t index = seq.param(first + 1, 0);
          if (index <= 255) color = indexed_color(static_cast<std::uint8_t>(index));
          used = 2;
        } else if (kind == 2 && have >= 3) {
          std::size_t at = first + 1;
          if (subs > 0 && have >= 4) ++at;  // the colour space
          color = rgb_color(color_byte(seq.param(at, 0)), color_byte(seq.param(at + 1, 0)),
                            color_byte(seq.param(at + 2, 0)));
          used = at + 3 - first;
        } else if (subs == 0 && (kind == 5 || kind == 2)) {
          used = seq.count - first;  // too few values: the rest is spent
        }
        if (color && code == 38) pen_.fg = *color;
        if (color && code == 48) pen_.bg = *color;
        next = subs > 0 ? next : first + used;
        break;
      }
      default:
        if (code >= 30 && code <= 37) pen_.fg = indexed_color(static_cast<std::uint8_t>(code - 30));
        if (code >= 40 && code <= 47) pen_.bg = indexed_color(static_cast<std::uint8_t>(code - 40));
        if (code >= 90 && code <= 97) pen_.fg = indexed_color(static_cast<std::uint8_t>(code - 90 + 8));
        if (code >= 100 && code <= 107) pen_.bg = indexed_color(static_cast<std::uint8_t>(code - 100 + 8));
        break;
    }
    i = next;
  }
}

// ---------------------------------------------------------------- dispatch

void VtState::execute(unsigned char control) {
  last_valid_ = false;
  repeat_char_ = 0;
  switch (control) {
    case 0x08:  // BS
      cursor_.pending_wrap = false;
      if (cursor_.col > 0) --cursor_.col;
      break;
    case 0x09: tab_forward(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      index();
      if (newline_mode_) cursor_.col = 0;
      cursor_.pending_wrap = false;
      break;
    case 0x0D:
      cursor_.col = 0;
      cursor_.pending_wrap = false;
      break;
    case 0x0E: shift_ = 1; break;
    case 0x0F: shift_ = 0; break;
    default: break;
  }
}

void VtState::esc_dispatch(const VtSequence& seq) {
  last_valid_ = false;
  repeat_char_ = 0;
  if (seq.intermediate == 0) {
    switch (seq.final) {
      case '7': save_cursor(); break;
      case '8': restore_cursor(); break;
      case 'D':
        index();
        cursor_.pending_wrap = false;
        break;
      case 'E':
        cursor_.col = 0;
        index();
        cursor_.pending_wrap = false;
        break;
      case 'M':
        reverse_index();
        cursor_.pending_wrap = false;
        break;
      case 'H': tabs_[static_cast<std::size_t>(cursor_.col)] = true; break;
      case 'c': full_reset(); break;
      default: break;
    }
  } else if (seq.intermediate == '(' || seq.intermediate == ')') {
    const bool graphics = seq.final == '0';
    (seq.intermediate == '(' ? g0_graphics_ : g1_graphics_) = graphics;
  } else if (seq.intermediate == '#' && seq.final == '8') {
    screen_alignment();
  }
}

void VtState::csi_dispatch(const VtSequence& seq) {
  last_valid_ = false;
  const char32_t repeat_char = repeat_char_;
  repeat_char_ = 0;
  if (seq.final == 'c' || seq.final == 'n') {
    hooks_.query(seq);
    return;
  }
  const int n = seq.count_param(0);
  if (seq.prefix == '?') {
    if (seq.intermediate != 0) return;
    switch (seq.final) {
      case 'h': set_dec_modes(seq, true); break;
      case 'l': set_dec_modes(seq, false); break;
      case 'J': erase_display(seq.param(0, 0)); break;
      case 'K': erase_line(seq.param(0, 0)); break;
      default: break;
    }
    return;
  }
  if (seq.prefix != 0) return;
  if (seq.intermediate == '!' && seq.final == 'p') {
    soft_reset();
    return;
  }
  if (seq.intermediate != 0) return;
  switch (seq.final) {
    case '@': insert_blanks(n); break;
    case 'A': cursor_up(n); break;
    case 'B':
    case 'e': cursor_down(n); break;
    case 'C':
    case 'a': move_to(cursor_.row, cursor_.col + n); break;
    case 'D': move_to(cursor_.row, cursor_.col - n); break;
    case 'E':
      cursor_down(n);
      cursor_.col = 0;
      break;
    case 'F':
      cursor_up(n);
      cursor_.col = 0;
      break;
    case 'G':
    case '`': move_to(cursor_.row, n - 1); break;
    case 'H':
    case 'f': move_to_origin(seq.count_param(0) - 1, seq.count_param(1) - 1); break;
    case 'I': tab_forward(n); break;
    case 'J': erase_display(seq.param(0, 0)); break;
    case 'K': erase_line(seq.param(0, 0)); break;
    case 'L': insert_lines(n); break;
    case 'M': delete_lines(n); break;
    case 'P': delete_chars(n); break;
    case 'S':
      if (seq.count <= 1) scroll_up(top_, bottom_, n);
      break;
    case 'T':
      if (seq.count <= 1) grid_->scroll_down(top_, bottom_, n, blank());
      break;
    case 'X': erase_cells(row(), cursor_.col, cursor_.col + n); break;
    case 'Z': tab_back(n); break;
    case 'b':
      repeat_char_ = repeat_char;
      repeat(n);
      break;
    case 'd': move_to_origin(n - 1, cursor_.col); break;
    case 'g':
      if (seq.param(0, 0) == 0) tabs_[static_cast<std::size_t>(cursor_.col)] = false;
      if (seq.param(0, 0) == 3) std::fill(tabs_.begin(), tabs_.end(), false);
      break;
    case 'h': set_modes(seq, true); break;
    case 'l': set_modes(seq, false); break;
    case 'm': apply_sgr(seq); break;
    case 'r': set_scroll_region(seq); break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default: break;
  }
}

void VtState::osc_dispatch(std::string_view body) { hooks_.osc(body); }

// ---------------------------------------------------------------- resizing

// Gives `grid` the new size and returns where the cursor's row went. Rows
// below the cursor go first when the grid shrinks, then rows from the top
// (into the history, when it has one); when it grows, rows come back from
// the history before blank ones are added at the bottom.
int VtState::resize_grid(VtGrid& grid, int rows, int cols, VtScrollback* history, int cursor_row) {
  std::vector<VtRow> old = grid.take_rows();
  const int old_rows = static_cast<int>(old.size());
  std::vector<VtRow> fresh;
  fresh.reserve(static_cast<std::size_t>(rows));
  if (rows < old_rows) {
    const int drop = old_rows - rows;
    const int from_bottom = std::min(drop, std::max(0, old_rows - 1 - cursor_row));
    const int from_top = drop - from_bottom;
    for (int r = 0; r < from_top; ++r) {
      if (history != nullptr) history->push(old[static_cast<std::size_t>(r)]);
    }
    for (int r = from_top; r < old_rows - from_bottom; ++r) fresh.push_back(std::move(old[static_cast<std::size_t>(r)]));
    cursor_row -= from_top;
  } else {
    const int add = rows - old_rows;
    int pulled = 0;
    if (history != nullptr) {
      for (; pulled < add; ++pulled) {
        VtRow line;
        if (!history->pop_newest(line, cols)) break;
        fresh.push_back(std::move(line));
      }
      std::reverse(fresh.begin(), fresh.end());
    }
    for (VtRow& r : old) fresh.push_back(std::move(r));
    while (static_cast<int>(fresh.size()) < rows) {
      VtRow line;
      line.cells.assign(static_cast<std::size_t>(cols), VtCell{});
      fresh.push_back(std::move(line));
    }
    cursor_row += pulled;
  }
  for (VtRow& r : fresh) r.resize(cols, VtCell{});
  grid.set_rows(std::move(fresh), cols);
  return std::clamp(cursor_row, 0, rows - 1);
}

void VtState::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  // The main grid's cursor is the live one, or the saved one while the
  // alternate screen is in use.
  Cursor& main_cursor = alternate() ? saved_[0].cursor : cursor_;
  main_cursor.row = resize_grid(main_, rows, cols, &history_, std::min(main_cursor.row, rows_ - 1));
  const int alt_row = resize_grid(alt_, rows, cols, nullptr, alternate() ? cursor_.row : rows_ - 1);
  if (alternate()) cursor_.row = alt_row;
  rows_ = rows;
  cols_ = cols;
  top_ = 0;
  bottom_ = rows - 1;
  const std::size_t old_cols = tabs_.size();
  tabs_.resize(static_cast<std::size_t>(cols));
  for (std::size_t c = old_cols; c < tabs_.size(); ++c) tabs_[c] = c % 8 == 0;
  move_to(cursor_.row, cursor_.col);
  for (Saved& s : saved_) {
    s.cursor.row = std::clamp(s.cursor.row, 0, rows - 1);
    s.cursor.col = std::clamp(s.cursor.col, 0, cols - 1);
    s.cursor.pending_wrap = false;
  }
  last_valid_ = false;
}

}  // namespace mirelo::vt
