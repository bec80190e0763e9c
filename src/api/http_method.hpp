#pragma once

// The HTTP methods the client uses with the service.

#include <string_view>

namespace mirelo::api {

enum class HttpMethod { Get, Post, Put, Delete, Patch };

constexpr std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Patch: return "PATCH";
  }
  return "GET";
}

}  // namespace mirelo::api
