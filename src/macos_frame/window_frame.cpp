#include "macos_frame/window_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <type_traits>

#include "config/app_identity.h"
#include "support/log.h"
#include "support/panic.h"

namespace quelmor_desktop::macos_frame {
namespace {

namespace native = framework::native;

// The state block is plain storage that outlives no destructor call: the ivars must need none.
static_assert(std::is_trivially_destructible_v<WindowFrameIvars>);
static_assert(sizeof(WindowFrameIvars) == 24 && alignof(WindowFrameIvars) == 8);

// The ivars of a frame view; none for a view whose class keeps too little state (a class of the
// same name made elsewhere and used unchanged).
WindowFrameIvars* ivars_of(const native::View& view) {
  const std::span<std::byte> block = view.state_block();
  if (block.size() < sizeof(WindowFrameIvars)) return nullptr;
  return std::launder(reinterpret_cast<WindowFrameIvars*>(block.data()));
}

// The first click on an inactive window reaches the view, so a move can start at once.
bool accepts_first_mouse(const native::View&, const native::MouseEvent&) {
  return true;
}

void mouse_down(const native::View& view, const native::MouseEvent& event) {
  WindowFrameIvars* ivars = ivars_of(view);
  if (ivars == nullptr) return;
  ivars->pending_double_click.reset();
  const auto window = view.window();
  if (!window) return;
  if (event.click_count == 2) {
    // The zoom waits for the release: it happens only if the pointer stayed where it was.
    ivars->pending_double_click = event.location_in_window;
    return;
  }
  window->perform_window_drag(event);
}

void mouse_up(const native::View& view, const native::MouseEvent& event) {
  if (event.click_count != 2) return;
  WindowFrameIvars* ivars = ivars_of(view);
  if (ivars == nullptr) return;
  const auto pending = std::exchange(ivars->pending_double_click, std::nullopt);
  // Exact comparison on purpose: a pointer that moved at all between press and release is a drag,
  // and NaN never matches.
  if (!pending || pending->x != event.location_in_window.x ||
      pending->y != event.location_in_window.y) {
    return;
  }
  if (const auto window = view.window()) window->zoom();
}

}  // namespace

std::string window_frame_class_name() {
  return fmt::format("quelmor_desktop::macos_frame::QuelmorWindowFrame{}", identity::version());
}

native::ViewClass register_window_frame_class(native::NativeViews& views) {
  // The backend keeps the process's classes: once registered, the class is found again, for every
  // later window and also when another part of the process registered the name first.
  const std::string name = window_frame_class_name();
  std::optional<native::ViewClass> view_class = views.find_view_class(name);
  if (!view_class) {
    auto registered = views.register_view_class({
        .name = name,
        .handlers = {.accepts_first_mouse = accepts_first_mouse,
                     .mouse_down = mouse_down,
                     .mouse_up = mouse_up},
        .state_size = sizeof(WindowFrameIvars),
        .state_alignment = alignof(WindowFrameIvars),
    });
    if (registered) {
      view_class = *registered;
    } else if (registered.error().kind() == framework::ErrorKind::already_exists) {
      // Registered by someone else between the lookup and here.
      view_class = views.find_view_class(name);
    }
    if (!view_class) {
      support::fatal_stop(
          fmt::format("could not register the view class {}", name),
          registered ? "not found after registration" : registered.error().message());
    }
  }
  if (view_class->state_size() < sizeof(WindowFrameIvars)) {
    support::fatal_stop(fmt::format("view class {} has no ivars", name), "its views keep no state");
  }
  return *view_class;
}

native::Rect webview_frame_in(const native::Rect& bounds, bool fullscreen) {
  const double inset = fullscreen ? 0.0 : FRAME_INSET;
  // Inset on the right, the top and the bottom; the left edge stays at 0, whatever the bounds'
  // own origin.
  return {
      {0.0, inset},
      {std::max(bounds.size.width - inset, 0.0), std::max(bounds.size.height - 2 * inset, 0.0)}};
}

void layout_webview_in_frame(const native::View& webview, bool fullscreen) {
  const auto superview = webview.superview();
  if (!superview) return;
  webview.set_frame(webview_frame_in(superview->bounds(), fullscreen));
}

void install_window_frame(const native::WebviewObjects& objects) {
  const native::View& webview = objects.webview;
  const auto superview = webview.superview();
  if (!superview) {
    support::log::error(LOG_TARGET, "window_frame_parent_unavailable");
    return;
  }
  const native::Rect bounds = superview->bounds();
  const native::ViewClass view_class = register_window_frame_class(webview.views());
  auto frame = webview.views().create_view(view_class, bounds);
  if (!frame) {
    support::fatal_stop(fmt::format("could not create a {} view", view_class.name()),
                        frame.error().message());
  }
  if (WindowFrameIvars* ivars = ivars_of(*frame); ivars != nullptr) {
    new (ivars) WindowFrameIvars{};
  }
  // Stretching with the superview is the backend's rule for subviews; directly behind the web view.
  superview->add_subview(*frame, native::Ordering::below, webview);
  layout_webview_in_frame(webview, false);
}

}  // namespace quelmor_desktop::macos_frame
