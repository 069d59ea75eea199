#pragma once
// The hook through which the command bridge asks whether a page may call a command. The bridge
// consults it for every call, after the per-run key matched and before any handler runs. An
// application built without an authority refuses every command: pages get nothing by default.

#include <expected>
#include <string>
#include <string_view>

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

 protected:
  virtual std::expected<void, std::string> check_impl(const CommandAccess& access) const = 0;
};

}  // namespace framework
