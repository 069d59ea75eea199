// App windows: building them with their options, their events, and the window operations.

#include <fmt/format.h>

#include <cmath>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"
#include "support/log.h"

namespace framework::backend_gtk {
namespace {

constexpr int DEFAULT_WIDTH = 800;
constexpr int DEFAULT_HEIGHT = 600;
// Where the overlay style's controls sit when the builder names no position.
constexpr LogicalPosition DEFAULT_CONTROLS_POSITION{12, 12};

gint logical(double value) {
  return static_cast<gint>(std::lround(value));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  // The page answers first; then the framework delivers the request and destroys the window.
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->backend->ask_to_close(*window);
  });
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->backend->window_destroyed(*window);
  });
}

gboolean report_geometry_later(gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->geometry.report_source = 0;
    window->backend->report_geometry(*window);
  });
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* window = static_cast<AppWindow*>(data);
  quirks::read_geometry_after_configure(window->geometry.report_source, report_geometry_later,
                                        window);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    const GdkWindowState state = event->new_window_state;
    const bool was_fullscreen = window->state.fullscreen;
    window->state.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    window->state.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    window->state.iconified = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // The controls float over the page only outside full screen, where there is a title bar
    // area to stand in for.
    if (window->chrome.controls != nullptr)
      gtk_widget_set_visible(window->chrome.controls, !window->state.fullscreen);
    if (window->state.fullscreen != was_fullscreen) {
      window->backend->events().window_event(
          window->id, WindowEvent{WindowEvent::FullscreenChanged{window->state.fullscreen}});
    }
  });
  return FALSE;
}

void on_active(GObject*, GParamSpec*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    const bool active = gtk_window_is_active(window->window);
    if (active) window->backend->note_focus(*window);
    if (!active) keys_left(*window);
    window->backend->events().window_event(window->id, WindowEvent{WindowEvent::Focused{active}});
  });
}

void on_scale(GObject*, GParamSpec*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    if (scale == window->geometry.reported_scale) return;
    window->geometry.reported_scale = scale;
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window->window, &width, &height);
    const PhysicalSize size{static_cast<std::uint32_t>(width * scale),
                            static_cast<std::uint32_t>(height * scale)};
    window->backend->events().window_event(
        window->id, WindowEvent{WindowEvent::ScaleFactorChanged{static_cast<double>(scale), size}});
  });
}

void on_visible(GObject*, GParamSpec*, gpointer data) noexcept {
  detail::guarded([&] { static_cast<AppWindow*>(data)->backend->refresh_windows_menu(); });
}

// The key GTK opens a window's menu bar with ("gtk-menu-bar-accel", F10 by default).
bool opens_menu_bar(GtkWindow* window, const GdkEventKey& event) {
  gchar* accelerator = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-menu-bar-accel", &accelerator,
               nullptr);
  const bool matches = accelerator != nullptr && accelerator_matches(accelerator, event);
  g_free(accelerator);
  return matches;
}

// Keys go to the page before the menu (hand_key_to_page says how), except two that
// never reach the page first: Quit, and the key that opens the menu bar, which stays GTK's (its
// handler comes after this one).
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* window = static_cast<AppWindow*>(data);
  GtkWindow* gtk_window = window->window;
  if (gtk_window_get_focus(gtk_window) != GTK_WIDGET(window->view)) return FALSE;
  MenuModel& menus = window->backend->menus();
  if (menus.quits(*event) && gtk_window_activate_key(gtk_window, event)) return TRUE;
  if (window->chrome.menu_bar != nullptr && opens_menu_bar(gtk_window, *event)) return FALSE;
  return hand_key_to_page(*window, event);
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  key_released(*static_cast<AppWindow*>(data), *event);
  return FALSE;
}

void on_close_clicked(GtkButton*, gpointer data) noexcept {
  gtk_window_close(static_cast<AppWindow*>(data)->window);
}

