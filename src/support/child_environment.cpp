/*
 * Keeps a process-wide list of variable names under one mutex and filters a raw environment array
 * against a given list; callers read the list with kept_from_children and pass it to
 * environment_without.
 */
#include "support/child_environment.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace support {
namespace {

std::mutex kept_mutex;
std::vector<std::string>& kept() {
  // A function-local static, built on first use.
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void keep_from_children(const std::vector<std::string>& names) {
  std::lock_guard lock(kept_mutex);
  for (const std::string& name : names) {
    // Duplicates are skipped and the order of first insertion is kept.
    if (std::ranges::find(kept(), name) == kept().end()) kept().push_back(name);
  }
}

std::vector<std::string> kept_from_children() {
  std::lock_guard lock(kept_mutex);
  // Returns a copy taken under the lock.
  return kept();
}

std::vector<char*> environment_without(char* const* environment,
                                       const std::vector<std::string>& hidden) {
  std::vector<char*> kept_entries;
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' counts whole as its name, and "A=1=2" is named "A".
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::find(hidden, name) == hidden.end()) kept_entries.push_back(*entry);
  }
  // The terminator is appended even for a null environment, which gives a one-element array.
  kept_entries.push_back(nullptr);
  return kept_entries;
}

}  // namespace support
