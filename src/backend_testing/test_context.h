#pragma once
// A context for tests, and an authority that lets every command through (or refuses chosen ones)
// and remembers what it was asked.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/authority.h"
#include "framework/context.h"

namespace framework::backend_testing {

class RecordingAuthority final : public Authority {
 public:
  struct Check {
    std::string command;
    std::string window_label;
    std::string webview_label;
    std::string page_url;
    friend bool operator==(const Check&, const Check&) = default;
  };

  // Calls of `command` are refused with `text` from now on.
  void refuse(std::string command, std::string text);
  std::vector<Check> checks() const;

 protected:
  std::expected<void, std::string> check_impl(const CommandAccess& access) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Check> checks_;
  std::map<std::string, std::string, std::less<>> refused_;
};

// Product "quelmor-test" at the project's version, updater settings with one endpoint and a key,
// and a RecordingAuthority that allows every command.
Context test_context();

}  // namespace framework::backend_testing
