// A typed character in the composer, from its bytes to the frame written, in
// process and without a terminal: the bytes parsed, the key handled, the
// whole screen drawn at 110 × 34 and the changed cells flushed into a
// counting sink. The demo workspace is the state. Counters: the bytes the
// flush wrote per key, and the draft's length at the end (0 when typing does
// not reach the draft in this build). A second case puts the character into
// the draft directly, to show the drawing's share alone. The first key after
// the empty composer also clears the placeholder, so the byte count is an
// average over the sentence. bench/composer_typing.py measures the same from
// outside, beside tmux.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/key_handling.hpp"
#include "app/requests.hpp"
#include "app/terminal_pane.hpp"
#include "presentation/palette.hpp"
#include "term/input_parser.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"
#include "ui/screen.hpp"

namespace {

using namespace mirelo;

constexpr std::uint16_t kWidth = 110;
constexpr std::uint16_t kHeight = 34;
constexpr std::string_view kText = "the quick brown fox jumps over the lazy dog 0123456789";

struct Sink {
  std::uint64_t bytes = 0;
  tui::TerminalBackend backend{[this](std::string_view b) -> Status {
                                 bytes += b.size();
                                 benchmark::DoNotOptimize(b.data());
                                 return {};
                               },
                               []() -> Result<tui::Rect> { return tui::Rect{0, 0, kWidth, kHeight}; }};
};

struct Session {
  app::App app{"Explorer", true};
  app::TerminalPane pane;
  app::RequestSender requests{[](api::WorkerRequest) { return true; }};
  ThemePalette palette = palette_for(Theme::Dusk);
  term::InputParser parser;
  Sink sink;
  tui::Terminal terminal{sink.backend};

  void draw() {
    if (!terminal.draw([&](tui::Frame& frame) { ui::draw_screen(frame, app, palette, nullptr, false); })) {
      std::abort();
    }
  }
  // One key's bytes as the session driver takes them: parsed, handled, drawn
  // when the key asks for it.
  void key(std::string_view bytes) {
    parser.feed(bytes, true);
    bool redraw = false;
    while (auto event = parser.next()) {
      if (auto* key = std::get_if<term::KeyEvent>(&*event)) {
        redraw = app::handle_key_event(app::InputContext{app, pane, requests, kWidth, kHeight}, *key) || redraw;
      }
    }
    if (redraw) draw();
  }
  std::size_t draft_length() const {
    auto it = app.drafts.find(app.selected_conversation_id());
    return it == app.drafts.end() ? 0 : it->second.text.size();
  }
};

// Types the sentence one character at a time with `type(s, character)`, over
// and over, and counts the bytes each character's frame wrote.
template <class Type>
void type_sentence(benchmark::State& state, Session& s, Type type) {
  s.draw();
  std::uint64_t keys = 0, bytes = 0;
  std::size_t at = 0;
  for (auto _ : state) {
    if (at == kText.size()) {
      // Start the sentence again from an empty composer (not timed).
      state.PauseTiming();
      s.app.drafts.clear();
      s.draw();
      at = 0;
      state.ResumeTiming();
    }
    const std::uint64_t before = s.sink.bytes;
    type(s, kText.substr(at++, 1));
    bytes += s.sink.bytes - before;
    ++keys;
  }
  state.counters["bytes_per_key"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(keys));
}

void BM_TypedCharacterToFrame(benchmark::State& state) {
  Session s;
  type_sentence(state, s, [](Session& session, std::string_view character) { session.key(character); });
  state.counters["draft_bytes"] = static_cast<double>(s.draft_length());
}
BENCHMARK(BM_TypedCharacterToFrame);

// The drawing's share alone: the character put into the draft directly (as
// the composer's editing would), then the frame drawn and flushed.
void BM_DraftCharacterToFrame(benchmark::State& state) {
  Session s;
  type_sentence(state, s, [](Session& session, std::string_view character) {
    app::Draft& draft = session.app.drafts[session.app.selected_conversation_id()];
    draft.text += character;
    draft.cursor = draft.text.size();
    session.draw();
  });
}
BENCHMARK(BM_DraftCharacterToFrame);

}  // namespace

BENCHMARK_MAIN();