void on_minimize_clicked(GtkButton*, gpointer data) noexcept {
  gtk_window_iconify(static_cast<AppWindow*>(data)->window);
}

void on_zoom_clicked(GtkButton*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->backend->toggle_maximize(*window);
  });
}

GtkWidget* make_controls(AppWindow& window, LogicalPosition position) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "framework-window-controls");
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(box, logical(position.x));
  gtk_widget_set_margin_top(box, logical(position.y));
  constexpr const char* CLASSES[] = {"close", "minimize", "zoom"};
  constexpr const char* TOOLTIPS[] = {"Close", "Minimize", "Zoom"};
  const GCallback HANDLERS[] = {G_CALLBACK(on_close_clicked), G_CALLBACK(on_minimize_clicked),
                                G_CALLBACK(on_zoom_clicked)};
  for (std::size_t i = 0; i < 3; ++i) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_size_request(button, 12, 12);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_tooltip_text(button, TOOLTIPS[i]);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), CLASSES[i]);
    g_signal_connect(button, "clicked", HANDLERS[i], &window);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    window.chrome.buttons[i] = button;
  }
  return box;
}

// The title bar for a style: none of GTK's own for the visible style (the window manager draws
// it), a header bar for the transparent style and for a hidden title, and an empty widget for
// the overlay style, which makes GTK decorate the window itself (resize edges included) without
// any bar, so the content reaches the top edge. A GTK 3 header bar cannot let the window show
// through (GTK paints the title area below it), so the transparent style's bar takes the
// window's background colour instead. Returns that bar.
GtkWidget* apply_title_bar(GtkWindow* window, const WindowOptions& options,
                           const std::string& title) {
  switch (options.title_bar_style) {
    case TitleBarStyle::overlay: {
      GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      // GTK styles a title bar widget as a header bar (with its height); this one has none.
      gtk_style_context_add_class(gtk_widget_get_style_context(empty), "framework-empty-titlebar");
      gtk_widget_show(empty);
      gtk_window_set_titlebar(window, empty);
      return nullptr;
    }
    case TitleBarStyle::transparent:
    case TitleBarStyle::visible: {
      if (options.title_bar_style == TitleBarStyle::visible && !options.hidden_title) break;
      GtkWidget* bar = gtk_header_bar_new();
      gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
      gtk_header_bar_set_title(GTK_HEADER_BAR(bar), options.hidden_title ? "" : title.c_str());
      if (options.title_bar_style == TitleBarStyle::transparent) {
        gtk_style_context_add_class(gtk_widget_get_style_context(bar),
                                    "framework-transparent-titlebar");
      }
      gtk_widget_show(bar);
      gtk_window_set_titlebar(window, bar);
      return options.title_bar_style == TitleBarStyle::transparent ? bar : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

void disconnect_window_handlers(AppWindow& window) {
  if (window.window != nullptr) g_signal_handlers_disconnect_by_data(window.window, &window);
  if (window.view != nullptr) {
    g_signal_handlers_disconnect_by_data(window.view, &window);
    if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
        inspector != nullptr) {
      g_signal_handlers_disconnect_by_data(inspector, &window);
    }
  }
  for (GtkWidget* button : window.chrome.buttons) {
    if (button != nullptr) g_signal_handlers_disconnect_by_data(button, &window);
  }
  for (guint* source : {&window.input.drag_leave_source, &window.geometry.report_source,
                        &window.closing.guard_source}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
}

Result<BackendWindow*> Backend::create_window_impl(const WindowDefinition& definition) {
  if (!started_ || exiting_) {
    return fail(ErrorKind::backend, "windows can only be made while the event loop runs");
  }
  if (windows_.contains(definition.id)) {
    return fail(ErrorKind::backend, fmt::format("window {} exists already", definition.id));
  }
  const WindowOptions& options = definition.options;
  auto owned = std::make_unique<AppWindow>();
  AppWindow& window = *owned;
  window.backend = this;
  window.id = definition.id;
  window.label = definition.label;
  window.built.devtools = options.devtools;
  window.built.drag_drop_handler = options.drag_drop_handler;
  window.built.size_given = options.inner_size.has_value();
  window.built.position_given = options.position.has_value();
  window.built.opener = options.opener.value_or(0);

  auto view = TRY(make_webview(window, definition));
  window.view = view;

  window.window = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window.window), FALSE);
  const std::string title = options.title.empty() ? config_.product_name : options.title;
  gtk_window_set_title(window.window, title.c_str());
  const LogicalSize size = options.inner_size.value_or(LogicalSize{DEFAULT_WIDTH, DEFAULT_HEIGHT});
  if (options.position) {
    gtk_window_move(window.window, logical(options.position->x), logical(options.position->y));
  }
  window.chrome.transparent_bar = apply_title_bar(window.window, options, title);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.chrome.menu_slot = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(window.chrome.menu_slot), FALSE, FALSE, 0);
  window.chrome.content = GTK_OVERLAY(gtk_overlay_new());
  // Inner sizes are the content's, below the menu bar: the minimum holds the content, and the
  // window's size adds the bar's height (install_menu_bar keeps that when the bar changes).
  if (options.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(window.chrome.content),
                                logical(options.min_inner_size->width),
                                logical(options.min_inner_size->height));
  }
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(window.chrome.content), TRUE, TRUE, 0);
  // The base carries no content: it gives the overlay its size so that every layer, the web
  // view included, is an overlay child that views can be placed below and above.
  gtk_container_add(GTK_CONTAINER(window.chrome.content), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_overlay_add_overlay(window.chrome.content, GTK_WIDGET(window.view));
  if (options.title_bar_style == TitleBarStyle::overlay) {
    window.chrome.controls =
        make_controls(window, options.traffic_light_position.value_or(DEFAULT_CONTROLS_POSITION));
    gtk_overlay_add_overlay(window.chrome.content, window.chrome.controls);
  }
  gtk_container_add(GTK_CONTAINER(window.window), column);

  g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), &window);
  g_signal_connect(window.window, "key-release-event", G_CALLBACK(on_key_release), &window);
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(window.window, "configure-event", G_CALLBACK(on_configure), &window);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(on_window_state), &window);
  g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_active), &window);
  g_signal_connect(window.window, "notify::scale-factor", G_CALLBACK(on_scale), &window);
  g_signal_connect(window.window, "notify::visible", G_CALLBACK(on_visible), &window);
  connect_webview(window);

  windows_.emplace(window.id, std::move(owned));
  // The first load starts the web process; asked for now, the process starts up while the window
  // is laid out, realised and mapped, instead of after.
  if (window.built.opener == 0) {
    webkit_web_view_load_uri(window.view, definition.url.url().href().c_str());
    window.urls.first_load_pending = true;
    quirks::start_script_value_context(window.view);
  }
  install_menu_bar(window);
  const int width = logical(size.width);
  const int height = logical(size.height) + menu_bar_height(window);
  gtk_window_set_default_size(window.window, width, height);
  gtk_widget_show_all(column);
  // Realising the window lays it out at its default size, so its views have real bounds before
  // it is shown (or when it never is).
  gtk_widget_realize(GTK_WIDGET(window.window));
  window.geometry.reported_scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
  window.geometry.normal_width = width;
  window.geometry.normal_height = height;
  window.geometry.reported_size = PhysicalSize{
      static_cast<std::uint32_t>(window.geometry.normal_width * window.geometry.reported_scale),
      static_cast<std::uint32_t>(window.geometry.normal_height * window.geometry.reported_scale)};
  window.appearance.reported_theme =
      applied_theme_.value_or(system_dark_ ? Theme::dark : Theme::light);

  if (options.visible) {
    if (options.focused) {
      gtk_window_present(window.window);
      gtk_widget_grab_focus(GTK_WIDGET(window.view));
    } else {
      gtk_window_set_focus_on_map(window.window, FALSE);
      gtk_widget_show(GTK_WIDGET(window.window));
    }
  }
  refresh_windows_menu();
  return &window;
}

