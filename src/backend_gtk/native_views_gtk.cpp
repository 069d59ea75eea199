/*
 * Turns view class definitions into GObject subclasses of GtkEventBox, each instance owning a
 * zeroed state block of the definition's size and alignment, and routes their button and motion
 * events into this object, which counts clicks and calls the definition's handlers. Widgets are
 * given numeric view ids on first sight through object data, and a weak reference removes the id
 * once the widget is finalized. Frames are applied as margins inside a GtkOverlay; a frame set
 * before the widget is in an overlay waits in pending_frames_ until add_subview places it there. A
 * window move works in two steps: a handler asks for a drag with the token of the current press,
 * and the next motion with the button still held starts the window manager's move.
 */
#include "backend_gtk/native_views_gtk.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "backend_gtk/internal.h"
#include "framework/detail/guard.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::backend_gtk {
namespace {

constexpr std::string_view LOG_TARGET = BACKEND_GTK_TARGET;

// A registered view class: its definition and the backend that dispatches its events. Types are
// registered once per process and never go away, so neither does this.
struct ClassInfo {
  // The handlers and the size and alignment of each view's state block.
  native::ViewClassDefinition definition;
  // Set after registration succeeds; frame_finalize uses it to find the parent class.
  GType type = 0;
  NativeViews* views = nullptr;
};

struct FrameClass {
  // The parent class struct must come first, since GObject lays the subclass out over it.
  GtkEventBoxClass parent;
  // Set from the class data in frame_class_init, so every instance reaches its definition through
  // its class.
  ClassInfo* info;
};

struct FrameInstance {
  // Must come first: the widget pointer is cast straight to this struct.
  GtkEventBox parent;
  // Null when the definition asks for no state.
  std::byte* state;
};

GQuark view_id_quark() {
  static const GQuark quark = g_quark_from_static_string("framework-native-view-id");
  return quark;
}

// Guards the registry, which registering, looking up and state_block all read.
std::mutex& class_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, ClassInfo*, std::less<>>& class_registry() {
  static std::map<std::string, ClassInfo*, std::less<>> registry;
  return registry;
}

// GType names allow letters, digits, '_', '-' and '+' only. Every other byte (and '-', so the
// mapping stays one to one) becomes '-' and two hex digits.
std::string gtype_name(std::string_view name) {
  // "my.view" becomes "FrameworkView_my-2eview", and a literal "-" becomes "-2d", so two distinct
  // names never meet in one type name.
  std::string result = "FrameworkView_";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '_') {
      result += c;
    } else {
      result += fmt::format("-{:02x}", byte);
    }
  }
  return result;
}

// Valid only for instances of a type registered here; the other widgets have no FrameClass to
// read.
ClassInfo* info_of(GtkWidget* widget) {
  auto* klass = reinterpret_cast<FrameClass*>(G_OBJECT_GET_CLASS(widget));
  return klass->info;
}

void frame_finalize(GObject* object) {
  auto* instance = reinterpret_cast<FrameInstance*>(object);
  const ClassInfo* info = info_of(GTK_WIDGET(object));
  if (instance->state != nullptr) {
    ::operator delete(instance->state, std::align_val_t(info->definition.state_alignment));
  }
  // Chains to GtkEventBox's finalize through the registered type's parent class.
  G_OBJECT_CLASS(g_type_class_peek_parent(g_type_class_peek(info->type)))->finalize(object);
}

gboolean frame_press(GtkWidget* widget, GdkEventButton* event) {
  // Each handler's return value goes back to GTK, which stops propagating the event when it is
  // TRUE.
  return detail::guarded([&] { return info_of(widget)->views->press(widget, event); });
}
gboolean frame_release(GtkWidget* widget, GdkEventButton* event) {
  return detail::guarded([&] { return info_of(widget)->views->release(widget, event); });
}
gboolean frame_motion(GtkWidget* widget, GdkEventMotion* event) {
  return detail::guarded([&] { return info_of(widget)->views->motion(widget, event); });
}

