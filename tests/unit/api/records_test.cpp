/*
 * Reads loosely typed server records into text and numbers. It covers field text, set members,
 * signed integers, the user id of an event, conversation titles, id lists and reaction summaries.
 * The title cases use direct() to build records with a title and members. They walk the fallbacks
 * from a cleaned title, through the other member's names, down to "Conversation".
 */
#include "api/records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mirelo::api {
namespace {

using nlohmann::json;

TEST(JsonFieldText, ReadsEveryShape) {
  // The record holds one value of every JSON type, so each branch of json_field_text is reached.
  json record = json::parse(R"({"s":"  raw \u001b text ","n":42,"f":1.5,"b":true,"z":null,
                               "o":{"b":1,"a":[1,"x"]},"a":[1,2]})");
  struct Case { const char* key; const char* want; };
  // Strings come back raw, with control bytes and spaces kept. Numbers and booleans print as JSON
  // text, and null or missing give "". Objects and arrays are dumped compact with keys sorted,
  // which puts "a" before "b" in "o".
  for (const Case& c : std::vector<Case>{{"s", "  raw \x1b text "}, {"n", "42"}, {"f", "1.5"},
                                         {"b", "true"}, {"z", ""}, {"missing", ""},
                                         {"o", R"({"a":[1,"x"],"b":1})"}, {"a", "[1,2]"}}) {
    EXPECT_EQ(json_field_text(record, c.key), c.want) << c.key;
  }
  // Only objects have fields. An array or a string gives "" even when the key looks like an index
  // or equals the value.
  EXPECT_EQ(json_field_text(json::array({1, 2}), "0"), "");
  EXPECT_EQ(json_field_text(json("id"), "id"), "");
}

TEST(MemberReaders, SetMembersAndSignedIntegers) {
  const json record = json::parse(R"({"null":null,"empty":"","text":"2024","zero":0,"list":[]})");
  // Null, an empty string and a missing key all count as unset. A zero number or an empty array
  // counts as set.
  for (const char* key : {"null", "empty", "missing"}) EXPECT_FALSE(has_set_member(record, key)) << key;
  for (const char* key : {"text", "zero", "list"}) EXPECT_TRUE(has_set_member(record, key)) << key;
  EXPECT_FALSE(has_set_member(json::array({""}), "0"));
  EXPECT_EQ(member(json("text"), "text"), nullptr);
  EXPECT_EQ(member_or_null(record, "missing"), json(nullptr));

  // int64_of accepts only JSON integers that fit a signed 64-bit value. 2^63-1 passes, while 2^63
  // stored unsigned gives nullopt. A string "5", a float 5.0 and null also give nullopt.
  EXPECT_EQ(int64_of(json(9223372036854775807ull)), 9223372036854775807ll);
  EXPECT_EQ(int64_of(json(9223372036854775808ull)), std::nullopt);
  EXPECT_EQ(int64_of(json(-5)), -5);
  for (const json& other : {json("5"), json(5.0), json(nullptr)}) EXPECT_EQ(int64_of(other), std::nullopt) << other;
}

