// The update flow on backend_testing, with its scripted update client and dialog host: the
// item's texts, the dialogs, the records and the relaunch.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "backend_testing/app_fixture.h"
#include "backend_testing/captured_log.h"
#include "framework/menu.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/updater.h"
#include "logging/log_sink.h"
#include "support/log.h"
#include "updater/update_check.h"
#include "updater/update_failure.h"
#include "updater/update_state.h"

namespace quelmor_desktop::updater {
namespace {

using framework::backend_testing::Op;
namespace dialog = framework::plugins::dialog;

// Runs the update check end to end on the testing backend, with a scripted latest release and
// download, dialogs answered by the test or automatically, and failures injected per operation.
// Each test follows the menu item's text and enabled state, the dialogs shown, the backend calls
// with their details, the facade log lines and the records sent to the process-wide diagnostic
// sink. The fixture registers UpdateState and both plugins and creates the "check-updates" item in
// a setup hook, so start() must run before start_update_check. IDLE is the item's resting text,
// which wait_idle expects once a check ends.
constexpr const char* IDLE = "Check for Updates\u2026";

// Facade messages since the last call, as "target text".
std::vector<std::string> logged() {
  std::vector<std::string> lines;
  // take() empties the capture, so each call returns only what was logged since the previous one;
  // SetUp calls it just to discard what earlier tests left.
  for (const auto& entry : framework::backend_testing::captured_log().take()) {
    lines.push_back(entry.target + " " + entry.text);
  }
  return lines;
}

// Records from the process-wide sink, as "event level message context"; flush requests are
// answered and remembered, each with the records that were queued before it.
class CapturedRecords {
 public:
  // Holds the receiving end of the sink's channel; only captured_records() builds one.
  explicit CapturedRecords(support::mpsc::Receiver<logging::LogMessage> receiver)
      : receiver_(std::move(receiver)) {}
  // Reads without blocking until the channel is empty. A record becomes msg, level text and
  // message joined by single spaces, so an empty message leaves the double space seen in "INFO
  // {...}"; the context is appended as JSON only when it is not null. Any other message is handled
  // as a FlushRequest: the number of lines so far is stored and the acknowledgement sent at once.
  void drain() {
    std::lock_guard lock(mutex_);
    while (auto message = receiver_.try_recv()) {
      if (auto* record = std::get_if<logging::LogRecord>(&*message)) {
        std::string line = record->msg + " " +
                           std::string(logging::record_level_text(record->level)) + " " +
                           record->message;
        if (!record->context.is_null()) line += " " + record->context.dump();
        lines_.push_back(std::move(line));
      } else {
        auto& flush = std::get<logging::FlushRequest>(*message);
        lines_at_flush_.push_back(lines_.size());
        flush.acknowledge.send(std::monostate{});
      }
    }
  }
  // Drains first so nothing already queued is missed, then hands over every line and forgets the
  // flush positions, so lines_at_flush must be read before take.
  std::vector<std::string> take() {
    drain();
    std::lock_guard lock(mutex_);
    lines_at_flush_.clear();
    return std::exchange(lines_, {});
  }
  // A copy of the positions; {2} means the one flush arrived after two records.
  std::vector<std::size_t> lines_at_flush() {
    std::lock_guard lock(mutex_);
    return lines_at_flush_;
  }

 private:
  // Guards both vectors; drain holds it for its whole loop, and take locks again only after drain
  // returns, since std::mutex is not recursive.
  std::mutex mutex_;
  support::mpsc::Receiver<logging::LogMessage> receiver_;
  std::vector<std::string> lines_;
  std::vector<std::size_t> lines_at_flush_;
};

// Built once per process on first use: a channel bounded to 1024 messages whose sender goes into a
// new DiagnosticLogger installed as DIAGNOSTIC_LOGGER, with its counter starting at 0. set returns
// false if a logger was already installed, which the expectation reports. Later calls return the
// same static instance.
CapturedRecords& captured_records() {
  static CapturedRecords* records = [] {
    auto [sender, receiver] = support::mpsc::bounded<logging::LogMessage>(1024);
    const bool set = logging::DIAGNOSTIC_LOGGER.set(std::make_unique<logging::DiagnosticLogger>(
        std::move(sender), std::make_shared<std::atomic<std::uint64_t>>(0)));
    EXPECT_TRUE(set) << "the diagnostics sink was set elsewhere";
    static CapturedRecords instance(std::move(receiver));
    return &instance;
  }();
  return *records;
}

// A release of the given version with a fixed URL and signature; value() assumes the version text
// parses.
framework::plugins::updater::Release release(std::string_view version) {
  return {support::parse_version(version).value(), "https://releases.example.test/q.tar.gz", "sig",
          nullptr};
}

class UpdateFlow : public framework::backend_testing::AppFixture {
 protected:
  // Clears the facade log and the records before anything new is logged, then registers state,
  // plugins and the hook; the hook runs at start(), so item() and running() are usable only after
  // that.
  void SetUp() override {
    logged();
    captured_records().take();
    builder.manage(UpdateState{});
    builder.plugin(framework::plugins::dialog::init()).plugin(framework::plugins::updater::init());
    builder.setup([](const framework::App& app) -> framework::Result<void> {
      // The item starts enabled with the idle text; TRY returns creation's error from the hook.
      auto item = TRY(framework::MenuItem::make(app, "check-updates", IDLE, true, std::nullopt));
      app.manage(UpdateMenu{item});
      return {};
    });
  }

