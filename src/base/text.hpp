#pragma once

// The program's one home for UTF-8: decoding, encoding, validation, the lossy
// replacement of ill-formed bytes, the White_Space property and the cleaning
// of outside text before it is shown. These work on Unicode scalar values
// (not graphemes or widths; those are the toolkit's). Bytes that are not
// well-formed UTF-8 read as U+FFFD, one byte at a time.

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace mirelo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character read from UTF-8 text.
struct DecodedChar {
  char32_t value = kReplacementChar;
  std::size_t length = 1;  // bytes taken; 1 for an ill-formed byte
  bool valid = false;      // false: an ill-formed byte, read as U+FFFD
};

// The character at `pos` (which must be inside the text).
DecodedChar decode_char(std::string_view text, std::size_t pos = 0);

// The length of the sequence a lead byte starts (1 to 4), or 0 for a byte
// that cannot start one (a continuation byte, C0, C1, F5..FF).
std::size_t utf8_sequence_length(unsigned char lead);

// The characters of `text`.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 encoding of `c`.
void append_utf8(std::string& out, char32_t c);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The bytes as text: each ill-formed byte becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// The White_Space property. The C library's iswspace misses the no-break
// spaces (U+00A0, U+2007, U+202F), so the table is our own.
bool is_white_space(char32_t c);

// `text` without White_Space at either end, or at its start only.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

// Removes U+0000-U+0008, U+000B-U+001F and U+007F-U+009F; tab and line feed
// stay, everything else passes unchanged. The one gate for outside text
// before it reaches the terminal, a status line or standard error.
std::string strip_control_chars(std::string_view text);

// A pasted text as the chat and the shell pane take it: CR LF, then a lone
// CR, become LF (terminals send a pasted line break as CR), then
// `strip_control_chars` cleans it.
std::string clean_pasted_text(std::string_view text);

// A JSON string collapsed to one line: split at runs of Unicode White_Space,
// joined with single spaces, then every C0 and C1 control dropped. Any value
// that is not a string gives the empty text.
std::string one_line_text(const nlohmann::json& value);

// Whether every character of `needle` occurs in `haystack` in the same order
// (exact scalar comparison, gaps allowed). An empty needle is always found.
bool is_subsequence(std::string_view haystack, std::string_view needle);

}  // namespace mirelo
