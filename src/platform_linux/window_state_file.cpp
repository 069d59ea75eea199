/*
 * Reads and writes the per-window saved-state JSON file under the user's config folder.
 * for_each_member pairs each SavedWindowState member with its key in one place. read_window_states
 * and write_window_states both hand it a visitor that calls read_member or write_member, so both
 * directions use the same keys. XdgStateFile resolves window_state_directory on each call and
 * joins the file name to it. A write goes to a temporary file that is synced and then renamed over
 * the target.
 */
#include "platform_linux/window_state_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace framework::platform_linux {
namespace {

// Builds a plugin error "<what> <path>: <strerror text>"; the errno value comes as an argument, so
// callers can pass one saved before later calls change errno.
std::unexpected<Error> io_error(std::string_view what, const std::filesystem::path& path,
                                int error) {
  return fail(ErrorKind::plugin,
              fmt::format("{} {}: {}", what, path.string(), std::strerror(error)));
}

// Sets `into` only when the key exists with a fitting JSON type; a wrong type leaves it untouched,
// so "width": "wide" reads as absent rather than failing the file.
template <typename T>
void read_member(const nlohmann::json& entry, const char* key, std::optional<T>& into) {
  const auto found = entry.find(key);
  if (found == entry.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (found->is_boolean()) into = found->get<bool>();
  } else if constexpr (std::is_same_v<T, int>) {
    // A coordinate beyond int would be cut to some other place, so it counts as absent.
    if (found->is_number_unsigned()) {
      // nlohmann keeps unsigned and signed integers apart, so each is range-checked on its own;
      // 3000000000 is above INT_MAX and is dropped.
      const auto value = found->get<std::uint64_t>();
      if (std::in_range<int>(value)) into = static_cast<int>(value);
    } else if (found->is_number_integer()) {
      const auto value = found->get<std::int64_t>();
      if (std::in_range<int>(value)) into = static_cast<int>(value);
    }
  } else {
    // For any other T, any JSON number, integer or not, is read as a double.
    if (found->is_number()) into = found->get<double>();
  }
}

template <typename T>
void write_member(nlohmann::json& entry, const char* key, const std::optional<T>& value) {
  // An absent member writes no key, so a member that was not saved leaves no trace in the file.
  if (value) entry[key] = *value;
}

// Every member of a saved state with its key in the file, so reading and writing cannot drift
// apart. `State` is SavedWindowState, const or not.
template <typename State, typename Visit>
void for_each_member(State& state, Visit&& visit) {
  visit("width", state.width);
  visit("height", state.height);
  visit("x", state.x);
  visit("y", state.y);
  visit("maximized", state.maximized);
  visit("fullscreen", state.fullscreen);
  visit("visible", state.visible);
  visit("decorated", state.decorated);
}

}  // namespace

// An XDG_CONFIG_HOME that is empty or relative, such as "config", is passed over in favour of
// HOME, which must itself be absolute.
Result<std::filesystem::path> window_state_directory(std::string_view application_id) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / std::string(application_id);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return fail(ErrorKind::plugin, "neither XDG_CONFIG_HOME nor HOME names a folder");
  }
  return std::filesystem::path(home) / ".config" / std::string(application_id);
}

Result<SavedWindowStates> read_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Only a missing file reads as no states; any other open failure, such as EACCES, is an error.
    if (errno == ENOENT) return SavedWindowStates{};
    return io_error("cannot read", file, errno);
  }
  // The file is read on the main thread as windows open; one far larger than any set of windows
  // needs is not read at all.
  std::stringstream text;
  char chunk[8192];
  std::size_t total = 0;
  // Reads in 8192-byte chunks and stops as soon as the running total passes the limit, so an
  // oversized file is never held whole; the last short read still counts through gcount.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    total += static_cast<std::size_t>(in.gcount());
    if (total > MAX_WINDOW_STATE_FILE_BYTES) {
      return fail(ErrorKind::plugin, fmt::format("{} is larger than {} bytes", file.string(),
                                                 MAX_WINDOW_STATE_FILE_BYTES));
    }
    text.write(chunk, in.gcount());
  }
  // A parse failure gives a discarded value, which is not an object, so invalid JSON and a
  // non-object top level get the same error.
  const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
  if (!document.is_object()) {
    return fail(ErrorKind::plugin, fmt::format("{} does not hold a JSON object", file.string()));
  }
  SavedWindowStates states;
  for (const auto& [label, entry] : document.items()) {
    // Entries that are not objects are skipped, while an object with no known keys still adds its
    // label with every member empty.
    if (!entry.is_object()) continue;
    SavedWindowState state;
    for_each_member(state, [&](const char* key, auto& member) { read_member(entry, key, member); });
    states.emplace(label, state);
  }
  return states;
}

Result<void> write_window_states(const std::filesystem::path& file,
                                 const SavedWindowStates& states) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [label, state] : states) {
    nlohmann::json entry = nlohmann::json::object();
    for_each_member(state,
                    [&](const char* key, const auto& member) { write_member(entry, key, member); });
    // The document is built anew, so labels missing from `states` disappear from the file.
    document[label] = std::move(entry);
  }
  const std::string text = document.dump(2) + "\n";

  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return io_error("cannot create", file.parent_path(), error.value());
  // Written beside the file and renamed over it, so a crash mid-write leaves the old file.
  const std::filesystem::path temporary = file.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return io_error("cannot write", temporary, errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return io_error("cannot write", temporary, saved);
    }
    written += static_cast<std::size_t>(n);
  }
  // fsync comes before the rename so the new contents are on disk when the name switches; errno is
  // saved at once because close may overwrite it, and a sync failure is reported with its own
  // errno even when close also fails.
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  if (::close(fd) != 0 && synced) return io_error("cannot write", temporary, errno);
  if (!synced) return io_error("cannot write", temporary, sync_error);
  // On any failure here the temporary file stays behind and the old file keeps its place.
  if (::rename(temporary.c_str(), file.c_str()) != 0)
    return io_error("cannot replace", file, errno);
  return {};
}

// The directory is looked up again on each call, so a change to XDG_CONFIG_HOME or HOME applies to
// the next read or write.
Result<SavedWindowStates> XdgStateFile::read(std::string_view file_name) {
  const auto directory = TRY(window_state_directory(application_id_));
  return read_window_states(directory / std::string(file_name));
}

Result<void> XdgStateFile::write(std::string_view file_name, const SavedWindowStates& states) {
  const auto directory = TRY(window_state_directory(application_id_));
  return write_window_states(directory / std::string(file_name), states);
}

}  // namespace framework::platform_linux
