#pragma once
// Work handed to the main thread.

#include <functional>

namespace framework {

using MainTask = std::move_only_function<void()>;

}  // namespace framework
