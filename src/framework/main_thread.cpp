#include "framework/main_thread.h"

#include <mutex>

namespace framework::detail {
namespace {

struct MainThread {
  std::mutex mutex;
  const void* owner = nullptr;
  std::thread::id id;
};

MainThread& main_thread() {
  static MainThread* const shared = new MainThread();
  return *shared;
}

}  // namespace

void set_main_thread(const void* owner) {
  auto& main = main_thread();
  std::lock_guard lock(main.mutex);
  main.owner = owner;
  main.id = std::this_thread::get_id();
}

void clear_main_thread(const void* owner) {
  auto& main = main_thread();
  std::lock_guard lock(main.mutex);
  if (main.owner != owner) return;
  main.owner = nullptr;
  main.id = std::thread::id();
}

bool on_main_thread() {
  auto& main = main_thread();
  std::lock_guard lock(main.mutex);
  return main.owner != nullptr && main.id == std::this_thread::get_id();
}

}  // namespace framework::detail
