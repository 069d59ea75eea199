#pragma once
// The native-view interface on GTK widgets. Views are widgets, numbered the first time they are
// handed out; windows are app windows, numbered by their framework id. View classes registered at
// run time become GObject types derived from GtkEventBox, with the class's handlers behind their
// button events and a zero-filled state block per instance.
//
// Frames are in the superview's coordinates with the origin at its top left. A view added to a
// GtkOverlay (the web view's superview is one) keeps the distances from its frame to its
// superview's edges when the superview is resized, like a view that stretches with its superview.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "framework/native_view.h"

namespace framework::backend_gtk {

class Backend;

class NativeViews final : public native::NativeViews {
 public:
  explicit NativeViews(Backend& backend) : backend_(&backend) {}

  native::View view_of(GtkWidget* widget);
  GtkWidget* widget_of(std::uint64_t view) const;

  // Event handling of registered classes (called from their GObject class functions).
  gboolean press(GtkWidget* widget, GdkEventButton* event);
  gboolean release(GtkWidget* widget, GdkEventButton* event);
  gboolean motion(GtkWidget* widget, GdkEventMotion* event);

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
  struct Press {
    std::uint64_t token = 0;
    GtkWidget* widget = nullptr;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    double x = 0;
    double y = 0;
    std::int64_t clicks = 1;
  };

  native::MouseEvent mouse_event(GtkWidget* widget, double x, double y, std::int64_t clicks,
                                 std::uint64_t token) const;
  void place(GtkWidget* widget, const native::Rect& frame);
  static void on_destroy(GtkWidget* widget, gpointer self) noexcept;
  static void on_finalized(gpointer self, GObject* widget) noexcept;

  Backend* backend_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, GtkWidget*> views_;
  // Frames given before a view has a superview, applied when it gets one.
  std::map<std::uint64_t, native::Rect> pending_frames_;
  std::uint64_t next_token_ = 1;
  std::optional<Press> last_press_;
  // A window move asked for during a press; it starts at the first motion with the button held.
  std::optional<std::pair<std::uint64_t, Press>> pending_drag_;
};

}  // namespace framework::backend_gtk