  const framework::MenuItem& item() const { return app->state<UpdateMenu>().item; }
  // The flag the check sets while it runs, read atomically.
  bool running() const { return app->state<UpdateState>().running->load(); }
  // The check has ended: the item is back and the flag cleared.
  void wait_idle() {
    // The item checks follow the flag, so the item must be restored by the time the flag clears.
    wait_until([&] { return !running(); });
    EXPECT_EQ(item().text(), IDLE);
    EXPECT_TRUE(item().is_enabled());
  }
  // Details of every recorded call of op, in call order.
  std::vector<std::string> details(Op op) const {
    std::vector<std::string> out;
    for (const auto& call : backend->calls(op)) out.push_back(call.detail);
    return out;
  }
  std::vector<std::string> dialog_titles() const {
    std::vector<std::string> out;
    // A dialog's title is recorded as its call's target.
    for (const auto& call : backend->calls(Op::show_dialog)) out.push_back(call.target);
    return out;
  }
};

TEST_F(UpdateFlow, ManualCheckWithNothingNewerSaysSoAndRecordsOnlyTheCheck) {
  backend->updates().set_release(release("0.1.4"));
  start();
  start_update_check(*app, /*manual=*/true);
  // Checked right after the call returns, before any task has run.
  EXPECT_EQ(item().text(), "Checking for Updates\u2026");  // before the task exists
  EXPECT_FALSE(item().is_enabled());
  wait_until([&] { return backend->dialogs().pending() == 1; });
  const auto& shown = backend->dialogs().pending_options();
  EXPECT_EQ(shown.title, "quelmor updates");
  EXPECT_EQ(shown.message, "quelmor 0.1.4 is up to date.");
  EXPECT_EQ(shown.kind, dialog::MessageDialogKind::info);
  // No custom labels, so the default buttons.
  EXPECT_FALSE(shown.buttons.labels());
  wait_idle();
  // Exactly one release lookup, with a 15-second timeout.
  EXPECT_EQ(details(Op::latest_release), (std::vector<std::string>{"timeout=15000ms"}));
  EXPECT_EQ(captured_records().take(),
            (std::vector<std::string>{R"(desktop_update_check INFO  {"manual":true})"}));
}

TEST_F(UpdateFlow, AutomaticCheckWithNothingNewerShowsNothing) {
  backend->updates().set_release(release("0.1.4"));
  start();
  start_update_check(*app, /*manual=*/false);
  wait_idle();
  // An automatic check with nothing newer stays silent.
  EXPECT_TRUE(backend->calls(Op::show_dialog).empty());
  EXPECT_EQ(captured_records().take(),
            (std::vector<std::string>{R"(desktop_update_check INFO  {"manual":false})"}));
}

TEST_F(UpdateFlow, LaterEndsTheCheckWithoutDownloadOrFailure) {
  backend->updates().set_release(release("0.1.5"));
  start();
  start_update_check(*app, /*manual=*/false);
  wait_until([&] { return backend->dialogs().pending() == 1; });
  const auto& question = backend->dialogs().pending_options();
  EXPECT_EQ(question.title, "Update quelmor");
  EXPECT_EQ(question.message,
            "quelmor 0.1.5 is available.\n\nSave any work before updating. The app will download "
            "the update and restart.");
  EXPECT_EQ(question.kind, dialog::MessageDialogKind::info);
  EXPECT_EQ(question.buttons.labels(),
            (dialog::MessageDialogButtons::Labels{"Update and restart", "Later"}));
  EXPECT_EQ(item().text(), "Update Available\u2026");
  EXPECT_FALSE(item().is_enabled());

  // Another request while the question is open changes nothing and is not remembered.
  const auto item_changes = backend->calls(Op::set_menu_item_text).size();
  // A second request while the question is open.
  start_update_check(*app, /*manual=*/true);
  // Runs any posted work before the counts are compared.
  backend->pump();
  EXPECT_EQ(item().text(), "Update Available\u2026");
  EXPECT_EQ(backend->calls(Op::set_menu_item_text).size(), item_changes);
  EXPECT_EQ(backend->calls(Op::latest_release).size(), 1u);

  // answer returns true only when a dialog was pending; ASSERT stops the test otherwise.
  ASSERT_TRUE(backend->dialogs().answer(false));  // "Later", or the dialog closed
  wait_idle();
  EXPECT_TRUE(backend->calls(Op::download).empty());
  EXPECT_EQ(dialog_titles(), (std::vector<std::string>{"Update quelmor"}));
  EXPECT_EQ(captured_records().take(),
            (std::vector<std::string>{R"(desktop_update_check INFO  {"manual":false})"}));
  EXPECT_EQ(backend->calls(Op::latest_release).size(), 1u);
  // Declining logs nothing through the facade.
  EXPECT_TRUE(logged().empty());

  // Idle again: the next request starts a check of its own.
  start_update_check(*app, /*manual=*/true);
  // The new check makes its own lookup and reaches the question again; answering Later leaves the
  // item idle for teardown.
  wait_until([&] { return backend->dialogs().pending() == 1; });
  EXPECT_EQ(backend->calls(Op::latest_release).size(), 2u);
  backend->dialogs().answer(false);
  wait_idle();
}

// The user texts: each is shown in the failure dialog and sent as the record's "operation".
const std::string CHECK_TEXT =
    "Could not check for updates. Check your connection and try again from Check for Updates\u2026";
const std::string DOWNLOAD_TEXT =
    "The update could not be downloaded or verified. Your installed app has not changed. Try "
    "again from Check for Updates\u2026";
const std::string INSTALL_TEXT =
    "The update could not be installed. Try again, or download the latest installer from "
    "https://releases.quelmor.example/desktop/.";

// One way the flow can fail, with what the user and the records should see.
struct FailureCase {
  const char* name;
  bool manual;
  std::optional<Op> fails;  // none: the settings name no endpoint
  std::string error;        // the injected failure's text
  std::string text;
  // Whether the "quelmor updates" failure dialog is expected.
  bool dialog;
  // Defaults to error, declared earlier, so only cases whose record text differs set it.
  std::string message = error;  // the record's
  bool panics = false;          // the failing call panics instead of returning its error
};

class UpdateFailures : public UpdateFlow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailures, EndWithTheirDialogUnlessAnAutomaticCheckFailedAndWithTheirRecord) {
  const auto& c = GetParam();
  backend->updates().set_release(release("0.1.5"));
  // Two 10-byte chunks for a declared length of 20.
  backend->updates().set_download({10, 10}, 20);
  // The question is accepted, so failures after it are reached.
  backend->dialogs().set_automatic_answer(true);
  if (c.fails) {
    framework::backend_testing::FailureOptions options;
    options.panics = c.panics;
    backend->fail(*c.fails, c.error, options);
  } else {
    // No endpoints at all, so no operation is failed and the check cannot start its lookup.
    context.plugin_settings["updater"]["endpoints"] = nlohmann::json::array();
  }
  start();
  start_update_check(*app, c.manual);
  // The record comes last, after the item is back and the dialog posted.
  std::vector<std::string> records;
  // Records are collected across takes because each take clears them; the wait ends once the check
  // and failure records are both in.
  wait_until([&] {
    for (auto& line : captured_records().take()) records.push_back(std::move(line));
    return records.size() >= 2;
  });
  // Runs posted item changes and dialogs before they are checked.
  backend->pump();
  EXPECT_FALSE(running());
  EXPECT_EQ(item().text(), IDLE);
  EXPECT_TRUE(item().is_enabled());

