#pragma once
// The hook through which the command bridge asks whether a page may call a command. The bridge
// consults it for every call, after the per-run key matched and before any handler runs. An
// application built without an authority refuses every command: pages get nothing by default.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct CommandAccess {
  std::string_view command;  // the command key as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;  // the top page's current URL
};

class Authority {
 public:
  virtual ~Authority() = default;

  // Nothing when the call may go on; otherwise the refusal text the page receives.
  std::expected<void, std::string> check(const CommandAccess& access) const {
    return check_impl(access);
  }

  // Origins ("https://app.example") on whose every page some window may call `command`, as far
  // as the grants tell without a page to match. For engines that settle a permission per origin
  // before any page asks; a page's own request still goes through `check`.
  std::vector<std::string> origins_granted(std::string_view command) const {
    return origins_granted_impl(command);
  }

 protected:
  virtual std::expected<void, std::string> check_impl(const CommandAccess& access) const = 0;
  virtual std::vector<std::string> origins_granted_impl(std::string_view) const { return {}; }
};

}  // namespace framework
