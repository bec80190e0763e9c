/*
 * Escapes text for URL path segments and form fields, and checks relative API paths segment by
 * segment. Both encoders share append_escaped, which writes %XX in upper-case hex; they differ in
 * which characters pass unchanged and in form_encode's "+" for a space. check_api_path looks only
 * at the part before "?" or "#".
 */
#include "api/path_segment.hpp"

#include <fmt/format.h>

namespace mirelo::api {
namespace {

bool is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// "." and "..", also when their dots are percent-encoded.
bool is_dot_segment(std::string_view segment) {
  int dots = 0;
  // Each unit is a literal dot or a %2e/%2E triple, and any other character ends the test; "..."
  // counts 3 and is not a dot segment, while "%2E." counts 2 and is.
  for (std::size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (segment.substr(i, 3) == "%2e" || segment.substr(i, 3) == "%2E") {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

Status check_api_path(std::string_view path) {
  std::string_view route = path.substr(0, path.find_first_of("?#"));
  if (route.starts_with('/')) return fail("This request path is not valid");
  std::size_t start = 0;
  while (start < route.size()) {
    std::size_t slash = route.find('/', start);
    // A doubled slash yields an empty segment and fails, but a trailing slash ends the loop with
    // start at the route's end, so "a/" passes, and so does an empty path.
    std::string_view segment = route.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty() || is_dot_segment(segment)) {
      return fail(fmt::format("This request names an id that cannot be used: \"{}\"", segment));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

}  // namespace mirelo::api
