#pragma once
// Who owns the diagnostics log when the session bus cannot tell: an advisory lock on a file beside
// the log. Two launches that do not find each other on a bus (there is none, or each has its own
// session) would otherwise both write, and rotate, the same files.

#include <expected>
#include <filesystem>
#include <string>

namespace quelmor_desktop {

enum class InstanceLock { taken, held_elsewhere };

// "quelmor-desktop.lock" in the log directory.
std::filesystem::path instance_lock_path(const std::filesystem::path& log_dir);

// Takes the lock at instance_lock_path, creating the directory as the log's start-up does. Once
// taken, the lock is kept until the process ends (and across a relaunch's exec, which takes it
// again); the system drops it with the process, so a crashed instance leaves none behind.
std::expected<InstanceLock, std::string> lock_instance(const std::filesystem::path& log_dir);

}  // namespace quelmor_desktop