void frame_class_init(gpointer klass, gpointer data) {
  auto* frame = static_cast<FrameClass*>(klass);
  frame->info = static_cast<ClassInfo*>(data);
  G_OBJECT_CLASS(klass)->finalize = frame_finalize;
  auto* widget = GTK_WIDGET_CLASS(klass);
  widget->button_press_event = frame_press;
  widget->button_release_event = frame_release;
  widget->motion_notify_event = frame_motion;
}

void frame_instance_init(GTypeInstance* object, gpointer klass) {
  auto* instance = reinterpret_cast<FrameInstance*>(object);
  const ClassInfo* info = static_cast<FrameClass*>(klass)->info;
  instance->state = nullptr;
  if (info->definition.state_size > 0) {
    instance->state = static_cast<std::byte*>(::operator new(
        info->definition.state_size, std::align_val_t(info->definition.state_alignment)));
    // The block starts zeroed, so a handler sees zeroes until it writes.
    std::memset(instance->state, 0, info->definition.state_size);
  }
  // An input-only window: the view takes presses but draws nothing, so what lies behind it (the
  // window's background colour) shows.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(object), FALSE);
  // Without these masks the event box would not be sent the press, release and button-held motion
  // events the handlers need.
  gtk_widget_add_events(GTK_WIDGET(object),
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
}

native::Rect allocation_rect(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // Bounds in the widget's own coordinates, so the origin is always zero.
  return {{0, 0}, {static_cast<double>(allocation.width), static_cast<double>(allocation.height)}};
}

}  // namespace

// The same widget always yields the same id. Zero data means no id yet, so a zero id would be
// indistinguishable from none. The weak reference erases the entry when the widget is finalized,
// so widget_of never returns a freed widget for an old id.
native::View NativeViews::view_of(GtkWidget* widget) {
  const auto known =
      reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(widget), view_id_quark()));
  if (known != 0) return native::View(*this, known);
  const std::uint64_t id = next_id_++;
  g_object_set_qdata(G_OBJECT(widget), view_id_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
  g_object_weak_ref(G_OBJECT(widget), on_finalized, this);
  views_.emplace(id, widget);
  return native::View(*this, id);
}

GtkWidget* NativeViews::widget_of(std::uint64_t view) const {
  const auto found = views_.find(view);
  return found == views_.end() ? nullptr : found->second;
}

void NativeViews::on_finalized(gpointer self, GObject* widget) noexcept {
  auto* views = static_cast<NativeViews*>(self);
  // Erasing by widget pointer scans the whole map.
  std::erase_if(views->views_, [&](const auto& entry) {
    return entry.second == reinterpret_cast<GtkWidget*>(widget);
  });
}

void NativeViews::on_destroy(GtkWidget* widget, gpointer) noexcept {
  // Views made here hold a reference of their own until their window (or anyone) destroys them.
  g_object_unref(widget);
}

Result<native::ViewClass> NativeViews::register_view_class_impl(
    native::ViewClassDefinition definition) {
  std::lock_guard lock(class_mutex());
  const std::string type_name = gtype_name(definition.name);
  // The GType table is checked too, since a type of the same name may have been registered outside
  // this registry.
  if (class_registry().contains(definition.name) || g_type_from_name(type_name.c_str()) != 0) {
    return fail(ErrorKind::already_exists,
                fmt::format("a view class named {} is registered already", definition.name));
  }
  // Handed to GObject as class data and kept in the registry; it is freed only when registration
  // fails.
  auto* info = new ClassInfo{std::move(definition), 0, this};
  const GTypeInfo type_info{
      sizeof(FrameClass),
      nullptr,
      nullptr,
      frame_class_init,
      nullptr,
      info,
      sizeof(FrameInstance),
      0,
      frame_instance_init,
      nullptr,
  };
  // Class initialization runs later, on the first use of the class, so info->type is already set
  // by then.
  info->type = g_type_register_static(GTK_TYPE_EVENT_BOX, type_name.c_str(), &type_info,
                                      static_cast<GTypeFlags>(0));
  if (info->type == 0) {
    const std::string name = info->definition.name;
    delete info;
    return fail(ErrorKind::backend, fmt::format("GObject refused the view class {}", name));
  }
  class_registry().emplace(info->definition.name, info);
  return native::ViewClass(info->type, info->definition.name, info->definition.state_size);
}

