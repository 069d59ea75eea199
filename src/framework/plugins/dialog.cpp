#include "framework/plugins/dialog.h"

#include <chrono>

#include "framework/backend.h"
#include "support/panic.h"
#include "support/reply_slot.h"

namespace framework::plugins::dialog {
namespace {

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  Result<void> initialize(const App& app, const nlohmann::json&,
                          const PluginServices& services) override {
    if (!services.dialog_host) {
      return fail(ErrorKind::plugin, "the dialog plugin has no dialog host on this platform");
    }
    app.manage(Dialog(services.dialog_host));
    return {};
  }
};

}  // namespace

MessageDialogBuilder::MessageDialogBuilder(App app, std::shared_ptr<DialogHost> host,
                                           std::string message)
    : app_(std::move(app)), host_(std::move(host)) {
  options_.message = std::move(message);
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string title) {
  options_.title = std::move(title);
  return *this;
}
MessageDialogBuilder& MessageDialogBuilder::kind(MessageDialogKind kind) {
  options_.kind = kind;
  return *this;
}
MessageDialogBuilder& MessageDialogBuilder::buttons(MessageDialogButtons buttons) {
  options_.buttons = std::move(buttons);
  return *this;
}

Result<void> MessageDialogBuilder::show(DialogAnswer answer) const {
  if (app_.is_main_thread()) return host_->show_message(options_, std::move(answer));
  return app_.run_on_main_thread(
      [host = host_, options = options_, answer = std::move(answer)]() mutable {
        // Nobody waits for a dialog shown this way, so a refusal has no one to go to.
        static_cast<void>(host->show_message(options, std::move(answer)));
      });
}

bool MessageDialogBuilder::blocking_show() const {
  if (app_.is_main_thread()) {
    support::panic("a blocking dialog cannot be shown from the main thread");
  }
  auto [sender, receiver] = support::reply_channel<bool>();
  auto shared = std::make_shared<support::ReplySender<bool>>(std::move(sender));
  auto posted = app_.run_on_main_thread([host = host_, options = options_, shared]() mutable {
    auto shown =
        host->show_message(options, [shared](bool accepted) mutable { shared->send(accepted); });
    // A refused dialog drops its answer callback; the waiter then learns that none will come.
    static_cast<void>(shown);
  });
  shared.reset();
  if (!posted) support::panic("the dialog could not be posted to the main thread");
  auto answer = receiver.wait_until(std::chrono::steady_clock::time_point::max());
  if (!answer) support::panic("the dialog was closed without an answer coming back");
  return *answer;
}

std::unique_ptr<Plugin> init() {
  return std::make_unique<DialogPlugin>();
}

MessageDialogBuilder message(const App& app, std::string text) {
  return app.state<Dialog>().message(app, std::move(text));
}

}  // namespace framework::plugins::dialog
