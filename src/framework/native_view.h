#pragma once
// The narrow native-view interface: the few view and window operations that the shell's two native
// modules (window frame and window chrome) need, and nothing else. Handles are plain values that
// are valid on the main thread while their window exists; the backend implements the operations
// (GTK widgets there, in-memory objects in tests).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace framework::native {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Ordering { below, above };
enum class WindowButton { close, minimize, zoom };

struct MouseEvent {
  std::int64_t click_count = 1;
  Point location_in_window;
  // The backend's own reference to the event (a window move needs the real press).
  std::uint64_t token = 0;
};

class NativeViews;
class Window;

class View {
 public:
  View(NativeViews& host, std::uint64_t id) : host_(&host), id_(id) {}

  std::uint64_t id() const { return id_; }
  NativeViews& views() const { return *host_; }

  std::optional<View> superview() const;
  Rect bounds() const;
  void set_frame(const Rect& frame) const;
  // Adds `child` to this view, directly below or above `relative_to` (one of its subviews).
  void add_subview(const View& child, Ordering ordering, const View& relative_to) const;
  std::optional<Window> window() const;
  void set_hidden(bool hidden) const;
  // The per-instance block of a view whose class registered one: zero-filled when the view is
  // made, aligned as registered; empty for views of other classes.
  std::span<std::byte> state_block() const;

  friend bool operator==(const View& a, const View& b) { return a.id_ == b.id_; }

 private:
  NativeViews* host_;
  std::uint64_t id_;
};

class Window {
 public:
  Window(NativeViews& host, std::uint64_t id) : host_(&host), id_(id) {}

  std::uint64_t id() const { return id_; }

  // Moves the window with the pointer, starting from the press of `event`.
  void perform_window_drag(const MouseEvent& event) const;
  // Toggles between maximised and the previous size.
  void zoom() const;
  // The window's own close, minimise or zoom control, if it has that one.
  std::optional<View> standard_button(WindowButton button) const;

  friend bool operator==(const Window& a, const Window& b) { return a.id_ == b.id_; }

 private:
  NativeViews* host_;
  std::uint64_t id_;
};

// Event handlers of a view class registered at run time. Missing handlers decline first clicks
// and ignore presses and releases. Presses and releases are those of the primary button only, as
// AppKit's mouseDown: and mouseUp:; the other buttons' presses reach no handler.
struct ViewClassHandlers {
  std::function<bool(const View&, const MouseEvent&)> accepts_first_mouse;
  std::function<void(const View&, const MouseEvent&)> mouse_down;
  std::function<void(const View&, const MouseEvent&)> mouse_up;
};

struct ViewClassDefinition {
  std::string name;
  ViewClassHandlers handlers;
  std::size_t state_size = 0;
  std::size_t state_alignment = alignof(std::max_align_t);
};

class ViewClass {
 public:
  ViewClass(std::uint64_t id, std::string name, std::size_t state_size)
      : id_(id), name_(std::move(name)), state_size_(state_size) {}

  std::uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  // The size of the per-instance block; 0 for a class that has none.
  std::size_t state_size() const { return state_size_; }

 private:
  std::uint64_t id_;
  std::string name_;
  std::size_t state_size_;
};

// The web view of a window and the window around it, as handed to code run with the native
// web view on the main thread.
struct WebviewObjects {
  View webview;
  Window window;
};

// Implemented by each backend. The public functions check what they can once; the `_impl`
// functions do the platform's work.
class NativeViews {
 public:
  virtual ~NativeViews() = default;

  // A class name already registered in the process is refused with ErrorKind::already_exists;
  // look the class up then.
  Result<ViewClass> register_view_class(ViewClassDefinition definition);
  std::optional<ViewClass> find_view_class(std::string_view name);
  Result<View> create_view(const ViewClass& view_class, const Rect& frame);

 protected:
  virtual Result<ViewClass> register_view_class_impl(ViewClassDefinition definition) = 0;
  virtual std::optional<ViewClass> find_view_class_impl(std::string_view name) = 0;
  virtual Result<View> create_view_impl(const ViewClass& view_class, const Rect& frame) = 0;

  virtual std::optional<View> superview_impl(std::uint64_t view) = 0;
  virtual Rect bounds_impl(std::uint64_t view) = 0;
  virtual void set_frame_impl(std::uint64_t view, const Rect& frame) = 0;
  virtual void add_subview_impl(std::uint64_t parent, std::uint64_t child, Ordering ordering,
                                std::uint64_t relative_to) = 0;
  virtual std::optional<Window> window_of_impl(std::uint64_t view) = 0;
  virtual void set_hidden_impl(std::uint64_t view, bool hidden) = 0;
  virtual std::span<std::byte> state_block_impl(std::uint64_t view) = 0;

  virtual void perform_window_drag_impl(std::uint64_t window, const MouseEvent& event) = 0;
  virtual void zoom_impl(std::uint64_t window) = 0;
  virtual std::optional<View> standard_button_impl(std::uint64_t window, WindowButton button) = 0;

 private:
  friend class View;
  friend class Window;
};

}  // namespace framework::native
