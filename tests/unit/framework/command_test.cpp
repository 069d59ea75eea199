/*
 * Drives the bridge end to end through the test backend: a command injected from a window passes
 * message and document checks, then the authority, then the application handler or a built-in
 * plugin, and its answer or error comes back as text. CommandTest registers a handler for
 * record_diagnostic that records every command it sees, plus the notification plugin; open_main
 * starts the app with window main on the hosted page. The fixture's RecordingAuthority logs each
 * check, so an empty log proves a call stopped earlier. UriSchemeTest covers custom scheme
 * requests answered later through a held UriResponder.
 */
#include "framework/command.h"

#include <gtest/gtest.h>

#include <thread>

#include "backend_testing/app_fixture.h"
#include "framework/detail/core_access.h"
#include "framework/plugins/notification.h"
#include "framework/webview_window_builder.h"

namespace framework {
namespace {

using backend_testing::AppFixture;
using backend_testing::Op;
using backend_testing::RecordingAuthority;

constexpr std::string_view HOSTED = "https://app.example.test/home";

class CommandTest : public AppFixture {
 protected:
  void SetUp() override {
    // Records every command first, then declines all but record_diagnostic with not_handled, which
    // the bridge reports as not found.
    builder.invoke_handler([this](const Invoke& invoke) -> CommandOutcome {
      handled.push_back(invoke.command());
      if (invoke.command() != "record_diagnostic") return not_handled;
      auto window = invoke.webview_window();
      if (!window) return std::unexpected(window.error().message());
      // A missing record yields an error text such as command record_diagnostic missing required
      // key record; a non-object one goes through invalid_arg.
      auto record = invoke.arg("record");
      if (!record) return std::unexpected(record.error().message());
      if (!(*record)->is_object()) {
        return std::unexpected(invoke.invalid_arg("record", "expected struct").message());
      }
      // Answers with the calling window's label and the address the calling page was loaded at.
      return nlohmann::json{{"window", window->label()}, {"page", invoke.page_url()}};
    });
    builder.plugin(plugins::notification::init());
  }

  // ASSERT in this void helper returns only from the helper, so the calling test carries on even
  // if the window failed.
  void open_main() {
    start();
    auto window = WebviewWindowBuilder(*app, "main",
                                       WebviewUrl::external(support::Url::parse(HOSTED).value()))
                      .build();
    ASSERT_TRUE(window.has_value());
  }

  // Casts on the assumption that the fixture's context holds a RecordingAuthority; the test that
  // clears the authority never calls it.
  RecordingAuthority& authority() { return static_cast<RecordingAuthority&>(*context.authority); }

