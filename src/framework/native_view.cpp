#include "framework/native_view.h"

#include <bit>

namespace framework::native {

std::optional<View> View::superview() const {
  return host_->superview_impl(id_);
}
Rect View::bounds() const {
  return host_->bounds_impl(id_);
}
void View::set_frame(const Rect& frame) const {
  host_->set_frame_impl(id_, frame);
}
void View::add_subview(const View& child, Ordering ordering, const View& relative_to) const {
  host_->add_subview_impl(id_, child.id_, ordering, relative_to.id_);
}
std::optional<Window> View::window() const {
  return host_->window_of_impl(id_);
}
void View::set_hidden(bool hidden) const {
  host_->set_hidden_impl(id_, hidden);
}
std::span<std::byte> View::state_block() const {
  return host_->state_block_impl(id_);
}

void Window::perform_window_drag(const MouseEvent& event) const {
  host_->perform_window_drag_impl(id_, event);
}
void Window::zoom() const {
  host_->zoom_impl(id_);
}
std::optional<View> Window::standard_button(WindowButton button) const {
  return host_->standard_button_impl(id_, button);
}

Result<ViewClass> NativeViews::register_view_class(ViewClassDefinition definition) {
  if (definition.name.empty()) {
    return fail(ErrorKind::invalid_argument, "a view class needs a name");
  }
  if (definition.state_size > 0 && !std::has_single_bit(definition.state_alignment)) {
    return fail(ErrorKind::invalid_argument,
                "the state alignment of view class " + definition.name + " is not a power of two");
  }
  return register_view_class_impl(std::move(definition));
}

std::optional<ViewClass> NativeViews::find_view_class(std::string_view name) {
  return find_view_class_impl(name);
}

Result<View> NativeViews::create_view(const ViewClass& view_class, const Rect& frame) {
  return create_view_impl(view_class, frame);
}

}  // namespace framework::native
