/*
 * Brings up diagnostic logging in a fixed order, since each step needs the previous one. It finds
 * the log directory under the user's home and creates it private. It then opens the active log
 * file and starts a detached writer thread that drains a bounded queue into that file. The queue's
 * sending end goes into a DiagnosticLogger, stored once in DIAGNOSTIC_LOGGER and installed as the
 * facade logger. The writer and the logger share a dropped counter. Each failure comes back as
 * text.
 */
#include "logging/diagnostics_init.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "logging/log_writer.h"
#include "logging/panic_hook.h"

namespace quelmor_desktop::logging {
namespace {

std::optional<std::string> home_directory() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit (-1), so 16384 bytes are used then. On ERANGE the loop doubles the
  // buffer until the entry fits.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // No entry, or an empty home field, means no home directory.
  if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> make_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  const auto failure = [&](int error) {
    return std::unexpected(std::error_code(error, std::system_category()).message() + ": " +
                           prefix.string());
  };
  for (const auto& part : dir) {
    prefix /= part;
    // Walks the path one component at a time. For /home/u/.quelmor/logs it tries /, /home, /home/u
    // and so on. Missing directories are created with mode 0700, and existing ones fail with
    // EEXIST and are checked below.
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return failure(errno);
    // Something of that name exists; only a directory (or a link to one) will do, and anything
    // else is said now rather than as a puzzling failure to open the log file later.
    struct stat status {};
    if (::stat(prefix.c_str(), &status) != 0) return failure(errno);
    if (!S_ISDIR(status.st_mode)) return failure(ENOTDIR);
  }
  return {};
}

namespace {

std::string describe(const std::error_code& error) {
  return error.message();
}

}  // namespace

std::expected<std::filesystem::path, std::string> log_directory() {
  const auto home = home_directory();
  if (!home) return std::unexpected("Cannot locate home directory for desktop logs");
  return std::filesystem::path(*home) / ".quelmor" / "logs";
}

std::expected<void, std::string> init_diagnostics() {
  auto dir = log_directory();
  if (!dir) return std::unexpected(dir.error());
  if (auto created = make_private_directories(*dir); !created) return created;

  LogFile file(*dir);
  if (auto opened = open_log_file(file); !opened) return std::unexpected(describe(opened.error()));

  auto [sender, receiver] = support::mpsc::bounded<LogMessage>(LOG_QUEUE_CAPACITY);
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  try {
    // The receiver and the file move into the thread, which owns them from here on. dropped is
    // shared with the logger made below.
    std::thread([receiver = std::move(receiver), file = std::move(file), dropped]() mutable {
      pthread_setname_np(pthread_self(), "desktop-jsonl");
      run_log_writer(std::move(receiver), std::move(file), std::move(dropped));
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(describe(error.code()));
  }

  // A second initialisation drops its logger here: its queue closes and its writer ends.
  if (!DIAGNOSTIC_LOGGER.set(std::make_unique<DiagnosticLogger>(std::move(sender), dropped))) {
    return std::unexpected("Desktop logging already initialized");
  }
  // Taken from the global, not the moved-from pointer, so the reference points at the stored
  // logger.
  DiagnosticLogger& logger = *DIAGNOSTIC_LOGGER.get();
  if (!support::log::set_logger(logger)) {
    return std::unexpected("attempted to set a logger after the logging system was initialized");
  }
  support::log::set_max_level(support::log::LevelFilter::debug);
  install_diagnostics_panic_hook();
  // Recorded only after the logger and the panic hook are in place.
  log_event(RecordLevel::info, "app_started");
  return {};
}

}  // namespace quelmor_desktop::logging
