/*
 * Parses and runs the composer's slash commands. run_slash_command splits the line and refuses
 * most commands while a foreground request is in flight. It runs the commands that need no
 * conversation directly; for the rest it first checks that an eligible conversation is selected,
 * and then conversation_request builds a worker request. Every request built here is a foreground
 * one whose argument is the whole line. Commands marked for confirmation park their request in a
 * Confirm overlay instead of sending it.
 */
#include "app/slash_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/endpoints.hpp"
#include "api/records.hpp"
#include "api/request_kinds.hpp"
#include "api/request_task.hpp"
#include "app/composer.hpp"
#include "app/message_actions.hpp"
#include "app/readable_items.hpp"
#include "base/decimal.hpp"
#include "base/text.hpp"

namespace mirelo::app {
namespace {

namespace kinds = api::request_kind;

namespace endpoints = api::endpoints;
using nlohmann::json;

// The commands that run while a foreground request is in flight.
bool runs_while_busy(std::string_view word) { return word == "/help" || word == "/read" || word == "/search"; }

// What one command line is run with: the line as given (it goes back as the
// request's argument), its parts, and the selected conversation's id text.
struct Invocation {
  // line, word and rest all view the caller's text, so an Invocation lives only as long as that
  // call.
  std::string_view line;
  std::string_view word;
  std::string_view rest;
  std::string conversation;
};

// Every command request goes on the foreground lane and carries the full line as its argument,
// which lets the response clear a draft that holds exactly that line.
WorkerRequest make_request(const Invocation& call, std::string kind, endpoints::Endpoint endpoint,
                           std::optional<json> body = std::nullopt) {
  return WorkerRequest{call.conversation, std::move(kind),   std::move(endpoint.path), std::string(call.line),
                       std::move(body),   endpoint.method,   RequestLane::Foreground};
}

// The ids of the files attached to this conversation that have not yet been sent; empty when none
// were attached.
std::vector<std::string> pending_attachment_ids(const App& app, const std::string& conversation) {
  auto found = app.pending_attachments.find(conversation);
  if (found == app.pending_attachments.end()) return {};
  return api::collect_ids(found->second);
}

// The client id of /ai, /shared, /reply and /edit: the conversation's
// remembered one while the same line is run with the same pending
// attachments, else a new one.
std::string request_id_for(App& app, const Invocation& call) {
  // For example "/ai hello" with attachments a and b gives "/ai hello|a,b", and without
  // attachments "/ai hello|", so attaching a file yields a new id.
  std::string fingerprint =
      fmt::format("{}|{}", call.line, fmt::join(pending_attachment_ids(app, call.conversation), ","));
  return client_message_id_for(app, call.conversation, fingerprint);
}

// The `version` of /edit and /delete: the loaded message's `edit_version`
// unchanged (null when it has none); 0 when the message is not loaded.
json message_version(const App& app, const std::string& conversation, std::int64_t message_id) {
  auto sync = app.conversation_sync.find(conversation);
  if (sync == app.conversation_sync.end()) return 0;
  auto message = sync->second.messages.find(message_id);
  if (message == sync->second.messages.end()) return 0;
  return api::member_or_null(message->second, "edit_version");
}

// Only an exact match of the whole draft text is cleared, so a draft that was edited after the
// command was chosen is kept.
void empty_selected_draft_if(App& app, std::string_view line) {
  auto draft = app.drafts.find(app.selected_conversation_id());
  if (draft != app.drafts.end() && draft->second.text == line) draft->second = Draft{};
}

// The commands that need no conversation.
void run_without_conversation(App& app, RequestSender& requests, const Invocation& call) {
  const std::string_view word = call.word;
  if (word == "/help") {
    app.overlay = overlays::Help{};
  } else if (word == "/read") {
    if (call.rest.empty()) {
      open_messages_overlay(app);
    } else {
      open_reference(app, call.rest);
    }
    // The draft is emptied only when one of these overlays is open afterwards; otherwise the typed
    // line stays in place.
    if (app.overlay && (std::holds_alternative<overlays::Messages>(*app.overlay) ||
                        std::holds_alternative<overlays::Reader>(*app.overlay))) {
      empty_selected_draft_if(app, call.line);
    }
  } else if (word == "/search" || word == "/new") {
    bool search = word == "/search";
    // A bare /search or /new clears the prompt and opens the overlay where the query or the title
    // is typed.
    if (call.rest.empty()) {
      app.prompt = Draft{};
      if (search) {
        app.overlay = overlays::Search{};
      } else {
        app.overlay = overlays::NewConversation{};
      }
    } else if (search) {
      send_worker_request(app, requests, make_request(call, kinds::kSearch, endpoints::search_messages(),
                                                      endpoints::search_messages_body(call.rest)));
    } else {
      send_worker_request(app, requests, make_request(call, kinds::kCreate, endpoints::create_chat(),
                                                      endpoints::create_chat_body(call.rest)));
    }
  } else if (word == "/use") {
    // An empty argument or the word default returns to the default assistant.
    if (call.rest.empty() || call.rest == "default") {
      app.selected_assistant.reset();
    } else {
      app.selected_assistant = std::string(call.rest);
    }
    set_status(app, kAssistantSelectedNotice, false);
    // Only the line that was typed into the composer goes: a command run from
    // the Commands overlay leaves an unrelated draft alone.
    empty_selected_draft_if(app, call.line);
  } else if (word == "/assistants") {
    send_worker_request(app, requests, make_request(call, kinds::kAssistants, endpoints::list_assistants()));
  } else if (word == "/logout") {
    // Logging out is not sent here; the Confirm overlay holds the request until the user confirms
    // it.
    app.overlay = overlays::Confirm{make_request(call, kinds::kLogout, endpoints::revoke_token())};
  }
}

// The request of a command on the selected conversation, or none after a
// status saying why not.
std::optional<WorkerRequest> conversation_request(App& app, const Invocation& call) {
  const std::string_view word = call.word;
  const std::string& chat = call.conversation;
  const std::string_view rest = call.rest;

  // Both questions use the ask kind and differ only in endpoint; the body takes the selected
  // assistant, if any, and the pending attachments.
  if (word == "/ai" || word == "/shared") {
    std::string id = request_id_for(app, call);
    std::optional<std::string_view> assistant;
    if (app.selected_assistant) assistant = *app.selected_assistant;
    auto endpoint = word == "/ai" ? endpoints::ask_private(chat) : endpoints::ask_shared(chat);
    return make_request(call, kinds::kAsk, std::move(endpoint),
                        endpoints::ask_body(rest, id, pending_attachment_ids(app, chat), assistant));
  }
  if (word == "/invite") {
    return make_request(call, kinds::kAction, endpoints::invite_member(chat), endpoints::invite_member_body(rest));
  }
  if (word == "/rename") {
    return make_request(call, kinds::kRename, endpoints::rename_chat(chat), endpoints::rename_chat_body(rest));
  }
  if (word == "/archive") {
    return make_request(call, kinds::kArchive, endpoints::archive_chat(chat), endpoints::archive_chat_body());
  }
  // The action id is one path segment, whatever it holds.
  if (word == "/approve") return make_request(call, kinds::kAction, endpoints::confirm_action(rest));
  if (word == "/cancel") return make_request(call, kinds::kAction, endpoints::cancel_action(rest));
  if (word == "/attach") {
    // Every leading and trailing double quote is stripped, so a path typed in quotes such as "my
    // notes.txt" is checked and sent without them.
    std::string_view path = rest;
    while (path.starts_with('"')) path.remove_prefix(1);
    while (path.ends_with('"')) path.remove_suffix(1);
    // A FIFO or a device is refused here, before it could hold the lane.
    if (auto type = api::check_upload_type(std::filesystem::path(path)); !type) {
      set_status(app, type.error().message(), true);
      return std::nullopt;
    }
    // The upload endpoint carries the stripped local path as its path.
    return make_request(call, kinds::kUpload, {HttpMethod::Post, std::string(path)});
  }
  if (word == "/download") return make_request(call, kinds::kDownload, {HttpMethod::Post, std::string(rest)});

  // The commands on one message: its id, then an optional text.
  std::size_t space = rest.find(' ');
  std::string_view id_text = rest.substr(0, space);
  std::string_view text = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  std::optional<std::int64_t> message_id = parse_message_id(id_text);
  if (!message_id) {
    set_status(app, kMessageIdError, true);
    return std::nullopt;
  }
  // Paths use the decimal text of the parsed number rather than the id text as typed.
  const std::string message = std::to_string(*message_id);
  if (word == "/reply") {
    std::string id = request_id_for(app, call);
    // A reply sends no attachments; its last argument names the message being replied to.
    return make_request(call, kinds::kAction, endpoints::send_message(chat),
                        endpoints::send_message_body(text, id, {}, *message_id));
  }
  if (word == "/edit") {
    std::string id = request_id_for(app, call);
    return make_request(call, kinds::kAction, endpoints::edit_message(chat, message),
                        endpoints::edit_message_body(text, message_version(app, chat, *message_id), id));
  }
  if (word == "/delete") {
    return make_request(call, kinds::kAction, endpoints::delete_message(chat, message),
                        endpoints::delete_message_body(message_version(app, chat, *message_id)));
  }
  // /react and /unreact
  return make_request(call, kinds::kAction, endpoints::set_reaction(chat, message),
                      endpoints::set_reaction_body(text, word == "/react"));
}

}  // namespace

// Scans kSlashCommands in order for an exact name match; returns nullptr when the word is not a
// command.
const SlashCommand* find_slash_command(std::string_view word) {
  for (const SlashCommand& command : kSlashCommands) {
    if (command.name == word) return &command;
  }
  return nullptr;
}

// Trims the line, splits it at its first space and trims the rest too: "  /rename  New  name "
// gives /rename and "New  name", keeping the inner spaces.
SlashLine parse_slash_line(std::string_view line) {
  std::string_view trimmed = trim_white_space(line);
  std::size_t space = trimmed.find(' ');
  if (space == std::string_view::npos) return {trimmed, {}};
  return {trimmed.substr(0, space), trim_white_space(trimmed.substr(space + 1))};
}

std::optional<std::int64_t> parse_message_id(std::string_view text) {
  return parse_signed_decimal<std::int64_t>(text);
}

void run_slash_command(App& app, RequestSender& requests, std::string_view line) {
  SlashLine parsed = parse_slash_line(line);
  // The busy check comes first, so while a foreground request is in flight even an unknown word
  // gets the busy notice.
  if (app.in_flight_foreground != 0 && !runs_while_busy(parsed.word)) {
    set_status(app, kBusyNotice, false);
    return;
  }
  Invocation call{line, parsed.word, parsed.rest, app.selected_conversation_id()};
  const SlashCommand* command = find_slash_command(parsed.word);
  // Commands that need no conversation run before the conversation checks, so an unknown word gets
  // the choose-conversation or private error, when either applies, before the unknown-command one.
  if (command && !command->needs_conversation) {
    run_without_conversation(app, requests, call);
    return;
  }
  if (call.conversation.empty()) {
    set_status(app, kChooseConversationError, true);
    return;
  }
  // A private conversation refuses every conversation command.
  if (api::json_field_text(*app.selected_conversation_record(), "mode") == "private") {
    set_status(app, kPrivateConversationError, true);
    return;
  }
  // An unknown word and a required argument left empty get the same error.
  if (!command || (command->argument == SlashArgument::Required && parsed.rest.empty())) {
    set_status(app, kUnknownCommandError, true);
    return;
  }
  std::optional<WorkerRequest> request = conversation_request(app, call);
  if (!request) return;
  // A command marked confirm puts its built request in a Confirm overlay instead of sending it.
  if (command->confirm) {
    app.overlay = overlays::Confirm{std::move(*request)};
  } else {
    send_worker_request(app, requests, std::move(*request));
  }
}

}  // namespace mirelo::app