std::optional<native::ViewClass> NativeViews::find_view_class_impl(std::string_view name) {
  std::lock_guard lock(class_mutex());
  if (const auto found = class_registry().find(name); found != class_registry().end()) {
    return native::ViewClass(found->second->type, found->second->definition.name,
                             found->second->definition.state_size);
  }
  // A widget type of that name made elsewhere in the process is used as it is, without handlers
  // or state.
  const GType type = g_type_from_name(gtype_name(name).c_str());
  if (type != 0 && g_type_is_a(type, GTK_TYPE_WIDGET)) {
    // A foreign widget type gets no state block.
    return native::ViewClass(type, std::string(name), 0);
  }
  return std::nullopt;
}

Result<native::View> NativeViews::create_view_impl(const native::ViewClass& view_class,
                                                   const native::Rect& frame) {
  const auto type = static_cast<GType>(view_class.id());
  // Foreign types found by name may be abstract or not widgets at all.
  if (!g_type_is_a(type, GTK_TYPE_WIDGET) || G_TYPE_IS_ABSTRACT(type)) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("view class {} cannot make views", view_class.name()));
  }
  GtkWidget* widget = GTK_WIDGET(g_object_new(type, nullptr));
  // Takes ownership of the floating reference; the destroy handler gives it back.
  g_object_ref_sink(widget);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  const native::View view = view_of(widget);
  // Kept until the view is in an overlay, where the frame can be applied.
  pending_frames_[view.id()] = frame;
  return view;
}

std::optional<native::View> NativeViews::superview_impl(std::uint64_t view) {
  GtkWidget* widget = widget_of(view);
  if (widget == nullptr) return std::nullopt;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr) return std::nullopt;
  // The parent is given an id on demand, like any widget.
  return view_of(parent);
}

native::Rect NativeViews::bounds_impl(std::uint64_t view) {
  GtkWidget* widget = widget_of(view);
  if (widget == nullptr) return {};
  if (gtk_widget_get_parent(widget) == nullptr) {
    // An unplaced view reports the size of its waiting frame, since it has no allocation of its
    // own to read yet.
    if (const auto pending = pending_frames_.find(view); pending != pending_frames_.end()) {
      return {{0, 0}, pending->second.size};
    }
  }
  return allocation_rect(widget);
}

void NativeViews::place(GtkWidget* widget, const native::Rect& frame) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // Margins are measured from the parent's current allocation: in an 800 x 600 overlay a frame at
  // (10, 20) of 100 x 50 gives start 10, top 20, end 690 and bottom 530.
  const native::Rect bounds = allocation_rect(parent);
  const auto margin = [](double value) {
    // Negative margins become 0 and very large ones are capped at 32768.
    return static_cast<gint>(std::clamp(std::lround(value), 0L, 1L << 15));
  };
  gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
  gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
  gtk_widget_set_margin_start(widget, margin(frame.origin.x));
  gtk_widget_set_margin_top(widget, margin(frame.origin.y));
  gtk_widget_set_margin_end(widget, margin(bounds.size.width - frame.origin.x - frame.size.width));
  gtk_widget_set_margin_bottom(widget,
                               margin(bounds.size.height - frame.origin.y - frame.size.height));
}

void NativeViews::set_frame_impl(std::uint64_t view, const native::Rect& frame) {
  GtkWidget* widget = widget_of(view);
  if (widget == nullptr) return;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // The frame is stored whether or not the widget has a parent; add_subview applies it on entering
  // an overlay.
  if (parent == nullptr || !GTK_IS_OVERLAY(parent)) {
    // Outside an overlay GTK lays the widget out itself; the frame waits for an overlay.
    pending_frames_[view] = frame;
    return;
  }
  pending_frames_.erase(view);
  place(widget, frame);
}

