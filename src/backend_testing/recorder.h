#pragma once
// What backend_testing remembers: every call the code under test made through the backend
// and its services, in order, and the failures a test asked to inject. Thread-safe: services are
// called from worker threads too.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.h"

namespace framework::backend_testing {

enum class Op : std::uint8_t {
  create_window,
  show,
  set_focus,
  destroy_window,
  is_focused,
  is_fullscreen,
  url,
  eval,
  navigate,
  is_responsive,
  reload,
  open_devtools,
  close_devtools,
  is_devtools_open,
  native_webview,
  start_dragging,
  toggle_maximize,
  set_background_color,
  set_theme,
  create_menu_node,
  append_menu_node,
  set_app_menu,
  set_windows_menu,
  set_menu_item_text,
  set_menu_item_enabled,
  perform_predefined,
  post,  // failures only: posts are not recorded
  restart,
  open_url,
  notify,
  show_dialog,
  latest_release,
  download,
  install,
  restore_window_state,
  save_window_state,
};

std::string_view op_name(Op op);

// `target`: the window label, menu item id or similar that the call was about ("" for none);
// `detail`: its argument as text (script, URL, menu text, dialog message, ...).
struct Call {
  Op op;
  std::string target;
  std::string detail;
  friend bool operator==(const Call&, const Call&) = default;
};

struct FailureOptions {
  std::optional<std::string> target;  // only calls about this target fail
  int times = 1;                      // how many calls fail; 0: every call from now on
  // The call panics with the message instead of returning it, as a task that crashed would.
  bool panics = false;
};

class Recorder {
 public:
  void record(Op op, std::string target, std::string detail = {});
  std::vector<Call> calls() const;
  std::vector<Call> calls(Op op) const;
  void clear();

  void add_failure(Op op, std::string message, FailureOptions options);
  // The injected failure for this call, if one applies (and counts it); panics for a failure
  // injected with `panics`.
  std::optional<Error> take_failure(Op op, std::string_view target);

 private:
  struct Failure {
    Op op;
    std::optional<std::string> target;
    std::string message;
    int remaining;  // negative: unlimited
    bool panics;
  };

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<Failure> failures_;
};

}  // namespace framework::backend_testing
