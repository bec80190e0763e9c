#include "app/responses.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "api/records.hpp"
#include "api/request_kinds.hpp"
#include "api/session_file.hpp"
#include "app/conversations.hpp"
#include "app/readable_items.hpp"
#include "base/text.hpp"

namespace mirelo::app {

namespace {

namespace kinds = api::request_kind;

using api::int64_of;
using api::json_field_text;
using api::member;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kSignedOutError = "Session expired or revoked. Run `mirelo login` again. Your draft is safe.";

// The reply read as a list: itself when it is an array, else its `results`
// when that is an array, else nothing.
std::span<const json> list_of(const json& reply) {
  if (reply.is_array()) return api::array_items(reply);
  if (const json* results = member(reply, "results")) return api::array_items(*results);
  return {};
}

// The `id` of a record when it is such an integer.
std::optional<std::int64_t> message_id_of(const json& record) {
  const json* id = member(record, "id");
  return id == nullptr ? std::nullopt : int64_of(*id);
}

// Stores a copy of `record` under its id; true when that changed the record held.
bool store_message(ConversationSync& sync, std::int64_t id, const json& record) {
  return sync.messages.insert_or_assign(id, record);
}

// The delay before the next poll after the n-th counted transport failure:
// 3, 6, 12, 24, then 30 seconds.
std::chrono::seconds reconnect_delay(std::uint32_t attempts) {
  const std::uint32_t n = std::clamp<std::uint32_t>(attempts, 1, 5);
  return std::min(std::chrono::seconds(3 << (n - 1)), std::chrono::seconds(30));
}

// The selected conversation's id, or empty when none is selected.
std::string selected_id(const App& app) { return app.selected_conversation_id(); }

// Text typed before any conversation was selected is kept under the empty
// key; once a list selects a conversation it moves to that conversation's
// draft, unless that draft already holds text.
bool carry_over_unkeyed_draft(App& app, const std::string& previous_id) {
  if (!previous_id.empty()) return false;
  const std::string now_id = selected_id(app);
  if (now_id.empty()) return false;
  auto unkeyed = app.drafts.find("");
  if (unkeyed == app.drafts.end() || unkeyed->second.text.empty()) return false;
  Draft& target = app.drafts[now_id];
  if (!target.text.empty()) return false;
  target = std::move(unkeyed->second);
  app.drafts.erase("");
  return true;
}

// Whether a successful response of this kind settles the message id kept
// in `pending_sends` under its conversation: a composer send, a question
// (/ai, /shared) and the commands that take their id from that entry
// (/reply, /edit). Other successes in the same conversation leave it, so
// that retrying a failed send reuses its id.
bool settles_pending_send(const std::string& kind, std::string_view argument) {
  if (kind == kinds::kSend || kind == kinds::kAsk) return true;
  if (kind != kinds::kAction) return false;
  std::string_view line = trim_white_space(argument);
  std::string_view word = line.substr(0, line.find(' '));
  return word == "/reply" || word == "/edit";
}

class ResponseApplier {
 public:
  ResponseApplier(App& app, WorkerResponse& response) : app_(app), r_(response) {}

  bool apply() {
    const ConnectionState state_before = app_.connection_state;
    const std::string status_before = app_.status;
    const bool error_before = app_.status_is_error;
    const std::size_t foreground_before = app_.in_flight_foreground;
    std::optional<std::string> overlay_item_id = messages_overlay_item_id();

    settle_in_flight(app_, r_.lane);
    auto draft = app_.drafts.find(r_.conversation_id);
    draft_unchanged_ = draft == app_.drafts.end() || draft->second.text == r_.argument;

    if (r_.result) {
      apply_success(*r_.result);
      follow_selections(overlay_item_id);
    } else {
      apply_failure(r_.result.error());
    }
    return changed_ || app_.connection_state != state_before || app_.status != status_before ||
           app_.status_is_error != error_before || app_.in_flight_foreground != foreground_before;
  }

 private:
  bool background() const { return r_.lane == RequestLane::Background; }

  // The id of the readable item the Messages overlay highlights, if it is open.
  std::optional<std::string> messages_overlay_item_id() const {
    if (!app_.overlay || overlay_kind(*app_.overlay) != OverlayKind::Messages) return std::nullopt;
    const ReadableOrder order(app_);
    if (app_.message_index >= order.size()) return std::nullopt;
    return readable_item_id(order[app_.message_index]);
  }

  void apply_failure(const api::ApiFailure& failure) {
    if (failure.is_transport()) {
      if (app_.connection_state == ConnectionState::SignInRequired) return;
      const MonotonicTime now = app_.now();
      if (!app_.reconnect_deadline || *app_.reconnect_deadline <= now) {
        if (app_.reconnect_attempts < std::numeric_limits<std::uint32_t>::max()) ++app_.reconnect_attempts;
        app_.reconnect_deadline = now + reconnect_delay(app_.reconnect_attempts);
      }
      if (background()) app_.background_failure_seen = true;
      app_.connection_state = ConnectionState::Reconnecting;
      // An error an action put on the status line stays.
      if (app_.status_is_error && !app_.status_from_connection) return;
      app_.status = strip_control_chars(failure.message());
      app_.status_is_error = true;
      app_.status_from_connection = true;
      return;
    }
    if (failure.is_http(401)) {
      app_.connection_state = ConnectionState::SignInRequired;
      set_status(app_, kSignedOutError, true);
      return;
    }
    if (failure.kind.tag == api::ApiFailureKindTag::Http) mark_connection_good();
    if (background() && app_.status_is_error) return;
    set_status(app_, failure.message(), true);
  }