void NativeViews::add_subview_impl(std::uint64_t parent_id, std::uint64_t child_id,
                                   native::Ordering ordering, std::uint64_t relative_to) {
  GtkWidget* parent = widget_of(parent_id);
  GtkWidget* child = widget_of(child_id);
  GtkWidget* relative = widget_of(relative_to);
  if (parent == nullptr || child == nullptr || !GTK_IS_OVERLAY(parent)) {
    support::log::error(LOG_TARGET, "a subview can only be added to an overlay");
    return;
  }
  // The extra reference keeps the child alive between leaving its old container, which drops that
  // container's reference, and joining the overlay.
  if (GtkWidget* old_parent = gtk_widget_get_parent(child); old_parent != nullptr) {
    g_object_ref(child);
    gtk_container_remove(GTK_CONTAINER(old_parent), child);
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), child);
    g_object_unref(child);
  } else {
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), child);
  }
  // Overlay layers stack by index, higher above; the overlay's main child lies below them all.
  int index = 0;
  if (relative != nullptr && gtk_widget_get_parent(relative) == parent &&
      relative != gtk_bin_get_child(GTK_BIN(parent))) {
    gtk_container_child_get(GTK_CONTAINER(parent), relative, "index", &index, nullptr);
    if (ordering == native::Ordering::above) ++index;
  }
  gtk_overlay_reorder_overlay(GTK_OVERLAY(parent), child, index);
  // The frame is placed after the reorder, once the child is in the overlay whose size the margins
  // are measured against.
  if (const auto pending = pending_frames_.find(child_id); pending != pending_frames_.end()) {
    place(child, pending->second);
    pending_frames_.erase(pending);
  }
  gtk_widget_show(child);
}

std::optional<native::Window> NativeViews::window_of_impl(std::uint64_t view) {
  GtkWidget* widget = widget_of(view);
  if (widget == nullptr) return std::nullopt;
  AppWindow* window = backend_->window_of_widget(widget);
  if (window == nullptr) return std::nullopt;
  return native::Window(*this, window->id);
}

void NativeViews::set_hidden_impl(std::uint64_t view, bool hidden) {
  if (GtkWidget* widget = widget_of(view); widget != nullptr) {
    gtk_widget_set_visible(widget, !hidden);
  }
}

std::span<std::byte> NativeViews::state_block_impl(std::uint64_t view) {
  GtkWidget* widget = widget_of(view);
  if (widget == nullptr) return {};
  std::lock_guard lock(class_mutex());
  // A widget of a foreign type matches no registered class and gets an empty span.
  for (const auto& [name, info] : class_registry()) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, info->type)) {
      auto* instance = reinterpret_cast<FrameInstance*>(widget);
      const ClassInfo* own = info_of(widget);
      if (instance->state == nullptr) return {};
      return {instance->state, own->definition.state_size};
    }
  }
  return {};
}

native::MouseEvent NativeViews::mouse_event(GtkWidget* widget, double x, double y,
                                            std::int64_t clicks, std::uint64_t token) const {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  // Positions are given relative to the window's content, the toplevel's single child, not to the
  // toplevel itself; untranslated when there is none.
  GtkWidget* content = GTK_IS_BIN(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : toplevel;
  gint window_x = static_cast<gint>(x);
  gint window_y = static_cast<gint>(y);
  if (content != nullptr) {
    gtk_widget_translate_coordinates(widget, content, static_cast<gint>(x), static_cast<gint>(y),
                                     &window_x, &window_y);
  }
  return {clicks, {static_cast<double>(window_x), static_cast<double>(window_y)}, token};
}

gboolean NativeViews::press(GtkWidget* widget, GdkEventButton* event) {
  // A view class's press and release handlers hear the primary button only, as AppKit's
  // mouseDown: and mouseUp: do (the other buttons have events of their own there, which no class
  // here asks for). The press is taken all the same, so it reaches nothing behind the view, and
  // it is not counted: clicks of other buttons neither start nor break a double click.
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  // GTK follows a second and third press with extra events of its own; the click count is taken
  // from the plain presses instead, with the desktop's double-click time and distance.
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  // Fallbacks used if the settings do not fill these in.
  gint double_click_time = 400;
  gint double_click_distance = 5;
  g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_time,
               "gtk-double-click-distance", &double_click_distance, nullptr);
  std::int64_t clicks = 1;
  // With 400 ms and 5 pixels, a press on the same view 250 ms and 3 pixels after the last one
  // raises the count from 1 to 2; another widget, a longer gap or a larger move starts again at 1.
  if (last_press_ && last_press_->widget == widget && last_press_->button == event->button &&
      event->time - last_press_->time <= static_cast<guint32>(double_click_time) &&
      std::abs(event->x_root - last_press_->x_root) <= double_click_distance &&
      std::abs(event->y_root - last_press_->y_root) <= double_click_distance) {
    clicks = last_press_->clicks + 1;
  }
  // Each press gets a new token, and a drag asked for an earlier press is dropped, so the request
  // cannot attach to this one.
  last_press_ = Press{next_token_++, widget,   event->button, event->x_root, event->y_root,
                      event->time,   event->x, event->y,      clicks};
  pending_drag_.reset();

  const ClassInfo* info = info_of(widget);
  const native::View view = view_of(widget);
  const native::MouseEvent mouse =
      mouse_event(widget, event->x, event->y, clicks, last_press_->token);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  const bool active = GTK_IS_WINDOW(toplevel) && gtk_window_is_active(GTK_WINDOW(toplevel));
  // In a window that is not active, the press reaches mouse_down only when the class's
  // accepts_first_mouse handler agrees; otherwise it is still taken.
  if (!active) {
    const auto& accepts = info->definition.handlers.accepts_first_mouse;
    if (!accepts || !accepts(view, mouse)) return TRUE;
  }
  if (info->definition.handlers.mouse_down) info->definition.handlers.mouse_down(view, mouse);
  return TRUE;
}

