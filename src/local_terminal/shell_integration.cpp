/*
 * Reads the shell's OSC reports and answers its terminal queries for a tracker attached to the
 * screen. split_osc_parameters cuts an OSC body into semicolon fields, and handle_osc_sequence
 * routes them by their first field. Chat marks are token-checked, prompt marks move shell_state,
 * and directory reports update working_directory after percent decoding and sanitizing.
 * answer_terminal_query adds device attribute and status replies to replies, bounded in total
 * size.
 */
#include "local_terminal/shell_integration.hpp"


#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace mirelo::local_terminal {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Returns -1 for any non-hex character, so callers can reject the escape.
  return -1;
}

// Compares every byte whatever the first difference, so the time taken
// tells nothing about how much of the token a guess got right.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// p holds at least two fields, which the caller checks.
void handle_mark(ShellIntegrationTracker& t, const std::vector<std::string_view>& p) {
  if (p[1] == "A") {
    // A prompt start only moves Started, Prompt or Running to Prompt. A finished state stays in
    // place until the next command starts.
    if (t.shell_state == ShellState::Started || t.shell_state == ShellState::Prompt ||
        t.shell_state == ShellState::Running) {
      t.shell_state = ShellState::Prompt;
    }
  } else if (p[1] == "C") {
    t.shell_state = ShellState::Running;
    t.command_seen = true;
  } else if (p[1] == "D") {
    // An end mark before any command start is ignored.
    if (!t.command_seen) return;
    if (p.size() == 2) {
      t.shell_state = ShellState::Finished;
      return;
    }
    // Bytes that are not UTF-8 are no digits either, so they fail as text would.
    if (auto code = parse_signed_decimal<std::int32_t>(p[2])) {
      t.shell_state = ShellState::FinishedWithCode;
      t.last_exit_code = *code;
    } else {
      t.shell_state = ShellState::Finished;
    }
  }
}

}  // namespace

std::string sanitize_terminal_text(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for (char32_t c : decode_utf8(text)) {
    // The limit counts characters kept after control characters are dropped, not input characters.
    if (kept == kMaxDirectoryChars) break;
    // C0 controls, DEL and C1 controls are dropped, so the text cannot move the cursor or start
    // escapes when it is drawn.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    append_utf8(out, c);
    ++kept;
  }
  return out;
}

std::string percent_decode_path(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '%') {
      out.push_back(bytes[i++]);
      continue;
    }
    // i + 2 >= size means fewer than two bytes follow the '%'. For example, "ab%4" keeps "%4".
    if (i + 2 >= bytes.size()) {
      // "%" at the end, or followed by one byte only: copied as it stands.
      out.append(bytes.substr(i));
      break;
    }
    int high = hex_value(bytes[i + 1]);
    int low = hex_value(bytes[i + 2]);
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
    } else {
      // An invalid escape such as "%zz" is copied as it stands, and all three bytes are skipped.
      out.append(bytes.substr(i, 3));
    }
    i += 3;
  }
  // Decoded bytes such as "%FF" may not be UTF-8, so the result is repaired before use.
  return replace_invalid_utf8(out);
}

std::vector<std::string_view> split_osc_parameters(std::string_view body) {
  std::vector<std::string_view> params;
  // Once the limit is reached, any text after the last field kept is dropped. For example,
  // "133;D;0" gives "133", "D" and "0", and an empty body gives a single empty field.
  while (params.size() < kMaxOscParameters) {
    auto semicolon = body.find(';');
    params.push_back(body.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    body.remove_prefix(semicolon + 1);
  }
  return params;
}

void ShellIntegrationTracker::handle_osc_sequence(const std::vector<std::string_view>& p) {
  // The chat mark needs exactly four fields and a non-empty token, so a tracker with no token
  // ignores every chat mark.
  if (p.size() == 4 && p[0] == "777" && p[1] == "mirelo" && p[2] == "chat" && !chat_token.empty() &&
      equal_in_constant_time(p[3], chat_token)) {
    chat_requested = true;
    return;
  }
  if (p.size() >= 2 && (p[0] == "133" || p[0] == "633")) {
    handle_mark(*this, p);
    return;
  }
  if (p.size() == 2 && p[0] == "7") {
    std::string_view url = p[1];
    constexpr std::string_view kScheme = "file://";
    // The length limit is checked before decoding, on the raw URL.
    if (url.size() > kMaxDirectoryBytes || !url.starts_with(kScheme) || !is_valid_utf8(url)) return;
    auto slash = url.find('/', kScheme.size());
    if (slash == std::string_view::npos) return;
    working_directory = sanitize_terminal_text(percent_decode_path(url.substr(slash)));
    return;
  }
  // OSC 9;9 carries a plain path, with no decoding.
  if (p.size() == 3 && p[0] == "9" && p[1] == "9" && p[2].size() <= kMaxDirectoryBytes) {
    working_directory = sanitize_terminal_text(p[2]);
  }
}

void ShellIntegrationTracker::answer_terminal_query(const TerminalQuery& q) {
  std::string answer;
  const bool zero_or_absent = !q.first_parameter || *q.first_parameter == 0;
  // Primary and secondary device attributes are answered only for parameter 0 or no parameter.
  if (q.final == 'c' && q.intermediate == 0 && zero_or_absent) {
    answer = "\x1b[?1;2c";
  } else if (q.final == 'c' && q.intermediate == '>' && zero_or_absent) {
    answer = "\x1b[>0;0;0c";
  } else if (q.final == 'n' && q.intermediate == 0 && q.first_parameter == 5) {
    answer = "\x1b[0n";
  } else if (q.final == 'n' && q.intermediate == 0 && q.first_parameter == 6) {
    // Rows and columns are zero-based here and one-based in the reply. For example, row 0 and
    // column 4 give "\x1b[1;5R".
    answer = fmt::format("\x1b[{};{}R", q.cursor_row + 1, q.cursor_col + 1);
  } else {
    return;
  }
  // A reply that would go past the byte limit is dropped whole, never cut short.
  if (replies.size() + answer.size() <= kMaxReplyBytes) replies += answer;
}

}  // namespace mirelo::local_terminal
