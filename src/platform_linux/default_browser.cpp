#include "platform_linux/default_browser.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/detail/guard.h"
#include "support/child_environment.h"

extern char** environ;

namespace framework::platform_linux {

namespace {

// GLib's error as this library's: "<what>: <message>". The one place it converts them.
Error gerror(ErrorKind kind, std::string_view what, const GError* error) {
  if (error == nullptr || error->message == nullptr) return Error(kind, std::string(what));
  return Error(kind, fmt::format("{}: {}", what, error->message));
}

// One running xdg-open until it exits; the answer goes out at its exit or when the grace period
// ends, whichever comes first.
struct PendingOpen {
  plugins::opener::OpenAnswer answer;
  std::string url;
  guint started_timer = 0;

  void finish(Result<void> result) {
    if (answer) std::exchange(answer, nullptr)(std::move(result));
  }
};

Result<void> exit_result(GSubprocess* child, const std::string& url) {
  if (g_subprocess_get_if_exited(child)) {
    const int status = g_subprocess_get_exit_status(child);
    if (status == 0) return {};
    return fail(ErrorKind::plugin,
                fmt::format("xdg-open could not open {} (exit status {})", url, status));
  }
  return fail(ErrorKind::plugin, fmt::format("xdg-open ended by signal {} while opening {}",
                                             g_subprocess_get_term_sig(child), url));
}

gboolean on_launcher_still_running(gpointer data) noexcept {
  framework::detail::guarded([&] {
    auto* pending = static_cast<PendingOpen*>(data);
    pending->started_timer = 0;
    pending->finish({});
  });
  return G_SOURCE_REMOVE;
}

void on_launcher_exited(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  framework::detail::guarded([&] {
    std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
    GSubprocess* child = G_SUBPROCESS(source);
    if (pending->started_timer != 0) g_source_remove(pending->started_timer);
    GError* error = nullptr;
    if (!g_subprocess_wait_finish(child, result, &error)) {
      pending->finish(
          std::unexpected(gerror(ErrorKind::plugin, "cannot wait for xdg-open", error)));
      g_clear_error(&error);
    } else {
      // After the grace period the answer is out already, and a browser that ends unhappily
      // later did open the URL.
      pending->finish(exit_result(child, pending->url));
    }
    g_object_unref(child);
  });
}

}  // namespace

void XdgOpenLauncher::open_url(std::string_view url, plugins::opener::OpenAnswer answer) {
  auto pending = std::make_unique<PendingOpen>(std::move(answer), std::string(url));
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  std::vector<char*> environment =
      support::environment_without(environ, support::kept_from_children());
  g_subprocess_launcher_set_environ(launcher, environment.data());
  GError* error = nullptr;
  GSubprocess* child =
      g_subprocess_launcher_spawn(launcher, &error, "xdg-open", pending->url.c_str(), nullptr);
  g_object_unref(launcher);
  if (child == nullptr) {
    pending->finish(std::unexpected(gerror(ErrorKind::plugin, "cannot start xdg-open", error)));
    g_clear_error(&error);
    return;
  }
  pending->started_timer =
      g_timeout_add(STARTED_AFTER_MS, on_launcher_still_running, pending.get());
  // The child's reference and the pending open go to the exit callback, which always comes.
  g_subprocess_wait_async(child, nullptr, on_launcher_exited, pending.release());
}

}  // namespace framework::platform_linux
