#include "api/server_origin.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"

namespace mirelo::api {
namespace {

// Refusal for plain HTTP, or another scheme, on a host that is not loopback.
const std::string kHttpsOnly = "Mirelo requires HTTPS (HTTP is allowed only for localhost development)";
// Refusal for anything beyond a bare origin; it cites the build's default server as an example.
const std::string kOriginOnly = std::string("Use a server origin, such as ") + build::kDefaultServer;

struct OriginCase {
  const char* text;
  const char* normalised;  // null: refused
  std::string message;     // the refusal's message; empty: any parse error
};

TEST(NormalizeServerOrigin, AcceptsOriginsAndRefusesEverythingElse) {
  const OriginCase cases[] = {
      {"http://localhost:3000/", "http://localhost:3000", ""},
      {"https://Mirelo.Example.COM//", nullptr, kOriginOnly},
      {"HTTPS://Mirelo.Example.COM/", "HTTPS://Mirelo.Example.COM", ""},
      {"https://mirelo.example:8443", "https://mirelo.example:8443", ""},
      {"http://LOCALHOST:8000", "http://LOCALHOST:8000", ""},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000", ""},
      {"http://127.45.0.9:1", "http://127.45.0.9:1", ""},
      {"http://[::1]:8080/", "http://[::1]:8080", ""},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[0:0:0:0:0:0:0:1]:8080", ""},
      {"http://mirelo.example", nullptr, kHttpsOnly},
      {"http://128.0.0.1:80", nullptr, kHttpsOnly},
      {"http://localhost.evil.example", nullptr, kHttpsOnly},
      {"http://[::2]:80", nullptr, kHttpsOnly},
      {"ftp://localhost", nullptr, kHttpsOnly},
      {"http://user@mirelo.example", nullptr, kHttpsOnly},
      {"https://mirelo.example/chat", nullptr, kOriginOnly},
      {"https://mirelo.example/?", nullptr, kOriginOnly},
      {"https://mirelo.example#", nullptr, kOriginOnly},
      {"https://user@mirelo.example", nullptr, kOriginOnly},
      {"https://:pw@mirelo.example", nullptr, kOriginOnly},
      {"http://localhost@evil.example", nullptr, kHttpsOnly},
      {"mirelo.example", nullptr, ""},
      {"https:mirelo.example", nullptr, ""},
      {"https://", nullptr, ""},
      {"https://mirelo.example:", nullptr, ""},
      {"https://mirelo.example:99999", nullptr, ""},
      {"https://mirelo .example", nullptr, ""},
      {" https://mirelo.example", nullptr, ""},
      {"https://mirelo.example\\", nullptr, ""},
      {"http://127.1:80", nullptr, ""},
      {"http://[::1", nullptr, ""},
      {"https://bücher.example", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = normalize_server_origin(c.text);
    if (c.normalised != nullptr) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, c.normalised);
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      if (c.message.empty()) {
        // An empty expected message means any parse error will do, checked by the error's type.
        EXPECT_TRUE(result.error().is<UrlParseError>()) << result.error().message();
      } else {
        EXPECT_EQ(result.error().message(), c.message);
      }
    }
  }
}

TEST(SameOrigin, FillsInDefaultPorts) {
  auto base = parse_url("https://mirelo.example");
  ASSERT_TRUE(base);
  // Hosts compare without case, and https with no port means 443, so ":443" matches. Path and
  // query are ignored. A different port, scheme or host does not match.
  const std::pair<const char*, bool> cases[] = {
      {"https://MIRELO.example:443/device?c=1", true},
      {"https://mirelo.example/device", true},
      {"https://mirelo.example:8443/device", false},
      {"http://mirelo.example/device", false},
      {"https://other.example/device", false},
  };
  for (const auto& [text, same] : cases) {
    auto other = parse_url(text);
    ASSERT_TRUE(other) << text;
    EXPECT_EQ(same_origin(*base, *other), same) << text;
  }
}

}  // namespace
}  // namespace mirelo::api
