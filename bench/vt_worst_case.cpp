// The pane's emulator (the vt layer alone) on worst-case inputs: REP floods,
// erase, insert and delete storms, scroll-region storms, combining marks,
// and the slowest inputs of the emulator's fuzz corpus, each against plain
// text. Every input is fed in 8 KB chunks, as the pane's drain does, to a
// screen of the size given (default 250 x 70, the widest pane the REP flood
// was measured at); the table gives MB/s and the share of plain text's speed.
// The goal: no input below 1/20 (5 %) of plain text.
//
// Usage: bench_vt_worst_case [--rows R] [--cols C] [--megabytes N] [CORPUS_DIR...]
// (the corpus folders default to fuzz/corpus/vt_screen; a fuzz input's first
// two bytes choose its screen size, which is ignored here).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "vt/parser.hpp"
#include "vt/state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NoHooks final : public mirelo::vt::VtHooks {
 public:
  void osc(std::string_view) override {}
  void query(const mirelo::vt::VtSequence&) override {}
};

struct Input {
  std::string name;
  std::string bytes;
};

// `unit` repeated to about `bytes` bytes, after `prefix`.
std::string repeated(std::string_view prefix, std::string_view unit, std::size_t bytes) {
  std::string out(prefix);
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string plain_text(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 128);
  for (std::size_t n = 0; out.size() < bytes; ++n) {
    out += std::to_string(n);
    out += " the quick brown fox jumps over the lazy dog; some/longer/path/name.cpp: ok\r\n";
  }
  return out;
}

// Seconds to feed `bytes` to a fresh screen, the best of a few runs.
double feed_seconds(const std::string& bytes, int rows, int cols) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    NoHooks hooks;
    mirelo::vt::VtParser parser;
    mirelo::vt::VtState state(rows, cols, 4000, hooks);
    const auto start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += 8192) {
      parser.feed(std::string_view(bytes).substr(at, 8192), state);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::vector<Input> corpus_inputs(const std::vector<fs::path>& dirs) {
  std::vector<Input> out;
  for (const fs::path& dir : dirs) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.size() < 64) continue;
      out.push_back({"fuzz " + entry.path().filename().string(), bytes.substr(2)});
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 70;
  int cols = 250;
  std::size_t megabytes = 4;
  std::vector<fs::path> corpus_dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::atoi(argv[++i]);
    } else if (arg == "--cols" && i + 1 < argc) {
      cols = std::atoi(argv[++i]);
    } else if (arg == "--megabytes" && i + 1 < argc) {
      megabytes = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else {
      corpus_dirs.emplace_back(arg);
    }
  }
  if (corpus_dirs.empty()) corpus_dirs.emplace_back(fs::path(MIRELO_SOURCE_DIR) / "fuzz/corpus/vt_screen");
  const std::size_t size = megabytes << 20;

  const std::string wide = "\xe4\xbd\xa0";
  std::vector<Input> inputs = {
      {"plain text", plain_text(size)},
      {"REP flood after ASCII", repeated("x", "\x1b[65535b", size)},
      {"REP flood after a wide character", repeated(wide, "\x1b[65535b", size)},
      {"REP at the row's end, then a new line", repeated("", "x\x1b[65535b\r\n", size)},
      {"erase the screen (ED 2)", repeated("", "\x1b[2J", size)},
      {"erase the screen, changing background", repeated("", "\x1b[44m\x1b[2J\x1b[0m\x1b[2J", size)},
      {"alignment pattern, then erase (DECALN, ED 2)", repeated("", "\x1b#8\x1b[2J", size)},
      {"a row, then home and erase (clear)", repeated("", "x\x1b[H\x1b[2J", size)},
      {"erase lines (EL 2), changing background", repeated("", "\x1b[44m\x1b[2K\x1b[0m\x1b[2K", size)},
      {"erase characters (ECH 65535)", repeated("", "\x1b[65535X", size)},
      {"erase from the row's end (EL 0 at the last column)", repeated("", "\x1b[999G\x1b[44mx\x1b[K\x1b[0m", size)},
      {"insert characters (ICH 1)", repeated("abc", "\x1b[@", size)},
      {"delete characters (DCH 1)", repeated("abc", "\x1b[P", size)},
      {"insert lines (IL 65535), changing background", repeated("", "\x1b[44m\x1b[65535L\x1b[0m\x1b[65535L", size)},
      {"delete lines (DL 1)", repeated("", "\x1b[M", size)},
      {"scroll up in a region (LF at its bottom)", repeated("\x1b[2;60r\x1b[60;1H", "x\n", size)},
      {"scroll down in a region (RI at its top)", repeated("\x1b[2;60r\x1b[2;1H", "x\x1bM", size)},
      {"scroll the region up and down (SU, SD 65535)", repeated("\x1b[2;60r", "\x1b[65535S\x1b[65535T", size)},
      {"combining marks on one cell", repeated("e", "\xcc\x81", size)},
      {"combining marks after cursor moves", repeated("", "e\x1b[D\x1b[C\xcc\x81", size)},
      {"wide characters", repeated("", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c ", size)},
      {"tabs forward and back (CHT, CBT 65535)", repeated("", "\x1b[65535I\x1b[65535Z", size)},
      {"SGR on every character", repeated("", "\x1b[1;38;2;10;20;30;48;5;200mx\x1b[0m", size)},
  };
  // The fuzz corpus: each input repeated to the same size, the slowest five kept.
  std::vector<std::pair<double, Input>> fuzz;
  for (Input& in : corpus_inputs(corpus_dirs)) {
    in.bytes = repeated("", in.bytes, size / 4);
    const double s = feed_seconds(in.bytes, rows, cols);
    fuzz.emplace_back(static_cast<double>(in.bytes.size()) / s, std::move(in));
  }
  std::sort(fuzz.begin(), fuzz.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < std::min<std::size_t>(5, fuzz.size()); ++i) inputs.push_back(fuzz[i].second);

  std::printf("the vt emulator alone at %d x %d, fed in 8 KB chunks\n\n", cols, rows);
  std::printf("%-52s %10s %10s\n", "input", "MB/s", "of plain");
  double plain = 0;
  double worst = 1e9;
  for (const Input& in : inputs) {
    const double mb_per_s = static_cast<double>(in.bytes.size()) / 1e6 / feed_seconds(in.bytes, rows, cols);
    if (plain == 0) plain = mb_per_s;
    const double share = mb_per_s / plain;
    worst = std::min(worst, share);
    std::printf("%-52s %10.1f %9.1f%%\n", in.name.c_str(), mb_per_s, 100 * share);
  }
  std::printf("\nslowest input: %.1f%% of plain text (goal: at least 5%%)\n", 100 * worst);
  return 0;
}
