#include "logging/record_diagnostic.h"

#include "framework/command_table.h"
#include "logging/renderer_record.h"

namespace quelmor_desktop::logging {
namespace {

using Sink = const DiagnosticLogger*;

struct Diagnostic {
  framework::WebviewWindow window;
  RendererRecord record;
};

// A caller that is no web-view window is refused before its argument is looked at.
framework::Result<Diagnostic> read_diagnostic(const framework::Invoke& invoke) {
  auto window = TRY(invoke.webview_window());
  const nlohmann::json& argument = *TRY(invoke.arg("record"));
  auto record = read_renderer_record(argument);
  if (!record) return std::unexpected(invoke.invalid_arg("record", record.error()));
  if (!within_size_limits(*record)) {
    return framework::fail(framework::ErrorKind::invalid_argument, std::string(SIZE_LIMIT_ERROR));
  }
  return Diagnostic{std::move(window), std::move(*record)};
}

framework::Result<void> write_diagnostic(Sink& sink, Diagnostic diagnostic) {
  if (sink == nullptr) return {};
  RendererRecord& record = diagnostic.record;
  const RendererEventInfo& event = renderer_event_info(record.event);
  nlohmann::json context{{"window", diagnostic.window.label()},
                         {"page_id", std::move(record.page_id)},
                         {"navigation_type", std::move(record.navigation_type)},
                         {"visibility", std::move(record.visibility_state)},
                         {"online", record.online},
                         {"persisted", record.persisted}};
  send_log_record(*sink,
                  build_log_record(event.level, event.name, record.message, std::move(context)));
  return {};
}

const framework::CommandTable<Sink>& page_commands() {
  static const framework::CommandTable<Sink> table = {
      framework::command<Sink>(RECORD_DIAGNOSTIC_COMMAND, read_diagnostic, write_diagnostic),
  };
  return table;
}

}  // namespace

framework::CommandResult record_diagnostic(const framework::Invoke& invoke, Sink sink) {
  return framework::answer_command(page_commands().front(), sink, invoke);
}

framework::CommandOutcome handle_page_command(const framework::Invoke& invoke) {
  Sink sink = DIAGNOSTIC_LOGGER.get();
  return framework::dispatch_command<Sink>(page_commands(), sink, invoke);
}

std::vector<std::string_view> page_command_names() {
  return framework::command_names<Sink>(page_commands());
}

}  // namespace quelmor_desktop::logging
