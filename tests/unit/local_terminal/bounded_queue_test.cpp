#include "local_terminal/bounded_queue.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.hpp"

namespace mirelo::local_terminal {
namespace {

using namespace std::chrono_literals;
using mirelo::testing::eventually;
using mirelo::testing::kDeadline;
using Queue = BoundedQueue<int>;

TEST(BoundedQueue, OffersAreRefusedWhenFullOrClosed) {
  auto [tx, rx] = Queue::create(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3), std::unexpected(SendError::Full));
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_TRUE(tx.try_send(3));
  rx.reset();
  EXPECT_EQ(tx.try_send(4), std::unexpected(SendError::Closed));
  EXPECT_FALSE(tx.send(5));
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(BoundedQueue, WakeDescriptorIsReadableExactlyWhileMessagesWait) {
  auto [tx, rx] = Queue::create(4);
  ASSERT_TRUE(tx.try_send(1));
  const int fd = rx.wake_fd();  // made while a message waits
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rx.wake_fd(), fd);
  EXPECT_TRUE(readable(fd));
  ASSERT_TRUE(tx.try_send(2));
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
  ASSERT_TRUE(tx.try_send(1));
  tx.reset();
  ReceiveError error{};
  EXPECT_EQ(rx.try_receive(&error), 1);
  EXPECT_FALSE(rx.receive_for(1ms, &error));
  EXPECT_EQ(error, ReceiveError::Timeout);  // a sender remains
  ASSERT_TRUE(second.try_send(2));
  second.reset();
  EXPECT_EQ(rx.receive_for(1s, &error), 2);
  EXPECT_FALSE(rx.receive_for(1s, &error));
  EXPECT_EQ(error, ReceiveError::Disconnected);
}

TEST(BoundedQueue, BlockingSendWaitsForRoomOrForTheReceiverToGo) {
  auto [tx, rx] = Queue::create(1);
  ASSERT_TRUE(tx.try_send(0));
  std::thread producer([tx = tx]() mutable {
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(tx.send(i));
  });
  int expected = 0;
  while (expected <= 100) {
    if (auto v = rx.receive_for(kDeadline)) {
      EXPECT_EQ(*v, expected++);
    } else {
      break;
    }
  }
  producer.join();
  EXPECT_EQ(expected, 101);

  std::thread blocked([tx = tx]() mutable {
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_FALSE(tx.send(2));  // released when the receiver goes
  });
  EXPECT_TRUE(eventually([&] { return rx.size() > 0; }));
  rx.reset();
  blocked.join();
}

TEST(BoundedQueue, MergingSendTopsUpTheLastWaitingMessage) {
  // Messages are strings of at most 4 characters here.
  auto [tx, rx] = BoundedQueue<std::string>::create(2);
  const auto merge = [](std::string& last, std::string& next) {
    const std::size_t n = std::min(4 - std::min<std::size_t>(last.size(), 4), next.size());
    last += next.substr(0, n);
    next.erase(0, n);
    return next.empty();
  };
  ASSERT_TRUE(tx.send_merging("ab", merge));
  ASSERT_TRUE(tx.send_merging("cdef", merge));  // "abcd", then "ef" as a new message
  ASSERT_TRUE(tx.send_merging("g", merge));
  ASSERT_TRUE(tx.send_merging("h", merge));  // the queue is full, but "efg" has room: no wait
  EXPECT_EQ(rx.size(), 2u);
  // The queue and its last message are full: the next one waits for room.
  // Its offer to the last message is made under the queue's lock, so once
  // the offer was made, the queue's size shows whether the sender went on
  // or waits.
  std::atomic<int> offers = 0;
  std::atomic<bool> done = false;
  std::thread late([tx = tx, &merge, &offers, &done]() mutable {
    EXPECT_TRUE(tx.send_merging("ij", [&](std::string& last, std::string& next) {
      ++offers;
      return merge(last, next);
    }));
    done = true;
  });
  EXPECT_TRUE(eventually([&] { return offers > 0; }));
  EXPECT_EQ(rx.size(), 2u);
  EXPECT_FALSE(done);
  std::vector<std::string> got;
  EXPECT_EQ(rx.try_receive_up_to(1, got), 1u);
  late.join();
  EXPECT_EQ(rx.try_receive_up_to(8, got), 2u);
  EXPECT_EQ(got, (std::vector<std::string>{"abcd", "efgh", "ij"}));
  rx.reset();
  EXPECT_FALSE(tx.send_merging("k", merge));
}

TEST(BoundedQueue, TakingSeveralAtOnceKeepsTheOrderAndTheWakeDescriptor) {
  auto [tx, rx] = Queue::create(8);
  const int fd = rx.wake_fd();
  std::vector<int> got;
  EXPECT_EQ(rx.try_receive_up_to(3, got), 0u);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(tx.try_send(i));
  EXPECT_EQ(rx.try_receive_up_to(3, got), 3u);
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(rx.try_receive_up_to(3, got), 2u);
  EXPECT_FALSE(readable(fd));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace mirelo::local_terminal