  void mark_connection_good() {
    if (app_.connection_state == ConnectionState::SignInRequired) return;
    // A background answer of a poll round in which a background request
    // failed in transport does not prove the connection.
    if (app_.background_failure_seen && background()) return;
    app_.connection_state = ConnectionState::Connected;
    app_.reconnect_attempts = 0;
    app_.reconnect_deadline.reset();
    if (app_.status_from_connection) {
      app_.status.clear();
      app_.status_is_error = false;
      app_.status_from_connection = false;
    }
  }

  void apply_success(const json& reply) {
    mark_connection_good();
    const std::string& kind = r_.kind;
    if (kind == kinds::kMessages || kind == kinds::kOlder) {
      merge_page(reply);
    } else if (kind == kinds::kChats) {
      merge_conversation_list(reply);
    } else if (kind == kinds::kAiHistory) {
      ConversationSync& sync = app_.conversation_sync[r_.conversation_id];
      std::span<const json> answers = list_of(reply);
      if (!std::ranges::equal(answers, sync.ai_history)) {
        sync.ai_history.assign(answers.begin(), answers.end());
        changed_ = true;
      }
    } else if (kind == kinds::kSearch || kind == kinds::kAssistants) {
      show_search_results(reply);
    } else if (kind == kinds::kCreate) {
      add_created_conversation(reply);
    } else if (kind == kinds::kUpload) {
      app_.pending_attachments[r_.conversation_id].push_back(reply);
      set_status(app_, "File attached · add a message, then press Enter", false);
      changed_ = true;
    } else if (kind == kinds::kLogout) {
      if (Status removed = api::remove_session_file(); removed) {
        app_.quit = true;
      } else {
        set_error_status(app_, std::string(removed.error().message()));
      }
      changed_ = true;
    } else {
      apply_message_bearing(reply);
    }
    if (kind != kinds::kForward) clear_sent_draft();
  }

  // "messages" and "older": a page of messages.
  void merge_page(const json& page) {
    ConversationSync& sync = app_.conversation_sync[r_.conversation_id];
    const bool first_page = !sync.loaded;
    if (first_page || r_.kind == kinds::kOlder) {
      const json* has_older = member(page, "has_older");
      const bool older = has_older != nullptr && has_older->is_boolean() && has_older->get<bool>();
      changed_ = changed_ || older != sync.has_older;
      sync.has_older = older;
    }
    for (const char* key : {"results", "message_updates", "assistant_updates"}) {
      const json* records = member(page, key);
      if (records == nullptr || !records->is_array()) continue;
      for (const json& record : *records) {
        if (!record.is_object()) continue;
        if (auto id = message_id_of(record)) changed_ = store_message(sync, *id, record) || changed_;
      }
    }
    if (const json* updates = member(page, "reaction_updates"); updates != nullptr && updates->is_array()) {
      static const json kNull;
      for (const json& update : *updates) {
        std::optional<std::int64_t> id = message_id_of(update);
        if (!id) continue;
        const json* reactions = member(update, "reactions");
        changed_ = sync.messages.set_reactions(*id, reactions != nullptr ? *reactions : kNull) || changed_;
      }
    }
    if (r_.kind == kinds::kMessages) {
      if (const json* next = member(page, "next_after_id")) {
        if (auto after = int64_of(*next)) sync.next_after_id = *after;
      }
      sync.message_after = json_field_text(page, "message_next_after");
      sync.assistant_after = json_field_text(page, "assistant_next_after");
      sync.reaction_after = json_field_text(page, "reaction_next_after");
    }
    if (!sync.loaded) {
      sync.loaded = true;
      changed_ = true;
    }
  }

  // "chats": the conversation list.
  void merge_conversation_list(const json& reply) {
    const std::string previous_id = selected_id(app_);
    std::span<const json> list = list_of(reply);
    if (!std::ranges::equal(list, app_.conversations)) {
      app_.conversations.assign(list.begin(), list.end());
      std::optional<std::size_t> index = previous_id.empty() ? std::nullopt : index_of_item_with_id(list, previous_id);
      app_.selected_conversation = index ? *index : index_of_smart_conversation(previous_id, list);
      carry_over_unkeyed_draft(app_, previous_id);
      changed_ = true;
    }
    if (!background()) set_status(app_, "", false);
  }

