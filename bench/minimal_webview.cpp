// The least a GTK 3 program needs to show a web page: one window, one web view, one load. The
// start-up timing compares the shell against it, so it does nothing the engine does not require
// (no application id on the bus, no user scripts).
//
//     minimal_webview [--no-compositing] URL [WIDTH HEIGHT]
//     minimal_webview [--no-compositing] --scheme-page [WIDTH HEIGHT]
//
// --no-compositing sets the view's hardware-acceleration policy to "never", the engine's own
// switch for accelerated compositing. --scheme-page shows a small page served under the custom
// scheme "minimal" instead of a network URL: what the shell's start page is measured against.
//
// Prints "load_finished <CLOCK_MONOTONIC seconds> <URI>" on standard output each time a load of
// the view finishes; the clock is the one Python's time.monotonic() reads on Linux.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// The background is the shell's start page's (#fafafa), so the paint probe of the timing script
// waits for the same colour in both programs.
constexpr std::string_view SCHEME_PAGE = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>minimal</title>
<style>html,body{height:100%;margin:0;background:#fafafa;color:#242422;font:13px/1.5 sans-serif}
main{position:fixed;inset:0;display:grid;place-items:center}</style></head>
<body><main><p>loading...</p></main></body></html>
)HTML";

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

void serve_scheme_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(SCHEME_PAGE.data(), SCHEME_PAGE.size(), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(SCHEME_PAGE.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  bool compositing = true;
  bool scheme_page = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--no-compositing") == 0) {
      compositing = false;
    } else if (std::strcmp(argv[first], "--scheme-page") == 0) {
      scheme_page = true;
    } else {
      break;
    }
  }
  const int rest = argc - first - (scheme_page ? 0 : 1);
  if (rest != 0 && rest != 2) {
    std::fprintf(stderr, "usage: %s [--no-compositing] (URL | --scheme-page) [WIDTH HEIGHT]\n",
                 argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  // The shell's window size by default, so both lay out and paint the same area.
  const int size_at = scheme_page ? first : first + 1;
  const int width = rest == 2 ? std::atoi(argv[size_at]) : 1440;
  const int height = rest == 2 ? std::atoi(argv[size_at + 1]) : 960;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (scheme_page) {
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "minimal",
                                           serve_scheme_page, nullptr, nullptr);
  }
  GtkWidget* view = webkit_web_view_new();
  if (!compositing) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           scheme_page ? "minimal://localhost/" : argv[first]);
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
