#pragma once

// The chat session driver: runs one interactive chat session from start to
// end on the main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "api/api_client.hpp"
#include "app/app_state.hpp"
#include "base/error.hpp"
#include "presentation/palette.hpp"

namespace mirelo {

inline constexpr const char* kNeedsTerminalMessage =
    "The chat interface needs an interactive terminal. Use `mirelo snapshot` for a text preview.";

// Runs the chat over `app` until the user quits, the interrupt signal
// arrives or the terminal's input ends. With a client the connection worker
// runs and the conversation list is requested first; without one (demo mode)
// nothing is ever sent. The terminal is restored on every way out.
Status run_chat_ui(app::App app, ThemePalette palette, std::optional<api::ApiClient> client);

// The largest useful Reader scroll for `item` on a `width` × `height`
// terminal: the item's body lines at width − 6 less a page of height − 8,
// at least 0 and at most 65,535. The driver sets it before each key the
// Reader receives.
std::uint16_t reader_scroll_limit_for(const app::ReadableItem& item, const ThemePalette& palette,
                                      std::uint16_t width, std::uint16_t height);

// The five sources the loop waits on.
enum class EventSource : std::uint8_t { Input, Responses, PollTick, PaneTick, Interrupt };
inline constexpr std::size_t kEventSourceCount = 5;

// Which sources are ready, by source.
class ReadySources {
 public:
  ReadySources() = default;
  ReadySources(std::initializer_list<EventSource> ready) {
    for (EventSource source : ready) set(source);
  }
  bool operator[](EventSource source) const { return ready_[index(source)]; }
  void set(EventSource source, bool ready = true) { ready_[index(source)] = ready; }

 private:
  static std::size_t index(EventSource source) { return static_cast<std::size_t>(source); }
  std::array<bool, kEventSourceCount> ready_{};
};

// A uniform random number in [0, bound).
using RandomSource = std::function<std::size_t(std::size_t bound)>;
RandomSource default_random_source();

// Chooses the source handled this turn: the checks start at a source drawn
// at random and the first ready one wins, so that no busy source starves
// another. None when nothing is ready.
class SourcePicker {
 public:
  explicit SourcePicker(RandomSource random) : random_(std::move(random)) {}
  std::optional<EventSource> pick(const ReadySources& ready);

 private:
  RandomSource random_;
};

// A periodic tick whose first tick is due at once. Missed ticks either come
// in a burst until the schedule has caught up, or are skipped so that the
// next tick is the first of the schedule after now.
class Interval {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Missed : std::uint8_t { Burst, Skip };

  Interval(Clock::duration period, Clock::time_point start, Missed missed)
      : period_(period), next_(start), missed_(missed) {}

  bool due(Clock::time_point now) const { return now >= next_; }
  Clock::time_point next() const { return next_; }
  // Takes the due tick.
  void fire(Clock::time_point now);
  // Passes over the ticks due before `now` without taking them: the next one
  // is the first of the schedule at or after `now`.
  void pass_over(Clock::time_point now);

 private:
  Clock::duration period_;
  Clock::time_point next_;
  Missed missed_;
};

}  // namespace mirelo
