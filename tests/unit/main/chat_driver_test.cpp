#include "main/chat_driver.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/chat_records.hpp"
#include "presentation/palette.hpp"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// A random source that replays fixed draws and records each bound asked for.
struct Draws {
  explicit Draws(std::vector<std::size_t> v) : values(std::move(v)) {}
  std::vector<std::size_t> values;
  std::vector<std::size_t> bounds;
  std::size_t next = 0;
  RandomSource source() {
    return [this](std::size_t bound) {
      bounds.push_back(bound);
      return values[next++ % values.size()];
    };
  }
};

ReadySources ready_of(const std::vector<EventSource>& sources) {
  ReadySources ready;
  for (EventSource s : sources) ready.set(s);
  return ready;
}

TEST(SourcePicker, ScansFromTheRandomStartToTheFirstReadySource) {
  struct Case {
    std::size_t start;
    std::vector<EventSource> ready;
    std::optional<EventSource> want;
  };
  using E = EventSource;
  const std::vector<Case> cases = {
      {0, {E::Input, E::Responses}, E::Input},
      {1, {E::Input, E::Responses}, E::Responses},
      {2, {E::Input, E::Responses}, E::Input},          // wraps past the last source
      {4, {E::Input, E::Interrupt}, E::Interrupt},
      {3, {E::PollTick}, E::PollTick},
      {3, {E::PaneTick, E::PollTick}, E::PaneTick},
      {0, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Draws draws({c.start});
    SourcePicker picker(draws.source());
    EXPECT_EQ(picker.pick(ready_of(c.ready)), c.want) << "start " << c.start;
    EXPECT_EQ(draws.bounds, std::vector<std::size_t>{kEventSourceCount});
  }
}

TEST(SourcePicker, NoReadySourceStarvesAnother) {
  // Every source always ready: over the draws 0..4 each one is handled once.
  Draws draws({0, 1, 2, 3, 4});
  SourcePicker picker(draws.source());
  ReadySources all{EventSource::Input, EventSource::Responses, EventSource::PollTick,
                   EventSource::PaneTick, EventSource::Interrupt};
  std::map<EventSource, int> seen;
  for (int i = 0; i < 5; ++i) seen[*picker.pick(all)]++;
  EXPECT_EQ(seen.size(), 5u);

  // With the default source, a flood of input still lets the responses
  // through: they win whenever the scan starts at them, one turn in five.
  SourcePicker random(default_random_source());
  int responses = 0;
  for (int i = 0; i < 1000; ++i) {
    if (random.pick(ready_of({EventSource::Input, EventSource::Responses})) == EventSource::Responses) {
      ++responses;
    }
  }
  EXPECT_GT(responses, 120);
  EXPECT_LT(responses, 280);
}

TEST(Interval, FirstTickIsDueAtOnce) {
  const Interval::Clock::time_point t0{};
  Interval tick(3s, t0, Interval::Missed::Burst);
  EXPECT_TRUE(tick.due(t0));
  tick.fire(t0);
  EXPECT_FALSE(tick.due(t0 + 2999ms));
  EXPECT_TRUE(tick.due(t0 + 3s));
}

TEST(Interval, BurstCatchesUpEveryMissedTick) {
  const Interval::Clock::time_point t0{};
  Interval tick(3s, t0, Interval::Missed::Burst);
  const auto late = t0 + 10s;  // ticks at 0, 3, 6 and 9 are due
  int fired = 0;
  while (tick.due(late)) {
    tick.fire(late);
    ++fired;
  }
  EXPECT_EQ(fired, 4);
  EXPECT_EQ(tick.next(), t0 + 12s);
}

TEST(Interval, SkipJumpsToTheNextTickAfterNow) {
  const Interval::Clock::time_point t0{};
  Interval tick(20ms, t0, Interval::Missed::Skip);
  tick.fire(t0);
  EXPECT_EQ(tick.next(), t0 + 20ms);
  const auto late = t0 + 95ms;
  ASSERT_TRUE(tick.due(late));
  tick.fire(late);
  EXPECT_FALSE(tick.due(late));
  EXPECT_EQ(tick.next(), t0 + 100ms);
  // Exactly on a tick: the next one is a whole period later.
  tick.fire(t0 + 100ms);
  EXPECT_EQ(tick.next(), t0 + 120ms);
}

TEST(Interval, PassingOverKeepsTheScheduleWithoutTakingATick) {
  const Interval::Clock::time_point t0{};
  Interval tick(20ms, t0, Interval::Missed::Skip);
  tick.pass_over(t0 + 95ms);  // idle since t0: the next tick is the one after
  EXPECT_EQ(tick.next(), t0 + 100ms);
  EXPECT_FALSE(tick.due(t0 + 95ms));
  tick.pass_over(t0 + 100ms);  // not behind: nothing changes
  EXPECT_EQ(tick.next(), t0 + 100ms);
  EXPECT_TRUE(tick.due(t0 + 100ms));
  tick.pass_over(t0 + 140ms);  // exactly on a tick: that one is still to come
  EXPECT_EQ(tick.next(), t0 + 140ms);
}


TEST(ReaderScrollLimit, ThePartOfTheItemBelowTheFirstPage) {
  app::ReadableItem item;
  item.id = "1";
  item.sender = "Brin";
  for (int i = 1; i <= 40; ++i) item.text += "line " + std::to_string(i) + "\n";
  const ThemePalette palette = palette_for(Theme::Dusk);
  struct Case {
    std::uint16_t width, height, want;
  };
  // 40 lines; a page of height - 8 rows.
  for (const Case& c : {Case{110, 34, 14}, Case{110, 48, 0}, Case{110, 60, 0}, Case{110, 8, 40}, Case{110, 3, 40}}) {
    EXPECT_EQ(reader_scroll_limit_for(item, palette, c.width, c.height), c.want) << c.width << "x" << c.height;
  }
  // Narrow enough to wrap every line in two.
  EXPECT_EQ(reader_scroll_limit_for(item, palette, 10, 34), 80 - 26);

  item.text.clear();
  for (int i = 0; i < 70000; ++i) item.text += "x\n";
  EXPECT_EQ(reader_scroll_limit_for(item, palette, 110, 34), 65535);
}

}  // namespace
}  // namespace mirelo
