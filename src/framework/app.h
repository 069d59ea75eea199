#pragma once
// The application handle. Copies are cheap and refer to the same application; every function may
// be called from any thread unless it says otherwise.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "framework/app_hooks.h"
#include "framework/context.h"
#include "framework/error.h"
#include "framework/main_task.h"
#include "framework/menu.h"
#include "framework/state_registry.h"
#include "framework/webview_window.h"

namespace framework {

namespace detail {
class AppCore;
struct CoreAccess;
}  // namespace detail

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // A snapshot of the web-view windows by label.
  std::map<std::string, WebviewWindow> webview_windows() const;
  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;

  // Registers `value` as the state of type T. False when T is registered already: the earlier
  // value stays and this one is dropped.
  template <typename T>
  bool manage(T value) const {
    return insert_state(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // The state of type T; a type never registered is a fatal error (a panic).
  template <typename T>
  const T& state() const {
    const void* found = find_state(typeid(T));
    if (found == nullptr) detail::panic_unmanaged_state(typeid(T));
    return *static_cast<const T*>(found);
  }
  template <typename T>
  const T* try_state() const {
    return static_cast<const T*>(find_state(typeid(T)));
  }

  // Whether the caller runs on the application's main thread.
  bool is_main_thread() const;
  // Runs `task` on the main thread: at once when called there, otherwise posted; an error when
  // the event loop is gone.
  Result<void> run_on_main_thread(MainTask task) const;

  // Installs `menu` as the application menu in every window and returns the previous one.
  Result<std::optional<Menu>> set_menu(const Menu& menu) const;
  std::optional<Menu> menu() const;

  const Context& context() const;
  const PackageInfo& package_info() const;
  const std::shared_ptr<Authority>& authority() const;

  // Main thread. Delivers the run events to `handler` (the setup hook runs first, when the loop
  // is ready) and returns the exit status once the loop has ended; a backend driven from outside
  // (tests) returns as soon as the loop is ready.
  int run(RunEventHandler handler) const;
  // Relaunches the whole application; never returns.
  [[noreturn]] void restart() const;

  friend bool operator==(const App& a, const App& b) { return a.core_ == b.core_; }

 private:
  friend struct detail::CoreAccess;

  bool insert_state(std::type_index type, std::shared_ptr<void> value) const;
  const void* find_state(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace framework
