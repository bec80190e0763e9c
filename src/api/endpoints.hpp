#pragma once

// Every endpoint of the service, relative to "/api/v1/terminal/": its method,
// its path (ids percent-encoded as path segments) and the body it carries.
// Bodies are JSON objects; their keys go out in ascending byte order.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_method.hpp"

namespace mirelo::api::endpoints {

struct Endpoint {
  HttpMethod method;
  std::string path;
  bool operator==(const Endpoint&) const = default;
};

// Sign-in, the session and the account.
Endpoint device_authorization();                        // POST auth/device/
nlohmann::json device_authorization_body(std::string_view device_name);
Endpoint device_token();                                // POST auth/token/
nlohmann::json device_token_body(std::string_view device_code);
Endpoint revoke_token();                                // DELETE auth/token/
Endpoint me();                                          // GET me/

// Conversations.
Endpoint list_chats();                                  // GET chats/
Endpoint create_chat();                                 // POST chats/
nlohmann::json create_chat_body(std::string_view title);
Endpoint rename_chat(std::string_view chat);            // PATCH chats/{c}/
nlohmann::json rename_chat_body(std::string_view title);
Endpoint archive_chat(std::string_view chat);           // POST chats/{c}/archive/
nlohmann::json archive_chat_body();
Endpoint invite_member(std::string_view chat);          // POST chats/{c}/members/
nlohmann::json invite_member_body(std::string_view username);

// Message pages.
Endpoint latest_messages(std::string_view chat);        // GET ...messages/?latest=1&limit=50
Endpoint messages_after(std::string_view chat, std::int64_t after_id, std::string_view message_after,
                        std::string_view assistant_after, std::string_view reaction_after);
Endpoint older_messages(std::string_view chat, std::int64_t before_id);

// Messages.
Endpoint send_message(std::string_view chat);           // POST chats/{c}/messages/
nlohmann::json send_message_body(std::string_view text, std::string_view client_message_id,
                                 const std::vector<std::string>& attachment_ids,
                                 std::optional<std::int64_t> reply_to_id);
Endpoint edit_message(std::string_view chat, std::string_view message);    // PATCH
nlohmann::json edit_message_body(std::string_view text, const nlohmann::json& version,
                                 std::string_view request_id);
Endpoint delete_message(std::string_view chat, std::string_view message);  // DELETE
nlohmann::json delete_message_body(const nlohmann::json& version);
Endpoint set_reaction(std::string_view chat, std::string_view message);    // PUT .../reactions/
nlohmann::json set_reaction_body(std::string_view emoji, bool active);
Endpoint forward_message(std::string_view chat, std::string_view message); // POST .../forward/
nlohmann::json forward_message_body(std::string_view target_chat_id, std::string_view client_message_id,
                                    std::int64_t source_version, const nlohmann::json& source_text);

// Assistants.
Endpoint ai_history(std::string_view chat);             // GET chats/{c}/ai-history/
Endpoint ask_private(std::string_view chat);            // POST chats/{c}/ai-requests/
Endpoint ask_shared(std::string_view chat);             // POST chats/{c}/assistant-messages/
nlohmann::json ask_body(std::string_view prompt, std::string_view client_request_id,
                        const std::vector<std::string>& attachment_ids,
                        std::optional<std::string_view> assistant_id);
Endpoint list_assistants();                             // GET assistants/
Endpoint confirm_action(std::string_view action);       // POST assistant-actions/{a}/confirm/
Endpoint cancel_action(std::string_view action);        // POST assistant-actions/{a}/cancel/

// Search.
Endpoint search_messages();                             // POST messages/search/
nlohmann::json search_messages_body(std::string_view query);

// Attachments (performed by the request task, not as JSON calls).
Endpoint upload_attachment(std::string_view chat);      // POST chats/{c}/attachments/
Endpoint download_attachment(std::string_view chat, std::string_view attachment);  // GET .../{id}/

}  // namespace mirelo::api::endpoints
