/*
 * Checks that an AppError shows only its outermost message while it keeps its causes. find<T>
 * searches down through the context layers for a cause of that type. Any type with a message()
 * method can be a cause, and with_io_context wraps an IoError in the same way.
 */
#include <gtest/gtest.h>

#include "base/error.hpp"

namespace mirelo {
namespace {

TEST(AppErrorTest, DisplaysOnlyTheOutermostMessage) {
  AppError inner = AppError::from(HttpClientError{7, "connection refused"});
  EXPECT_EQ(inner.message(), "connection refused");
  AppError outer = AppError::context("Could not reach Mirelo.", inner);
  EXPECT_EQ(outer.message(), "Could not reach Mirelo.");
}

TEST(AppErrorTest, KindTestLooksThroughContextLayers) {
  AppError e = AppError::context("outer", AppError::context("middle", HttpClientError{28, "timeout"}));
  const HttpClientError* found = e.find<HttpClientError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->curl_code, 28);
  EXPECT_EQ(e.find<IoError>(), nullptr);
  // An error made from a plain string has no cause of any kind.
  EXPECT_FALSE(AppError("plain").is<HttpClientError>());
}

TEST(AppErrorTest, ContextConstructorMessages) {
  EXPECT_EQ(with_io_context("Could not start bundled Nushell", IoError::from_errno(2)).message(),
            "Could not start bundled Nushell");
  // The wrapped IoError keeps errno 2.
  EXPECT_EQ(with_io_context("x", IoError::from_errno(2)).find<IoError>()->code, 2);
}

TEST(AppErrorTest, KindTestFindsACauseConvertedWithoutContext) {
  // The local type has nothing but a message() method, which shows that from() takes any such type
  // as a cause.
  struct Failure {
    int status;
    std::string text;
    const std::string& message() const { return text; }
  };
  AppError direct = AppError::from(Failure{404, "Not found (HTTP 404)"});
  EXPECT_EQ(direct.message(), "Not found (HTTP 404)");
  ASSERT_NE(direct.find<Failure>(), nullptr);
  EXPECT_EQ(direct.find<Failure>()->status, 404);
  AppError wrapped = AppError::context("outer", AppError::context("middle", std::move(direct)));
  EXPECT_EQ(wrapped.message(), "outer");
  ASSERT_NE(wrapped.find<Failure>(), nullptr);
  EXPECT_EQ(wrapped.find<Failure>()->status, 404);
}

}  // namespace
}  // namespace mirelo
