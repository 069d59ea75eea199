#include "framework/plugins/opener.h"

#include <fmt/format.h>

#include <chrono>

#include "framework/app.h"
#include "framework/backend.h"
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
    app.manage(Opener(services.url_launcher));
    return {};
  }
};

}  // namespace

Result<void> Opener::open_url(const App& app, std::string_view url, OpenAnswer answer) const {
  // The launcher sees only what parses as an absolute URL, in its serialised form.
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("cannot open {}: {}", url, parsed.error().message));
  }
  if (app.is_main_thread()) {
    launcher_->open_url(parsed->href(), std::move(answer));
    return {};
  }
  return app.run_on_main_thread(
      [launcher = launcher_, href = parsed->href(), answer = std::move(answer)]() mutable {
        launcher->open_url(href, std::move(answer));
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
