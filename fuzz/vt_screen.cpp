// Fuzz target: the shell pane's VT100 screen, the vt layer alone. The input
// is the shell's output after two bytes that choose the screen's size; it is
// fed in chunks of changing length, with resizes (which reflow the main
// screen and its history) and scrolled-back views in between, and every cell
// of the screen and of the viewed history is read back. A broken invariant
// traps: the cursor inside the screen (or just past its last column while a
// wrap is pending), rows no wider than the screen, the history within its
// capacity (or what the last resize took it to), the hooks given only what
// they handle, and cells holding one printable cluster of valid UTF-8 of at
// most a cell's bytes, each wide cell followed by its right half and each
// right half preceded by its wide cell.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vt/parser.hpp"
#include "vt/state.hpp"

namespace {

using mirelo::vt::VtCell;
using mirelo::vt::VtRow;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

class Hooks final : public mirelo::vt::VtHooks {
 public:
  void osc(std::string_view body) override { require(body.size() <= mirelo::vt::VtParser::kMaxOscBytes); }
  void query(const mirelo::vt::VtSequence& seq) override { require(seq.final == 'c' || seq.final == 'n'); }
};

bool valid_cell_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return false;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

void check_row(const VtRow& row, int cols) {
  require(row.size() <= cols);
  require(!row.fill.wide() && !row.fill.continuation() && row.fill.extra == 0);
  std::string text;
  for (int c = 0; c < cols; ++c) {
    const VtCell& cell = row.cell(c);
    text.clear();
    row.append_text(cell, text);
    require(valid_cell_text(text) && text.size() <= mirelo::vt::kMaxClusterBytes);
    if (cell.wide()) require(c + 1 < cols && row.cell(c + 1).continuation());
    if (cell.continuation()) require(c > 0 && row.cell(c - 1).wide() && text.empty());
  }
}

// `most`: the history's size may pass its capacity, but only by a resize.
void check_screen(const mirelo::vt::VtState& s, std::size_t most) {
  require(s.cursor_row() >= 0 && s.cursor_row() < s.rows() && s.cursor_col() >= 0 && s.cursor_col() <= s.cols());
  require(s.grid().rows() == s.rows() && s.grid().cols() == s.cols());
  const auto& history = s.history();
  require(history.view_offset() <= history.size() && history.size() <= most);
  for (int r = 0; r < s.rows(); ++r) check_row(s.grid().row(r), s.cols());
  VtRow line;
  for (std::size_t back = 1; back <= history.view_offset(); ++back) {
    history.decode(back, line, s.cols());
    check_row(line, s.cols());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Hooks hooks;
  mirelo::vt::VtParser parser;
  mirelo::vt::VtState s(1 + data[0] % 40, 1 + data[1] % 130, 4000, hooks);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  static constexpr std::size_t kChunks[] = {4096, 1, 7, 64, 3, 8192, 2};
  std::size_t at = 0;
  std::size_t most = s.history().capacity();
  for (std::size_t step = 0; at < bytes.size(); ++step) {
    const std::size_t n = std::min(kChunks[step % std::size(kChunks)], bytes.size() - at);
    parser.feed(bytes.substr(at, n), s);
    at += n;
    const auto b = static_cast<unsigned char>(bytes[at - 1]);
    require(s.history().size() <= most);
    if (step % 5 == 4) {
      s.resize(1 + b % 40, 1 + b * 7 % 130);
      most = std::max(s.history().capacity(), s.history().size());
    }
    if (step % 3 == 2) s.history().set_view_offset(b % 64);
  }
  check_screen(s, most);
  s.history().set_view_offset(0);
  check_screen(s, most);
  return 0;
}
