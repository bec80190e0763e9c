#include "local_terminal/bounded_queue.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mirelo::local_terminal {
namespace {

using namespace std::chrono_literals;
using Queue = BoundedQueue<int>;

TEST(BoundedQueue, OffersAreRefusedWhenFullOrClosed) {
  auto [tx, rx] = Queue::create(2);
  EXPECT_FALSE(tx.try_send(1));
  EXPECT_FALSE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3), SendError::Full);
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_FALSE(tx.try_send(3));
  rx.reset();
  EXPECT_EQ(tx.try_send(4), SendError::Closed);
  EXPECT_FALSE(tx.send(5));
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(BoundedQueue, WakeDescriptorIsReadableExactlyWhileMessagesWait) {
  auto [tx, rx] = Queue::create(4);
  ASSERT_FALSE(tx.try_send(1));
  const int fd = rx.wake_fd();  // made while a message waits
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rx.wake_fd(), fd);
  EXPECT_TRUE(readable(fd));
  ASSERT_FALSE(tx.try_send(2));
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_TRUE(readable(fd));  // one still waits
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_FALSE(readable(fd));
  EXPECT_TRUE(tx.send(3));
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(rx.receive_for(0ms), 3);
  EXPECT_FALSE(readable(fd));
  tx.reset();  // disconnecting alone leaves nothing to take
  EXPECT_FALSE(readable(fd));
}

TEST(BoundedQueue, DisconnectsAfterTheLastMessageOfTheLastSender) {
  auto [tx, rx] = Queue::create(4);
  auto second = tx;
  tx.try_send(1);
  tx.reset();
  ReceiveError error{};
  EXPECT_EQ(rx.try_receive(&error), 1);
  EXPECT_FALSE(rx.receive_for(1ms, &error));
  EXPECT_EQ(error, ReceiveError::Timeout);  // a sender remains
  second.try_send(2);
  second.reset();
  EXPECT_EQ(rx.receive_for(1s, &error), 2);
  EXPECT_FALSE(rx.receive_for(1s, &error));
  EXPECT_EQ(error, ReceiveError::Disconnected);
}

TEST(BoundedQueue, BlockingSendWaitsForRoomOrForTheReceiverToGo) {
  auto [tx, rx] = Queue::create(1);
  tx.try_send(0);
  std::thread producer([tx = tx]() mutable {
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(tx.send(i));
  });
  int expected = 0;
  while (expected <= 100) {
    if (auto v = rx.receive_for(5s)) {
      EXPECT_EQ(*v, expected++);
    } else {
      break;
    }
  }
  producer.join();
  EXPECT_EQ(expected, 101);

  std::thread blocked([tx = tx]() mutable {
    tx.try_send(1);
    EXPECT_FALSE(tx.send(2));  // released when the receiver goes
  });
  while (rx.size() == 0) std::this_thread::yield();
  rx.reset();
  blocked.join();
}

}  // namespace
}  // namespace mirelo::local_terminal
