#include "framework/plugins/opener.h"

#include <fmt/format.h>

#include "framework/app.h"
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

Result<void> Opener::open_url(std::string_view url) const {
  // The launcher sees only what parses as an absolute URL, in its serialised form.
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("cannot open {}: {}", url, parsed.error().message));
  }
  return launcher_->open_url(parsed->href());
}

std::unique_ptr<Plugin> init() {
  return std::make_unique<OpenerPlugin>();
}

const Opener& opener(const App& app) {
  return app.state<Opener>();
}

}  // namespace framework::plugins::opener
