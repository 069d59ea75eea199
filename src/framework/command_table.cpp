/*
 * Turns a command's Result into the page answer: the value, or only the error's message.
 */
#include "framework/command_table.h"

namespace framework {

CommandResult page_answer(Result<nlohmann::json> answer) {
  if (!answer) return std::unexpected(answer.error().message());
  return std::move(*answer);
}

}  // namespace framework
