#pragma once
// In-memory views and windows behind the native-view interface. Each test window gets a content
// view (the web view's superview, sized like the window's inner size), the web view inside it
// and the three window buttons. Tests press and release views to drive registered classes, and
// read frames, subview order, drags and zooms back.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/native_view.h"

namespace framework::backend_testing {

class TestNativeViews final : public native::NativeViews {
 public:
  struct ViewState {
    std::optional<std::uint64_t> class_id;
    native::Rect frame;
    std::optional<std::uint64_t> superview;
    std::vector<std::uint64_t> subviews;  // back to front
    std::optional<std::uint64_t> window;  // set on a window's content view
    bool hidden = false;
    std::unique_ptr<std::byte[]> storage;
    std::size_t state_offset = 0;
    std::size_t state_size = 0;
  };
  struct WindowState {
    std::uint64_t content_view = 0;
    std::vector<native::MouseEvent> drags;
    int zooms = 0;
    std::map<native::WindowButton, std::uint64_t> buttons;
  };

  // Used by backend_testing when it makes a window.
  native::WebviewObjects make_window(native::Size content_size);

  // Drive a view as the platform's event dispatch would.
  bool accepts_first_mouse(const native::View& view, const native::MouseEvent& event);
  void mouse_down(const native::View& view, const native::MouseEvent& event);
  void mouse_up(const native::View& view, const native::MouseEvent& event);

  // Scenario controls.
  void remove_from_superview(const native::View& view);
  void remove_button(const native::Window& window, native::WindowButton button);

  const ViewState& view(const native::View& view) const;
  const WindowState& window(const native::Window& window) const;
  std::vector<native::View> subviews(const native::View& view);
  std::optional<std::string> class_name(const native::View& view) const;

 protected:
  Result<native::ViewClass> register_view_class_impl(
      native::ViewClassDefinition definition) override;
  std::optional<native::ViewClass> find_view_class_impl(std::string_view name) override;
  Result<native::View> create_view_impl(const native::ViewClass& view_class,
                                        const native::Rect& frame) override;
  std::optional<native::View> superview_impl(std::uint64_t view) override;
  native::Rect bounds_impl(std::uint64_t view) override;
  void set_frame_impl(std::uint64_t view, const native::Rect& frame) override;
  void add_subview_impl(std::uint64_t parent, std::uint64_t child, native::Ordering ordering,
                        std::uint64_t relative_to) override;
  std::optional<native::Window> window_of_impl(std::uint64_t view) override;
  void set_hidden_impl(std::uint64_t view, bool hidden) override;
  std::span<std::byte> state_block_impl(std::uint64_t view) override;
  void perform_window_drag_impl(std::uint64_t window, const native::MouseEvent& event) override;
  void zoom_impl(std::uint64_t window) override;
  std::optional<native::View> standard_button_impl(std::uint64_t window,
                                                   native::WindowButton button) override;

 private:
  struct ClassState {
    native::ViewClassDefinition definition;
  };

  std::uint64_t add_view(const native::Rect& frame);
  ViewState& state_of(std::uint64_t view);
  const native::ViewClassHandlers* handlers_of(const native::View& view) const;

  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, ViewState> views_;
  std::map<std::uint64_t, WindowState> windows_;
  std::map<std::uint64_t, ClassState> classes_;
};

}  // namespace framework::backend_testing
