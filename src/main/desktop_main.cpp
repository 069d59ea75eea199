#include "main/desktop_main.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/updater.h"
#include "framework/plugins/window_state.h"
#include "logging/diagnostics_init.h"
#include "logging/record_diagnostic.h"
#include "main/desktop_config.h"
#include "main/instance_lock.h"
#include "main/menu_actions.h"
#include "main/run_events.h"
#include "main/setup.h"
#include "start_page/start_page_responder.h"
#include "start_page/start_page_url.h"
#include "support/panic.h"
#include "updater/update_state.h"

namespace quelmor_desktop {
namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;
constexpr std::string_view LOG_SETUP_FAILED =
    "Could not open ~/.quelmor/logs for desktop diagnostics";

struct ContextJob {
  std::optional<ApplicationContext> context;
  bool panicked = false;
};

void* make_context(void* raw) {
  pthread_setname_np(pthread_self(), "generated-ctx");
  auto* job = static_cast<ContextJob*>(raw);
  auto made = support::catch_panic([] { return generated_context({}, hosted_url()); });
  if (made) {
    job->context.emplace(std::move(*made));
  } else {
    job->panicked = true;  // the panic hook has recorded it on this thread
  }
  return nullptr;
}

// Ends the process without running static destructors: detached threads (the log writer, the
// runtime's workers) may still be using what they would tear down.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// When the bus could not tell, the log's lock decides which launch runs; one that comes second
// has no instance to hand itself to and ends with a line saying why.
void claim_log_or_end() {
  auto dir = logging::log_directory();
  if (!dir) support::fatal_stop(LOG_SETUP_FAILED, dir.error());
  auto lock = lock_instance(*dir);
  if (!lock) support::fatal_stop(LOG_SETUP_FAILED, lock.error());
  if (*lock == InstanceLock::held_elsewhere) {
    std::fprintf(stderr,
                 "quelmor is already running for this user and cannot be reached from here; "
                 "this launch ends (the running instance holds %s)\n",
                 instance_lock_path(*dir).c_str());
    end_process(1);
  }
}

}  // namespace

framework::AppBuilder shell_app_builder() {
  namespace plugins = framework::plugins;
  framework::AppBuilder builder;
  builder.manage(updater::UpdateState{});
  builder.register_asynchronous_uri_scheme_protocol(std::string(START_PAGE_SCHEME),
                                                    start_page_handler(hosted_url()));
  builder.plugin(plugins::opener::init())
      .plugin(plugins::notification::init())
      .plugin(plugins::dialog::init())
      .plugin(plugins::updater::init())
      .plugin(plugins::window_state::Builder()
                  .with_state_flags(plugins::window_state::ALL_FLAGS)
                  .with_filename(".window-state.json")
                  .with_filter(keep_window_state)
                  .build());
  builder.on_menu_event([](const framework::App& app, const framework::MenuEvent& event) {
    handle_native_menu_action(app, event.id);
  });
  // The log is opened before the builder is made, so the handler takes its logger now.
  builder.invoke_handler(
      [logger = logging::DIAGNOSTIC_LOGGER.get()](const framework::Invoke& invoke) {
        return logging::handle_page_command(invoke, logger);
      });
  builder.setup(setup_app);
  return builder;
}

ApplicationContext create_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_STACK_BYTES);
  ContextJob job;
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, make_context, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    support::fatal_stop("unable to create thread with 8MiB stack", std::strerror(started));
  }
  pthread_join(thread, nullptr);
  if (job.panicked) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    end_process(101);
  }
  return std::move(*job.context);
}

void desktop_main(std::shared_ptr<framework::Backend> backend,
                  framework::PluginServices platform_services) {
  support::route_terminate_through_panic_hook();
  // A second launch is the running instance's business: it leaves the log alone, neither
  // recording its start and exit there nor rotating its files.
  if (backend->claim_instance() == framework::Launch::handed_over) end_process(0);
  claim_log_or_end();
  if (auto started = logging::init_diagnostics(); !started) {
    support::fatal_stop(LOG_SETUP_FAILED, started.error());
  }
  framework::AppBuilder builder = shell_app_builder();
  ApplicationContext context = create_context_on_thread();
  auto app =
      std::move(builder).build(std::move(context.framework), std::move(backend), platform_services);
  if (!app) support::fatal_stop("could not initialize quelmor", app.error().message());
  end_process(app->run([](const framework::App& running, const framework::RunEvent& event) {
    handle_run_event(running, event);
  }));
}

}  // namespace quelmor_desktop
