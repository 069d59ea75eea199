#pragma once
// Managed state: one value per type, registered once and handed out for the life of the
// application. Values are never replaced or removed, so references to them stay valid; types
// whose value changes while shared carry their own synchronisation (atomics, locks).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace framework {

class StateRegistry {
 public:
  // False when the type is registered already: the earlier value stays and `value` is dropped.
  bool insert(std::type_index type, std::shared_ptr<void> value);
  // The registered value, or null.
  void* find(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

namespace detail {
std::string demangled_name(const std::type_info& type);
[[noreturn]] void panic_unmanaged_state(const std::type_info& type);
}  // namespace detail

}  // namespace framework
