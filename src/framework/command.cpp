/*
 * Gives a command handler its calling window and its required arguments, builds the framework's
 * argument errors and lets the handler take a deferred answer exactly once.
 */
#include "framework/command.h"

#include <fmt/format.h>

namespace framework {

Result<WebviewWindow> Invoke::webview_window() const {
  if (!window_) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("command {} was not called from a web-view window", command_));
  }
  return *window_;
}

Result<const nlohmann::json*> Invoke::arg(std::string_view key) const {
  const auto found = args_.find(key);
  if (found == args_.end()) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("command {} missing required key {}", command_, key));
  }
  return &*found;
}

Error Invoke::invalid_arg(std::string_view key, std::string_view reason) const {
  return Error(ErrorKind::invalid_argument,
               fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

LaterAnswer Invoke::answer_later() const {
  // The taken flag lives in the shared deferral, so every later call returns null, from this
  // Invoke or any copy of it.
  if (!deferral_ || deferral_->taken) return nullptr;
  deferral_->taken = true;
  return std::move(deferral_->answer);
}

}  // namespace framework
