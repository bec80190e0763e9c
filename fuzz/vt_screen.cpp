// Fuzz target: the shell pane's VT100 screen. The input is the shell's
// output after two bytes that choose the screen's size; it is fed in chunks of
// changing length, with resizes and scrolled-back views in between, and every
// cell of the view is read back. A broken invariant traps: the cursor inside
// the screen, replies within their cap, and cells holding one printable
// cluster of valid UTF-8 and width 1 or 2.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "local_terminal/terminal_screen.hpp"

namespace {

using mirelo::local_terminal::ScreenCell;
using mirelo::local_terminal::TerminalScreen;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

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

void check_view(const TerminalScreen& s) {
  const auto [row, col] = s.cursor_position();
  require(row >= 0 && row < s.rows() && col >= 0 && col < s.cols());
  require(s.hooks().replies.size() <= 8192);
  require(s.scrollback() <= s.scrollback_available() && s.scrollback_available() <= 4000);
  for (int r = 0; r < s.rows(); ++r) {
    for (int c = 0; c < s.cols(); ++c) {
      const ScreenCell cell = s.cell(r, c);
      require(cell.width == 1 || cell.width == 2);
      require(valid_cell_text(cell.text) && cell.text.size() <= 32);
      if (cell.width == 2) require(c + 1 < s.cols() && s.cell(r, c + 1).wide_continuation);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TerminalScreen s(static_cast<std::uint16_t>(1 + data[0] % 40), static_cast<std::uint16_t>(1 + data[1] % 130), {});
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  static constexpr std::size_t kChunks[] = {4096, 1, 7, 64, 3, 8192, 2};
  std::size_t at = 0;
  for (std::size_t step = 0; at < bytes.size(); ++step) {
    const std::size_t n = std::min(kChunks[step % std::size(kChunks)], bytes.size() - at);
    s.process(bytes.substr(at, n));
    at += n;
    const auto b = static_cast<unsigned char>(bytes[at - 1]);
    if (step % 5 == 4) s.set_size(static_cast<std::uint16_t>(1 + b % 40), static_cast<std::uint16_t>(1 + b * 7 % 130));
    if (step % 3 == 2) s.set_scrollback(b % 64);
    if (step % 4 == 3) s.hooks().replies.clear();
  }
  check_view(s);
  s.set_scrollback(0);
  check_view(s);
  return 0;
}
