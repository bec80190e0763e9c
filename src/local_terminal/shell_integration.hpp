#pragma once

// What the pane shell tells us through escape sequences: its prompt and
// command marks, its working directory, its request to return to the chat,
// and the terminal queries we answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::local_terminal {

enum class ShellState : std::uint8_t {
  Finished = 0,          // a command ended, no usable code
  FinishedWithCode = 1,  // a command ended with `last_exit_code`
  Started = 2,           // no prompt seen yet
  Prompt = 3,            // the shell shows its prompt
  Running = 4,           // a command runs
};

inline constexpr std::size_t kMaxReplyBytes = 8192;
inline constexpr std::size_t kMaxDirectoryBytes = 4096;
inline constexpr std::size_t kMaxDirectoryChars = 4096;
inline constexpr std::size_t kMaxOscParameters = 16;

// A terminal query as the screen hands it over: the final character, the
// first intermediate or private-marker byte (0 when none), the first
// numeric parameter (absent when empty), and the active grid's cursor.
struct TerminalQuery {
  char final = 0;
  char intermediate = 0;
  std::optional<long> first_parameter;
  int cursor_row = 0;  // from 0
  int cursor_col = 0;  // from 0
};

struct ShellIntegrationTracker {
  std::string working_directory;
  std::string replies;
  ShellState shell_state = ShellState::Started;
  std::int32_t last_exit_code = 0;
  bool command_seen = false;
  bool chat_requested = false;
  // The pane shell's own secret: only a return-to-chat mark that carries it
  // counts, so text that a program merely prints cannot take the keyboard.
  // Empty: no mark counts.
  std::string chat_token;

  // One OSC string, split at ";" into at most 16 parameters.
  void handle_osc_sequence(const std::vector<std::string_view>& params);
  // Appends our answer to a terminal query, within the reply cap.
  void answer_terminal_query(const TerminalQuery& query);
};

// Splits an OSC string's body at ";" as the hooks receive it.
std::vector<std::string_view> split_osc_parameters(std::string_view body);

// Removes C0 and C1 controls and DEL; keeps at most 4096 characters.
std::string sanitize_terminal_text(std::string_view text);

// Decodes %XX escapes; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_path(std::string_view bytes);

}  // namespace mirelo::local_terminal
