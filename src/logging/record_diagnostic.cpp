/*
 * Answers the page command "record_diagnostic" through a one-row command table. The reader step
 * checks that the caller is a web-view window, then parses and size-checks the argument. The
 * writer step turns the result into a log record with the event's own level and name, and queues
 * it. The table is built on first use and shared by the dispatcher, the single-command entry and
 * the name list.
 */
#include "logging/record_diagnostic.h"

#include <algorithm>

#include "framework/command_table.h"
#include "logging/renderer_record.h"
#include "support/panic.h"

namespace quelmor_desktop::logging {
namespace {

struct Diagnostic {
  framework::WebviewWindow window;
  RendererRecord record;
};

// A caller that is no web-view window is refused before its argument is looked at.
framework::Result<Diagnostic> read_diagnostic(const framework::Invoke& invoke) {
  auto window = TRY(invoke.webview_window());
  const nlohmann::json& argument = *TRY(invoke.arg("record"));
  auto record = read_renderer_record(argument);
  // A malformed record fails as an invalid "record" argument carrying the reader's text, which
  // names what was wrong.
  if (!record) return std::unexpected(invoke.invalid_arg("record", record.error()));
  // Limits are checked only after a successful parse, so an oversized text fails with
  // SIZE_LIMIT_ERROR rather than a per-field message.
  if (!within_size_limits(*record)) {
    return framework::fail(framework::ErrorKind::invalid_argument, std::string(SIZE_LIMIT_ERROR));
  }
  return Diagnostic{std::move(window), std::move(*record)};
}

framework::Result<void> write_diagnostic(const DiagnosticLogger*& logger, Diagnostic diagnostic) {
  if (logger == nullptr) return {};
  RendererRecord& record = diagnostic.record;
  const RendererEventInfo& event = renderer_event_info(record.event);
  // The level and name come from RENDERER_EVENTS, and the page's strings are moved into the
  // context because the record is not read again.
  nlohmann::json context{{"window", diagnostic.window.label()},
                         {"page_id", std::move(record.page_id)},
                         {"navigation_type", std::move(record.navigation_type)},
                         {"visibility", std::move(record.visibility_state)},
                         {"online", record.online},
                         {"persisted", record.persisted}};
  send_log_record(*logger,
                  build_log_record(event.level, event.name, record.message, std::move(context)));
  return {};
}

const framework::CommandTable<const DiagnosticLogger*>& page_commands() {
  static const framework::CommandTable<const DiagnosticLogger*> table = {
      framework::command<const DiagnosticLogger*>(RECORD_DIAGNOSTIC_COMMAND, read_diagnostic,
                                                  write_diagnostic),
  };
  return table;
}

const framework::Command<const DiagnosticLogger*>& page_command(std::string_view name) {
  const auto& table = page_commands();
  const auto row =
      std::ranges::find(table, name, &framework::Command<const DiagnosticLogger*>::name);
  // Reached only for a name with no row in the table; the one caller passes
  // RECORD_DIAGNOSTIC_COMMAND, which the table holds.
  if (row == table.end()) support::panic("no page command of that name");
  return *row;
}

}  // namespace

framework::CommandResult record_diagnostic(const framework::Invoke& invoke,
                                           const DiagnosticLogger* logger) {
  return framework::answer_command(page_command(RECORD_DIAGNOSTIC_COMMAND), logger, invoke);
}

framework::CommandOutcome handle_page_command(const framework::Invoke& invoke,
                                              const DiagnosticLogger* logger) {
  return framework::dispatch_command<const DiagnosticLogger*>(page_commands(), logger, invoke);
}

std::vector<std::string_view> page_command_names() {
  return framework::command_names<const DiagnosticLogger*>(page_commands());
}

}  // namespace quelmor_desktop::logging
