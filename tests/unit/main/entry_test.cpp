/*
 * Tests `error_report`, which formats an `AppError` as one `mirelo:`-prefixed line ending in a
 * line feed, using only the outermost message.
 */
#include "main/entry.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace mirelo {
namespace {

TEST(ErrorReportTest, OneLineOfTheOutermostMessageWithoutControls) {
  struct Case {
    AppError error;
    std::string expected;
  };
  // Escape, carriage return and the C1 control byte are dropped, while newline and tab stay. An
  // I/O error carries its OS code, and `format` fills `{}` with its argument.
  const Case cases[] = {
      {AppError("plain"), "mirelo: plain\n"},
      {AppError("bad\x1b[2J\r news\u009b"), "mirelo: bad[2J news\n"},
      {AppError("two\nlines\tand tab"), "mirelo: two\nlines\tand tab\n"},
      {AppError::context("Could not reach Mirelo. Your draft is safe; try again.",
                         HttpClientError{7, "Couldn't connect to server"}),
       "mirelo: Could not reach Mirelo. Your draft is safe; try again.\n"},
      {AppError::from(IoError::from_errno(ENOENT)), "mirelo: No such file or directory (os error 2)\n"},
      {AppError::format("Run `mirelo --server {} login` first.", "https://a.example"),
       "mirelo: Run `mirelo --server https://a.example login` first.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.expected);
}

}  // namespace
}  // namespace mirelo
