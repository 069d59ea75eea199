#pragma once
// The names of the platform the program is built for, as each consumer spells them.

#include <string_view>

namespace support::platform {

#if defined(__APPLE__)
// The operating system in diagnostics records.
inline constexpr std::string_view OS = "macos";
// The name that capabilities list platforms by.
inline constexpr std::string_view CAPABILITY_PLATFORM = "macOS";
#else
inline constexpr std::string_view OS = "linux";
inline constexpr std::string_view CAPABILITY_PLATFORM = "linux";
#endif

#if defined(__x86_64__)
inline constexpr std::string_view ARCH = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view ARCH = "aarch64";
#endif

// The release target that update descriptions name their platform entries by, from the build.
inline constexpr std::string_view UPDATE_TARGET = QUELMOR_RELEASE_TARGET;

}  // namespace support::platform
