/*
 * Tests split_lengths against a table of totals and constraints, with each row named after the
 * rule it checks. It then checks that Layout places parts where the split lengths put them and
 * clips them at the coordinate limit.
 */
#include "tui/layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mirelo::tui {
namespace {

struct SplitCase {
  const char* name;
  std::uint16_t total;
  std::vector<Constraint> constraints;
  std::vector<std::uint16_t> expected;
};

TEST(SplitLengths, ResolvesConstraintsByTheLayoutRule) {
  // In the first row the lengths take 2+0+2=4 of 14, so Min(3) gets 10. For 55/45 of 101, 55.55 is
  // expected as 56, and the parts still sum to 101.
  const std::vector<SplitCase> cases = {
      {"lengths exact, min takes the rest", 14, {Length(2), Min(3), Length(0), Length(2)}, {2, 10, 0, 2}},
      {"only the first min grows", 10, {Min(1), Min(1), Length(2)}, {7, 1, 2}},
      {"percentage 55/45 rounds half up", 10, {Percentage(55), Percentage(45)}, {6, 4}},
      {"percentage 55/45 of 101", 101, {Percentage(55), Percentage(45)}, {56, 45}},
      {"percentage 58/42 of 106", 106, {Percentage(58), Percentage(42)}, {61, 45}},
      {"percentage of 3", 3, {Percentage(55), Percentage(45)}, {2, 1}},
      {"no min: the last part takes the rest", 10, {Length(3), Length(3)}, {3, 7}},
      {"over-constrained: lengths shrink from the last", 6, {Length(2), Min(3), Length(1), Length(2)}, {2, 3, 1, 0}},
      {"over-constrained further: earlier lengths shrink too", 4, {Length(2), Min(3), Length(1), Length(2)}, {1, 3, 0, 0}},
      {"min wider than everything shrinks last", 2, {Length(1), Min(3)}, {0, 2}},
      {"label row narrower than its fixed cell", 10, {Min(1), Length(18)}, {1, 9}},
      {"zero total", 0, {Length(2), Min(1), Percentage(50)}, {0, 0, 0}},
      {"empty constraint list", 5, {}, {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_lengths(c.total, c.constraints), c.expected) << c.name;
  }
}

TEST(Layout, SplitsRectanglesAlongTheDirection) {
  const Rect area{2, 3, 40, 14};
  // Of 14 rows, the lengths take 2+1+2=5, so the Min part gets 9. Each part starts where the one
  // before ends, from y=3: at 3, 5, 14 and 15.
  const auto [header, body, status, footer] =
      Layout::vertical({Length(2), Min(3), Length(1), Length(2)}).areas<4>(area);
  EXPECT_EQ(header, (Rect{2, 3, 40, 2}));
  EXPECT_EQ(body, (Rect{2, 5, 40, 9}));
  EXPECT_EQ(status, (Rect{2, 14, 40, 1}));
  EXPECT_EQ(footer, (Rect{2, 15, 40, 2}));

  // Length(24) from x=2 ends at 26, where the Min part starts with the remaining 16 columns.
  const std::vector<Rect> cols = Layout::horizontal({Length(24), Min(1)}).split(area);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0], (Rect{2, 3, 24, 14}));
  EXPECT_EQ(cols[1], (Rect{26, 3, 16, 14}));
}

TEST(Layout, PartsNeverPassTheCoordinateLimit) {
  // The area would reach x=65550, past 65535, so the first part keeps only 5 columns
  // (65530+5=65535) and the second also ends at 65535.
  const std::vector<Rect> parts = Layout::horizontal({Length(10), Min(0)}).split(Rect{65530, 0, 20, 1});
  EXPECT_EQ(parts[0], (Rect{65530, 0, 5, 1}));
  EXPECT_EQ(parts[1].right(), 65535);
}

}  // namespace
}  // namespace mirelo::tui
