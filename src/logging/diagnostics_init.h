#pragma once
// Bringing up the diagnostics log: the first step of start-up.

#include <expected>
#include <filesystem>
#include <string>

namespace quelmor_desktop::logging {

// ~/.quelmor/logs; the home directory from HOME, else from the user database.
std::expected<std::filesystem::path, std::string> log_directory();

// Like `mkdir -p` with mode 0700 for what it creates; existing directories keep their mode.
std::expected<void, std::string> make_private_directories(const std::filesystem::path& dir);

// Creates the log directory, opens the active file, starts the writer thread, sets
// DIAGNOSTIC_LOGGER, installs the facade logger and the panic hook, and records "app_started".
std::expected<void, std::string> init_diagnostics();

}  // namespace quelmor_desktop::logging
