/*
 * Decides whether an address may serve as the client's server: https passes for any host, http
 * only for a loopback host, and anything beyond scheme, host and port is refused.
 */
#include "api/server_origin.hpp"

#include "build_config.hpp"

namespace mirelo::api {

bool is_local_host(const ParsedUrl& url) {
  if (url.host == "localhost") return true;
  if (url.host_is_ipv4) return url.host.starts_with("127.");
  return url.host_is_ipv6 && url.host == "[::1]";
}

Result<std::string> normalize_server_origin(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return error_of(url);
  bool https = url->scheme == "https";
  bool local_http = url->scheme == "http" && is_local_host(*url);
  if (!https && !local_http) {
    return fail("Mirelo requires HTTPS (HTTP is allowed only for localhost development)");
  }
  if (!url->username.empty() || url->password || url->query || url->fragment ||
      !(url->path.empty() || url->path == "/")) {
    return fail(fmt::format("Use a server origin, such as {}", build::kDefaultServer));
  }
  std::string origin(text);
  while (origin.ends_with('/')) origin.pop_back();
  return origin;
}

bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

}  // namespace mirelo::api