  // "search" and "assistants".
  void show_search_results(const json& reply) {
    std::span<const json> list = list_of(reply);
    app_.search_results.assign(list.begin(), list.end());
    if (!app_.overlay || !is_item_overlay(*app_.overlay)) app_.overlay = overlays::Search{};
    if (r_.kind == kinds::kAssistants) {
      set_status(app_, "Assistant IDs · choose one with /use ID", false);
    } else {
      set_status(app_, std::to_string(list.size()) + " matching messages", false);
    }
    changed_ = true;
  }

  // "create": a new conversation, put first in the list.
  void add_created_conversation(const json& conversation) {
    const std::string previous_id = selected_id(app_);
    app_.conversations.insert(app_.conversations.begin(), conversation);
    if (app_.overlay && is_item_overlay(*app_.overlay)) {
      app_.selected_conversation = index_of_item_with_id(app_.conversations, previous_id).value_or(0);
    } else {
      app_.selected_conversation = 0;
      app_.chat_scroll = 0;
      app_.selected_message_id.reset();
      app_.overlay.reset();
    }
    carry_over_unkeyed_draft(app_, previous_id);
    set_status(app_, "Smart conversation created", false);
    changed_ = true;
  }

  // "send", "ask", "rename", "archive", "reaction", "action", "forward",
  // "download" and every kind not named elsewhere.
  void apply_message_bearing(const json& reply) {
    const std::string& kind = r_.kind;
    const std::string& conversation_id = r_.conversation_id;
    const json* message = member(reply, "message");
    const json& record = message != nullptr ? *message : reply;
    // A rename answers with the conversation record, which is no message.
    if (kind != kinds::kRename) {
      if (auto id = message_id_of(record)) {
        changed_ = store_message(app_.conversation_sync[conversation_id], *id, record) || changed_;
      }
    }
    if (kind == kinds::kRename) {
      auto& list = app_.conversations;
      if (auto index = index_of_item_with_id(list, conversation_id); index && list[*index] != reply) {
        list[*index] = reply;
        changed_ = true;
      }
    }
    if (kind == kinds::kArchive) archive_conversation(conversation_id);
    if (kind == kinds::kSend || kind == kinds::kAsk) {
      if (app_.pending_attachments.erase(conversation_id) > 0) changed_ = true;
      if (selected_id(app_) == conversation_id && app_.chat_scroll != 0) {
        app_.chat_scroll = 0;
        changed_ = true;
      }
    }
    if (kind == kinds::kSend && draft_unchanged_) {
      auto target = app_.reply_targets.find(conversation_id);
      const json* reply_to = member(record, "reply_to");
      if (target != app_.reply_targets.end() && reply_to != nullptr &&
          json_field_text(*reply_to, "id") == target->second.id) {
        app_.reply_targets.erase(target);
        changed_ = true;
      }
    }
    if (settles_pending_send(kind, r_.argument)) app_.pending_sends.erase(conversation_id);
    if (kind == kinds::kForward) {
      app_.pending_sends.erase(r_.argument);
      auto target = index_of_item_with_id(app_.conversations, conversation_id);
      const std::string title =
          target ? api::conversation_title(app_.user_id, app_.conversations[*target]) : std::string("conversation");
      set_status(app_, "Text forwarded to " + title + ". Attachments stay in the original conversation.", false);
      changed_ = true;
    } else {
      set_status(app_, "", false);
    }
  }

  // Removes the archived conversation. The selection stays on the same
  // conversation when it is still listed (the user may have moved since the
  // request was sent); only when it was the one archived is the index kept
  // within the list.
  void archive_conversation(const std::string& conversation_id) {
    const std::string previous_id = selected_id(app_);
    auto& list = app_.conversations;
    const auto removed = std::erase_if(list, [&](const json& c) { return json_field_text(c, "id") == conversation_id; });
    if (removed == 0) return;
    changed_ = true;
    std::optional<std::size_t> kept =
        previous_id.empty() ? std::nullopt : index_of_item_with_id(list, previous_id);
    app_.selected_conversation = kept ? *kept : std::min(app_.selected_conversation, list.empty() ? 0 : list.size() - 1);
  }

  // After a success: a draft that still holds exactly the text the request
  // carried has been dealt with.
  void clear_sent_draft() {
    if (r_.argument.empty()) return;
    auto draft = app_.drafts.find(r_.conversation_id);
    if (draft == app_.drafts.end() || draft->second.text != r_.argument) return;
    draft->second = Draft{};
    changed_ = true;
  }

  // The Messages overlay's highlight follows its item; a selected message
  // that is gone is no longer selected.
  void follow_selections(const std::optional<std::string>& overlay_item_id) {
    if (!overlay_item_id && !app_.selected_message_id) return;
    const ReadableOrder order(app_);
    if (overlay_item_id) {
      if (auto at = order.position_of(*overlay_item_id)) app_.message_index = *at;
    }
    if (app_.selected_message_id && !order.position_of(*app_.selected_message_id)) app_.selected_message_id.reset();
  }

  App& app_;
  WorkerResponse& r_;
  bool draft_unchanged_ = true;
  bool changed_ = false;
};

}  // namespace

bool apply_worker_response(App& app, WorkerResponse response) {
  return ResponseApplier(app, response).apply();
}

}  // namespace mirelo::app
