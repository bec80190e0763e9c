/*
 * Parses an absolute address into ParsedUrl in one forward pass: a character screen over the whole
 * text, then scheme and "//", then the authority (user info, host, port), and last path, query and
 * fragment. Host names are lowered. A host whose last label is all digits must be a strict dotted
 * IPv4 address, and a bracketed host is put in canonical form through inet_pton and inet_ntop.
 * Every failure returns a UrlParseError with a short reason.
 */
#include "api/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace mirelo::api {
namespace {

std::unexpected<AppError> url_error(std::string text) {
  return std::unexpected(AppError::from(UrlParseError{std::move(text)}));
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Four decimal parts of 0..255 without leading zeros; anything else that ends
// in a numeric label is refused rather than read the lenient way.
std::optional<std::string> parse_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = host.find('.', pos);
    // With no dot left, npos as the length takes the rest of the host.
    std::string_view part = host.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) {
      return std::nullopt;
    }
    // A part such as "01" is refused.
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    // A part has at most three digits, so stoi cannot overflow; "256" fails here.
    if (std::stoi(std::string(part)) > 255) return std::nullopt;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return std::string(host);
}

// Decides whether the host must be read as IPv4: "a.b.10" must, "10.a" need not.
bool last_label_numeric(std::string_view host) {
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty() && dot != std::string_view::npos) {
    // "1.2.3.4." counts by its label before the dot
    return last_label_numeric(host.substr(0, dot));
  }
  return !last.empty() && std::all_of(last.begin(), last.end(), is_digit);
}

}  // namespace

std::uint16_t ParsedUrl::effective_port() const {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

Result<ParsedUrl> parse_url(std::string_view text) {
  for (unsigned char c : text) {
    // Every byte up to space, and DEL, is refused, so no white space or control character is
    // accepted anywhere, even at the end.
    if (c <= 0x20 || c == 0x7f) return url_error("invalid character in URL");
    if (c >= 0x80) return url_error("non-ASCII characters are not supported in a server URL");
    if (c == '\\') return url_error("invalid character in URL");
  }
  ParsedUrl url;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) {
    return url_error("relative URL without a base");
  }
  std::string_view scheme = text.substr(0, colon);
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return url_error("relative URL without a base");
    }
  }
  url.scheme = lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return url_error("expected \"//\" after the scheme");
  rest.remove_prefix(2);

  std::size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

  // The last "@" splits user info from host and the first ":" splits user from password: "u:p@w@h"
  // gives user "u", password "p@w" and host "h".
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t sep = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, sep));
    if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
  }

  std::string_view host_text;
  std::string_view port_text;
  bool has_port = false;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return url_error("invalid IPv6 address");
    host_text = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return url_error("invalid IPv6 address");
      has_port = true;
      port_text = after.substr(1);
    }
    // The text between the brackets, copied because inet_pton needs a terminated string.
    std::string inner(host_text.substr(1, host_text.size() - 2));
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, inner.c_str(), bytes) != 1) return url_error("invalid IPv6 address");
    char canonical[INET6_ADDRSTRLEN];
    // inet_ntop writes the compressed form, so "[0:0:0:0:0:0:0:1]" becomes "[::1]", the text
    // is_local_host compares with.
    inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
    url.host = "[" + std::string(canonical) + "]";
    url.host_is_ipv6 = true;
  } else {
    std::size_t sep = authority.find(':');
    host_text = authority.substr(0, sep);
    if (sep != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(sep + 1);
    }
    if (host_text.empty()) return url_error("empty host");
    for (char c : host_text) {
      if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') {
        return url_error("invalid domain character");
      }
    }
    url.host = lower(host_text);
    // A trailing dot stays in the host: "127.0.0.1." passes last_label_numeric, then parse_ipv4
    // meets an empty last part and the host is refused as an IPv4 address.
    if (last_label_numeric(url.host)) {
      auto v4 = parse_ipv4(url.host);
      if (!v4) return url_error("invalid IPv4 address");
      url.host = *v4;
      url.host_is_ipv4 = true;
    }
  }
  if (has_port) {
    // At most five digits keeps stoi in range; 65536 to 99999 fail the check below.
    if (port_text.empty() || port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), is_digit)) {
      return url_error("invalid port number");
    }
    int port = std::stoi(std::string(port_text));
    if (port > 65535) return url_error("invalid port number");
    url.port = static_cast<std::uint16_t>(port);
  }

  std::size_t query_at = rest.find('?');
  std::size_t fragment_at = rest.find('#');
  // A "?" after "#" belongs to the fragment: "/p#a?b" has no query and the fragment "a?b".
  if (query_at != std::string_view::npos && fragment_at != std::string_view::npos && fragment_at < query_at) {
    query_at = std::string_view::npos;
  }
  std::size_t path_end = std::min(query_at, fragment_at);
  url.path = std::string(rest.substr(0, path_end));
  if (query_at != std::string_view::npos) {
    // The query's length runs from just after "?" to "#"; for "/p?x#y" it is 4 - 2 - 1 = 1, giving
    // "x", and npos takes the rest.
    std::size_t end = fragment_at == std::string_view::npos ? fragment_at : fragment_at - query_at - 1;
    url.query = std::string(rest.substr(query_at + 1, end));
  }
  if (fragment_at != std::string_view::npos) url.fragment = std::string(rest.substr(fragment_at + 1));
  return url;
}

}  // namespace mirelo::api
