#include "backend_testing/recorder.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/panic.h"

namespace framework::backend_testing {

std::string_view op_name(Op op) {
  switch (op) {
    case Op::create_window:
      return "create_window";
    case Op::show:
      return "show";
    case Op::set_focus:
      return "set_focus";
    case Op::destroy_window:
      return "destroy_window";
    case Op::is_focused:
      return "is_focused";
    case Op::is_fullscreen:
      return "is_fullscreen";
    case Op::url:
      return "url";
    case Op::eval:
      return "eval";
    case Op::navigate:
      return "navigate";
    case Op::is_responsive:
      return "is_responsive";
    case Op::reload:
      return "reload";
    case Op::open_devtools:
      return "open_devtools";
    case Op::close_devtools:
      return "close_devtools";
    case Op::is_devtools_open:
      return "is_devtools_open";
    case Op::native_webview:
      return "native_webview";
    case Op::start_dragging:
      return "start_dragging";
    case Op::toggle_maximize:
      return "toggle_maximize";
    case Op::set_background_color:
      return "set_background_color";
    case Op::set_theme:
      return "set_theme";
    case Op::create_menu_node:
      return "create_menu_node";
    case Op::append_menu_node:
      return "append_menu_node";
    case Op::set_app_menu:
      return "set_app_menu";
    case Op::set_windows_menu:
      return "set_windows_menu";
    case Op::set_menu_item_text:
      return "set_menu_item_text";
    case Op::set_menu_item_enabled:
      return "set_menu_item_enabled";
    case Op::perform_predefined:
      return "perform_predefined";
    case Op::post:
      return "post";
    case Op::restart:
      return "restart";
    case Op::open_url:
      return "open_url";
    case Op::notify:
      return "notify";
    case Op::show_dialog:
      return "show_dialog";
    case Op::latest_release:
      return "latest_release";
    case Op::download:
      return "download";
    case Op::install:
      return "install";
    case Op::restore_window_state:
      return "restore_window_state";
    case Op::save_window_state:
      return "save_window_state";
  }
  return "unknown";
}

void Recorder::record(Op op, std::string target, std::string detail) {
  std::lock_guard lock(mutex_);
  calls_.push_back({op, std::move(target), std::move(detail)});
}

std::vector<Call> Recorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<Call> Recorder::calls(Op op) const {
  std::lock_guard lock(mutex_);
  std::vector<Call> matching;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
               [op](const Call& call) { return call.op == op; });
  return matching;
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void Recorder::add_failure(Op op, std::string message, FailureOptions options) {
  if (message.empty()) message = fmt::format("injected {} failure", op_name(op));
  std::lock_guard lock(mutex_);
  failures_.push_back({op, std::move(options.target), std::move(message),
                       options.times == 0 ? -1 : options.times, options.panics});
}

namespace {

ErrorKind kind_of_failure(Op op) {
  switch (op) {
    case Op::post:
      return ErrorKind::event_loop_closed;
    case Op::open_url:
    case Op::notify:
    case Op::show_dialog:
    case Op::latest_release:
    case Op::download:
    case Op::install:
    case Op::restore_window_state:
    case Op::save_window_state:
      return ErrorKind::plugin;
    default:
      return ErrorKind::backend;
  }
}

}  // namespace

std::optional<Error> Recorder::take_failure(Op op, std::string_view target) {
  std::unique_lock lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op || (it->target && *it->target != target)) continue;
    Error error(kind_of_failure(op), it->message);
    const bool panics = it->panics;
    if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
    if (panics) {
      lock.unlock();
      support::panic(error.message());
    }
    return error;
  }
  return std::nullopt;
}

}  // namespace framework::backend_testing
