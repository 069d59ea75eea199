#include "framework/state_registry.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>

#include "support/panic.h"

namespace framework {

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  std::shared_ptr<void> refused;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  auto [it, inserted] = values_.try_emplace(type, nullptr);
  if (!inserted) {
    refused = std::move(value);
    return false;
  }
  it->second = std::move(value);
  return true;
}

void* StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(type);
  return found == values_.end() ? nullptr : found->second.get();
}

namespace detail {

std::string demangled_name(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name != nullptr ? name : type.name();
  std::free(name);
  return result;
}

void panic_unmanaged_state(const std::type_info& type) {
  support::panic(fmt::format(
      "state not managed for the type `{}`; register it with manage() before looking it up",
      demangled_name(type)));
}

}  // namespace detail

}  // namespace framework
