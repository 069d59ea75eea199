#include "framework/detail/event_router.h"

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/detail/app_core.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::detail {
namespace {
constexpr std::string_view LOG_TARGET = FRAMEWORK_TARGET;
}  // namespace

void EventRouter::loop_ready() {
  if (setup_done_) return;
  setup_done_ = true;
  if (auto setup = core_.take_setup()) {
    App handle = core_.app();
    const Result<void> outcome = guarded([&] { return setup(handle); });
    if (!outcome)
      support::fatal_stop("error encountered during setup hook", outcome.error().message());
  }
  core_.emit(RunEvent{RunEvent::Ready{}});
}

void EventRouter::reopen(bool has_visible_windows) {
  core_.emit(RunEvent{RunEvent::Reopen{has_visible_windows}});
}

void EventRouter::exit_requested(std::optional<int> code) {
  core_.emit(RunEvent{RunEvent::ExitRequested{code}});
}

void EventRouter::loop_exited() {
  if (core_.exited()) return;
  App handle = core_.app();
  for (const auto& plugin : core_.plugins()) guarded([&] { plugin->on_exit(handle); });
  core_.emit(RunEvent{RunEvent::Exit{}});
  // Nothing is delivered any more.
  core_.forget_all_windows();
}

bool EventRouter::navigation_requested(WindowId id, std::string_view url) {
  const auto window = core_.live_window(id);
  if (!window) return false;
  if (!window->on_navigation) return true;
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    support::log::debug(LOG_TARGET, "navigation to an unparsable URL refused: {}",
                        parsed.error().message);
    return false;
  }
  return guarded([&] { return window->on_navigation(*parsed); });
}

std::optional<WindowId> EventRouter::new_window_requested(WindowId id, std::string_view url,
                                                          const NewWindowFeatures& features) {
  const auto window = core_.live_window(id);
  if (!window || !window->on_new_window) return std::nullopt;
  auto parsed = support::Url::parse(url);
  if (!parsed) return std::nullopt;
  NewWindowFeatures requested = features;
  requested.opener = id;
  const NewWindowResponse response =
      guarded([&] { return window->on_new_window(*parsed, requested); });
  if (!response.window()) return std::nullopt;
  return response.window()->id();
}

void EventRouter::page_load(WindowId id, PageLoadEvent event, std::string_view url) {
  const auto window = core_.live_window(id);
  if (!window || !window->on_page_load) return;
  auto parsed = support::Url::parse(url);
  if (!parsed) {
    support::log::debug(LOG_TARGET, "page load of an unparsable URL not reported: {}",
                        parsed.error().message);
    return;
  }
  const WebviewWindow handle(window);
  const PageLoadPayload payload{event, std::move(*parsed)};
  guarded([&] { window->on_page_load(handle, payload); });
}

void EventRouter::window_event(WindowId id, const WindowEvent& event) {
  const auto window = core_.live_window(id);
  if (!window) return;
  if (event.is<WindowEvent::Destroyed>()) {
    core_.forget_window(window);
    return;
  }
  core_.deliver(window, event);
  if (event.is<WindowEvent::CloseRequested>() && !window->destroyed) {
    if (auto destroyed = core_.destroy_window(window); !destroyed) {
      support::log::error(LOG_TARGET, "closing window {} failed: {}", window->label,
                          destroyed.error());
    }
  }
}

void EventRouter::menu_activated(MenuId item) {
  const std::shared_ptr<MenuNode> node = core_.menu_node(item);
  if (!node) return;
  if (node->info.kind == MenuNodeKind::predefined) {
    core_.backend().perform_predefined(node->info.predefined, node->info.about);
    return;
  }
  const MenuEventHandler& handler = core_.menu_handler();
  if (node->info.kind != MenuNodeKind::item || !handler) return;
  App handle = core_.app();
  const MenuEvent event{node->info.item_id};
  guarded([&] { handler(handle, event); });
}

void EventRouter::uri_scheme_request(WindowId id, std::string_view scheme, UriRequest request,
                                     std::move_only_function<void(UriAnswer)> finish) {
  // The responder may answer from any thread, also once the application is gone; the backend is
  // finished on the main thread only. So it holds the backend itself, not the application.
  UriResponder responder([backend = core_.shared_backend(),
                          finish = std::move(finish)](UriAnswer answer) mutable {
    if (backend->is_main_thread()) {
      finish(std::move(answer));
      return;
    }
    auto posted = backend->post([finish = std::move(finish), answer = std::move(answer)]() mutable {
      finish(std::move(answer));
    });
    if (!posted) {
      support::log::warn(LOG_TARGET, "a scheme response was lost: {}", posted.error());
    }
  });
  const UriSchemeHandler* handler = core_.uri_scheme(scheme);
  if (handler == nullptr) {
    return;  // the responder fails the request as it goes
  }
  const auto window = core_.live_window(id);
  const std::string label = window ? window->label : std::string();
  App handle = core_.app();
  const UriSchemeContext context{handle, label};
  guarded([&] { (*handler)(context, request, std::move(responder)); });
}

}  // namespace framework::detail