void Backend::note_focus(AppWindow& window) {
  last_focused_ = window.id;
}

void Backend::window_destroyed(AppWindow& window) {
  const auto found = windows_.find(window.id);
  if (found == windows_.end()) return;
  std::unique_ptr<AppWindow> owned = std::move(found->second);
  windows_.erase(found);
  disconnect_window_handlers(*owned);
  forget_popup_scripts(*owned);
  if (last_focused_ == owned->id) last_focused_ = 0;
  quit_moves_past(owned->id);
  events_->window_event(owned->id, WindowEvent{WindowEvent::Destroyed{}});
  refresh_windows_menu();
  if (owned->appearance.theme) apply_theme();
}

GeometryReading Backend::read_geometry(AppWindow& window) {
  GeometryReading reading;
  gtk_window_get_size(window.window, &reading.width, &reading.height);
  reading.positions = quirks::window_positions_work(window.window);
  if (reading.positions) gtk_window_get_position(window.window, &reading.x, &reading.y);
  if (!window.state.maximized && !window.state.fullscreen) {
    window.geometry.normal_width = reading.width;
    window.geometry.normal_height = reading.height;
    if (reading.positions && gtk_widget_get_mapped(GTK_WIDGET(window.window))) {
      window.geometry.normal_x = reading.x;
      window.geometry.normal_y = reading.y;
      window.geometry.position_known = true;
    }
  }
  return reading;
}

