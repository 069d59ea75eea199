#pragma once
// A bounded multi-producer, single-consumer queue. Producers never block: `try_send` fails at once
// when the queue is full or the receiver is gone. The receiver blocks until a value arrives, and
// learns that the queue is closed once every sender is gone and nothing is left.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace support::mpsc {

enum class TrySendError { full, disconnected };

namespace detail {

template <typename T>
struct Channel {
  explicit Channel(std::size_t capacity) : slots(capacity) {}

  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::optional<T>> slots;  // a ring: values are moved in and out, never reallocated
  std::size_t head = 0;
  std::size_t size = 0;
  std::size_t senders = 1;
  bool receiver_alive = true;
  bool receiver_sleeping = false;
  // Mirrors of `size` and `senders`, read without the lock while the receiver spins.
  std::atomic<std::size_t> available{0};
  std::atomic<std::size_t> live_senders{1};
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
  Sender(const Sender& other) : channel_(other.channel_) { add_sender(); }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Sender() { drop(); }

  std::expected<void, TrySendError> try_send(T value) const {
    auto& c = *channel_;
    bool wake;
    {
      std::lock_guard lock(c.mutex);
      if (!c.receiver_alive) return std::unexpected(TrySendError::disconnected);
      if (c.size == c.slots.size()) return std::unexpected(TrySendError::full);
      c.slots[(c.head + c.size) % c.slots.size()].emplace(std::move(value));
      c.available.store(++c.size, std::memory_order_release);
      wake = c.receiver_sleeping;
    }
    // A receiver that is still spinning sees the value without a wake-up system call.
    if (wake) c.ready.notify_one();
    return {};
  }

 private:
  void add_sender() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->live_senders.store(++channel_->senders, std::memory_order_release);
  }
  void drop() {
    if (!channel_) return;
    bool last;
    {
      std::lock_guard lock(channel_->mutex);
      last = --channel_->senders == 0;
      channel_->live_senders.store(channel_->senders, std::memory_order_release);
    }
    if (last) channel_->ready.notify_all();
  }

  std::shared_ptr<detail::Channel<T>> channel_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
  }

  // The next value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    auto& c = *channel_;
    spin_until_ready();
    std::unique_lock lock(c.mutex);
    c.receiver_sleeping = true;
    c.ready.wait(lock, [&] { return c.size > 0 || c.senders == 0; });
    c.receiver_sleeping = false;
    return take(lock);
  }

  std::optional<T> try_recv() {
    if (channel_->available.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::unique_lock lock(channel_->mutex);
    return take(lock);
  }

 private:
  // Values often come in bursts. Waiting a few tens of microseconds before going to sleep lets the
  // producers of a burst hand over values without waking the receiver each time.
  void spin_until_ready() const {
    const auto& c = *channel_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (unsigned i = 1;; ++i) {
      if (c.available.load(std::memory_order_acquire) > 0 ||
          c.live_senders.load(std::memory_order_acquire) == 0) {
        return;
      }
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= deadline) return;
    }
  }

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    auto& c = *channel_;
    if (c.size == 0) return std::nullopt;
    std::optional<T> value = std::move(c.slots[c.head]);
    c.slots[c.head].reset();
    c.head = (c.head + 1) % c.slots.size();
    c.available.store(--c.size, std::memory_order_release);
    return value;
  }

  std::shared_ptr<detail::Channel<T>> channel_;
};

// A queue holding at most `capacity` values (at least one).
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto channel = std::make_shared<detail::Channel<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace support::mpsc
