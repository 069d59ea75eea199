#pragma once
// Identities shared by the framework and its backends. They are never reused within a run, so a
// stale id can only miss, never hit the wrong window or menu entry.

#include <cstdint>

namespace framework {

using WindowId = std::uint64_t;
using MenuId = std::uint64_t;

}  // namespace framework
