/*
 * Builds demo mode's fixed records as JSON objects: four conversation entries and, for the first
 * of them, a loaded sync state holding four messages and one private assistant answer. The message
 * texts are compile-time constants whose byte lengths are asserted, and the exported text names
 * give other code the same text the records carry. load_sample_workspace overwrites the
 * conversation list and the demo sync entry, and leaves every other sync entry as it was.
 */
#include "app/sample_workspace.hpp"

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"

namespace mirelo::app {

namespace sample {

// The apostrophes in B, D and E are U+2019.
constexpr std::string_view kA =
    "The launch notes are ready. Could we check the first-run experience together before "
    "Friday?";
constexpr std::string_view kB =
    "I tried it this morning.\n\nThe conversation opened exactly where I left it. I could read "
    "the team\u2019s notes, attach the release checklist, and keep the draft I was writing while "
    "new messages arrived.\n\nA couple of things to check before we share it:\n- The first "
    "message should make sense without reading our whole history.\n- Code examples should keep "
    "their indentation.\n- A long answer should have enough room to breathe.\n\nHere is the "
    "command I used:\n```sh\nmirelo --theme daylight\n```\n\nI\u2019ll do one more pass after "
    "lunch and leave the results here. If anything feels awkward, we still have time to make it "
    "calmer.";
constexpr std::string_view kC =
    "## Ready for the final pass\n\nBrin has prepared the launch notes. You have checked that "
    "conversations, attachments and drafts carry through the session.\n\n**Before Friday**\n\n1. "
    "Read the opening message without any earlier context.\n2. Check the code example in a "
    "narrow terminal.\n3. Review the complete long answer before approving the notes.\n\nThe team "
    "has not agreed on a release time yet. Your next useful step is to finish the afternoon "
    "check and share any remaining issues here.";
constexpr std::string_view kD =
    "I\u2019ll check the Windows build after lunch. Let\u2019s keep the release notes short and "
    "link to the detailed checklist.";
constexpr std::string_view kE =
    "You could ask:\n\n> What is the one thing we still need to verify before Friday?\n\nThat "
    "keeps the check-in focused on the release. Brin can confirm the opening notes, you can "
    "finish the afternoon pass, and Tove can report on Windows.\n\nIf a check reveals an issue, "
    "agree on its owner and the next update time before moving on.";

// Each size is the byte length of its text, so any edit to a text, even of one character, stops
// the build until the matching number is updated.
static_assert(kA.size() == 91);
static_assert(kB.size() == 612);
static_assert(kC.size() == 479);
static_assert(kD.size() == 116);
static_assert(kE.size() == 322);

// The exported names view the same characters as the constants above, which stay usable in
// constant expressions such as the asserts.
const std::string_view kTextA = kA;
const std::string_view kTextB = kB;
const std::string_view kTextC = kC;
const std::string_view kTextD = kD;
const std::string_view kTextE = kE;

}  // namespace sample

namespace {

using nlohmann::json;

// Only id, title and mode are set; the mode "private" marks the conversation that the slash
// commands refuse to act on.
json conversation(std::string_view id, std::string_view title, std::string_view mode) {
  return json{{"id", id}, {"title", title}, {"mode", mode}};
}

// The sender is a nested object with a numeric id and a display name; created_at and text go into
// the record as given.
json message(std::int64_t id, std::int64_t sender_id, std::string_view sender_name,
             std::string_view created_at, std::string_view text) {
  return json{{"id", id},
              {"sender", json{{"id", sender_id}, {"display_name", sender_name}}},
              {"created_at", created_at},
              {"text", text}};
}

}  // namespace

void load_sample_workspace(App& app) {
  app.conversations = {
      conversation("demo", "Workbench Edition", "smart"),
      conversation("design", "Design studio", "smart"),
      conversation("team", "Friday shipping", "smart"),
      conversation("private", "Private conversation", "private"),
  };

  json m41 = message(41, 2, "Brin", "2026-10-15T14:20:00Z", sample::kA);
  json m42 = message(42, 1, "You", "2026-10-15T14:21:00Z", sample::kB);
  // Only message 42 carries reactions: one emoji entry with a count of 2.
  m42["reactions"] = json::array({json{{"emoji", "\U0001F44D"}, {"count", 2}}});
  // Message 43 has the same sender id, 1, as message 42, but its kind and assistant name mark it
  // as an assistant message.
  json m43 = message(43, 1, "You", "2026-10-15T14:22:00Z", sample::kC);
  m43["kind"] = "assistant";
  m43["assistant_name"] = "Mirelo";
  json m44 = message(44, 3, "Tove", "2026-10-15T14:24:00Z", sample::kD);

  ConversationSync sync;
  sync.loaded = true;
  sync.has_older = false;
  for (json* m : {&m41, &m42, &m43, &m44}) {
    sync.messages.insert_or_assign((*m)["id"].get<std::int64_t>(), std::move(*m));
  }
  // The private answer's creation time is one minute after message 43's and one minute before
  // message 44's, so when items are ordered by instant it sits between them.
  sync.ai_history.push_back(json{{"id", "demo-private"},
                                 {"assistant_name", "Mirelo"},
                                 {"shared", false},
                                 {"prompt", "Help me prepare a short check-in for the team."},
                                 {"answer", sample::kE},
                                 {"created_at", "2026-10-15T14:23:00Z"}});
  app.conversation_sync.insert_or_assign("demo", std::move(sync));
}

}  // namespace mirelo::app
