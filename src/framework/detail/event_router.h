#pragma once
// The framework's side of the backend: it receives the backend's events and turns them into hook,
// listener and handler calls on the application's core, and it is the native end of the command
// bridge (ipc_dispatch.cpp). It keeps no windows or menus of its own; the core does.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"
#include "framework/command.h"
#include "framework/plugin.h"

namespace framework::detail {

class AppCore;

class EventRouter final : public BackendEvents {
 public:
  // The core owns its router, so `core` outlives it.
  explicit EventRouter(AppCore& core) : core_(core) {}

  void loop_ready() override;
  void reopen(bool has_visible_windows) override;
  void exit_requested(std::optional<int> code) override;
  void loop_exited() override;
  bool navigation_requested(WindowId window, std::string_view url) override;
  std::optional<WindowId> new_window_requested(WindowId window, std::string_view url,
                                               const NewWindowFeatures& features) override;
  void page_load(WindowId window, PageLoadEvent event, std::string_view url) override;
  void window_event(WindowId window, const WindowEvent& event) override;
  void menu_activated(MenuId item) override;
  void ipc_message(WindowId window, const ShownDocument& shown, std::string_view body,
                   IpcReply reply) override;
  bool notifications_allowed(WindowId window, std::string_view page_url) override;
  std::vector<std::string> notification_origins() override;
  void uri_scheme_request(WindowId window, std::string_view scheme, UriRequest request,
                          std::move_only_function<void(UriAnswer)> finish) override;

 private:
  CommandOutcome route_command(const std::string& command, const Invoke& invoke);
  // The command key whose grant answers `permission`, from the first plugin that names one.
  std::optional<std::string> permission_command(WebPermission permission) const;

  AppCore& core_;
  bool setup_done_ = false;
};

}  // namespace framework::detail
