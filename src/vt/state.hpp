#pragma once

// The state of the pane's VT100 screen, driven by the parser: the main and
// alternate grids and the main grid's history, the cursor, the modes (cursor
// keys, bracketed paste, alternate screen, autowrap, origin, insert, cursor
// shown), the scroll region, tab stops, the pen (SGR with 16, 256 and 24-bit
// colours), saved cursors and the DEC special graphics set, and wide and
// combining characters. It carries out the control functions that programs
// in a shell use, placing text as tmux does, and hands OSC strings and
// terminal queries to its hooks. Every count it is given is bounded by the
// screen's row or by the screen, so no sequence makes it loop or write
// outside its grids.
//
// The cursor's column runs from 0 to cols(): cols() means a character went
// into the last column and the next one goes to the next row (the pending
// wrap). Erasing, inserting and deleting there touch nothing, as in tmux.

#include <cstdint>
#include <string_view>
#include <vector>

#include "vt/grid.hpp"
#include "vt/parser.hpp"
#include "vt/scrollback.hpp"

namespace mirelo::vt {

class VtHooks {
 public:
  virtual void osc(std::string_view body) = 0;
  // A control sequence ending in "c" or "n" (attributes and status queries).
  virtual void query(const VtSequence& seq) = 0;

 protected:
  ~VtHooks() = default;
};

class VtState final : public VtHandler {
 public:
  VtState(int rows, int cols, std::size_t history_lines, VtHooks& hooks);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Both grids take the new size. A new width reflows the main grid and its
  // history: rows that autowrap joined are joined again and cut anew.
  void resize(int rows, int cols);

  const VtGrid& grid() const { return *grid_; }  // the active grid
  const VtGrid& main_grid() const { return main_; }
  bool alternate() const { return grid_ == &alt_; }
  VtScrollback& history() { return history_; }
  const VtScrollback& history() const { return history_; }

  int cursor_row() const { return cursor_.row; }
  // From 0 to cols(); cols() while a wrap is pending.
  int cursor_col() const { return cursor_.col; }
  bool cursor_visible() const { return cursor_visible_; }
  bool application_cursor() const { return application_cursor_; }
  bool bracketed_paste() const { return bracketed_paste_; }
  bool autowrap() const { return autowrap_; }
  bool origin_mode() const { return origin_; }
  bool insert_mode() const { return insert_; }
  int scroll_top() const { return top_; }
  int scroll_bottom() const { return bottom_; }
  const VtPen& pen() const { return pen_; }

  void print_ascii(std::string_view run) override;
  void print(char32_t c) override;
  void execute(unsigned char control) override;
  void esc_dispatch(const VtSequence& seq) override;
  void csi_dispatch(const VtSequence& seq) override;
  void osc_dispatch(std::string_view body) override;

 private:
  struct Cursor {
    int row = 0;
    int col = 0;  // cols_ while a wrap is pending
  };
  struct Saved {
    Cursor cursor;
    VtPen pen;
    bool origin = false;
    bool g0_graphics = false;
    bool g1_graphics = false;
    int shift = 0;
  };

  VtRow& row() { return grid_->row(cursor_.row); }
  VtCell blank() const { return blank_cell(pen_); }
  bool graphics() const { return shift_ == 0 ? g0_graphics_ : g1_graphics_; }
  bool wrap_pending() const { return cursor_.col >= cols_; }

  void put_ascii(std::string_view run);
  void put_cluster(char32_t c, int width);
  void join(std::string_view marks);
  void join_after_joiner(char32_t c);
  void advance(int width);
  void wrap_line();
  void index();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void move_to(int row, int col);
  void move_to_origin(int row, int col);
  void cursor_up(int n);
  void cursor_down(int n);
  void tab_forward(int n);
  void tab_back(int n);
  void reset_tabs();
  void erase_display(int how);
  void erase_line(int how);
  void clear_screen();
  void insert_blanks(int n);
  void delete_chars(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  void repeat(char c, int n);
  void set_scroll_region(const VtSequence& seq);
  void set_modes(const VtSequence& seq, bool on);
  void set_dec_modes(const VtSequence& seq, bool on);
  void apply_sgr(const VtSequence& seq);
  void save_cursor();
  void restore_cursor();
  void use_alternate(bool on);
  void soft_reset();
  void full_reset();
  void screen_alignment();
  void resize_height(VtGrid& grid, int rows, VtScrollback* history, Cursor& cursor);
  void reflow_main(int cols, Cursor& cursor);

  VtHooks& hooks_;
  int rows_;
  int cols_;
  VtGrid main_;
  VtGrid alt_;
  VtGrid* grid_;
  VtScrollback history_;

  Cursor cursor_;
  VtPen pen_;
  Saved saved_[2];  // main, alternate
  int top_ = 0;
  int bottom_;
  std::vector<char> tabs_;  // 1 where a tab stop is

  bool application_cursor_ = false;
  bool bracketed_paste_ = false;
  bool autowrap_ = true;
  bool origin_ = false;
  bool insert_ = false;
  bool newline_mode_ = false;
  bool cursor_visible_ = true;
  bool g0_graphics_ = false;
  bool g1_graphics_ = false;
  int shift_ = 0;  // 0: G0 in use (SI), 1: G1 (SO)

  // A zero width joiner waits for the next character beyond ASCII, which
  // it then joins to the cell before the cursor.
  bool joiner_pending_ = false;
};

}  // namespace mirelo::vt
