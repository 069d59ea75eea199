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
class WebviewWindow;
}  // namespace framework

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

class LaunchQueue;

// Managed state of the plugin. Every open goes through one queue (launch_queue.h): a few
// launches at a time, the others waiting in order.
class Opener {
 public:
  explicit Opener(std::shared_ptr<LaunchQueue> queue) : queue_(std::move(queue)) {}

  // Opens `url` (an absolute URL) with the default application. Returns at once from any thread;
  // `answer` runs on the main thread, possibly before this returns. An error, and no answer, when
  // the URL does not parse or the open cannot be posted to the main thread; a URL still waiting
  // when the application exits is neither opened nor answered.
  Result<void> open_url(const App& app, std::string_view url, OpenAnswer answer) const;
  // The same for a page of `window`, whose URLs wait within the window's bound: past it the
  // answer is ErrorKind::limit_reached. A URL whose window is destroyed before it was started is
  // not opened; its answer is ErrorKind::window_not_found.
  Result<void> open_url_for(const App& app, const WebviewWindow& window, std::string_view url,
                            OpenAnswer answer) const;
  // Waits for the answer. Not for the main thread (it would wait for itself).
  Result<void> blocking_open_url(const App& app, std::string_view url) const;

 private:
  std::shared_ptr<LaunchQueue> queue_;
};

std::unique_ptr<Plugin> init();

// The plugin's state; a fatal error when the plugin was not registered.
const Opener& opener(const App& app);

}  // namespace framework::plugins::opener
