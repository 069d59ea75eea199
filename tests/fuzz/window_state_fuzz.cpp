// Fuzz target of the window-state file reader: the input is the file's text, read from a file
// of this process's own. A file either reads or is refused with a reason; the states it reads,
// written with the writer and read again, are the same (sizes that are no finite number cannot
// be written as JSON, so those states are left out of that comparison).

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform_linux/window_state_file.h"
#include "fuzz_input.h"

namespace {

using framework::platform_linux::SavedWindowStates;
using fuzz::require;

// In memory where the system has it: the writer syncs every file, which on a disk would hold each
// input up for as long as the disk takes.
const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    const auto root = std::filesystem::is_directory("/dev/shm", error)
                          ? std::filesystem::path("/dev/shm")
                          : std::filesystem::temp_directory_path();
    auto path = root / ("quelmor-window-state-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

bool finite(const std::optional<double>& value) {
  return !value || std::isfinite(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = scratch() / "window-state.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto states = framework::platform_linux::read_window_states(file);
  if (!states) {
    require(!states.error().message().empty(), "a refusal says why");
    return 0;
  }
  SavedWindowStates writable;
  for (const auto& [label, state] : *states) {
    if (finite(state.width) && finite(state.height)) writable.emplace(label, state);
  }
  const auto copy = scratch() / "copy" / "window-state.json";
  require(framework::platform_linux::write_window_states(copy, writable).has_value(), "the states write");
  const auto again = framework::platform_linux::read_window_states(copy);
  require(again && *again == writable, "the states written read the same");
  return 0;
}
