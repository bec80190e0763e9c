#pragma once

// Which service the client may talk to: an https origin, or an http origin of
// this machine for development.

#include <string>
#include <string_view>

#include "api/url.hpp"
#include "base/error.hpp"

namespace mirelo::api {

// "localhost", any 127.0.0.0/8 address or the IPv6 loopback.
bool is_local_host(const ParsedUrl& url);

// Checks that `text` names scheme, host and optional port and nothing else;
// gives the text as typed with every trailing "/" removed.
Result<std::string> normalize_server_origin(std::string_view text);

// Whether two parsed addresses share scheme, host and port (default ports
// filled in).
bool same_origin(const ParsedUrl& a, const ParsedUrl& b);

}  // namespace mirelo::api
