/*
 * Runs one update from check to restart as a coroutine: it checks with a time limit, asks the user
 * on a blocking thread, downloads with progress shown in the menu item, installs on a blocking
 * thread and restarts the app. Each stage sets the menu item's label first, and a failure at any
 * stage ends the flow with the UpdateFailure kind of that stage. A check that finds nothing, or an
 * answer that declines, ends it successfully.
 */
#include "updater/update_flow.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "framework/runtime.h"
#include "logging/log_sink.h"
#include "logging/panic_hook.h"
#include "support/semver.h"
#include "updater/download_progress.h"
#include "updater/update_menu_item.h"

namespace quelmor_desktop::updater {
namespace {

namespace dialog = framework::plugins::dialog;
namespace plugin = framework::plugins::updater;

// The check limit goes to the updater builder; the download limit is set on the update before
// downloading.
constexpr std::chrono::seconds CHECK_TIME_LIMIT{15};
constexpr std::chrono::seconds DOWNLOAD_TIME_LIMIT{300};

// Returning the unexpected lets co_return turn it into the error of FlowResult.
std::unexpected<UpdateFailure> failure(UpdateFailure::Kind kind, framework::Error error) {
  return std::unexpected(UpdateFailure{kind, std::move(error)});
}

void show_up_to_date(const framework::App& app) {
  const auto text = up_to_date_text(support::format_version(app.package_info().version));
  // A dialog that cannot be posted is not shown; the check has succeeded all the same.
  static_cast<void>(dialog::message(app, text)
                        .title(std::string(UPDATES_TITLE))
                        .kind(dialog::MessageDialogKind::info)
                        .show([](bool) {}));
}

dialog::MessageDialogBuilder question(const framework::App& app, const plugin::Update& update) {
  auto builder = dialog::message(app, question_text(update.version()));
  builder.title(std::string(QUESTION_TITLE))
      .kind(dialog::MessageDialogKind::info)
      .buttons(dialog::MessageDialogButtons::ok_cancel_custom(std::string(ACCEPT_LABEL),
                                                              std::string(LATER_LABEL)));
  return builder;
}

// The lambda owns its own copy of app and a fresh DownloadProgress, so each download starts
// counting from zero, and mutable lets the counts persist between pieces.
plugin::ChunkCallback progress_labels(const framework::App& app) {
  // Called one piece at a time by the download, so the counters need no lock.
  return [app, progress = DownloadProgress{}](std::size_t length,
                                              std::optional<std::uint64_t> total) mutable {
    if (auto percent = progress.add(length, total)) {
      // For example "DOWNLOADING_UPDATE 35%", with the constant's text in front.
      set_update_menu_item(app, fmt::format("{} {}%", DOWNLOADING_UPDATE, *percent), false);
    }
  };
}

// The diagnostics are flushed first because restart never returns to this code.
[[noreturn]] void relaunch(const framework::App& app, const std::string& version) {
  logging::log_update_installed(nlohmann::json{{version_key(), version}});
  logging::flush_diagnostics();
  app.restart();
}

}  // namespace

std::string up_to_date_text(std::string_view version) {
  return fmt::format("quelmor {} is up to date.", version);
}

std::string question_text(std::string_view version) {
  return fmt::format(
      "quelmor {} is available.\n\nSave any work before updating. The app will download the "
      "update and restart.",
      version);
}

std::string version_key() {
  return "version";
}

// Blocks its thread until the dialog is answered, which is why the flow runs it through
// spawn_blocking.
bool show_dialog_blocking(dialog::MessageDialogBuilder dialog) {
  return dialog.blocking_show();
}

framework::Result<void> install_update_blocking(plugin::Update update,
                                                std::vector<std::uint8_t> bytes) {
  framework::Result<void> installed;
  {
    const plugin::Update owned = std::move(update);
    const std::vector<std::uint8_t> archive = std::move(bytes);
    installed = owned.install(archive);
  }
  return installed;
}

framework::Task<FlowResult> run_update_flow(framework::App app, bool manual) {
  logging::log_event(logging::RecordLevel::info, "desktop_update_check", "",
                     nlohmann::json{{"manual", manual}});

  auto built = plugin::builder(app).timeout(CHECK_TIME_LIMIT).build();
  if (!built) co_return failure(UpdateFailure::Check, built.error());
  auto checking = built->check();
  auto checked = co_await std::move(checking);
  if (!checked) co_return failure(UpdateFailure::Check, checked.error());
  // A successful check with no update means the installed version is current; only a manual check
  // says so.
  if (!checked->has_value()) {
    if (manual) show_up_to_date(app);
    co_return FlowResult{};
  }
  plugin::Update update = std::move(**checked);

  set_update_menu_item(app, UPDATE_AVAILABLE, false);
  // The dialog is built here and shown on a blocking thread; an error in answer means that task
  // failed, not that the user declined.
  auto asking = framework::runtime::spawn_blocking([dialog = question(app, update)]() mutable {
    return show_dialog_blocking(std::move(dialog));
  });
  auto answer = co_await asking;
  if (!answer) co_return failure(UpdateFailure::Dialog, answer.error());
  // A false answer ends the flow as a success with nothing downloaded.
  if (!*answer) co_return FlowResult{};

  set_update_menu_item(app, DOWNLOADING_UPDATE, false);
  update.download_timeout(DOWNLOAD_TIME_LIMIT);
  // The first callback gets each downloaded piece's length and the declared total; the second one
  // does nothing.
  auto downloading = update.download(progress_labels(app), [] {});
  auto downloaded = co_await std::move(downloading);
  if (!downloaded) co_return failure(UpdateFailure::Download, downloaded.error());

  set_update_menu_item(app, INSTALLING_UPDATE, false);
  // Copied now because update moves into the install task and relaunch still needs the version.
  const std::string new_version = update.version();
  auto installing = framework::runtime::spawn_blocking(
      [update = std::move(update), bytes = std::move(*downloaded)]() mutable {
        return install_update_blocking(std::move(update), std::move(bytes));
      });
  auto installed = co_await installing;
  // The outer error means the blocking task itself failed; the inner one means install reported an
  // error.
  if (!installed) co_return failure(UpdateFailure::InstallTask, installed.error());
  if (!*installed) co_return failure(UpdateFailure::Install, installed->error());

  // Success never reaches a co_return: the app restarts here.
  relaunch(app, new_version);
}

}  // namespace quelmor_desktop::updater
