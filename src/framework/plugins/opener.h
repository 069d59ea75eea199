#pragma once
// The opener plugin: hands URLs to the system's default application for their scheme.

#include <memory>
#include <string_view>

#include "framework/error.h"
#include "framework/plugin.h"

namespace framework {
class App;
}

namespace framework::plugins::opener {

// The system side: starts the launcher for one URL and waits until it has finished. The URL is
// one argument of the launcher, never text for a shell.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
};

// Managed state of the plugin.
class Opener {
 public:
  explicit Opener(std::shared_ptr<UrlLauncher> launcher) : launcher_(std::move(launcher)) {}

  // Opens `url` (an absolute URL) with the default application. Blocks the calling thread until
  // the launcher has finished; an error when it cannot start or ends unsuccessfully.
  Result<void> open_url(std::string_view url) const;

 private:
  std::shared_ptr<UrlLauncher> launcher_;
};

std::unique_ptr<Plugin> init();

// The plugin's state; a fatal error when the plugin was not registered.
const Opener& opener(const App& app);

}  // namespace framework::plugins::opener