TEST(EventUserId, ChoosesTheCandidateInOrder) {
  struct Case { const char* record; std::optional<std::string> want; };
  // The candidates are tried in order: user (its id, or user itself as a string), then user_id,
  // then id. Once "user" is present the result depends on it alone, even when it is null or lacks
  // an id. Strings are trimmed of white space, including U+00A0 and U+2003, and an empty result is
  // nullopt. Numbers must be non-negative integers, and 2^64-1 prints in full.
  const std::vector<Case> cases = {
      {R"({"user":{"id":5},"user_id":6,"id":7})", "5"},
      {R"({"user":{"name":"x"},"user_id":6})", std::nullopt},  // no fallback past `user`
      {R"({"user":" 12 ","user_id":6})", "12"},
      {R"({"user":"\u00a0\u2003"})", std::nullopt},            // only Unicode white space
      {R"({"user":null,"user_id":6})", std::nullopt},
      {R"({"user_id":6,"id":7})", "6"},
      {R"({"user_id":-3})", std::nullopt},
      {R"({"user_id":1.5})", std::nullopt},
      {R"({"user_id":true})", std::nullopt},
      {R"({"id":"abc"})", "abc"},
      {R"({"id":18446744073709551615})", "18446744073709551615"},
      {R"({"name":"x"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(event_user_id(json::parse(c.record)), c.want) << c.record;
}

json direct(const std::string& title, json members) {
  return json{{"title", title}, {"members", std::move(members)}};
}

TEST(ConversationTitle, OrdinaryTitleIsOneCleanLine) {
  // Runs of spaces, tabs and newlines collapse to one space and the ends are trimmed. "Direct
  // chats" is an ordinary title, not the direct marker.
  EXPECT_EQ(conversation_title("7", json{{"title", "  Launch \t\n  notes  "}}), "Launch notes");
  EXPECT_EQ(conversation_title("7", json{{"title", "Direct chats"}}), "Direct chats");
}

TEST(ConversationTitle, DirectConversationShowsTheOtherMember) {
  json members = json::array({json{{"user", json{{"id", 7}, {"display_name", "Me"}}}},
                              json{{"user", json{{"id", 9}, {"display_name", " Ana  Lima "}}}}});
  // The marker matches "direct chat" or "direct message" in any ASCII case, with or without the
  // space, and also an empty or blank title. For each one the other member's display name is
  // shown, with its white space cleaned up.
  for (const char* title : {"direct chat", "DIRECT Chat", "DirectMessage", "direct message", "",
                            "   "}) {
    EXPECT_EQ(conversation_title("7", direct(title, members)), "Ana Lima") << title;
  }
  // The caller's own id is trimmed before comparing, so " 9 " is member 9 and the other member
  // "Me" names the chat.
  EXPECT_EQ(conversation_title(" 9 ", direct("direct chat", members)), "Me");
  // No title member at all counts as empty.
  EXPECT_EQ(conversation_title("7", json{{"members", members}}), "Ana Lima");
}

TEST(ConversationTitle, NameFallsBackThroughFirstNameAndUsername) {
  auto with_other = [](json other) {
    return direct("direct chat", json::array({json{{"user_id", 7}}, std::move(other)}));
  };
  // An empty display name falls through to username. A non-string display name falls through to
  // first_name, which is tried before username. A member with none of these gives "Conversation".
  EXPECT_EQ(conversation_title("7", with_other(json{{"user_id", 9}, {"display_name", ""},
                                                    {"username", "ana"}})),
            "ana");
  EXPECT_EQ(conversation_title("7", with_other(json{{"user_id", 9}, {"display_name", 3},
                                                    {"first_name", "Ana"}, {"username", "a"}})),
            "Ana");
  EXPECT_EQ(conversation_title("7", with_other(json{{"user_id", 9}})), "Conversation");
}

TEST(ConversationTitle, FallsBackToConversation) {
  json two = json::array({json{{"user_id", 7}}, json{{"user_id", 9}, {"display_name", "Ana"}}});
  json same = json::array({json{{"user_id", 7}}, json{{"user_id", "7"}, {"display_name", "Me"}}});
  json three = json::array({json{{"user_id", 7}}, json{{"user_id", 9}}, json{{"user_id", 10}}});
  json unknown = json::array({json{{"user", json::object()}}, json{{"user_id", 9}}});
  // "Conversation" is shown when the other member has the same id (7 and "7" compare equal as
  // text) or there are three members. It is also shown when a member has no id, the own id is
  // empty or not among the members, or members is not an array.
  EXPECT_EQ(conversation_title("7", direct("direct chat", same)), "Conversation");
  EXPECT_EQ(conversation_title("7", direct("direct chat", three)), "Conversation");
  EXPECT_EQ(conversation_title("7", direct("direct chat", unknown)), "Conversation");
  EXPECT_EQ(conversation_title("", direct("direct chat", two)), "Conversation");
  EXPECT_EQ(conversation_title("8", direct("direct chat", two)), "Conversation");
  EXPECT_EQ(conversation_title("7", direct("direct chat", json{{"a", 1}})), "Conversation");
}

TEST(ConversationTitle, ComparesLetterCaseInAsciiOnly) {
  // U+0130 lower-cases to "i" plus a combining dot in Unicode; the title
  // stays a title of its own.
  EXPECT_EQ(conversation_title("7", json{{"title", "D\u0130RECT CHAT"}}), "D\u0130RECT CHAT");
}

TEST(CollectIds, KeepsOneEntryPerRecord) {
  std::vector<json> records = {json{{"id", "a"}}, json{{"name", "x"}}, json{{"id", 7}}};
  // A record without an id keeps its place as "", so the output lines up index by index with the
  // input. A numeric id becomes decimal text.
  EXPECT_EQ(collect_ids(records), (std::vector<std::string>{"a", "", "7"}));
}

TEST(ReactionSummaries, FormatsEachRecordLazily) {
  json reactions = json::parse(R"([{"emoji":"👍","count":2},{"emoji":"\u001b[1m✅"},
                                   {"emoji":null,"count":"3"}])");
  std::vector<std::string> got;
  // Each summary is the emoji text, a space, then the count text. ESC is stripped from the emoji,
  // a null emoji or missing count gives an empty piece, and the string "3" is printed as is.
  for (std::string s : reaction_summaries(array_items(reactions))) got.push_back(s);
  EXPECT_EQ(got, (std::vector<std::string>{"👍 2", "[1m✅ ", " 3"}));
  // array_items of a value that is not an array yields nothing.
  EXPECT_TRUE(array_items(json{{"emoji", "x"}}).empty());
}

}  // namespace
}  // namespace mirelo::api
