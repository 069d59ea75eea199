#pragma once
// Where manifest names meet the command bridge: the key under which a page calls a command.

#include <string>
#include <string_view>

namespace framework::acl {

// "__app-acl__" + "record_diagnostic" -> "record_diagnostic";
// "core:window" + "set_theme" -> "plugin:window|set_theme" (the framework's own command groups);
// "notification" + "notify" -> "plugin:notification|notify" (a plugin).
std::string command_key(std::string_view manifest, std::string_view command);

}  // namespace framework::acl
