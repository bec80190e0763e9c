/*
 * Builds the GET requests of the poll cycle and of history paging, each tagged with the selected
 * conversation's id and sent on the foreground or background lane. poll_selected_conversation runs
 * one poll round when the App is idle. It fetches the chat list when no conversation is selected.
 * Otherwise it fetches the newest page or the changes after the stored cursors, plus the AI
 * history. request_older_messages asks for the page before the lowest loaded message id.
 */
#include "app/poll.hpp"

#include "api/endpoints.hpp"
#include "api/records.hpp"
#include "api/request_kinds.hpp"

namespace mirelo::app {

namespace {

namespace kinds = api::request_kind;

void send_get(App& app, RequestSender& requests, std::string kind, std::string path,
              RequestLane lane) {
  WorkerRequest request;
  request.conversation_id = app.selected_conversation_id();
  request.kind = std::move(kind);
  request.path = std::move(path);
  request.method = HttpMethod::Get;
  request.lane = lane;
  send_worker_request(app, requests, std::move(request));
}

}  // namespace

void request_for_selected_conversation(App& app, RequestSender& requests, std::string kind,
                                       std::string path) {
  send_get(app, requests, std::move(kind), std::move(path), RequestLane::Foreground);
}

void background_request_for_selected_conversation(App& app, RequestSender& requests,
                                                  std::string kind, std::string path) {
  send_get(app, requests, std::move(kind), std::move(path), RequestLane::Background);
}

void poll_selected_conversation(App& app, RequestSender& requests) {
  // A round starts only when no request is in flight on either lane, so rounds never overlap. Demo
  // mode and a needed sign-in stop polling.
  if (app.demo || app.in_flight_foreground != 0 || app.in_flight_background != 0 ||
      app.connection_state == ConnectionState::SignInRequired) {
    return;
  }
  // At the deadline itself the poll goes ahead; the poll never clears it.
  if (app.reconnect_deadline && app.now() < *app.reconnect_deadline) return;
  app.background_failure_seen = false;  // a new poll round begins

  const std::string id = app.selected_conversation_id();
  // With no conversation selected, the round refreshes the conversation list instead.
  if (id.empty()) {
    background_request_for_selected_conversation(app, requests, kinds::kChats, api::endpoints::list_chats().path);
    return;
  }
  // Private-mode conversations are never polled.
  if (api::json_field_text(*app.selected_conversation_record(), "mode") == "private") return;

  // Until the first page has arrived every poll asks for the newest page;
  // afterwards only for what changed after the cursors.
  const ConversationSync& sync = app.conversation_sync[id];
  std::string page = sync.loaded ? api::endpoints::messages_after(id, sync.next_after_id, sync.message_after,
                                                                  sync.assistant_after, sync.reaction_after)
                                       .path
                                 : api::endpoints::latest_messages(id).path;
  background_request_for_selected_conversation(app, requests, kinds::kMessages, std::move(page));
  // The AI history is requested in full in every round, with no cursor.
  background_request_for_selected_conversation(app, requests, kinds::kAiHistory, api::endpoints::ai_history(id).path);
}

void request_older_messages(App& app, RequestSender& requests) {
  const std::string id = app.selected_conversation_id();
  // find, not operator[], so paging never creates a sync entry.
  auto sync = app.conversation_sync.find(id);
  if (sync == app.conversation_sync.end()) return;
  // Nothing is asked when the server reported no older page or no messages are loaded yet.
  if (!sync->second.has_older || sync->second.messages.empty()) return;
  // The store iterates by ascending id, so this is the lowest loaded id, not the earliest creation
  // time.
  const std::int64_t oldest = sync->second.messages.begin()->first;
  request_for_selected_conversation(app, requests, kinds::kOlder, api::endpoints::older_messages(id, oldest).path);
}

}  // namespace mirelo::app
