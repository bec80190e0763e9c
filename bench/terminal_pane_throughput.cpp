// Throughput of the terminal pane for a large output: `cat` of a 100 MB text
// file in a pane shell, drained on the session's 20-millisecond tick (at most
// 64 events of up to 8 KB each, so about 26 MB/s at best), and the CPU cost
// of the VT100 screen alone for the same bytes. The tmux figure for the same
// file comes from bench/terminal_pane_throughput_tmux.sh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/terminal_pane.hpp"
#include "local_terminal/local_terminal.hpp"

namespace {

using namespace std::chrono_literals;
namespace lt = mirelo::local_terminal;

constexpr std::size_t kBytes = 100u * 1000 * 1000;
constexpr std::uint16_t kRows = 40;
constexpr std::uint16_t kCols = 120;

// Lines of mixed text and colour, as a build log or a listing looks.
std::string sample_text(std::size_t bytes) {
  std::string line = "drwxr-xr-x 2 user group  4096 Dec 14 07:00 \x1b[1;34msrc\x1b[0m  some/longer/path/name.cpp: ok\r\n";
  std::string out;
  out.reserve(bytes + line.size());
  std::size_t n = 0;
  while (out.size() < bytes) out += std::to_string(n++) + " " + line;
  out.resize(bytes);
  return out;
}

const std::filesystem::path& sample_file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / ("mirelo-bench-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(p, std::ios::binary) << sample_text(kBytes);
    std::atexit([] { std::filesystem::remove(sample_file()); });
    return p;
  }();
  return path;
}

void BM_PaneCat(benchmark::State& state) {
  const auto file = sample_file();
  double screen_seconds = 0;
  for (auto _ : state) {
    mirelo::app::App app("bench", true);
    mirelo::app::TerminalPane pane;
    lt::LaunchOptions options;
    options.command.program = "/bin/cat";
    options.command.args = {file.string()};
    options.command.program_name = "cat";
    options.command.env = {"PATH=/usr/bin:/bin"};
    options.rows = kRows;
    options.cols = kCols;
    auto started = lt::start_local_terminal(std::move(options));
    if (!started) {
      state.SkipWithError(started.error().message().c_str());
      return;
    }
    pane.terminal = std::move(*started);
    const auto start = std::chrono::steady_clock::now();
    auto tick = start;
    // The session's loop: one drain per 20-millisecond tick, missed ticks skipped.
    while (true) {
      tick += 20ms;
      const auto now = std::chrono::steady_clock::now();
      if (tick < now) tick = now;
      std::this_thread::sleep_until(tick);
      const auto before = std::chrono::steady_clock::now();
      mirelo::app::drain_pane(pane, app);
      screen_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
      // Done once both threads have ended and everything was taken.
      if (pane.terminal->exit_status && pane.terminal->event_receiver.disconnected()) break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    mirelo::app::shutdown_pane(pane);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["screen_cpu_s"] = screen_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaneCat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ScreenOnly(benchmark::State& state) {
  const std::string text = sample_text(kBytes / 10);
  for (auto _ : state) {
    lt::TerminalScreen screen(kRows, kCols, {});
    for (std::size_t at = 0; at < text.size(); at += lt::kReadChunk) {
      screen.process(std::string_view(text).substr(at, lt::kReadChunk));
    }
    benchmark::DoNotOptimize(screen.cursor_position());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScreenOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