  std::vector<std::string> expected_titles;
  // The question comes first whenever the release was fetched: any failing operation except
  // latest_release. Comparing nullopt with latest_release yields true, hence the second test for
  // the no-endpoint case.
  if (c.fails != Op::latest_release && c.fails) expected_titles.push_back("Update quelmor");
  if (c.dialog) expected_titles.push_back("quelmor updates");
  EXPECT_EQ(dialog_titles(), expected_titles);
  if (c.dialog) {
    EXPECT_EQ(backend->calls(Op::show_dialog).back().detail, c.text);
  }
  // The failure record's context carries the user text as "operation".
  const nlohmann::json context_json{{"manual", c.manual}, {"operation", c.text}};
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "desktop_update_check INFO  " + nlohmann::json{{"manual", c.manual}}.dump(),
                "desktop_update_failed ERROR " + c.message + " " + context_json.dump()}));
  // Installation is attempted only in the cases that fail it.
  EXPECT_EQ(backend->calls(Op::install).size(), c.fails == Op::install ? 1u : 0u);
  // No failure ever leads to a restart.
  EXPECT_FALSE(backend->restart_requested());
}

// Each case's name becomes its test's suffix through the generator lambda.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdateFailures,
    ::testing::Values(
        FailureCase{"AutomaticCheck", false, Op::latest_release, "no connection", CHECK_TEXT,
                    false},
        FailureCase{"ManualCheck", true, Op::latest_release, "no connection", CHECK_TEXT, true},
        FailureCase{"NoEndpoint", true, std::nullopt, "the updater has no endpoint configured",
                    CHECK_TEXT, true},
        // The host refuses the question, so the blocking show never gets an answer.
        FailureCase{"QuestionNotShown", false, Op::show_dialog, "no display",
                    "Could not open the update dialog. Try again from Check for Updates\u2026",
                    true, "task panicked: the dialog was closed without an answer coming back"},
        FailureCase{"DownloadAfterAnAutomaticCheck", false, Op::download, "status 404",
                    DOWNLOAD_TEXT, true},
        FailureCase{"Installation", true, Op::install, "bundle not writable", INSTALL_TEXT, true},
        // The installing task itself dies: the blocking pool reports the panic instead of a result.
        FailureCase{"InstallationTaskPanicked", false, Op::install, "out of memory", INSTALL_TEXT,
                    true, "task panicked: out of memory", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The plain failure and the panicked task both map to the text with the download page.
TEST(UpdateFailureTexts, BothInstallationKindsShareTheTextWithTheDownloadPage) {
  EXPECT_EQ(user_text(UpdateFailure::InstallTask), INSTALL_TEXT);
  EXPECT_EQ(user_text(UpdateFailure::Install), INSTALL_TEXT);
}

TEST_F(UpdateFlow, AFailedItemChangeIsLoggedAndTheCheckGoesOn) {
  backend->updates().set_release(release("0.1.4"));
  start();
  // Only changes to the "check-updates" item are failed.
  backend->fail(Op::set_menu_item_text, "menu gone", {.target = "check-updates"});
  start_update_check(*app, /*manual=*/true);
  wait_until([&] { return backend->dialogs().pending() == 1; });
  // The dialog still comes, so the failure did not stop the check.
  EXPECT_EQ(backend->dialogs().pending_options().message, "quelmor 0.1.4 is up to date.");
  wait_idle();
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"quelmor_desktop::updater updater_menu_failed: menu gone"}));
  // The enabled state is not tried after the text failed: only the final change reached it.
  EXPECT_EQ(details(Op::set_menu_item_enabled), (std::vector<std::string>{"true"}));
}

