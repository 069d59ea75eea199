#pragma once
// The release description served at the update endpoint:
//   {"version": "0.1.5", "released": "2026-12-15T20:00:00Z", "notes": "...",
//    "downloads": [{"target": "linux-x86_64", "url": "https://...", "minisig": "<.minisig text>"}]}
// "released" and "notes" are optional; keys this reader does not know are ignored.

#include <string_view>

#include "framework/error.h"
#include "framework/plugins/updater.h"

namespace framework::platform_linux {

// The release and its one download for `target`.
Result<plugins::updater::Release> read_release_description(std::string_view text,
                                                           std::string_view target);

}  // namespace framework::platform_linux
