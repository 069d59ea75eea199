/*
 * Checks how DiagnosticLogger turns facade log calls into LogRecord messages on a bounded queue.
 * It covers which levels and targets are kept, which level and event name a kept message gets, and
 * that a full queue drops a message and counts it. The parameterised cases read at most one
 * message straight from the receiver with try_recv. A separate test ties each module's target
 * constant to the shell's root target.
 */
#include <gtest/gtest.h>

#include "external_windows/popup_texts.h"
#include "framework/log_targets.h"
#include "logging/log_sink.h"
#include "logging/shell_log_target.h"
#include "macos_chrome/window_chrome.h"
#include "macos_frame/window_frame.h"
#include "updater/update_menu_item.h"

namespace quelmor_desktop::logging {
namespace {

using support::log::Level;

// One table row: the input call, the expected answer of enabled(), and the record expected on the
// queue.
struct FacadeCase {
  const char* name;
  Level level;
  std::string_view target;
  std::string_view text;
  bool enabled;
  // Expected record: empty event when the message is dropped.
  std::string_view level_text;
  std::string_view event;
};

class FacadeLogger : public ::testing::TestWithParam<FacadeCase> {};

TEST_P(FacadeLogger, FiltersAndMapsMessages) {
  const FacadeCase& c = GetParam();
  auto [sender, receiver] = support::mpsc::bounded<LogMessage>(4);
  DiagnosticLogger logger(std::move(sender), std::make_shared<std::atomic<std::uint64_t>>(0));
  // enabled() is checked apart from log(): a debug message from the shell's own target is enabled
  // yet still yields no record.
  EXPECT_EQ(logger.enabled({c.level, c.target}), c.enabled);
  logger.log({{c.level, c.target}, c.text});
  // try_recv does not wait, so a dropped message shows up as an empty result.
  auto message = receiver.try_recv();
  if (c.event.empty()) {
    EXPECT_FALSE(message.has_value());
    return;
  }
  ASSERT_TRUE(message.has_value());
  const auto& record = std::get<LogRecord>(*message);
  EXPECT_EQ(record_level_text(record.level), c.level_text);
  EXPECT_EQ(record.msg, c.event);
  EXPECT_EQ(record.message, c.text);
  EXPECT_EQ(record.context, (nlohmann::json{{"target", std::string(c.target)}}));
}

// Named once so the rows below can use the runtime layer's target.
constexpr std::string_view RUNTIME_TARGET = framework::WEBVIEW_RUNTIME_TARGET;

// Error and warn pass from any target, while info passes only from targets that begin with the
// shell's root text, even with a letter after it. Debug and trace are dropped unless the runtime
// target sends exactly "webview reloaded", which becomes a WARN record with its own event at any
// level. The name field becomes each case's test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FacadeLogger,
    ::testing::Values(
        FacadeCase{"error_from_any_target", Level::error, "libsoup", "boom", true, "ERROR",
                   "native_log"},
        FacadeCase{"warn_from_any_target", Level::warn, "gtk", "hmm", true, "WARN", "native_log"},
        FacadeCase{"info_from_own_module", Level::info, "quelmor_desktop::updater", "hi", true,
                   "INFO", "native_log"},
        FacadeCase{"info_from_prefix_followed_by_letter", Level::info, "quelmor_desktopx", "hi",
                   true, "INFO", "native_log"},
        FacadeCase{"info_with_prefix_inside_foreign_target", Level::info, "other::quelmor_desktop",
                   "hi", false, "", ""},
        FacadeCase{"info_from_short_target", Level::info, "quelmor", "hi", false, "", ""},
        FacadeCase{"info_from_runtime_layer", Level::info, RUNTIME_TARGET, "loaded", true, "INFO",
                   "native_log"},
        FacadeCase{"debug_from_own_target_dropped", Level::debug, "quelmor_desktop", "d", true, "",
                   ""},
        FacadeCase{"reload_notice_at_debug", Level::debug, RUNTIME_TARGET, "webview reloaded", true,
                   "WARN", "web_content_process_reloaded"},
        FacadeCase{"reload_notice_at_trace", Level::trace, RUNTIME_TARGET, "webview reloaded", true,
                   "WARN", "web_content_process_reloaded"},
        FacadeCase{"reload_notice_at_error", Level::error, RUNTIME_TARGET, "webview reloaded", true,
                   "WARN", "web_content_process_reloaded"},
        FacadeCase{"reload_text_from_other_target_at_warn", Level::warn, "gtk", "webview reloaded",
                   true, "WARN", "native_log"},
        FacadeCase{"reload_text_from_other_target_at_debug", Level::debug, "quelmor_desktop",
                   "webview reloaded", true, "", ""},
        FacadeCase{"reload_text_with_other_case", Level::debug, RUNTIME_TARGET, "Webview reloaded",
                   true, "", ""},
        FacadeCase{"reload_text_with_trailing_space", Level::debug, RUNTIME_TARGET,
                   "webview reloaded ", true, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each module keeps its target beside its code; all of them must begin with the shell's root, or
// the logger would drop their INFO messages.
TEST(ShellLogTargets, EveryModulesInfoMessagesAreRecordedUnderItsTarget) {
  // Each constant must equal its expected text, and an info message under it must reach the queue
  // with that target in context.
  const std::pair<std::string_view, std::string_view> targets[] = {
      {SHELL_LOG_TARGET, "quelmor_desktop"},
      {external_windows::LOG_TARGET, "quelmor_desktop::external_windows"},
      {macos_frame::LOG_TARGET, "quelmor_desktop::macos_frame"},
      {macos_chrome::LOG_TARGET, "quelmor_desktop::macos_chrome"},
      {updater::LOG_TARGET, "quelmor_desktop::updater"}};
  // A capacity of one suffices because each message is received before the next is logged.
  auto [sender, receiver] = support::mpsc::bounded<LogMessage>(1);
  DiagnosticLogger logger(std::move(sender), std::make_shared<std::atomic<std::uint64_t>>(0));
  for (const auto& [target, text] : targets) {
    EXPECT_EQ(target, text);
    logger.log({{Level::info, target}, "hi"});
    const auto message = receiver.try_recv();
    ASSERT_TRUE(message.has_value()) << target;
    EXPECT_EQ(std::get<LogRecord>(*message).context, (nlohmann::json{{"target", text}}));
  }
}

// Error level from any target passes the filter, so the second message is dropped only because the
// one-slot queue is still full, and the shared counter records it.
TEST(FacadeLoggerSink, FullQueueDropsAndCounts) {
  auto [sender, receiver] = support::mpsc::bounded<LogMessage>(1);
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  DiagnosticLogger logger(std::move(sender), dropped);
  logger.log({{Level::error, "x"}, "first"});
  logger.log({{Level::error, "x"}, "second"});
  EXPECT_EQ(dropped->load(), 1u);
}

}  // namespace
}  // namespace quelmor_desktop::logging
