#include "framework/plugins/opener.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/plugins/launch_queue.h"
#include "framework/webview_window.h"
#include "support/reply_slot.h"
#include "support/url.h"

namespace framework::plugins::opener {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  Result<void> initialize(const App& app, const nlohmann::json&,
                          const PluginServices& services) override {
    if (!services.url_launcher) {
      return fail(ErrorKind::plugin, "the opener plugin has no URL launcher on this platform");
    }
    queue_ = std::make_shared<LaunchQueue>(
        LaunchLimits{},
        [launcher = services.url_launcher](std::string_view url, OpenAnswer answer) {
          launcher->open_url(url, std::move(answer));
        });
    app.manage(Opener(queue_));
    return {};
  }

  void on_window_event(const WebviewWindow& window, const WindowEvent& event) override {
    if (queue_ && event.is<WindowEvent::Destroyed>()) queue_->forget_window(window.id());
  }

  // Their answers may hold the application, which must not outlive its loop.
  void on_exit(const App&) override {
    if (queue_) queue_->drop_waiting();
  }

 private:
  std::shared_ptr<LaunchQueue> queue_;
};

// `url` as the launcher sees it: only what parses as an absolute URL, in its serialised form.
Result<std::string> launcher_url(std::string_view url) {
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("cannot open {}: {}", url, parsed.error().message));
  }
  return parsed->href();
}

}  // namespace

Result<void> Opener::open_url(const App& app, std::string_view url, OpenAnswer answer) const {
  std::string href = TRY(launcher_url(url));
  return app.run_on_main_thread(
      [queue = queue_, href = std::move(href), answer = std::move(answer)]() mutable {
        queue->push(std::nullopt, std::move(href), std::move(answer));
      });
}

Result<void> Opener::open_url_for(const App& app, const WebviewWindow& window, std::string_view url,
                                  OpenAnswer answer) const {
  std::string href = TRY(launcher_url(url));
  return app.run_on_main_thread(
      [app, window, queue = queue_, href = std::move(href), answer = std::move(answer)]() mutable {
        // The window may have gone while this was posted; its Destroyed came then before the URL
        // could be queued and forgotten with it.
        const auto live = app.get_webview_window(window.label());
        if (!live || *live != window) {
          answer(fail(ErrorKind::window_not_found, "the window that asked for the URL is gone"));
          return;
        }
        queue->push(window.id(), std::move(href), std::move(answer));
      });
}

Result<void> Opener::blocking_open_url(const App& app, std::string_view url) const {
  auto [sender, receiver] = support::reply_channel<Result<void>>();
  auto shared = std::make_shared<support::ReplySender<Result<void>>>(std::move(sender));
  TRY(open_url(app, url, [shared](Result<void> opened) { shared->send(std::move(opened)); }));
  shared.reset();
  auto answer = receiver.wait_until(std::chrono::steady_clock::time_point::max());
  if (!answer) return fail(ErrorKind::plugin, "the launcher went away without an answer");
  return std::move(*answer);
}

std::unique_ptr<Plugin> init() {
  return std::make_unique<OpenerPlugin>();
}

const Opener& opener(const App& app) {
  return app.state<Opener>();
}

}  // namespace framework::plugins::opener
