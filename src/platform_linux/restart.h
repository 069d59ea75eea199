#pragma once
// The restart after an update: the running program's command line again, from the program that
// the bundle now holds.

#include <string>

namespace framework::platform_linux {

// Replaces the process with the restart program (bundle.h) and the arguments this process was
// started with. Returns only when that fails, with why; call it once the event loop has ended
// and the instance has let go of its bus name.
std::string relaunch();

}  // namespace framework::platform_linux
