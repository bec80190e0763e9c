#include "base/output.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/deadline.hpp"

namespace mirelo {
namespace {

// A full pseudo-terminal whose other side nobody holds any more never makes
// room again (its controller keeps saying "try again"): the write fails
// instead of trying for ever.
TEST(WriteAll, FailsOnAFullTerminalWhoseOtherSideIsGone) {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  ::close(terminal);

  auto written = std::async(std::launch::async, [&] { return write_all(controller, std::string(1 << 20, 'x')); });
  const bool ended = written.wait_for(testing::kDeadline) == std::future_status::ready;
  if (!ended) ::close(controller);  // frees a writer that would try for ever
  const Status status = written.get();
  EXPECT_TRUE(ended) << "the write never ended";
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Input/output error (os error 5)");
  if (ended) ::close(controller);
}

}  // namespace
}  // namespace mirelo