void Backend::report_geometry(AppWindow& window) {
  const GeometryReading reading = read_geometry(window);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
  const PhysicalSize size{static_cast<std::uint32_t>(reading.width * scale),
                          static_cast<std::uint32_t>(reading.height * scale)};
  if (window.geometry.reported_size != size) {
    window.geometry.reported_size = size;
    events_->window_event(window.id, WindowEvent{WindowEvent::Resized{size}});
  }
  if (!reading.positions || find_window(window.id) == nullptr) return;
  const PhysicalPosition position{reading.x * scale, reading.y * scale};
  if (window.geometry.reported_position != position) {
    window.geometry.reported_position = position;
    events_->window_event(window.id, WindowEvent{WindowEvent::Moved{position}});
  }
}

void Backend::toggle_maximize(AppWindow& window) {
  if (window.state.maximized) {
    gtk_window_unmaximize(window.window);
  } else {
    gtk_window_maximize(window.window);
  }
}

void Backend::toggle_fullscreen(AppWindow& window) {
  if (window.state.fullscreen) {
    gtk_window_unfullscreen(window.window);
  } else {
    gtk_window_fullscreen(window.window);
  }
}

Result<void> AppWindow::show() {
  gtk_widget_show(GTK_WIDGET(this->window));
  if (this->state.iconified) gtk_window_deiconify(this->window);
  return {};
}

Result<void> AppWindow::set_focus() {
  gtk_window_present(this->window);
  gtk_widget_grab_focus(GTK_WIDGET(this->view));
  return {};
}

Result<void> AppWindow::destroy() {
  gtk_widget_destroy(GTK_WIDGET(this->window));
  return {};
}

Result<bool> AppWindow::is_focused() {
  return static_cast<bool>(gtk_window_is_active(this->window));
}

Result<bool> AppWindow::is_fullscreen() {
  return this->state.fullscreen;
}

Result<native::WebviewObjects> AppWindow::native_webview() {
  return native::WebviewObjects{backend->native_views().view_of(GTK_WIDGET(this->view)),
                                native::Window(backend->native_views(), id)};
}

