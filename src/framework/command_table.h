#pragma once
// Page commands declared once. Each command group (the framework's window and web-view commands,
// a plugin, the application) lists its commands in one table of {name, argument reader, handler}:
// the dispatcher finds the row by name, reads the arguments, runs the handler and turns a failure
// into the page's rejection text in one place, and the group's permission manifest is made from
// the same names.

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/command.h"
#include "framework/error.h"

namespace framework {

// What a command without arguments reads.
struct NoArguments {};
inline Result<NoArguments> no_arguments(const Invoke&) {
  return NoArguments{};
}

// One row of a group's table. `Target` is what the group's handlers act on (a window of the
// backend, a plugin, a log sink); the dispatcher hands it in with each call.
template <typename Target>
struct Command {
  std::string_view name;
  std::function<Result<nlohmann::json>(Target& target, const Invoke& invoke)> run;
};

template <typename Target>
using CommandTable = std::vector<Command<Target>>;

// A row from its name, its argument reader (`Result<Args>(const Invoke&)`) and its handler
// (`Result<T>(Target&, Args)`). A handler's `Result<void>` answers the page with null.
template <typename Target, typename Reader, typename Handler>
Command<Target> command(std::string_view name, Reader read, Handler handle) {
  return {name, [read, handle](Target& target, const Invoke& invoke) -> Result<nlohmann::json> {
            auto args = TRY(read(invoke));
            using Answer = std::invoke_result_t<const Handler&, Target&, decltype(args)>;
            if constexpr (std::is_void_v<typename Answer::value_type>) {
              TRY(handle(target, std::move(args)));
              return nlohmann::json(nullptr);
            } else {
              return nlohmann::json(TRY(handle(target, std::move(args))));
            }
          }};
}

// A command's result as the page receives it: the value, or the error's display text.
CommandResult page_answer(Result<nlohmann::json> answer);

// Runs one row.
template <typename Target>
CommandResult answer_command(const Command<Target>& command, Target& target, const Invoke& invoke) {
  return page_answer(command.run(target, invoke));
}

// Runs the row named `invoke.command()`; not handled when the table has none.
template <typename Target>
CommandOutcome dispatch_command(std::span<const Command<Target>> table, Target& target,
                                const Invoke& invoke) {
  const auto row =
      std::ranges::find(table, std::string_view(invoke.command()), &Command<Target>::name);
  if (row == table.end()) return not_handled;
  return answer_command(*row, target, invoke);
}

// The table's command names, in its order (for the group's permission manifest).
template <typename Target>
std::vector<std::string_view> command_names(std::span<const Command<Target>> table) {
  std::vector<std::string_view> names;
  for (const Command<Target>& row : table) names.push_back(row.name);
  return names;
}

}  // namespace framework
