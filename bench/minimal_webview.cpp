// The least a GTK 3 program needs to show a web page: one window, one web view, one load. The
// start-up timing compares the shell against it, so it does nothing the engine does not require
// (no application id on the bus, no custom scheme, no user scripts).
//
//     minimal_webview URL [WIDTH HEIGHT]
//
// Prints "load_finished <CLOCK_MONOTONIC seconds> <URI>" on standard output each time a load of
// the view finishes; the clock is the one Python's time.monotonic() reads on Linux.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::printf("load_finished %.6f %s\n", monotonic_seconds(), uri != nullptr ? uri : "");
  // Standard output is a file under the timing script: without the flush the line would wait
  // for the buffer to fill, or be lost when the script kills the program.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  // The shell's window size by default, so both lay out and paint the same area.
  const int width = argc == 4 ? std::atoi(argv[2]) : 1440;
  const int height = argc == 4 ? std::atoi(argv[3]) : 960;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