Result<void> AppWindow::start_dragging() {
  AppWindow& window = *this;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window.window)));
  gint x = 0;
  gint y = 0;
  GdkModifierType buttons{};
  gdk_window_get_device_position(root, pointer, &x, &y, &buttons);
  const guint button = window.input.press_button != 0 ? window.input.press_button : 1;
  if ((buttons & (GDK_BUTTON1_MASK << (button - 1))) == 0) {
    return fail(ErrorKind::backend, "no mouse button is held to move the window with");
  }
  // A page's request arrives through a script message, where GTK has no current event (its time
  // reads 0, which window managers may refuse); the move carries the time of the press that
  // started the interaction, recorded as it passed the web view.
  gtk_window_begin_move_drag(window.window, static_cast<gint>(button), x, y,
                             window.input.press_time);
  return {};
}

Result<void> AppWindow::toggle_maximize() {
  backend->toggle_maximize(*this);
  return {};
}

Result<void> AppWindow::set_background_color(std::optional<Color> color) {
  AppWindow& window = *this;
  std::vector<GtkStyleContext*> styles{gtk_widget_get_style_context(GTK_WIDGET(window.window))};
  if (window.chrome.transparent_bar != nullptr) {
    styles.push_back(gtk_widget_get_style_context(window.chrome.transparent_bar));
  }
  if (window.appearance.background) {
    for (GtkStyleContext* style : styles) {
      gtk_style_context_remove_provider(style,
                                        GTK_STYLE_PROVIDER(window.appearance.background.get()));
    }
    window.appearance.background.reset();
  }
  GdkRGBA rgba{1, 1, 1, 1};
  if (color) {
    rgba = GdkRGBA{color->red / 255.0, color->green / 255.0, color->blue / 255.0,
                   color->alpha / 255.0};
    const std::string css = fmt::format(
        "window, headerbar {{ background-color: rgba({},{},{},{:.4f}); background-image: none; }}",
        color->red, color->green, color->blue, rgba.alpha);
    window.appearance.background = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(window.appearance.background.get(), css.c_str(), -1, nullptr);
    // A provider of a style context styles that widget alone, so the bar gets it too. One
    // priority above the application's own rules, which give the bar its default colour.
    for (GtkStyleContext* style : styles) {
      gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(window.appearance.background.get()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
  }
  webkit_web_view_set_background_color(window.view, &rgba);
  return {};
}

Result<void> AppWindow::set_theme(std::optional<Theme> theme) {
  this->appearance.theme = theme;
  this->appearance.theme_sequence = backend->next_theme_sequence();
  backend->apply_theme();
  return {};
}

// GTK 3 has one theme per process: the widgets' variant and the pages' prefers-color-scheme
// both follow the process-wide "prefer dark" setting. So the theme a window asks for becomes the
// theme of every window, the latest request among the windows that force one winning; when none
// forces one, the system's own setting is back.
void Backend::apply_theme() {
  const AppWindow* latest = nullptr;
  for (AppWindow* window : windows()) {
    if (window->appearance.theme && (latest == nullptr || window->appearance.theme_sequence >
                                                              latest->appearance.theme_sequence)) {
      latest = window;
    }
  }
  const std::optional<Theme> forced = latest != nullptr ? latest->appearance.theme : std::nullopt;
  const Theme effective = forced.value_or(system_dark_ ? Theme::dark : Theme::light);
  if (applied_theme_ != effective) {
    const gboolean prefer_dark = forced ? (*forced == Theme::dark) : system_prefer_dark_;
    // Every set makes GTK reload its whole theme (20 to 30 ms of the main thread), even with the
    // value it has, and the pages ask for their theme on every load.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != prefer_dark) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark, nullptr);
    }
    applied_theme_ = effective;
  }
  for (AppWindow* window : windows()) {
    if (window->appearance.reported_theme == effective) continue;
    window->appearance.reported_theme = effective;
    events_->window_event(window->id, WindowEvent{WindowEvent::ThemeChanged{effective}});
  }
}

}  // namespace framework::backend_gtk
