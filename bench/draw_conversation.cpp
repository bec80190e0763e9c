// Drawing the chat pane over a long conversation. A frame should cost what
// the visible messages cost, not the whole history: compare the counters
// across the message counts. Counters: bytes allocated per frame and the
// resident set size after the state is built.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "presentation/palette.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/panes.hpp"

namespace {

// Running total of bytes requested through the global operator new; deletes never subtract from
// it, so a frame's allocation is the difference between two reads.
std::atomic<std::size_t> g_allocated{0};

}  // namespace

// Counts every global allocation in the process, including the benchmark library's own; a
// zero-byte request gets one byte so malloc still returns a distinct pointer.
void* operator new(std::size_t size) {
  g_allocated.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using nlohmann::json;

// Reads /proc/self/status one token at a time and returns the VmRSS figure in KiB, or 0 when the
// file cannot be read or has no such line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    // Skips the rest of a line whose first token is not the key.
    status.ignore(4096, '\n');
  }
  return 0;
}

std::string fmt_time(int day, int hour, int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-10-%02dT%02d:%02d:00Z", day, hour, minute);
  return text;
}

// Builds one loaded conversation "c" with messages 1..count keyed by number; every seventh message
// carries the longer markdown text with a list and a code block.
mirelo::app::App make_conversation(int count) {
  mirelo::app::App app("Explorer", false);
  app.user_id = "1";
  app.conversations = {json{{"id", "c"}, {"title", "Release train"}, {"mode", "smart"}}};
  mirelo::app::ConversationSync& sync = app.conversation_sync["c"];
  sync.loaded = true;
  sync.has_older = true;
  for (int i = 1; i <= count; ++i) {
    // Spreads timestamps by message number: i = 1500 gives minute 0, hour 25 % 24 = 1 and day 1 +
    // 1 = 2.
    const int minute = i % 60, hour = (i / 60) % 24, day = 1 + (i / 1440) % 28;
    std::string text = i % 7 == 0 ? "A **longer** note with `code`:\n- first point that wraps across the pane\n- second point\n\n```sh\nmirelo demo\n```"
                                  : "Message " + std::to_string(i) + " about the launch checklist and the notes.";
    sync.messages.insert_or_assign(i, json{{"id", i},
                            {"sender", {{"id", i % 3}, {"display_name", "Member " + std::to_string(i % 3)}}},
                            {"text", text},
                            {"created_at", fmt_time(day, hour, minute)}});
  }
  return app;
}

}  // namespace

static void draw_chat(benchmark::State& state, bool select_middle) {
  const int count = static_cast<int>(state.range(0));
  mirelo::app::App app = make_conversation(count);
  // Selects a message half-way through the history, e.g. "500" for 1000 messages.
  if (select_middle) app.selected_message_id = std::to_string(count / 2);
  const mirelo::ThemePalette palette = mirelo::palette_for(mirelo::Theme::Dusk);
  const mirelo::tui::Rect area{0, 0, 110, 34};
  mirelo::tui::Buffer buffer(area);
  // Sampled once, after the conversation is built, so it includes the messages.
  state.counters["rss_kib"] = static_cast<double>(resident_kib());

  std::size_t allocated = 0;
  for (auto _ : state) {
    // Each frame starts from a cleared buffer.
    buffer.reset();
    mirelo::tui::Frame frame(buffer);
    // Only the two pane draws fall between the reads; building the Frame is not counted.
    const std::size_t before = g_allocated.load(std::memory_order_relaxed);
    // The conversations pane and chat pane split the 110 columns 25 + 85.
    mirelo::ui::draw_conversations_pane(frame, app, mirelo::tui::Rect{0, 0, 25, 34}, palette, true);
    mirelo::ui::draw_chat_pane(frame, app, mirelo::tui::Rect{25, 0, 85, 34}, palette, false);
    allocated += g_allocated.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(buffer);
  }
  // kAvgIterations divides the total by the iteration count, giving bytes per frame.
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

static void BM_DrawNewest(benchmark::State& state) { draw_chat(state, false); }
static void BM_DrawSelectedMiddle(benchmark::State& state) { draw_chat(state, true); }

BENCHMARK(BM_DrawNewest)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSelectedMiddle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
