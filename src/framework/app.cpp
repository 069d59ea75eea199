/*
 * App is a thin handle that forwards every call to the AppCore it shares with its copies, and two
 * handles are equal when they share a core. CoreAccess is the friend through which framework
 * internals reach that core.
 */
#include "framework/app.h"

#include "framework/detail/app_core.h"
#include "framework/detail/core_access.h"

namespace framework {

namespace detail {
// Returns a reference to this handle's own pointer, so it stays valid only while that App lives.
const std::shared_ptr<AppCore>& CoreAccess::core(const App& app) {
  return app.core_;
}
}  // namespace detail

bool App::insert_state(std::type_index type, std::shared_ptr<void> value) const {
  // The registry decides what a duplicate type does; App::manage promises that the earlier value
  // stays.
  return core_->state().insert(type, std::move(value));
}
const void* App::find_state(std::type_index type) const {
  return core_->state().find(type);
}

std::map<std::string, WebviewWindow> App::webview_windows() const {
  return core_->windows();
}

std::optional<WebviewWindow> App::get_webview_window(std::string_view label) const {
  return core_->find_window(label);
}

bool App::is_main_thread() const {
  return core_->backend().is_main_thread();
}

Result<void> App::run_on_main_thread(MainTask task) const {
  return core_->run_on_main(std::move(task));
}

Result<std::optional<Menu>> App::set_menu(const Menu& menu) const {
  return core_->call_on_main([&]() -> Result<std::optional<Menu>> {
    // The backend switches first; the core's record is swapped only after it succeeds, so a
    // backend error leaves the previous menu recorded.
    TRY(core_->backend().set_app_menu(menu.menu_id()));
    auto previous = core_->exchange_app_menu(menu.node());
    // An empty previous node means no menu was installed before; that is an empty optional, not an
    // error.
    if (!previous) return std::optional<Menu>();
    return std::optional<Menu>(Menu(std::move(previous)));
  });
}

std::optional<Menu> App::menu() const {
  // Reads the core's record directly, without a trip to the main thread.
  auto current = core_->app_menu();
  if (!current) return std::nullopt;
  return Menu(std::move(current));
}

const Context& App::context() const {
  return core_->context();
}
const PackageInfo& App::package_info() const {
  // Both of these are views into the core's context and live as long as the core does.
  return core_->context().package;
}
const std::shared_ptr<Authority>& App::authority() const {
  return core_->context().authority;
}

int App::run(RunEventHandler handler) const {
  return core_->run(std::move(handler));
}

void App::restart() const {
  core_->backend().restart();
}

}  // namespace framework
