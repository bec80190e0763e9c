#pragma once

// A bounded first-in-first-out queue between threads, in the shape of a
// channel: any number of senders, one receiver. The queue reads as
// disconnected once every sender is gone and its last message was taken, and
// a send fails once the receiver is gone. The lock lives inside; callers take
// none of their own. A receiver on a poll() loop can ask for a descriptor
// that is readable exactly while messages wait.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"

namespace mirelo::local_terminal {

enum class SendError { Full, Closed };
enum class ReceiveError { Empty, Timeout, Disconnected };

template <class T>
class BoundedQueue {
 public:
  class Sender;
  class Receiver;

  // A fresh queue of `capacity` messages, as its first sender and its receiver.
  static std::pair<Sender, Receiver> create(std::size_t capacity) {
    auto shared = std::make_shared<State>();
    shared->capacity = capacity;
    shared->senders = 1;
    return {Sender(shared), Receiver(shared)};
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // Readable while `items` holds a message, once the receiver asked for it.
    UniqueFd wake;

    // Both run under the lock, after the queue changed.
    void after_push() {
      if (wake.valid() && items.size() == 1) {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
      }
    }
    void after_take() {
      if (wake.valid() && items.empty()) {
        std::uint64_t count = 0;
        (void)!::read(wake.get(), &count, sizeof count);
      }
    }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { reset(); }

    // Offers a message without waiting: true when it was queued, else why
    // it was refused.
    std::expected<void, SendError> try_send(T value) {
      if (!state_) return std::unexpected(SendError::Closed);
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return std::unexpected(SendError::Closed);
        if (state_->items.size() >= state_->capacity) return std::unexpected(SendError::Full);
        state_->items.push_back(std::move(value));
        state_->after_push();
      }
      state_->not_empty.notify_one();
      return {};
    }

    // Waits while the queue is full; false when the receiver is gone.
    bool send(T value) {
      if (!state_) return false;
      {
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] {
          return !state_->receiver_alive || state_->items.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return false;
        state_->items.push_back(std::move(value));
        state_->after_push();
      }
      state_->not_empty.notify_one();
      return true;
    }

    // As `send`, but first offers the message to `merge(last, value)` with
    // the last message still waiting: merge may move all or part of `value`
    // into `last`, and returns true when nothing of it is left to send.
    // A stream of pieces then waits in as few messages as the merge allows.
    template <class Merge>
    bool send_merging(T value, Merge&& merge) {
      if (!state_) return false;
      {
        std::unique_lock lock(state_->mutex);
        for (;;) {
          if (!state_->receiver_alive) return false;
          if (!state_->items.empty() && merge(state_->items.back(), value)) return true;
          if (state_->items.size() < state_->capacity) break;
          state_->not_full.wait(lock);
        }
        state_->items.push_back(std::move(value));
        state_->after_push();
      }
      state_->not_empty.notify_one();
      return true;
    }

    bool valid() const { return state_ != nullptr; }

    // Gives up this side at once (the queue disconnects with the last one).
    void reset() {
      if (!state_) return;
      bool last = false;
      {
        std::lock_guard lock(state_->mutex);
        last = --state_->senders == 0;
      }
      if (last) state_->not_empty.notify_all();
      state_.reset();
    }

   private:
    friend class BoundedQueue;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        reset();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Takes a message without waiting.
    std::optional<T> try_receive(ReceiveError* error = nullptr) {
      if (!state_) return fail(error, ReceiveError::Disconnected);
      std::unique_lock lock(state_->mutex);
      return take(lock, error, ReceiveError::Empty);
    }

    // Takes up to `most` messages without waiting, appended to `out` in
    // order, under one lock; gives how many.
    std::size_t try_receive_up_to(std::size_t most, std::vector<T>& out) {
      if (!state_) return 0;
      std::size_t taken = 0;
      {
        std::lock_guard lock(state_->mutex);
        for (; taken < most && !state_->items.empty(); ++taken) {
          out.push_back(std::move(state_->items.front()));
          state_->items.pop_front();
        }
        if (taken == 0) return 0;
        state_->after_take();
      }
      state_->not_full.notify_all();
      return taken;
    }

    // Waits at most `timeout` (on the monotonic clock) for a message.
    std::optional<T> receive_for(std::chrono::steady_clock::duration timeout,
                                 ReceiveError* error = nullptr) {
      if (!state_) return fail(error, ReceiveError::Disconnected);
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait_until(lock, std::chrono::steady_clock::now() + timeout, [&] {
        return !state_->items.empty() || state_->senders == 0;
      });
      return take(lock, error, ReceiveError::Timeout);
    }

    // A descriptor that is readable exactly while messages wait (made on the
    // first call; -1 when it cannot be made or the receiver is gone).
    int wake_fd() {
      if (!state_) return -1;
      std::lock_guard lock(state_->mutex);
      if (!state_->wake.valid()) {
        state_->wake.reset(::eventfd(state_->items.empty() ? 0 : 1, EFD_CLOEXEC | EFD_NONBLOCK));
      }
      return state_->wake.get();
    }

    std::size_t size() const {
      if (!state_) return 0;
      std::lock_guard lock(state_->mutex);
      return state_->items.size();
    }

    // Every sender is gone and every message was taken.
    bool disconnected() const {
      if (!state_) return true;
      std::lock_guard lock(state_->mutex);
      return state_->senders == 0 && state_->items.empty();
    }

    // Gives up the receiving side: pending messages are dropped, and every
    // sender, also one waiting on a full queue, fails from now on.
    void reset() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->items);
        state_->after_take();
      }
      state_->not_full.notify_all();
      state_.reset();
    }

   private:
    friend class BoundedQueue;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static std::optional<T> fail(ReceiveError* error, ReceiveError kind) {
      if (error) *error = kind;
      return std::nullopt;
    }

    std::optional<T> take(std::unique_lock<std::mutex>& lock, ReceiveError* error,
                          ReceiveError when_empty) {
      if (state_->items.empty()) {
        return fail(error, state_->senders == 0 ? ReceiveError::Disconnected : when_empty);
      }
      std::optional<T> value(std::move(state_->items.front()));
      state_->items.pop_front();
      state_->after_take();
      lock.unlock();
      state_->not_full.notify_one();
      return value;
    }

    std::shared_ptr<State> state_;
  };
};

}  // namespace mirelo::local_terminal
