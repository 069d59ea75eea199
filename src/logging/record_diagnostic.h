#pragma once
// The shell's own page command: a page's diagnostic, checked and written to the log.

#include <string_view>
#include <vector>

#include "framework/command.h"
#include "logging/log_sink.h"

namespace quelmor_desktop::logging {

inline constexpr std::string_view RECORD_DIAGNOSTIC_COMMAND = "record_diagnostic";
inline constexpr std::string_view SIZE_LIMIT_ERROR = "Diagnostic exceeds size limit";

// The application's handler of page commands: answers "record_diagnostic" and reports every
// other command as not handled. Writes through `logger`; a null logger writes nothing.
framework::CommandOutcome handle_page_command(const framework::Invoke& invoke,
                                              const DiagnosticLogger* logger);

// One call of "record_diagnostic" through `logger`; a null logger writes nothing. Succeeds with
// null also when the record is dropped; every failure writes nothing.
framework::CommandResult record_diagnostic(const framework::Invoke& invoke,
                                           const DiagnosticLogger* logger);

// The names of the application's page commands, in the order of its command table.
std::vector<std::string_view> page_command_names();

}  // namespace quelmor_desktop::logging
