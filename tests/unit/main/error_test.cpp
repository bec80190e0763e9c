/*
 * Tests `AppError` layering: context constructors wrap an inner error under a user-facing message,
 * `message` shows only the outermost layer, and `find`/`is` search the wrapped layers for a given
 * error kind.
 */
#include <gtest/gtest.h>

#include "main/error.hpp"

namespace mirelo {
namespace {

// `from` keeps the wrapped error's own text, while the unreachable context replaces it with the
// draft-safety message.
TEST(AppErrorTest, DisplaysOnlyTheOutermostMessage) {
  AppError inner = AppError::from(HttpClientError{7, "connection refused"});
  EXPECT_EQ(inner.message(), "connection refused");
  AppError outer = with_unreachable_context(HttpClientError{7, "connection refused"});
  EXPECT_EQ(outer.message(), "Could not reach Mirelo. Your draft is safe; try again.");
}

// `find` descends through two context layers to reach the HTTP error and its curl code. It returns
// null when no layer holds the kind asked for, including for a plain message error.
TEST(AppErrorTest, KindTestLooksThroughContextLayers) {
  AppError e = AppError::context("outer", with_unreachable_context(HttpClientError{28, "timeout"}));
  const HttpClientError* found = e.find<HttpClientError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->curl_code, 28);
  EXPECT_EQ(e.find<IoError>(), nullptr);
  EXPECT_FALSE(AppError("plain").is<HttpClientError>());
}

// Each helper sets its own outer message, while the wrapped `IoError` with its errno code stays
// reachable through `find`.
TEST(AppErrorTest, ContextConstructorMessages) {
  EXPECT_EQ(with_attachment_id_context(UuidParseError{"bad"}).message(),
            "Choose an attachment ID shown in this conversation");
  EXPECT_EQ(with_release_version_context(SemverParseError{"bad"}).message(),
            "The published release version is invalid");
  EXPECT_EQ(with_io_context("Could not start bundled Nushell", IoError::from_errno(2)).message(),
            "Could not start bundled Nushell");
  EXPECT_EQ(with_io_context("x", IoError::from_errno(2)).find<IoError>()->code, 2);
}

}  // namespace
}  // namespace mirelo
