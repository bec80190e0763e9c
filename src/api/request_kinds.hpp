#pragma once

// The kinds of `WorkerRequest`: the name under which a response is applied
// (app/responses.cpp). They travel as text in the request and its response;
// every place that builds or reads a kind names it here, so a misspelt kind
// does not compile.

namespace mirelo::api::request_kind {

// The conversation list and message pages.
inline constexpr char kChats[] = "chats";
inline constexpr char kMessages[] = "messages";
inline constexpr char kAiHistory[] = "ai-history";
inline constexpr char kOlder[] = "older";

// The composer, the message actions and the slash commands.
inline constexpr char kSend[] = "send";
inline constexpr char kReaction[] = "reaction";
inline constexpr char kForward[] = "forward";
inline constexpr char kSearch[] = "search";
inline constexpr char kCreate[] = "create";
inline constexpr char kAssistants[] = "assistants";
inline constexpr char kAsk[] = "ask";
inline constexpr char kAction[] = "action";
inline constexpr char kRename[] = "rename";
inline constexpr char kArchive[] = "archive";
inline constexpr char kLogout[] = "logout";

// Performed by the request task itself rather than as a JSON call.
inline constexpr char kUpload[] = "upload";
inline constexpr char kDownload[] = "download";

}  // namespace mirelo::api::request_kind