gboolean NativeViews::release(GtkWidget* widget, GdkEventButton* event) {
  // Only the primary button's release ends its press; see press.
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  pending_drag_.reset();
  const ClassInfo* info = info_of(widget);
  // The count and token of the last press go with its release; a release on another widget gets a
  // count of 1, and with no press the token is 0.
  const std::int64_t clicks =
      last_press_ && last_press_->widget == widget ? last_press_->clicks : 1;
  const std::uint64_t token = last_press_ ? last_press_->token : 0;
  if (info->definition.handlers.mouse_up) {
    info->definition.handlers.mouse_up(view_of(widget),
                                       mouse_event(widget, event->x, event->y, clicks, token));
  }
  return TRUE;
}

gboolean NativeViews::motion(GtkWidget* widget, GdkEventMotion* event) {
  // Returns FALSE when no drag is waiting for this widget, so the motion goes on to other
  // handlers.
  if (!pending_drag_ || pending_drag_->second.widget != widget) return FALSE;
  const auto [window_id, press] = *pending_drag_;
  // Cleared before the button check, so a move is tried at most once per request.
  pending_drag_.reset();
  // The mask of the pressed button: button 1 gives GDK_BUTTON1_MASK, button 3 the mask two places
  // higher.
  const guint held = GDK_BUTTON1_MASK << (press.button - 1);
  if ((event->state & held) == 0) return FALSE;
  if (AppWindow* window = backend_->find_window(window_id); window != nullptr) {
    // The press's own position and the motion's time: the move continues from where the press
    // was, and the window manager accepts it as part of the current interaction.
    gtk_window_begin_move_drag(window->window, static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                               event->time);
  }
  return TRUE;
}

void NativeViews::perform_window_drag_impl(std::uint64_t window, const native::MouseEvent& event) {
  // A stale token, from a press the user has already followed with another, is refused.
  if (!last_press_ || last_press_->token != event.token) {
    support::log::debug(LOG_TARGET, "window move asked for without a current press");
    return;
  }
  // Nothing moves yet; the move starts on the next motion over the pressed view.
  pending_drag_.emplace(window, *last_press_);
}

void NativeViews::zoom_impl(std::uint64_t window) {
  if (AppWindow* found = backend_->find_window(window); found != nullptr) {
    backend_->toggle_maximize(*found);
  }
}

std::optional<native::View> NativeViews::standard_button_impl(std::uint64_t window,
                                                              native::WindowButton button) {
  AppWindow* found = backend_->find_window(window);
  if (found == nullptr || found->chrome.controls == nullptr) return std::nullopt;
  // Close is button 0, minimize 1, and any other button 2 of the window's chrome.
  const auto index = static_cast<std::size_t>(button == native::WindowButton::close      ? 0
                                              : button == native::WindowButton::minimize ? 1
                                                                                         : 2);
  return view_of(found->chrome.buttons[index]);
}

}  // namespace framework::backend_gtk
