#include "base/text.hpp"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

namespace mirelo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed sequence at `pos` (its character in `c`),
// or 0 when the bytes there are not well-formed UTF-8.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& c) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0) return 0;
  c = static_cast<char32_t>(cp);
  return static_cast<std::size_t>(n);
}

// Reads the character at `pos` and moves past it. A byte that does not start
// a well-formed sequence reads as U+FFFD and is skipped alone.
char32_t next_char(std::string_view text, std::size_t& pos) {
  char32_t c = kReplacement;
  std::size_t n = decode_at(text, pos, c);
  pos += n == 0 ? 1 : n;
  return n == 0 ? kReplacement : c;
}

void append_char(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_c0_or_c1(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The White_Space property. The C library's iswspace misses the no-break
// spaces (U+00A0, U+2007, U+202F), so the table is our own.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_char(text, pos));
  return out;
}

bool is_valid_utf8(std::string_view text) {
  char32_t c = 0;
  for (std::size_t pos = 0, n = 0; pos < text.size(); pos += n) {
    n = decode_at(text, pos, c);
    if (n == 0) return false;
  }
  return true;
}

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // ASCII: the common case, no decoding
      ++pos;
      if ((byte >= 0x20 && byte != 0x7F) || byte == '\t' || byte == '\n') out.push_back(static_cast<char>(byte));
      continue;
    }
    char32_t c = next_char(text, pos);
    if (!is_c0_or_c1(c)) append_char(out, c);
  }
  return out;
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
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined.push_back(' ');
      pending_space = false;
    }
    append_char(joined, c);
  }
  std::string out;
  out.reserve(joined.size());
  pos = 0;
  while (pos < joined.size()) {
    char32_t c = next_char(joined, pos);
    if (!is_c0_or_c1(c)) append_char(out, c);
  }
  return out;
}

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
