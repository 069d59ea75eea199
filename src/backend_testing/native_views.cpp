/*
 * Models native windows and views in memory for tests, keyed by ids from a single counter that
 * windows, views and view classes all draw from. A window is a content view carrying the window
 * id, with the webview as its only subview and three 12×12 standard buttons kept outside the view
 * tree. Views form a tree through superview links and ordered subview lists. Class-backed views
 * get zeroed, aligned state storage and forward mouse calls to their class's handlers. Window
 * drags and zooms are only recorded, so tests can inspect them afterwards.
 */
#include "backend_testing/native_views.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace framework::backend_testing {

using native::MouseEvent;
using native::Rect;
using native::View;

// Both views start with the same bounds at the origin, so the webview fills the content view.
native::WebviewObjects TestNativeViews::make_window(native::Size content_size) {
  const std::uint64_t window = next_id_++;
  const Rect bounds{{0, 0}, content_size};
  const std::uint64_t content = add_view(bounds);
  const std::uint64_t webview = add_view(bounds);
  // Only the content view holds the window id; the webview finds its window through its superview.
  state_of(content).window = window;
  state_of(content).subviews.push_back(webview);
  state_of(webview).superview = content;
  WindowState& state = windows_[window];
  state.content_view = content;
  for (const auto button :
       {native::WindowButton::close, native::WindowButton::minimize, native::WindowButton::zoom}) {
    state.buttons[button] = add_view(Rect{{0, 0}, {12, 12}});
  }
  return {View(*this, webview), native::Window(*this, window)};
}

std::uint64_t TestNativeViews::add_view(const Rect& frame) {
  const std::uint64_t id = next_id_++;
  views_[id].frame = frame;
  return id;
}

// Every lookup of a view id goes through here, so an unknown id throws instead of silently
// creating an empty entry.
TestNativeViews::ViewState& TestNativeViews::state_of(std::uint64_t view) {
  const auto found = views_.find(view);
  if (found == views_.end()) throw std::logic_error(fmt::format("no test view {}", view));
  return found->second;
}

// Reuses the throwing lookup; it only reads, so the const_cast changes nothing.
const TestNativeViews::ViewState& TestNativeViews::view(const View& view) const {
  return const_cast<TestNativeViews*>(this)->state_of(view.id());
}

// `at` throws for a window id that make_window never returned.
const TestNativeViews::WindowState& TestNativeViews::window(const native::Window& window) const {
  return windows_.at(window.id());
}

std::vector<View> TestNativeViews::subviews(const View& view) {
  std::vector<View> result;
  for (const std::uint64_t child : state_of(view.id()).subviews) result.emplace_back(*this, child);
  return result;
}

// Views from add_view, including windows' content views and webviews, have no class and so no
// name.
std::optional<std::string> TestNativeViews::class_name(const View& view) const {
  const auto& state = this->view(view);
  if (!state.class_id) return std::nullopt;
  return classes_.at(*state.class_id).definition.name;
}

const native::ViewClassHandlers* TestNativeViews::handlers_of(const View& view) const {
  const auto& state = this->view(view);
  if (!state.class_id) return nullptr;
  return &classes_.at(*state.class_id).definition.handlers;
}

// Without a class, or a class that sets no accepts_first_mouse handler, the answer is false.
bool TestNativeViews::accepts_first_mouse(const View& view, const MouseEvent& event) {
  const auto* handlers = handlers_of(view);
  return handlers && handlers->accepts_first_mouse && handlers->accepts_first_mouse(view, event);
}

void TestNativeViews::mouse_down(const View& view, const MouseEvent& event) {
  if (const auto* handlers = handlers_of(view); handlers && handlers->mouse_down) {
    handlers->mouse_down(view, event);
  }
}

void TestNativeViews::mouse_up(const View& view, const MouseEvent& event) {
  if (const auto* handlers = handlers_of(view); handlers && handlers->mouse_up) {
    handlers->mouse_up(view, event);
  }
}

// A view with no superview is left as it is; otherwise its id is erased from the parent's list and
// the link cleared.
void TestNativeViews::remove_from_superview(const View& view) {
  ViewState& state = state_of(view.id());
  if (!state.superview) return;
  std::erase(state_of(*state.superview).subviews, view.id());
  state.superview.reset();
}

// Afterwards standard_button_impl returns nullopt for that button.
void TestNativeViews::remove_button(const native::Window& window, native::WindowButton button) {
  windows_.at(window.id()).buttons.erase(button);
}

