/*
 * Sender and receiver share one ReplyState under a mutex: the value slot plus a liveness flag for
 * each side. send() stores the value only while the receiver lives and the slot is empty, then
 * marks the sender gone either way and wakes the waiter. Dropping a sender without sending only
 * marks it gone. wait_until() sleeps until a value is stored or the sender is gone; a gone sender
 * with no value yields disconnected, and neither event by the deadline yields timeout.
 */
#pragma once
// A one-slot reply channel: one answer, sent at most once, awaited with a deadline. The waiter
// learns whether the answer came, the deadline passed, or the sender went away without answering.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace support {

enum class ReplyError { timeout, disconnected };

namespace detail {
template <typename T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<T> value;
  // Cleared by send() or by the sender's destructor; either way the waiter stops waiting.
  bool sender_alive = true;
  // Cleared by the receiver's destructor; after that send() stores nothing and returns false.
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ~ReplySender() { close(); }

  // False when nobody waits any more (or an answer was already sent).
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && !state_->value) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      // Set even when nothing was delivered, so a waiter never keeps waiting on a sender that has
      // used its one send.
      state_->sender_alive = false;
    }
    // Notifies after the lock is released, so the woken waiter need not block on the mutex at
    // once.
    state_->done.notify_all();
    // Dropping the state makes later sends return false and makes the destructor's close() do
    // nothing.
    state_.reset();
    return delivered;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->done.notify_all();
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }

  std::expected<T, ReplyError> wait_until(std::chrono::steady_clock::time_point deadline) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    // The predicate is also checked before sleeping, so a value already stored is returned even
    // when the deadline has passed.
    if (!s.done.wait_until(lock, deadline, [&] { return s.value || !s.sender_alive; })) {
      return std::unexpected(ReplyError::timeout);
    }
    // Being woken without a value means the sender was destroyed or gave up without storing
    // anything.
    if (!s.value) return std::unexpected(ReplyError::disconnected);
    return std::move(*s.value);
  }

  std::expected<T, ReplyError> wait_for(std::chrono::steady_clock::duration timeout) {
    return wait_until(std::chrono::steady_clock::now() + timeout);
  }

 private:
  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace support
