#pragma once
// Page commands as their handlers see them. A handler answers the commands it knows and reports
// every other one as not handled, leaving the answer to the framework.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/webview_window.h"

namespace framework {

// The value the page's promise resolves with, or the text it rejects with.
using CommandResult = std::expected<nlohmann::json, std::string>;
using CommandOutcome = std::optional<CommandResult>;
inline constexpr std::nullopt_t not_handled = std::nullopt;

// A command's answer given after its handler returned, for handlers that wait on the system.
// Called at most once, on the main thread; dropped uncalled, the page's call is rejected.
using LaterAnswer = std::move_only_function<void(CommandResult)>;

// Where a call that can be answered later keeps its answer until a handler takes it.
struct CommandDeferral {
  LaterAnswer answer;
  bool taken = false;
};

class Invoke {
 public:
  Invoke(std::string command, nlohmann::json args, std::optional<WebviewWindow> window,
         std::string page_url, std::shared_ptr<CommandDeferral> deferral = nullptr)
      : command_(std::move(command)),
        args_(std::move(args)),
        window_(std::move(window)),
        page_url_(std::move(page_url)),
        deferral_(std::move(deferral)) {}

  const std::string& command() const { return command_; }
  const nlohmann::json& args() const { return args_; }
  const std::string& page_url() const { return page_url_; }

  // The calling web view's window; a refusal when the caller is not (any more) one.
  Result<WebviewWindow> webview_window() const;

  // The argument `key`; the framework's missing-argument error, naming command and key, when the
  // argument object has no such member.
  Result<const nlohmann::json*> arg(std::string_view key) const;
  // The framework's invalid-argument error: names the key and the command, carries `reason`.
  Error invalid_arg(std::string_view key, std::string_view reason) const;

  // Takes the page's answer, to be given later; the handler's own result is then ignored. Null
  // when the call cannot be answered later (it did not come through the bridge) or when the
  // answer was taken already.
  LaterAnswer answer_later() const;
  const std::shared_ptr<CommandDeferral>& deferral() const { return deferral_; }

 private:
  std::string command_;
  nlohmann::json args_;
  std::optional<WebviewWindow> window_;
  std::string page_url_;
  std::shared_ptr<CommandDeferral> deferral_;
};

using CommandHandler = std::function<CommandOutcome(const Invoke& invoke)>;

}  // namespace framework
