#pragma once

// A strict parser for the absolute http and https addresses the client deals
// with: the server origin and the sign-in address the service hands out. It
// accepts "scheme://[user[:password]@]host[:port][/path][?query][#fragment]"
// with ASCII host names, dotted IPv4 and bracketed IPv6 literals, and refuses
// anything looser (white space, control characters, backslashes, other
// schemes' forms) instead of guessing what was meant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo::api {

struct ParsedUrl {
  std::string scheme;         // lower case
  std::string username;       // as typed
  std::optional<std::string> password;
  std::string host;           // lower case; IPv4 dotted, IPv6 "[...]" in canonical form
  bool host_is_ipv6 = false;
  bool host_is_ipv4 = false;
  std::optional<std::uint16_t> port;  // as typed, when given
  std::string path;           // "" or starting with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The port, or the scheme's default (443 for https, 80 for http).
  std::uint16_t effective_port() const;
};

Result<ParsedUrl> parse_url(std::string_view text);

}  // namespace mirelo::api
