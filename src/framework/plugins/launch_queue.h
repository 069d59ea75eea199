#pragma once
// The opener's queue in front of the launcher. A page can ask for hundreds of URLs in one
// gesture; starting a launcher for each floods the desktop with processes and the browser with
// tabs. So only a few launches are under way at a time, the rest wait in the order they came,
// and one window may have only so many waiting: past that its URL is refused at once, as a
// browser's popup blocker refuses.
//
// Main thread only, like the launcher it feeds.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ids.h"
#include "framework/plugins/opener.h"

namespace framework::plugins::opener {

struct LaunchLimits {
  // Launches handed to the launcher and not yet answered. A launcher answers once the default
  // application has the URL or after its grace period, so a browser that stays in the foreground
  // holds no place for long.
  std::size_t running = 4;
  // URLs one window may have waiting behind them; the application's own opens have no bound.
  std::size_t waiting_per_window = 16;
};

// Hands one URL to the launcher; `answer` runs exactly once, on the main thread, possibly before
// this returns.
using Launch = std::function<void(std::string_view url, OpenAnswer answer)>;

class LaunchQueue : public std::enable_shared_from_this<LaunchQueue> {
 public:
  LaunchQueue(LaunchLimits limits, Launch launch) : limits_(limits), launch_(std::move(launch)) {}

  // Starts `url` now when a place is free, or queues it. For a window whose waiting list is full
  // `answer` gets ErrorKind::limit_reached at once and the URL is never started.
  void push(std::optional<WindowId> window, std::string url, OpenAnswer answer);
  // The window is gone: its waiting URLs are not opened any more, their answers get
  // ErrorKind::window_not_found. Those already started go on.
  void forget_window(WindowId window);
  // The application ends: nothing waiting is opened or answered any more.
  void drop_waiting();

  std::size_t running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::optional<WindowId> window;
    std::string url;
    OpenAnswer answer;
  };

  void start_ready();
  void start(Waiting next);

  LaunchLimits limits_;
  Launch launch_;
  std::deque<Waiting> waiting_;
  // How many entries of waiting_ each window has, kept equal to them: forget_window trusts it.
  std::map<WindowId, std::size_t> waiting_by_window_;
  std::size_t running_ = 0;
  // Set while start_ready runs: a launcher that answers inside the launch frees its place for the
  // loop that is already running instead of recursing into another one.
  bool starting_ = false;
};

}  // namespace framework::plugins::opener
