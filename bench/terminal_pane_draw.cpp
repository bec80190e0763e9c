// Drawing the terminal pane: what one frame of the pane costs once the
// shell's screen is full, as the chat draws it after each tick that took
// output. The screen holds coloured text; the pane's size is the argument
// pair (columns, rows). A second case draws the view scrolled back into the
// history; a third also writes the whole frame out through the terminal
// backend, as after a resize, and counts its bytes.

#include <benchmark/benchmark.h>

#include <string>

#include "local_terminal/local_terminal.hpp"
#include "presentation/frame_layout.hpp"
#include "presentation/palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"
#include "ui/terminal_pane_view.hpp"

namespace {

namespace lt = mirelo::local_terminal;

std::unique_ptr<lt::LocalTerminal> filled_terminal(std::uint16_t cols, std::uint16_t rows) {
  auto terminal = std::make_unique<lt::LocalTerminal>();
  terminal->program_name = "Nushell";
  terminal->parser = std::make_unique<lt::TerminalScreen>(rows, cols, lt::ShellIntegrationTracker{});
  std::string text;
  for (int i = 0; i < 3 * rows + 200; ++i) {
    text += std::to_string(i) + " drwxr-xr-x 2 user group 4096 \x1b[1;34msrc\x1b[0m some/path/name.cpp: ";
    text += "\x1b[38;5;208mok\x1b[0m \xe4\xb8\xad\xe6\x96\x87 \x1b[7mdone\x1b[27m and the rest of the line\r\n";
  }
  terminal->parser->process(text);
  return terminal;
}

void draw_pane(benchmark::State& state, std::size_t scrollback) {
  const auto cols = static_cast<std::uint16_t>(state.range(0));
  const auto rows = static_cast<std::uint16_t>(state.range(1));
  auto terminal = filled_terminal(cols, rows);
  terminal->parser->set_scrollback(scrollback);
  const mirelo::ThemePalette palette = mirelo::palette_for(mirelo::Theme::Dusk);
  // The pane's area whose cell area is cols x rows (a tall pane).
  const mirelo::tui::Rect area{0, 0, static_cast<std::uint16_t>(cols + 4), static_cast<std::uint16_t>(rows + 5)};
  mirelo::tui::Buffer buffer(area);
  for (auto _ : state) {
    mirelo::tui::Frame frame(buffer);
    mirelo::ui::draw_terminal_pane(frame, area, *terminal, palette, true);
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cols) * rows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrawPane(benchmark::State& state) { draw_pane(state, 0); }
void BM_DrawPaneScrolledBack(benchmark::State& state) { draw_pane(state, 100); }

void BM_DrawPaneAndWriteItOut(benchmark::State& state) {
  const auto cols = static_cast<std::uint16_t>(state.range(0));
  const auto rows = static_cast<std::uint16_t>(state.range(1));
  auto terminal = filled_terminal(cols, rows);
  const mirelo::ThemePalette palette = mirelo::palette_for(mirelo::Theme::Dusk);
  const mirelo::tui::Rect area{0, 0, static_cast<std::uint16_t>(cols + 4), static_cast<std::uint16_t>(rows + 5)};
  std::uint64_t bytes = 0;
  mirelo::tui::TerminalBackend backend(
      [&bytes](std::string_view b) -> mirelo::Status {
        bytes += b.size();
        benchmark::DoNotOptimize(b.data());
        return {};
      },
      [area]() -> mirelo::Result<mirelo::tui::Rect> { return area; });
  mirelo::tui::Terminal screen(backend);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    screen.force_full_redraw();
    auto drawn = screen.draw([&](mirelo::tui::Frame& frame) {
      mirelo::ui::draw_terminal_pane(frame, area, *terminal, palette, true);
    });
    if (!drawn) state.SkipWithError("draw failed");
    ++frames;
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_DrawPane)->Args({45, 25})->Args({120, 40})->Args({99, 65})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPaneScrolledBack)->Args({120, 40})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPaneAndWriteItOut)->Args({120, 40})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
