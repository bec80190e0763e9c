/*
 * Checks the conversation helpers against App states built by hand: the title and privacy of the
 * selected conversation, stepping the selection with wrap-around, and picking a Smart
 * conversation's index.
 */
#include "app/conversations.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace mirelo::app {
namespace {

using nlohmann::json;

// Builds a two-member direct chat with a padded stored title. With app.user_id "7" the expected
// title is "Brin", the display name of the other member, so the stored title is not what is shown.
json direct_chat(std::string mode) {
  return json{{"id", "2"},
              {"title", "  Direct   Chat "},
              {"mode", std::move(mode)},
              {"members", json::array({json{{"user", {{"id", 7}}}}, json{{"user", {{"id", 9}, {"display_name", "Brin"}}}}})}};
}

TEST(SelectedConversation, TitleAndPrivacy) {
  App app("Ada", false);
  app.user_id = "7";
  EXPECT_EQ(selected_conversation_title(app), "A little room to think.");
  EXPECT_FALSE(selected_conversation_is_private(app));

  app.conversations = {json{{"id", "1"}, {"title", "Design"}, {"mode", "smart"}}, direct_chat("private")};
  EXPECT_EQ(selected_conversation_title(app), "Design");
  EXPECT_FALSE(selected_conversation_is_private(app));
  app.selected_conversation = 1;
  EXPECT_EQ(selected_conversation_title(app), "Brin");
  EXPECT_TRUE(selected_conversation_is_private(app));
  app.selected_conversation = 2;  // past the end: none selected
  EXPECT_EQ(selected_conversation_title(app), "A little room to think.");
  EXPECT_FALSE(selected_conversation_is_private(app));
}

TEST(StepConversationSelection, WrapsAtBothEnds) {
  struct Case {
    std::size_t count;
    std::size_t from;
    std::int64_t step;
    std::size_t want;
  };
  // Each expected value is (from + step) mod count, taken as non-negative. {5,4,7}: 11 mod 5 = 1.
  // {5,0,-1}: -1 wraps to 4. -2^63 and 2^63-1 are both 1 mod 3, so both extremes must land on 1.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {5, 4, 7, 1}, {5, 0, -1, 4}, {3, 2, 1, 0}, {3, 1, 0, 1}, {1, 0, -5, 0}, {3, 0, -7, 2},
      {3, 5, 1, 0},  // from past the end: (5 + 1) mod 3
      {3, 0, kMin, 1}, {3, 0, kMax, 1},
  };
  for (const Case& c : cases) {
    App app("Ada", false);
    app.conversations.assign(c.count, json{{"id", "x"}});
    app.selected_conversation = c.from;
    app.chat_scroll = 9;
    app.selected_message_id = "4";
    step_conversation_selection(app, c.step);
    EXPECT_EQ(app.selected_conversation, c.want) << c.count << " " << c.from << " " << c.step;
    EXPECT_EQ(app.chat_scroll, 0);
    EXPECT_FALSE(app.selected_message_id);
  }
  // With no conversations the step changes nothing: the selection stays 0 and chat_scroll keeps 9.
  App empty("Ada", false);
  empty.chat_scroll = 9;
  step_conversation_selection(empty, 1);
  EXPECT_EQ(empty.selected_conversation, 0u);
  EXPECT_EQ(empty.chat_scroll, 9);
}

TEST(IndexOfSmartConversation, FallsBackToTheFirstSmartOneOnlyWithoutAPreviousSelection) {
  // The capitalised "Smart" does not count, so the only match is index 2. A previous selection id
  // such as "5", a list with no Smart conversation, or an empty list all give 0.
  const std::vector<json> list = {json{{"mode", "private"}}, json{{"mode", "Smart"}}, json{{"mode", "smart"}}};
  EXPECT_EQ(index_of_smart_conversation("", list), 2u);
  EXPECT_EQ(index_of_smart_conversation("5", list), 0u);
  EXPECT_EQ(index_of_smart_conversation("", std::vector<json>{json{{"mode", "private"}}}), 0u);
  EXPECT_EQ(index_of_smart_conversation("", {}), 0u);
}

}  // namespace
}  // namespace mirelo::app