  std::vector<std::string> handled;
};

TEST_F(CommandTest, TheAppHandlerAnswersItsCommandWithTheCallerAndArguments) {
  open_main();
  const auto answer = backend->inject_command("main", HOSTED, "record_diagnostic",
                                              {{"record", nlohmann::json::object()}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(nlohmann::json::parse(*answer),
            (nlohmann::json{{"window", "main"}, {"page", std::string(HOSTED)}}));
  // One check per call, naming the command, window, web view and page address.
  EXPECT_EQ(authority().checks(), (std::vector<RecordingAuthority::Check>{
                                      {"record_diagnostic", "main", "main", std::string(HOSTED)}}));
}

// One rejected call: name for the test's suffix, command, arguments and the exact error text.
struct Rejection {
  const char* name;
  const char* command;
  nlohmann::json args;
  const char* text;
};

class CommandRejection : public CommandTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(CommandRejection, ReachesThePageAsText) {
  open_main();
  const auto answer = backend->inject_command("main", HOSTED, GetParam().command, GetParam().args);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), GetParam().text);
}

// Unknown commands are reported by full key, while argument errors of plugin commands use the bare
// name, e.g. set_background_color for a colour with 300 in it.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRejection,
    ::testing::Values(
        Rejection{"MissingArgument", "record_diagnostic", nlohmann::json::object(),
                  "command record_diagnostic missing required key record"},
        Rejection{"InvalidArgument",
                  "record_diagnostic",
                  {{"record", 1}},
                  "invalid args `record` for command `record_diagnostic`: expected struct"},
        Rejection{"LongerNameNotHandled", "record_diagnostic_extra", nlohmann::json::object(),
                  "command record_diagnostic_extra not found"},
        Rejection{"UnknownPlugin", "plugin:nothing|here", nlohmann::json::object(),
                  "command plugin:nothing|here not found"},
        Rejection{"UnknownPluginCommand", "plugin:notification|shout", nlohmann::json::object(),
                  "command plugin:notification|shout not found"},
        Rejection{"BadColour",
                  "plugin:window|set_background_color",
                  {{"value", {1, 2, 300}}},
                  "invalid args `value` for command `set_background_color`: expected integers "
                  "from 0 to 255"},
        Rejection{"ThemeWithoutValue", "plugin:window|set_theme", nlohmann::json::object(),
                  "command set_theme missing required key value"},
        Rejection{"NotificationWithoutOptions", "plugin:notification|notify",
                  nlohmann::json::object(), "command notify missing required key options"},
        Rejection{"NotificationWithoutTitle",
                  "plugin:notification|notify",
                  {{"options", {{"body", "untitled"}}}},
                  "invalid args `options` for command `notify`: a notification needs a title"},
        Rejection{"UnknownWebviewCommand", "plugin:webview|internal_toggle_inspector",
                  nlohmann::json::object(),
                  "command plugin:webview|internal_toggle_inspector not found"},
        Rejection{"BadTheme",
                  "plugin:window|set_theme",
                  {{"value", "blue"}},
                  "invalid args `value` for command `set_theme`: expected \"light\", \"dark\" or "
                  "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, MessagesWithoutTheKeyNeverReachTheAuthorityOrAHandler) {
  open_main();
  // forged carries a made-up key; the other bodies lack a key, are not JSON or are not an object,
  // and none may get as far as the authority.
  const nlohmann::json forged = {
      {"key", std::string(64, '0')}, {"cmd", "record_diagnostic"}, {"args", {{"record", {}}}}};
  for (const std::string& body : {forged.dump(), std::string("{\"cmd\":\"record_diagnostic\"}"),
                                  std::string("not json"), std::string("[]")}) {
    EXPECT_FALSE(backend->inject_ipc_message("main", HOSTED, body).has_value()) << body;
  }
  EXPECT_TRUE(authority().checks().empty());
  EXPECT_TRUE(handled.empty());
}

// A page that the window no longer shows, or that claims an address it was not loaded at, speaks
// for nobody: refused before the authority or any handler hears of it.
struct StrayCall {
  // Id of the document the window reports as shown; empty when none is known yet.
  std::string_view name;
  std::string_view shown_id;
  // Id and address the message claims for its sending page.
  std::string_view document;
  std::string_view href;
};

class StrayCallTest : public CommandTest, public ::testing::WithParamInterface<StrayCall> {};

TEST_P(StrayCallTest, IsRefusedBeforeTheAuthority) {
  open_main();
  const StrayCall& call = GetParam();
  const auto answer = backend->inject_document_command(
      "main", ShownDocument{call.shown_id}, call.document, call.href, "record_diagnostic",
      {{"record", nlohmann::json::object()}});
  ASSERT_FALSE(answer.has_value());
  // The refusal reads like an authority denial, yet the empty log shows the bridge itself turned
  // the call away.
  EXPECT_NE(answer.error().find("command record_diagnostic not allowed"), std::string::npos)
      << answer.error();
  EXPECT_TRUE(authority().checks().empty());
  EXPECT_TRUE(handled.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StrayCallTest,
    ::testing::Values(
        // The user went to the hosted page; the foreign page runs on until the load commits.
        StrayCall{"AnOlderDocumentWhileTheNextLoads", "doc-hosted", "doc-foreign",
                  "https://foreign.test/"},
        // Its own address would be granted, but it is no longer the document shown.
        StrayCall{"AReplacedDocumentOfAGrantedAddress", "doc-new", "doc-old", HOSTED},
        StrayCall{"NoDocumentKnownYet", "", "doc", HOSTED},
        StrayCall{"AMessageNamingNoDocument", "doc", "", HOSTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, TheShownDocumentIsJudgedByItsOwnAddressNotTheViewsNext) {
  open_main();
  // The web view already loads the hosted page; the foreign page it still shows calls.
  backend->inject_page_load("main", PageLoadEvent::started, HOSTED);
  // The started load to HOSTED does not replace the shown document, whose own address FOREIGN is
  // what the authority and handler get.
  constexpr std::string_view FOREIGN = "https://foreign.test/page";
  const auto answer =
      backend->inject_document_command("main", ShownDocument{"doc"}, "doc", FOREIGN,
                                       "record_diagnostic", {{"record", nlohmann::json::object()}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(authority().checks(),
            (std::vector<RecordingAuthority::Check>{
                {"record_diagnostic", "main", "main", std::string(FOREIGN)}}));
  EXPECT_EQ(nlohmann::json::parse(*answer)["page"], FOREIGN);
}

TEST_F(CommandTest, TheAuthorityRefusesBeforeAnyHandlerRuns) {
  // Set before start; the refusal text passes to the page unchanged and no handler runs.
  authority().refuse("record_diagnostic", "not allowed on this page");
  open_main();
  const auto answer =
      backend->inject_command("main", "https://elsewhere.test/", "record_diagnostic", {});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "not allowed on this page");
  EXPECT_TRUE(handled.empty());
}

TEST_F(CommandTest, WithoutAnAuthorityEveryCommandIsRefused) {
  // Cleared before open_main, since start builds the app from context.
  context.authority = nullptr;
  open_main();
  const auto answer = backend->inject_command("main", HOSTED, "plugin:notification|notify",
                                              {{"options", {{"title", "hi"}}}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(backend->calls(Op::notify).empty());
}

TEST_F(CommandTest, WindowCommandsActOnTheCallingWindow) {
  open_main();
  // Window commands take no target; each acts on the window that sent it, as the backend's record
  // of main shows.
  EXPECT_TRUE(backend->inject_command("main", HOSTED, "plugin:window|set_background_color",
                                      {{"value", {16, 32, 48, 255}}}));
  EXPECT_TRUE(
      backend->inject_command("main", HOSTED, "plugin:window|set_theme", {{"value", "dark"}}));
  EXPECT_TRUE(backend->inject_command("main", HOSTED, "plugin:window|internal_toggle_maximize"));
  EXPECT_TRUE(backend->inject_command("main", HOSTED, "plugin:window|start_dragging"));
  const auto& window = *backend->window("main");
  EXPECT_EQ(window.background_color, (Color{16, 32, 48, 255}));
  EXPECT_EQ(window.theme, Theme::dark);
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(backend->calls(Op::start_dragging).size(), 1u);

  // A null theme clears the window's theme.
  EXPECT_TRUE(
      backend->inject_command("main", HOSTED, "plugin:window|set_theme", {{"value", nullptr}}));
  EXPECT_EQ(backend->window("main")->theme, std::nullopt);

  // A backend failure's text becomes the command's error.
  backend->fail(Op::start_dragging, "no pointer");
  EXPECT_EQ(backend->inject_command("main", HOSTED, "plugin:window|start_dragging").error(),
            "no pointer");
}

TEST_F(CommandTest, TheDevtoolsToggleOpensThenCloses) {
  open_main();
  ASSERT_TRUE(backend->inject_command("main", HOSTED, "plugin:webview|internal_toggle_devtools"));
  EXPECT_TRUE(backend->window("main")->devtools_open);
  ASSERT_TRUE(backend->inject_command("main", HOSTED, "plugin:webview|internal_toggle_devtools"));
  EXPECT_FALSE(backend->window("main")->devtools_open);
  // The toggle asks is_devtools_open first; when that fails nothing opens, so open_devtools stays
  // at one call.
  backend->fail(Op::is_devtools_open, "no inspector");
  EXPECT_EQ(
      backend->inject_command("main", HOSTED, "plugin:webview|internal_toggle_devtools").error(),
      "no inspector");
  EXPECT_EQ(backend->calls(Op::open_devtools).size(), 1u);
}

TEST_F(CommandTest, NotificationCommandsReachTheNotifier) {
  open_main();
  // Answers are JSON text: true, the string granted, and null for notify.
  EXPECT_EQ(backend->inject_command("main", HOSTED, "plugin:notification|is_permission_granted"),
            "true");
  EXPECT_EQ(backend->inject_command("main", HOSTED, "plugin:notification|request_permission"),
            "\"granted\"");
  EXPECT_EQ(backend->inject_command("main", HOSTED, "plugin:notification|notify",
                                    {{"options", {{"title", "Build done"}, {"body", "green"}}}}),
            "null");
  backend->fail(Op::notify, "no notification daemon");
  EXPECT_EQ(backend
                ->inject_command("main", HOSTED, "plugin:notification|notify",
                                 {{"options", {{"title", "Again"}}}})
                .error(),
            "no notification daemon");
  // A missing title is rejected before the notifier, so only two calls are recorded, the second
  // with an empty body.
  EXPECT_FALSE(backend->inject_command("main", HOSTED, "plugin:notification|notify",
                                       {{"options", {{"body", "untitled"}}}}));
  EXPECT_EQ(
      backend->calls(Op::notify),
      (std::vector<backend_testing::Call>{{Op::notify, "Build done", "green"}, {Op::notify, "Again", ""}}));
}

class UriSchemeTest : public AppFixture {
 protected:
  void open_main() {
    start();
    ASSERT_TRUE(WebviewWindowBuilder(
                    *app, "main",
                    WebviewUrl::custom(support::Url::parse("quelmor-start://localhost/").value()))
                    .build());
  }
  // Keeps a responder beyond the handler so the test can answer later from another thread.
  std::optional<UriResponder> held;
};

TEST_F(UriSchemeTest, AResponseFromAWorkerIsFinishedOnTheMainThreadOnce) {
  builder.register_asynchronous_uri_scheme_protocol(
      "quelmor-start", [](const UriSchemeContext&, const UriRequest&, UriResponder) {
        ADD_FAILURE() << "the replaced handler ran";
      });
  // The second registration for the scheme replaces the first, which must never run.
  builder.register_asynchronous_uri_scheme_protocol(
      "quelmor-start",
      [this](const UriSchemeContext& context, const UriRequest& request, UriResponder responder) {
        EXPECT_EQ(context.webview_label, "main");
        EXPECT_EQ(request.method, "GET");
        held.emplace(std::move(responder));
      });
  open_main();
  // The probe counts answers and records the thread they were finished on.
  const auto probe =
      backend->inject_uri_request("main", {"GET", "quelmor-start://localhost/?to=x", {}, {}});
  ASSERT_TRUE(held.has_value());
  std::jthread worker([&] {
    // Only the first respond counts; the second is ignored.
    held->respond({200, {{"Content-Type", "text/html; charset=utf-8"}}, {'o', 'k'}});
    held->respond({500, {}, {}});
  });
  worker.join();
  // The answer is finished on the main thread, so right after the worker it is still pending.
  EXPECT_EQ(probe.answers(), 0);
  wait_until([&] { return probe.answers() == 1; });
  // Dropping the responder after it answered and pumping must not add a second answer.
  held.reset();
  backend->pump();
  EXPECT_EQ(probe.answers(), 1);
  EXPECT_TRUE(probe.answered_on_main_thread());
  EXPECT_EQ(probe.answer()->value().status, 200);
}

TEST_F(UriSchemeTest, AReplyFromAWorkerAfterTheApplicationIsGoneIsFinishedOnTheMainThread) {
  builder.register_asynchronous_uri_scheme_protocol(
      "quelmor-start", [this](const UriSchemeContext&, const UriRequest&, UriResponder responder) {
        held.emplace(std::move(responder));
      });
  open_main();
  const auto probe =
      backend->inject_uri_request("main", {"GET", "quelmor-start://localhost/", {}, {}});
  ASSERT_TRUE(held.has_value());
  // The window is destroyed and the app dropped, which the expired weak pointer confirms, before
  // the worker replies.
  backend->inject_window_event("main", WindowEvent{WindowEvent::Destroyed{}});
  std::weak_ptr<detail::AppCore> core = detail::CoreAccess::core(*app);
  app.reset();
  backend->pump();
  ASSERT_TRUE(core.expired());
  std::jthread worker([&] { held->respond({200, {}, {'o', 'k'}}); });
  worker.join();
  EXPECT_EQ(probe.answers(), 0);
  // Even with no app left the reply is finished once, on the main thread.
  wait_until([&] { return probe.answers() == 1; });
  EXPECT_TRUE(probe.answered_on_main_thread());
  EXPECT_EQ(probe.answer()->value().status, 200);
}

TEST_F(UriSchemeTest, ADroppedResponderAndAnUnknownSchemeFailTheRequest) {
  // This handler drops its responder without answering.
  builder.register_asynchronous_uri_scheme_protocol(
      "quelmor-start", [](const UriSchemeContext&, const UriRequest&, UriResponder) {});
  open_main();
  const auto dropped =
      backend->inject_uri_request("main", {"GET", "quelmor-start://localhost/", {}, {}});
  const auto unknown = backend->inject_uri_request("main", {"GET", "other://x/", {}, {}});
  // A dropped responder and a scheme with no handler each fail the request exactly once.
  for (const auto& probe : {dropped, unknown}) {
    EXPECT_EQ(probe.answers(), 1);
    EXPECT_FALSE(probe.answer()->has_value());
  }
}

}  // namespace
}  // namespace framework
