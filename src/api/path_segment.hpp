#pragma once

// Putting ids into request paths and queries without letting them change
// which endpoint a request reaches.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mirelo::api {

// Percent-encodes everything but the unreserved characters (letters, digits,
// "-", ".", "_", "~"), so ordinary ids come out unchanged and "/", "?", "#"
// and "%" stay inside the segment.
std::string encode_path_segment(std::string_view text);

// application/x-www-form-urlencoded: space as "+", unreserved kept
// ("*", "-", ".", "_" and alphanumerics), everything else as %XX.
std::string form_encode(std::string_view text);

// Checks a path relative to the API base before it is sent: it must not start
// with "/", and none of its segments before the query may be empty, "." or
// ".." (a segment that would move the request to another endpoint).
Status check_api_path(std::string_view path);

}  // namespace mirelo::api
