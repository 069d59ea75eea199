#include "logging/record_diagnostic.h"

#include "logging/renderer_record.h"

namespace quelmor_desktop::logging {

framework::CommandResult record_diagnostic(const framework::Invoke& invoke,
                                           const DiagnosticLogger* sink) {
  auto window = invoke.webview_window();
  if (!window) return std::unexpected(window.error().message());
  auto argument = invoke.arg("record");
  if (!argument) return std::unexpected(argument.error().message());
  auto record = read_renderer_record(**argument);
  if (!record) return std::unexpected(invoke.invalid_arg("record", record.error()).message());
  if (!within_size_limits(*record)) return std::unexpected(std::string(SIZE_LIMIT_ERROR));
  if (sink != nullptr) {
    const RendererEventInfo& event = renderer_event_info(record->event);
    nlohmann::json context{{"window", window->label()},
                           {"page_id", std::move(record->page_id)},
                           {"navigation_type", std::move(record->navigation_type)},
                           {"visibility", std::move(record->visibility_state)},
                           {"online", record->online},
                           {"persisted", record->persisted}};
    send_log_record(*sink,
                    build_log_record(event.level, event.name, record->message, std::move(context)));
  }
  return nlohmann::json();
}

framework::CommandOutcome handle_page_command(const framework::Invoke& invoke) {
  if (invoke.command() != RECORD_DIAGNOSTIC_COMMAND) return framework::not_handled;
  return record_diagnostic(invoke, DIAGNOSTIC_LOGGER.get());
}

}  // namespace quelmor_desktop::logging
