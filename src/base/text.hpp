#pragma once

// Small pure helpers on UTF-8 text, shared by every layer. They work on
// Unicode scalar values (not bytes, graphemes or widths). Bytes that are not
// valid UTF-8 are read as U+FFFD.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace mirelo {

// Removes U+0000-U+0008, U+000B-U+001F and U+007F-U+009F; tab and line feed
// stay, everything else passes unchanged. The one gate for outside text
// before it reaches the terminal, a status line or standard error.
std::string strip_control_chars(std::string_view text);

// A JSON string collapsed to one line: split at runs of Unicode White_Space,
// joined with single spaces, then every C0 and C1 control dropped. Any value
// that is not a string gives the empty text.
std::string one_line_text(const nlohmann::json& value);

// Whether every character of `needle` occurs in `haystack` in the same order
// (exact scalar comparison, gaps allowed). An empty needle is always found.
bool is_subsequence(std::string_view haystack, std::string_view needle);

// The characters of `text` (ill-formed bytes read as U+FFFD).
std::u32string decode_utf8(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace mirelo
