#pragma once
// One update check from the question to the relaunch: ask the release host, ask the user, download
// the signed archive while the menu item shows the progress, install it, record it and restart.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/error.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/updater.h"
#include "framework/task.h"
#include "updater/update_failure.h"

namespace quelmor_desktop::updater {

using FlowResult = std::expected<void, UpdateFailure>;

inline constexpr std::string_view UPDATES_TITLE = "quelmor updates";
inline constexpr std::string_view QUESTION_TITLE = "Update quelmor";
inline constexpr std::string_view ACCEPT_LABEL = "Update and restart";
inline constexpr std::string_view LATER_LABEL = "Later";

// Success when nothing is newer or the user answered "Later"; never completes after a successful
// installation, because the application restarts.
framework::Task<FlowResult> run_update_flow(framework::App app, bool manual);

// Blocking-pool bodies: the question's answer (true only for the accept button), and the
// installation, which releases the update and the bytes before it returns.
bool show_dialog_blocking(framework::plugins::dialog::MessageDialogBuilder dialog);
framework::Result<void> install_update_blocking(framework::plugins::updater::Update update,
                                                std::vector<std::uint8_t> bytes);

// The key of the installed record's context.
std::string version_key();

std::string up_to_date_text(std::string_view version);
std::string question_text(std::string_view version);

}  // namespace quelmor_desktop::updater
