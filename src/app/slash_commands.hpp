#pragma once

// The slash commands: a line starting with "/" typed into the composer or
// completed in an overlay. Each either changes the App, sends one request,
// or holds one in the Confirm overlay.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::app {

inline constexpr const char* kChooseConversationError = "Choose a conversation first";
inline constexpr const char* kPrivateConversationError =
    "Private conversations need Signal device linking. Open this chat in the app.";
inline constexpr const char* kUnknownCommandError = "Unknown or incomplete command. Press F1 for help.";
inline constexpr const char* kMessageIdError = "Use a numeric message ID shown above each message";
inline constexpr const char* kAssistantSelectedNotice = "Assistant selection updated";

// What a command takes after its word.
enum class SlashArgument : std::uint8_t {
  None,       // nothing (a rest is ignored)
  Optional,   // a text that may be missing
  Required,   // a text that must be there
  MessageId,  // a numeric message id, then an optional text
};

struct SlashCommand {
  std::string_view name;  // with its "/"
  SlashArgument argument;
  bool needs_conversation;
  bool confirm;  // held in the Confirm overlay until Enter
};

// Every command, in the order the help text lists them.
inline constexpr std::array<SlashCommand, 21> kSlashCommands = {{
    {"/help", SlashArgument::None, false, false},
    {"/read", SlashArgument::Optional, false, false},
    {"/search", SlashArgument::Optional, false, false},
    {"/new", SlashArgument::Optional, false, false},
    {"/use", SlashArgument::Optional, false, false},
    {"/assistants", SlashArgument::None, false, false},
    {"/logout", SlashArgument::None, false, true},
    {"/ai", SlashArgument::Required, true, false},
    {"/shared", SlashArgument::Required, true, false},
    {"/invite", SlashArgument::Required, true, true},
    {"/rename", SlashArgument::Required, true, false},
    {"/archive", SlashArgument::None, true, true},
    {"/approve", SlashArgument::Required, true, true},
    {"/cancel", SlashArgument::Required, true, false},
    {"/attach", SlashArgument::Required, true, false},
    {"/download", SlashArgument::Required, true, false},
    {"/reply", SlashArgument::MessageId, true, false},
    {"/edit", SlashArgument::MessageId, true, false},
    {"/delete", SlashArgument::MessageId, true, true},
    {"/react", SlashArgument::MessageId, true, false},
    {"/unreact", SlashArgument::MessageId, true, false},
}};

// The command named exactly `word` (bytewise, with its "/"), or null.
const SlashCommand* find_slash_command(std::string_view word);

// A command line split into its word and the rest: the line is trimmed of
// white space, split at its first space (U+0020), and the rest trimmed again.
struct SlashLine {
  std::string_view word;
  std::string_view rest;
  bool operator==(const SlashLine&) const = default;
};
SlashLine parse_slash_line(std::string_view line);

// A signed 64-bit decimal: an optional "+" or "-", then at least one ASCII
// digit and nothing else; none on overflow.
std::optional<std::int64_t> parse_message_id(std::string_view text);

// Runs the command line as typed (it starts with "/").
void run_slash_command(App& app, RequestSender& requests, std::string_view line);

}  // namespace mirelo::app
