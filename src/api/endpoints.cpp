/*
 * Builds each service endpoint as a method plus a path relative to the API base, along with the
 * JSON bodies that go with them. Chat, message, attachment and action ids pass through
 * encode_path_segment before they enter a path. Cursor strings in queries go through form_encode,
 * while numeric ids are formatted directly. Every path ends in '/' or has its query after one.
 */
#include "api/endpoints.hpp"

#include <fmt/format.h>

#include "api/path_segment.hpp"

namespace mirelo::api::endpoints {
namespace {

using nlohmann::json;

std::string seg(std::string_view id) { return encode_path_segment(id); }

// With rest empty the result is "chats/<encoded id>/", the trailing slash coming from the format
// string; rest "archive/" gives "chats/<encoded id>/archive/".
std::string chat_path(std::string_view chat, std::string_view rest = {}) {
  return fmt::format("chats/{}/{}", seg(chat), rest);
}

std::string message_path(std::string_view chat, std::string_view message, std::string_view rest = {}) {
  return fmt::format("chats/{}/messages/{}/{}", seg(chat), seg(message), rest);
}

// Always returns a JSON array, so an empty list is sent as [] rather than null.
json string_array(const std::vector<std::string>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace

Endpoint device_authorization() { return {HttpMethod::Post, "auth/device/"}; }
json device_authorization_body(std::string_view device_name) { return {{"device_name", device_name}}; }
Endpoint device_token() { return {HttpMethod::Post, "auth/token/"}; }
json device_token_body(std::string_view device_code) { return {{"device_code", device_code}}; }
Endpoint revoke_token() { return {HttpMethod::Delete, "auth/token/"}; }
Endpoint me() { return {HttpMethod::Get, "me/"}; }

Endpoint list_chats() { return {HttpMethod::Get, "chats/"}; }
Endpoint create_chat() { return {HttpMethod::Post, "chats/"}; }
// Every new chat is created with mode "smart".
json create_chat_body(std::string_view title) { return {{"title", title}, {"mode", "smart"}}; }
Endpoint rename_chat(std::string_view chat) { return {HttpMethod::Patch, chat_path(chat)}; }
json rename_chat_body(std::string_view title) { return {{"title", title}}; }
Endpoint archive_chat(std::string_view chat) { return {HttpMethod::Post, chat_path(chat, "archive/")}; }
json archive_chat_body() { return {{"archived", true}}; }
Endpoint invite_member(std::string_view chat) { return {HttpMethod::Post, chat_path(chat, "members/")}; }
json invite_member_body(std::string_view username) { return {{"username", username}}; }

Endpoint latest_messages(std::string_view chat) {
  // Asks for the latest page with a limit of 50 messages.
  return {HttpMethod::Get, chat_path(chat, "messages/?latest=1&limit=50")};
}

// The three cursor strings are form-encoded so characters such as & or + in them cannot split or
// change the query. Every key appears in the query even when its cursor is empty.
Endpoint messages_after(std::string_view chat, std::int64_t after_id, std::string_view message_after,
                        std::string_view assistant_after, std::string_view reaction_after) {
  return {HttpMethod::Get,
          chat_path(chat, fmt::format("messages/?after_id={}&limit=100&message_after={}&assistant_after={}"
                                      "&reaction_after={}",
                                      after_id, form_encode(message_after), form_encode(assistant_after),
                                      form_encode(reaction_after)))};
}

// before_id is formatted as a plain integer, so it needs no encoding.
Endpoint older_messages(std::string_view chat, std::int64_t before_id) {
  return {HttpMethod::Get, chat_path(chat, fmt::format("messages/?before_id={}&limit=50", before_id))};
}

Endpoint send_message(std::string_view chat) { return {HttpMethod::Post, chat_path(chat, "messages/")}; }

json send_message_body(std::string_view text, std::string_view client_message_id,
                       const std::vector<std::string>& attachment_ids, std::optional<std::int64_t> reply_to_id) {
  // reply_to_id is always present as a key and stays null unless a target is given. nlohmann::json
  // keeps object keys sorted, so the order written here does not affect the output.
  json body = {{"text", text},
               {"client_message_id", client_message_id},
               {"attachment_ids", string_array(attachment_ids)},
               {"reply_to_id", nullptr}};
  if (reply_to_id) body["reply_to_id"] = *reply_to_id;
  return body;
}

Endpoint edit_message(std::string_view chat, std::string_view message) {
  return {HttpMethod::Patch, message_path(chat, message)};
}
// version is passed through as whatever JSON value the caller holds.
json edit_message_body(std::string_view text, const json& version, std::string_view request_id) {
  return {{"text", text}, {"version", version}, {"request_id", request_id}};
}
Endpoint delete_message(std::string_view chat, std::string_view message) {
  return {HttpMethod::Delete, message_path(chat, message)};
}
json delete_message_body(const json& version) { return {{"version", version}}; }
Endpoint set_reaction(std::string_view chat, std::string_view message) {
  return {HttpMethod::Put, message_path(chat, message, "reactions/")};
}
json set_reaction_body(std::string_view emoji, bool active) { return {{"emoji", emoji}, {"active", active}}; }
Endpoint forward_message(std::string_view chat, std::string_view message) {
  return {HttpMethod::Post, message_path(chat, message, "forward/")};
}
json forward_message_body(std::string_view target_chat_id, std::string_view client_message_id,
                          std::int64_t source_version, const json& source_text) {
  return {{"target_chat_id", target_chat_id},
          {"client_message_id", client_message_id},
          {"source_version", source_version},
          {"source_text", source_text}};
}

Endpoint ai_history(std::string_view chat) { return {HttpMethod::Get, chat_path(chat, "ai-history/")}; }
Endpoint ask_private(std::string_view chat) { return {HttpMethod::Post, chat_path(chat, "ai-requests/")}; }
Endpoint ask_shared(std::string_view chat) {
  return {HttpMethod::Post, chat_path(chat, "assistant-messages/")};
}
json ask_body(std::string_view prompt, std::string_view client_request_id,
              const std::vector<std::string>& attachment_ids, std::optional<std::string_view> assistant_id) {
  // assistant_id is always sent, as null unless one is given, so the body keeps the same keys in
  // every case.
  json body = {{"prompt", prompt},
               {"client_request_id", client_request_id},
               {"attachment_ids", string_array(attachment_ids)},
               {"assistant_id", nullptr}};
  if (assistant_id) body["assistant_id"] = *assistant_id;
  return body;
}
Endpoint list_assistants() { return {HttpMethod::Get, "assistants/"}; }
Endpoint confirm_action(std::string_view action) {
  // Action ids are path-encoded like the others; these routes sit outside chats/.
  return {HttpMethod::Post, fmt::format("assistant-actions/{}/confirm/", seg(action))};
}
Endpoint cancel_action(std::string_view action) {
  return {HttpMethod::Post, fmt::format("assistant-actions/{}/cancel/", seg(action))};
}

Endpoint search_messages() { return {HttpMethod::Post, "messages/search/"}; }
// Search asks for at most 20 results per request.
json search_messages_body(std::string_view query) { return {{"query", query}, {"limit", 20}}; }

Endpoint upload_attachment(std::string_view chat) { return {HttpMethod::Post, chat_path(chat, "attachments/")}; }
Endpoint download_attachment(std::string_view chat, std::string_view attachment) {
  // Built directly rather than through chat_path, with both ids encoded the same way.
  return {HttpMethod::Get, fmt::format("chats/{}/attachments/{}/", seg(chat), seg(attachment))};
}

}  // namespace mirelo::api::endpoints
