/*
 * Decodes UTF-8 through decode_char, which takes ASCII bytes directly and hands other bytes to
 * utf8proc, reporting each ill-formed byte as a one-byte U+FFFD. next_char advances a position
 * with it, and the scanning and cleaning functions build on those two. Encoding also goes through
 * utf8proc, so functions that decode and re-encode turn bad bytes into U+FFFD as they go.
 */
#include "base/text.hpp"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

namespace mirelo {
namespace {

// C0 here includes NUL, tab, line feed and carriage return; the range from 0x7F takes in DEL along
// with C1.
bool is_c0_or_c1(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Reads the character at `pos` and moves past it.
char32_t next_char(std::string_view text, std::size_t& pos) {
  DecodedChar d = decode_char(text, pos);
  // An ill-formed byte has length 1, so the position always advances and the loops over text end.
  pos += d.length;
  return d.value;
}

}  // namespace

DecodedChar decode_char(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  // A failed decode returns the default DecodedChar: U+FFFD, one byte, not valid.
  if (n <= 0 || cp < 0) return {};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n), true};
}

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count bounds the number of characters.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_char(text, pos));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedChar d = decode_char(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  // Well-formed input comes back as an unchanged copy without a decode and re-encode pass.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_char(bytes, pos));
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_leading_white_space(std::string_view text) {
  while (!text.empty()) {
    DecodedChar d = decode_char(text);
    if (!d.valid || !is_white_space(d.value)) break;
    text.remove_prefix(d.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  // Walk back to the start of the last character: continuation bytes are
  // 10xxxxxx.
  while (!text.empty()) {
    // Backing up at most three bytes reaches the lead of a four-byte sequence. For example, with
    // U+3000 (E3 80 80) at the end, start goes from the last 80 to E3 and stops there.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    DecodedChar d = decode_char(text, start);
    // The length check stops trimming when the decode ends short of the text's end, for example at
    // stray continuation bytes, rather than removing the wrong bytes.
    if (!d.valid || start + d.length != text.size() || !is_white_space(d.value)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // ASCII: the common case, no decoding
      ++pos;
      // CR, DEL and the other C0 bytes are dropped here; only printable ASCII, tab and line feed
      // are kept.
      if ((byte >= 0x20 && byte != 0x7F) || byte == '\t' || byte == '\n') out.push_back(static_cast<char>(byte));
      continue;
    }
    char32_t c = next_char(text, pos);
    // Ill-formed bytes decode to U+FFFD, which is kept; C1 controls (U+0080 to U+009F) are
    // dropped.
    if (!is_c0_or_c1(c)) append_utf8(out, c);
  }
  return out;
}

std::string clean_pasted_text(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // A CR LF pair is consumed as one LF, so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back('\n');
    } else {
      lines.push_back(text[i]);
    }
  }
  // Line breaks are converted first, because strip_control_chars would drop every CR.
  return strip_control_chars(lines);
}

std::string one_line_text(const nlohmann::json& value) {
  if (!value.is_string()) return {};
  const auto& text = value.get_ref<const std::string&>();
  // Collapse white space first, then drop controls: a control standing alone
  // between two spaces leaves both spaces behind.
  std::string joined;
  joined.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_char(text, pos);
    if (is_white_space(c)) {
      // A space is only queued once something has been written and is only emitted before a later
      // character, so leading and trailing runs vanish: "  a \t b  " becomes "a b".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined.push_back(' ');
      pending_space = false;
    }
    append_utf8(joined, c);
  }
  std::string out;
  out.reserve(joined.size());
  pos = 0;
  while (pos < joined.size()) {
    char32_t c = next_char(joined, pos);
    if (!is_c0_or_c1(c)) append_utf8(out, c);
  }
  return out;
}

// A greedy match is enough: each needle character takes the first equal haystack character after
// the previous match. For haystack "abc" and needle "ac", "a" matches at 0, and "c" skips "b" and
// matches at 2.
bool is_subsequence(std::string_view haystack, std::string_view needle) {
  std::size_t h = 0;
  std::size_t n = 0;
  while (n < needle.size()) {
    char32_t want = next_char(needle, n);
    for (;;) {
      if (h >= haystack.size()) return false;
      if (next_char(haystack, h) == want) break;
    }
  }
  return true;
}

}  // namespace mirelo
