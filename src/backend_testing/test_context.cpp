#include "backend_testing/test_context.h"

#include "framework/error.h"

namespace framework::backend_testing {

void RecordingAuthority::refuse(std::string command, std::string text) {
  std::lock_guard lock(mutex_);
  refused_.insert_or_assign(std::move(command), std::move(text));
}

std::vector<RecordingAuthority::Check> RecordingAuthority::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::expected<void, std::string> RecordingAuthority::check_impl(const CommandAccess& access) const {
  std::lock_guard lock(mutex_);
  checks_.push_back({std::string(access.command), std::string(access.window_label),
                     std::string(access.webview_label), std::string(access.page_url)});
  if (const auto refused = refused_.find(access.command); refused != refused_.end()) {
    return std::unexpected(refused->second);
  }
  return {};
}

Context test_context() {
  Context context;
  context.product_name = "quelmor-test";
  context.identifier = "test.quelmor.desktop";
  context.package.name = "quelmor-test";
  context.package.version = MUST(support::parse_version(QUELMOR_VERSION));
  context.package.package_name = "quelmor-desktop";
  context.plugin_settings = {
      {"updater",
       {{"endpoints", {"https://releases.example.test/desktop/current/updater.json"}},
        {"pubkey", "test-public-key"}}}};
  context.authority = std::make_shared<RecordingAuthority>();
  return context;
}

}  // namespace framework::backend_testing
