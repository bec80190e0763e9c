// Drawing and flushing a full 300 × 120 frame, and the bytes a one-character
// change costs.

#include <benchmark/benchmark.h>

#include <string>

#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"

namespace {

using namespace mirelo;
using namespace mirelo::tui;

// The Sink reports this size to the terminal, so every benchmark here draws a 300 × 120 buffer of
// 36,000 cells.
constexpr std::uint16_t kWidth = 300;
constexpr std::uint16_t kHeight = 120;

const Color kBackground = Color::rgb(20, 26, 23);
const Color kPanel = Color::rgb(30, 38, 34);
const Color kInk = Color::rgb(220, 224, 210);
const Color kMuted = Color::rgb(140, 150, 140);
const Color kAccent = Color::rgb(240, 170, 90);

// Mixes ASCII, a run of CJK characters and a four-byte UTF-8 sequence, so wrapping and cell output
// handle multi-byte and wide text. The leading number makes each message differ.
std::string message_text(int i) {
  return "Message " + std::to_string(i) +
         ": the quick brown fox jumps over the lazy dog, with **bold** words, a wide 日本語 run and an "
         "emoji \xF0\x9F\x91\x8D now and then, wrapped to the width of the chat pane.";
}

// A screen much like the chat's: frame, header, a list, a wrapped message pane.
void draw_screen(Frame& f, char marker) {
  // Order matters: the background fill goes first, then the bordered panel over the same area, and
  // each later widget paints over what is already there.
  f.render(Block().style(Style().fg_color(kInk).bg_color(kBackground)), f.area());
  const Block frame = Block().borders(kBorderAll).border_type(BorderType::Rounded)
                          .border_style(Style().fg_color(kMuted)).style(Style().bg_color(kPanel));
  f.render(frame, f.area());
  const Rect inner = frame.inner(f.area());
  // Header and footer take three rows each, and the body gets what remains, but at least three
  // rows.
  const auto [header, body, footer] = Layout::vertical({Length(3), Min(3), Length(3)}).areas<3>(inner);
  f.render(Paragraph(Text(Line({Span("mirelo", Style().with(kBold)), Span("   Workbench Edition", Style().fg_color(kMuted))})))
               .block(Block().borders(kBorderBottom)),
           header);
  // The conversation list is 37 columns wide, and the chat pane takes the rest of the body.
  const auto [list_area, chat_area] = Layout::horizontal({Length(37), Min(1)}).areas<2>(body);
  std::vector<ListItem> items;
  for (int i = 0; i < 60; ++i) items.emplace_back(Text("# Conversation " + std::to_string(i)));
  // Selecting entry 7 draws it with the accent style and the marker, so the highlight path is
  // exercised.
  f.render(List(std::move(items)).highlight_symbol("› ").highlight_style(Style().fg_color(kAccent).with(kBold))
               .select(7).block(Block().borders(kBorderRight)),
           list_area);
  // Forty messages, each a muted header, the message and a blank separator, give 120 lines before
  // wrapping.
  std::vector<Line> lines;
  for (int i = 0; i < 40; ++i) {
    lines.emplace_back(std::vector<Span>{Span("Ada · 12:0" + std::to_string(i % 10), Style().fg_color(kMuted))});
    lines.emplace_back(message_text(i));
    lines.emplace_back("");
  }
  f.render(Paragraph(Text(std::move(lines))).wrap(true), chat_area);
  // Written straight into the buffer after the widgets, so it overrides them. The marker is the
  // only thing that varies between calls.
  f.buffer().set_string(footer.x + 2, footer.y + 1, std::string("[F1] help  ") + marker,
                        Style().fg_color(kAccent));
}

// A fake backend: writes only count their bytes, and the size query always reports kWidth ×
// kHeight. The lambdas capture this, so a Sink must stay where it was built.
struct Sink {
  std::uint64_t bytes = 0;
  Rect size{0, 0, kWidth, kHeight};
  TerminalBackend backend{[this](std::string_view b) -> Status {
                            bytes += b.size();
                            benchmark::DoNotOptimize(b.data());
                            return {};
                          },
                          [this]() -> Result<Rect> { return size; }};
};

void BM_FullFrameRenderedAndFlushed(benchmark::State& state) {
  Sink sink;
  Terminal terminal(sink.backend);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    // Without this, draw would emit only the difference from the previous frame, which is none
    // here.
    terminal.force_full_redraw();
    if (!terminal.draw([](Frame& f) { draw_screen(f, 'a'); })) state.SkipWithError("draw failed");
    ++frames;
  }
  // The loop counts one frame per iteration, so this is the average byte cost of a full repaint.
  state.counters["bytes_per_frame"] = static_cast<double>(sink.bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_FullFrameRenderedAndFlushed)->Unit(benchmark::kMillisecond);

void BM_UnchangedFrame(benchmark::State& state) {
  Sink sink;
  Terminal terminal(sink.backend);
  (void)terminal.draw([](Frame& f) { draw_screen(f, 'a'); });
  const std::uint64_t before = sink.bytes;
  for (auto _ : state) {
    if (!terminal.draw([](Frame& f) { draw_screen(f, 'a'); })) state.SkipWithError("draw failed");
  }
  state.counters["bytes_per_frame"] = static_cast<double>(sink.bytes - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond);

void BM_OneCharacterChanged(benchmark::State& state) {
  Sink sink;
  Terminal terminal(sink.backend);
  (void)terminal.draw([](Frame& f) { draw_screen(f, 'a'); });
  const std::uint64_t before = sink.bytes;
  bool flip = false;
  for (auto _ : state) {
    // The marker alternates between 'a' and 'b', so each frame differs from the last by one cell.
    flip = !flip;
    if (!terminal.draw([&](Frame& f) { draw_screen(f, flip ? 'b' : 'a'); })) state.SkipWithError("draw failed");
  }
  state.counters["bytes_per_frame"] = static_cast<double>(sink.bytes - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneCharacterChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
