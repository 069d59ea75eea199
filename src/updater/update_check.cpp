#include "updater/update_check.h"

#include <nlohmann/json.hpp>

#include "framework/plugins/dialog.h"
#include "framework/runtime.h"
#include "logging/log_sink.h"
#include "updater/update_flow.h"
#include "updater/update_menu_item.h"
#include "updater/update_state.h"

namespace quelmor_desktop::updater {
namespace {

namespace dialog = framework::plugins::dialog;

void report_failure(const framework::App& app, const UpdateFailure& failure, bool manual) {
  const std::string text = user_text(failure.kind);
  // A failed automatic check stays quiet: the user did not ask, and the next start tries again.
  if (failure.kind != UpdateFailure::Check || manual) {
    static_cast<void>(dialog::message(app, text)
                          .title(std::string(UPDATES_TITLE))
                          .kind(dialog::MessageDialogKind::error)
                          .show([](bool) {}));
  }
  logging::log_event(logging::RecordLevel::error, "desktop_update_failed", failure.error.message(),
                     nlohmann::json{{"manual", manual}, {"operation", text}});
}

}  // namespace

void start_update_check(const framework::App& app, bool manual) {
  const auto& state = app.state<UpdateState>();
  bool idle = false;
  if (!state.running->compare_exchange_strong(idle, true)) return;
  std::shared_ptr<std::atomic<bool>> running = state.running;
  set_update_menu_item(app, CHECKING_FOR_UPDATES, false);
  static_cast<void>(spawn_update_check_task(update_check_task(app, std::move(running), manual)));
}

framework::Task<void> update_check_task(framework::App app,
                                        std::shared_ptr<std::atomic<bool>> running, bool manual) {
  auto flow = run_update_flow(app, manual);
  const FlowResult outcome = co_await std::move(flow);
  // The item goes back before the flag is cleared, so a check that starts afterwards is never
  // overwritten by this one's end.
  set_update_menu_item(app, CHECK_FOR_UPDATES, true);
  running->store(false);
  running.reset();
  if (!outcome) report_failure(app, outcome.error(), manual);
}

framework::JoinHandle<void> spawn_update_check_task(framework::Task<void> task) {
  return framework::runtime::spawn([task = std::move(task)]() mutable { return std::move(task); });
}

}  // namespace quelmor_desktop::updater
