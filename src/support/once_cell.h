#pragma once
// A process-wide cell that is set at most once and never cleared. Readers only ask whether it is
// set and then use the value without a lock.

#include <atomic>
#include <memory>

namespace support {

template <typename T>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // Stores `value` unless the cell is already set; then `value` is destroyed and false returned.
  bool set(std::unique_ptr<T> value) {
    T* expected = nullptr;
    if (!value_.compare_exchange_strong(expected, value.get(), std::memory_order_acq_rel)) {
      return false;
    }
    // The value lives until the process ends; threads may read it up to the last moment.
    static_cast<void>(value.release());
    return true;
  }

  // The value, or nullptr while the cell is unset.
  T* get() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> value_{nullptr};
};

}  // namespace support
