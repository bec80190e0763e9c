#pragma once

// The output sequences of the chat's terminal, and writing them.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo::term {

inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kEnableBracketedPaste = "\x1b[?2004h";
inline constexpr std::string_view kDisableBracketedPaste = "\x1b[?2004l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kResetStyle = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";

// Moves the cursor to column x, row y (both from 0): ESC [ y+1 ; x+1 H.
std::string move_cursor(std::uint16_t x, std::uint16_t y);
void append_move_cursor(std::string& out, std::uint16_t x, std::uint16_t y);

// Writes all of `bytes` to `fd` with write(2) alone (async-signal-safe, no
// allocation); retries after interruptions and short writes, gives up on any
// other error. True when everything was written.
bool write_fully(int fd, std::string_view bytes) noexcept;



}  // namespace mirelo::term
