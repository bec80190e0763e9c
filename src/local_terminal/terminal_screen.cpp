#include "local_terminal/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>

#include "base/text.hpp"

namespace mirelo::local_terminal {

namespace {

constexpr std::uint32_t kWideContinuation = 0xFFFFFFFFu;

bool is_blank(const VTermScreenCell& c) {
  return c.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) &&
         !c.attrs.bold && !c.attrs.underline && !c.attrs.italic && !c.attrs.reverse && !c.attrs.blink &&
         !c.attrs.strike;
}

tui::Color to_color(const VTermColor& c, bool is_default) {
  if (is_default) return tui::Color::reset();
  if (VTERM_COLOR_IS_INDEXED(&c)) return tui::Color::indexed(c.indexed.idx);
  return tui::Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

ScreenCell to_screen_cell(const VTermScreenCell& c) {
  ScreenCell out;
  if (c.chars[0] == kWideContinuation) {
    out.wide_continuation = true;
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) append_utf8(out.text, c.chars[i]);
  }
  out.width = c.width == 2 ? 2 : 1;
  out.fg = to_color(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
  out.bg = to_color(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
  out.bold = c.attrs.bold;
  out.italic = c.attrs.italic;
  out.underline = c.attrs.underline != 0;
  out.inverse = c.attrs.reverse;
  return out;
}

}  // namespace

struct TerminalScreen::Line {
  std::vector<VTermScreenCell> cells;  // trailing blank cells trimmed
};

// Joins the pre-scanner and libvterm's callbacks to the screen.
class TerminalScreen::Bridge final : public EscapeScanner::Sink {
 public:
  explicit Bridge(TerminalScreen& screen) : s_(screen) {
    callbacks_.settermprop = &Bridge::settermprop;
    callbacks_.sb_pushline = &Bridge::pushline;
    callbacks_.sb_popline = &Bridge::popline;
  }

  const VTermScreenCallbacks* callbacks() const { return &callbacks_; }

  void pass(std::string_view bytes) override { vterm_input_write(s_.vt_, bytes.data(), bytes.size()); }

  void osc(std::string_view body) override { s_.tracker_.handle_osc_sequence(split_osc_parameters(body)); }

  void query(char final, char intermediate, std::optional<long> first) override {
    auto [row, col] = s_.cursor_position();
    s_.tracker_.answer_terminal_query(TerminalQuery{final, intermediate, first, row, col});
  }

  // libvterm's own answers to queries are not ours to send; its output only
  // matters while a mode is probed.
  static void output(const char* bytes, std::size_t len, void* user) {
    auto* screen = static_cast<TerminalScreen*>(user);
    if (screen->probing_) screen->probe_output_.append(bytes, len);
  }

 private:
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto& s = static_cast<Bridge*>(user)->s_;
    if (prop == VTERM_PROP_ALTSCREEN) s.alternate_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) s.cursor_visible_ = value->boolean != 0;
    return 1;
  }

  static int pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto& s = static_cast<Bridge*>(user)->s_;
    int used = cols;
    while (used > 0 && is_blank(cells[used - 1])) --used;
    auto& slot = s.ring_[s.scrollback_head_];
    if (!slot) slot = std::make_unique<Line>();
    slot->cells.assign(cells, cells + used);
    s.scrollback_head_ = (s.scrollback_head_ + 1) % kScrollbackLines;
    s.scrollback_count_ = std::min(s.scrollback_count_ + 1, kScrollbackLines);
    return 1;
  }

  static int popline(int cols, VTermScreenCell* cells, void* user) {
    auto& s = static_cast<Bridge*>(user)->s_;
    if (s.scrollback_count_ == 0) return 0;
    s.scrollback_head_ = (s.scrollback_head_ + kScrollbackLines - 1) % kScrollbackLines;
    --s.scrollback_count_;
    const auto& line = s.ring_[s.scrollback_head_]->cells;
    VTermScreenCell blank{};
    vterm_state_get_default_colors(s.state_, &blank.fg, &blank.bg);
    blank.width = 1;
    for (int i = 0; i < cols; ++i) {
      cells[i] = static_cast<std::size_t>(i) < line.size() ? line[static_cast<std::size_t>(i)] : blank;
    }
    s.offset_ = std::min(s.offset_, s.scrollback_count_);
    return 1;
  }

  TerminalScreen& s_;
  VTermScreenCallbacks callbacks_{};
};

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols, ShellIntegrationTracker tracker)
    : rows_(std::max<std::uint16_t>(rows, 1)),
      cols_(std::max<std::uint16_t>(cols, 1)),
      tracker_(std::move(tracker)),
      bridge_(std::make_unique<Bridge>(*this)),
      ring_(kScrollbackLines) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Bridge::output, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, bridge_->callbacks(), bridge_.get());
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::process(std::string_view bytes) {
  scanner_.scan(bytes, *bridge_);
}

void TerminalScreen::set_size(std::uint16_t rows, std::uint16_t cols) {
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max<std::uint16_t>(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(screen_);
}

std::pair<int, int> TerminalScreen::cursor_position() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

std::string TerminalScreen::probe(void (*action)(VTerm*)) const {
  probing_ = true;
  probe_output_.clear();
  action(vt_);
  probing_ = false;
  return std::move(probe_output_);
}

bool TerminalScreen::application_cursor() const {
  return probe([](VTerm* vt) { vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

bool TerminalScreen::bracketed_paste() const {
  return !probe([](VTerm* vt) { vterm_keyboard_start_paste(vt); }).empty();
}

std::size_t TerminalScreen::scrollback() const { return alternate_ ? 0 : offset_; }

std::size_t TerminalScreen::scrollback_available() const { return alternate_ ? 0 : scrollback_count_; }

void TerminalScreen::set_scrollback(std::size_t offset) {
  if (alternate_) return;
  offset_ = std::min(offset, scrollback_count_);
}

ScreenCell TerminalScreen::cell(int row, int col) const {
  const auto offset = static_cast<int>(scrollback());
  if (row < offset) {
    // A line of the ring: the newest line sits right above the live screen.
    const auto back = static_cast<std::size_t>(offset - row);  // 1 = the newest
    const std::size_t index = (scrollback_head_ + kScrollbackLines - back) % kScrollbackLines;
    const auto& cells = ring_[index]->cells;
    if (static_cast<std::size_t>(col) < cells.size()) return to_screen_cell(cells[static_cast<std::size_t>(col)]);
    return ScreenCell{};
  }
  VTermScreenCell c{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row - offset, col}, &c)) return ScreenCell{};
  return to_screen_cell(c);
}

}  // namespace mirelo::local_terminal