TEST_F(UpdateFlow, AnAcceptedUpdateShowsItsProgressRecordsTheInstallAndRestarts) {
  backend->updates().set_release(release("0.1.5"));
  // Five chunks summing to the declared 1000 bytes. Cumulative counts are 40, 80, 380, 400 and
  // 1000; the texts below show 8% (80), 38% (380) and 100%, with no separate text for 4% or 40%.
  backend->updates().set_download({40, 40, 300, 20, 600}, 1000);
  backend->dialogs().set_automatic_answer(true);
  start();
  // Only calls made by the check are counted from here.
  backend->clear_calls();
  start_update_check(*app, /*manual=*/false);
  wait_until([&] {
    // Draining while waiting acknowledges the flush sent before the restart.
    captured_records().drain();
    return backend->restart_requested();
  });
  EXPECT_EQ(details(Op::set_menu_item_text),
            (std::vector<std::string>{"Checking for Updates\u2026", "Update Available\u2026",
                                      "Downloading Update\u2026", "Downloading Update\u2026 8%",
                                      "Downloading Update\u2026 38%",
                                      "Downloading Update\u2026 100%", "Installing Update\u2026"}));
  // The download gets a 300-second timeout.
  EXPECT_EQ(details(Op::download), (std::vector<std::string>{"timeout=300000ms"}));
  // Installation receives the 1000 bytes downloaded.
  EXPECT_EQ(details(Op::install), (std::vector<std::string>{"1000"}));
  // Both records were queued before the one flush, and the restart came after it.
  EXPECT_EQ(captured_records().lines_at_flush(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(captured_records().take(),
            (std::vector<std::string>{R"(desktop_update_check INFO  {"manual":false})",
                                      R"(desktop_update_installed INFO  {"version":"0.1.5"})"}));
  // The relaunched application starts idle; this one never puts the item back.
  backend->pump();
  EXPECT_EQ(item().text(), "Installing Update\u2026");
  EXPECT_TRUE(running());
}

}  // namespace
}  // namespace quelmor_desktop::updater