// Names must be unique; the check is a linear scan, and a duplicate fails with already_exists
// before any id is used.
Result<native::ViewClass> TestNativeViews::register_view_class_impl(
    native::ViewClassDefinition definition) {
  for (const auto& [id, existing] : classes_) {
    if (existing.definition.name == definition.name) {
      return fail(ErrorKind::already_exists,
                  fmt::format("a view class named {} exists", definition.name));
    }
  }
  const std::uint64_t id = next_id_++;
  native::ViewClass registered(id, definition.name, definition.state_size);
  classes_.emplace(id, ClassState{std::move(definition)});
  return registered;
}

std::optional<native::ViewClass> TestNativeViews::find_view_class_impl(std::string_view name) {
  for (const auto& [id, existing] : classes_) {
    if (existing.definition.name == name) {
      return native::ViewClass(id, existing.definition.name, existing.definition.state_size);
    }
  }
  return std::nullopt;
}

Result<View> TestNativeViews::create_view_impl(const native::ViewClass& view_class,
                                               const Rect& frame) {
  const auto found = classes_.find(view_class.id());
  if (found == classes_.end()) return fail(ErrorKind::backend, "unknown view class");
  const auto& definition = found->second.definition;
  const std::uint64_t id = add_view(frame);
  ViewState& state = state_of(id);
  state.class_id = view_class.id();
  // Extra `align` bytes leave room to shift the block onto an aligned address. For example, with
  // align 8 and a buffer at an address ending in 5, the offset is (8 − 5) % 8 = 3; an already
  // aligned buffer gets (8 − 0) % 8 = 0.
  if (definition.state_size > 0) {
    const std::size_t align = definition.state_alignment;
    state.storage = std::make_unique<std::byte[]>(definition.state_size + align);
    const auto address = reinterpret_cast<std::uintptr_t>(state.storage.get());
    state.state_offset = (align - address % align) % align;
    state.state_size = definition.state_size;
    // The whole buffer is zeroed, so every new view's state block starts at all zeros.
    std::memset(state.storage.get(), 0, definition.state_size + align);
  }
  return View(*this, id);
}

std::optional<View> TestNativeViews::superview_impl(std::uint64_t view) {
  const auto& superview = state_of(view).superview;
  if (!superview) return std::nullopt;
  return View(*this, *superview);
}

Rect TestNativeViews::bounds_impl(std::uint64_t view) {
  return Rect{{0, 0}, state_of(view).frame.size};
}

void TestNativeViews::set_frame_impl(std::uint64_t view, const Rect& frame) {
  state_of(view).frame = frame;
}

void TestNativeViews::add_subview_impl(std::uint64_t parent, std::uint64_t child,
                                       native::Ordering ordering, std::uint64_t relative_to) {
  View child_view(*this, child);
  // Detaching first means adding an existing child moves it rather than listing it twice.
  remove_from_superview(child_view);
  auto& siblings = state_of(parent).subviews;
  auto position = std::find(siblings.begin(), siblings.end(), relative_to);
  // When relative_to is not a sibling, below puts the child first and above puts it last. A found
  // sibling gets the child placed after it for above and before it for below.
  if (position == siblings.end()) {
    position = ordering == native::Ordering::below ? siblings.begin() : siblings.end();
  } else if (ordering == native::Ordering::above) {
    ++position;
  }
  siblings.insert(position, child);
  state_of(child).superview = parent;
}

// Climbs superview links until some view carries a window id; a detached tree yields nullopt.
std::optional<native::Window> TestNativeViews::window_of_impl(std::uint64_t view) {
  std::optional<std::uint64_t> current = view;
  while (current) {
    const ViewState& state = state_of(*current);
    if (state.window) return native::Window(*this, *state.window);
    current = state.superview;
  }
  return std::nullopt;
}

void TestNativeViews::set_hidden_impl(std::uint64_t view, bool hidden) {
  state_of(view).hidden = hidden;
}

std::span<std::byte> TestNativeViews::state_block_impl(std::uint64_t view) {
  ViewState& state = state_of(view);
  // Views without a class, or whose class has a state size of zero, return an empty span.
  if (!state.storage) return {};
  return {state.storage.get() + state.state_offset, state.state_size};
}

// No movement is simulated; each drag event is appended so a test can check what was requested.
void TestNativeViews::perform_window_drag_impl(std::uint64_t window, const MouseEvent& event) {
  windows_.at(window).drags.push_back(event);
}

void TestNativeViews::zoom_impl(std::uint64_t window) {
  ++windows_.at(window).zooms;
}

std::optional<View> TestNativeViews::standard_button_impl(std::uint64_t window,
                                                          native::WindowButton button) {
  const auto& buttons = windows_.at(window).buttons;
  const auto found = buttons.find(button);
  if (found == buttons.end()) return std::nullopt;
  return View(*this, found->second);
}

}  // namespace framework::backend_testing
