#include "framework/plugins/notification.h"

namespace framework::plugins::notification {
namespace {

std::optional<std::string> optional_text(const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  Result<void> initialize(const App&, const nlohmann::json&,
                          const PluginServices& services) override {
    if (!services.notifier) {
      return fail(ErrorKind::plugin, "the notification plugin has no notifier on this platform");
    }
    notifier_ = services.notifier;
    return {};
  }

  CommandOutcome handle_command(const Invoke& invoke) override {
    if (invoke.command() == "is_permission_granted") return nlohmann::json(true);
    if (invoke.command() == "request_permission") return nlohmann::json("granted");
    if (invoke.command() != "notify") return not_handled;
    auto options = invoke.arg("options");
    if (!options) return std::unexpected(options.error().message());
    const nlohmann::json& fields = **options;
    const auto title = fields.is_object() ? optional_text(fields, "title") : std::nullopt;
    if (!title) {
      return std::unexpected(
          invoke.invalid_arg("options", "a notification needs a title").message());
    }
    const Notification notification{*title, optional_text(fields, "body")};
    if (auto shown = notifier_->show(notification); !shown) {
      return std::unexpected(shown.error().message());
    }
    return nlohmann::json(nullptr);
  }

 private:
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace

std::unique_ptr<Plugin> init() {
  return std::make_unique<NotificationPlugin>();
}

}  // namespace framework::plugins::notification
