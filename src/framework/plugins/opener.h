#pragma once
// The opener plugin: hands URLs to the system's default application for their scheme.
//
//   opener(app).open_url(app, "https://example.test/", [](Result<void> opened) { ... });

#include <functional>
#include <memory>
#include <string_view>

#include "framework/error.h"
#include "framework/plugin.h"

namespace framework {
class App;
}

namespace framework::plugins::opener {

// How an open ended: success once the default application has taken the URL (or is busy with
// it), an error when it could not be started or gave up.
using OpenAnswer = std::move_only_function<void(Result<void>)>;

// The system side; called on the main thread. Starts the launcher for one URL without waiting for
// it and calls `answer` exactly once, on the main thread (possibly before returning). The URL is
// one argument of the launcher, never text for a shell.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual void open_url(std::string_view url, OpenAnswer answer) = 0;
};

// Managed state of the plugin.
class Opener {
 public:
  explicit Opener(std::shared_ptr<UrlLauncher> launcher) : launcher_(std::move(launcher)) {}

  // Opens `url` (an absolute URL) with the default application. Returns at once from any thread;
  // `answer` runs later on the main thread. An error, and no answer, when the URL does not parse
  // or the open cannot be posted to the main thread.
  Result<void> open_url(const App& app, std::string_view url, OpenAnswer answer) const;
  // Waits for the answer. Not for the main thread (it would wait for itself).
  Result<void> blocking_open_url(const App& app, std::string_view url) const;

 private:
  std::shared_ptr<UrlLauncher> launcher_;
};

std::unique_ptr<Plugin> init();

// The plugin's state; a fatal error when the plugin was not registered.
const Opener& opener(const App& app);

}  // namespace framework::plugins::opener
