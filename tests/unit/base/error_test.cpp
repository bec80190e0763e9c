#include <gtest/gtest.h>

#include "main/entry.hpp"
#include "base/error.hpp"

namespace mirelo {
namespace {

TEST(AppErrorTest, DisplaysOnlyTheOutermostMessage) {
  AppError inner = AppError::from(HttpClientError{7, "connection refused"});
  EXPECT_EQ(inner.message(), "connection refused");
  AppError outer = with_unreachable_context(HttpClientError{7, "connection refused"});
  EXPECT_EQ(outer.message(), "Could not reach Mirelo. Your draft is safe; try again.");
}

TEST(AppErrorTest, KindTestLooksThroughContextLayers) {
  AppError e = AppError::context("outer", with_unreachable_context(HttpClientError{28, "timeout"}));
  const HttpClientError* found = e.find<HttpClientError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->curl_code, 28);
  EXPECT_EQ(e.find<IoError>(), nullptr);
  EXPECT_FALSE(AppError("plain").is<HttpClientError>());
}

TEST(AppErrorTest, ContextConstructorMessages) {
  EXPECT_EQ(with_attachment_id_context(UuidParseError{"bad"}).message(),
            "Choose an attachment ID shown in this conversation");
  EXPECT_EQ(with_release_version_context(SemverParseError{"bad"}).message(),
            "The published release version is invalid");
  EXPECT_EQ(with_io_context("Could not start bundled Nushell", IoError::from_errno(2)).message(),
            "Could not start bundled Nushell");
  EXPECT_EQ(with_io_context("x", IoError::from_errno(2)).find<IoError>()->code, 2);
}

TEST(AppErrorTest, KindTestFindsACauseConvertedWithoutContext) {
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

TEST(AppErrorTest, NewSessionOrError) {
  EXPECT_EQ(new_session_or_error(std::optional<int>(3)).value(), 3);
  auto missing = new_session_or_error(std::optional<int>());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "The new session could not be loaded");
}

TEST(ErrorReportTest, OneLineOfTheOutermostMessageWithoutControls) {
  struct Case {
    AppError error;
    std::string expected;
  };
  const Case cases[] = {
      {AppError("plain"), "mirelo: plain\n"},
      {AppError("bad\x1b[2J\r news\u009b"), "mirelo: bad[2J news\n"},
      {AppError("two\nlines\tand tab"), "mirelo: two\nlines\tand tab\n"},
      {with_unreachable_context(HttpClientError{7, "Couldn't connect to server"}),
       "mirelo: Could not reach Mirelo. Your draft is safe; try again.\n"},
      {AppError::from(IoError::from_errno(ENOENT)), "mirelo: No such file or directory (os error 2)\n"},
      {AppError::format("Run `mirelo --server {} login` first.", "https://a.example"),
       "mirelo: Run `mirelo --server https://a.example login` first.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.expected);
}

}  // namespace
}  // namespace mirelo
