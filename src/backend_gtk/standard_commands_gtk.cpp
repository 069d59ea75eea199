// The standard commands of predefined menu items (edit commands, window commands, quit) and the
// About dialog.

#include <string>
#include <vector>

#include "backend_gtk/icon_gtk.h"
#include "backend_gtk/internal.h"

namespace framework::backend_gtk {

// Dispatches a predefined menu command. About and Quit go to their own handlers, and Hide and Show
// All act on every window. Everything else acts on the focused window alone, so with no focused
// window those commands do nothing.
void Backend::perform_predefined_impl(PredefinedKind kind,
                                      const std::optional<AboutMetadata>& about) {
  using K = PredefinedKind;
  if (kind == K::about) {
    show_about(about);
    return;
  }
  if (kind == K::quit) {
    quit_asking_pages();
    return;
  }
  // Hide iconifies and Show All deiconifies each window that is currently visible. Hidden windows
  // are skipped, so Show All never maps a window that was not shown.
  if (kind == K::hide || kind == K::show_all) {
    for (AppWindow* window : windows()) {
      if (!gtk_widget_get_visible(GTK_WIDGET(window->window))) continue;
      if (kind == K::hide) {
        gtk_window_iconify(window->window);
      } else {
        gtk_window_deiconify(window->window);
      }
    }
    return;
  }
  AppWindow* window = focused_window();
  if (window == nullptr) return;
  // Editing commands run in the focused window's web view, where they act on the page's own
  // selection or focused field.
  const auto edit = [&](const char* command) {
    webkit_web_view_execute_editing_command(window->view, command);
  };
  switch (kind) {
    case K::close_window:
      gtk_window_close(window->window);
      break;
    case K::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case K::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case K::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case K::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case K::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case K::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case K::fullscreen:
      toggle_fullscreen(*window);
      break;
    case K::minimize:
      gtk_window_iconify(window->window);
      break;
    case K::maximize:
      toggle_maximize(*window);
      break;
    default:
      // Separators, Services and Hide Others do nothing here.
      break;
  }
}

// Builds a non-modal About dialog from the metadata. With no metadata every field is empty, the
// name falls back to the product name and the logo to the default window icon.
void Backend::show_about(const std::optional<AboutMetadata>& about) {
  const AboutMetadata metadata = about.value_or(AboutMetadata{});
  GtkAboutDialog* shown = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_about_dialog_set_program_name(shown, metadata.name.value_or(config_.product_name).c_str());
  if (metadata.version) gtk_about_dialog_set_version(shown, metadata.version->c_str());
  if (metadata.comments) gtk_about_dialog_set_comments(shown, metadata.comments->c_str());
  if (metadata.copyright) gtk_about_dialog_set_copyright(shown, metadata.copyright->c_str());
  if (metadata.license) gtk_about_dialog_set_license(shown, metadata.license->c_str());
  if (metadata.website) gtk_about_dialog_set_website(shown, metadata.website->c_str());
  if (metadata.website_label) {
    gtk_about_dialog_set_website_label(shown, metadata.website_label->c_str());
  }
  // GTK wants a null-terminated array of C strings; authors {"A", "B"} becomes {"A", "B",
  // nullptr}. The pointers point into metadata's strings, so the vector must live until the call
  // returns.
  std::vector<const char*> authors;
  if (metadata.authors) {
    for (const std::string& author : *metadata.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(shown, authors.data());
  }
  if (metadata.credits) {
    // The single credits string forms a one-entry section under the heading "Credits".
    const char* credits[] = {metadata.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(shown, "Credits", credits);
  }
  const std::optional<Icon>& icon = metadata.icon ? metadata.icon : config_.default_window_icon;
  if (icon) {
    if (GdkPixbuf* logo = pixbuf_of(*icon); logo != nullptr) {
      gtk_about_dialog_set_logo(shown, logo);
      // Drops this function's reference from pixbuf_of; the dialog keeps its own.
      g_object_unref(logo);
    }
  }
  // Transient for the focused window, so the window manager keeps the dialog above it.
  if (AppWindow* window = focused_window(); window != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(shown), window->window);
  }
  // Every response, closing included, destroys the dialog; the swapped connection passes the
  // dialog itself to gtk_widget_destroy.
  g_signal_connect_swapped(shown, "response", G_CALLBACK(gtk_widget_destroy), shown);
  gtk_window_present(GTK_WINDOW(shown));
}

}  // namespace framework::backend_gtk
