// The page permissions of the application context, and the two capabilities the setup hook adds
// to them, as the hosted pages and the start page meet them through the command bridge.

#include <gtest/gtest.h>

#include "backend_testing/app_fixture.h"
#include "config/generated_context.h"
#include "framework/acl/runtime_authority.h"
#include "framework/plugins/notification.h"
#include "framework/webview_window_builder.h"
#include "main/desktop_config.h"
#include "main/setup.h"

namespace quelmor_desktop {
namespace {

using framework::acl::CapabilityBuilder;
using framework::acl::Grant;
using framework::acl::RuntimeAuthority;

// Checks the notification grants that generated_context puts into its RuntimeAuthority, then
// injects commands through the test backend to see which window, page URL and command combinations
// pass. The first test reads the resolved table directly. The fixture tests build the app from the
// context, open four windows on the hosted URL and record which commands reach the app's own
// handler. Shell commands stay refused until add_runtime_capabilities runs, which needs the app
// that SetUp starts. HOSTED_PATTERN is the remote pattern that every second grant must carry.
constexpr std::string_view HOSTED_PATTERN = "https://app.quelmor.example/*";

// A failed downcast gives an empty pointer, which the first test asserts against before using it.
std::shared_ptr<RuntimeAuthority> authority_of(const ApplicationContext& context) {
  return std::dynamic_pointer_cast<RuntimeAuthority>(context.framework.authority);
}

// Each allowed command needs exactly two grants in this order: a local one with no remote URL,
// then one limited to HOSTED_PATTERN. Both apply to every window and have no webview or scope
// limits. The expected key list is alphabetical, so the table must iterate in that order and hold
// no other command.
TEST(ContextPermissions, TheTableHoldsTheThreeNotificationCommandsWithTheirTwoGrants) {
  const auto context = generated_context({}, hosted_url());
  const auto authority = authority_of(context);
  ASSERT_NE(authority, nullptr);
  const auto resolved = authority->snapshot();

  std::vector<std::string> keys;
  for (const auto& [key, grants] : resolved.table.allowed) {
    keys.push_back(key);
    ASSERT_EQ(grants.size(), 2u) << key;
    EXPECT_EQ(grants[0].remote, std::nullopt) << key;
    EXPECT_EQ(grants[1].remote, std::string(HOSTED_PATTERN)) << key;
    for (const Grant& grant : grants) {
      EXPECT_EQ(grant.windows, std::vector<std::string>{"*"});
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_EQ(grant.scope, std::nullopt);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:notification|is_permission_granted",
                                            "plugin:notification|notify",
                                            "plugin:notification|request_permission"}));
  EXPECT_TRUE(resolved.table.denied.empty());
  EXPECT_TRUE(resolved.table.scopes.empty());

  // at() throws if the app manifest is missing, so the test fails instead of reading an empty
  // manifest. The app declares only the allow and deny pair for record_diagnostic and has no
  // default set.
  const auto& app = resolved.manifests.at("__app-acl__");
  EXPECT_EQ(app.default_set, std::nullopt);
  std::vector<std::string> app_permissions;
  for (const auto& [identifier, permission] : app.permissions)
    app_permissions.push_back(identifier);
  EXPECT_EQ(app_permissions,
            (std::vector<std::string>{"allow-record-diagnostic", "deny-record-diagnostic"}));
  EXPECT_EQ(context.app.capabilities.size(), 1u);
}

struct Call {
  const char* window;
  const char* url;
  const char* command;
  bool allowed;
};

void PrintTo(const Call& call, std::ostream* out) {
  *out << call.command << " from " << call.window << " at " << call.url;
}

// The built context on backend_testing, with the shell's windows: "main", an extra window
// and a sign-in popup.
class ContextAuthorityTest : public framework::backend_testing::AppFixture {
 protected:
  // The context must be moved in before start() builds the app, and the windows can only be built
  // once the app exists. The handler records and answers null for commands routed to the app
  // itself. Plugin commands such as the window ones never land in handled.
  void SetUp() override {
    context = std::move(generated_context({}, hosted_url()).framework);
    builder.invoke_handler([this](const framework::Invoke& invoke) -> framework::CommandOutcome {
      handled.push_back(invoke.command());
      return nlohmann::json(nullptr);
    });
    builder.plugin(framework::plugins::notification::init());
    start();
    for (const char* label : {"main", "window-1", "window-12", "external-popup-main-1"}) {
      ASSERT_TRUE(framework::WebviewWindowBuilder(*app, label,
                                                  framework::WebviewUrl::external(hosted_url()))
                      .build());
    }
  }

  // The two capabilities exactly as the setup hook adds them.
  void add_runtime_capabilities() {
    ASSERT_TRUE(framework::acl::add_capability(*app, desktop_diagnostics_capability()).has_value());
    ASSERT_TRUE(framework::acl::add_capability(*app, macos_window_chrome_capability()).has_value());
  }

  // The three commands that take arguments get valid ones, so a refusal can only come from the
  // permission check and not from argument parsing; every other command gets an empty object. A
  // refusal must say not allowed, which tells it apart from the denied error of an explicit deny.
  void expect(const Call& call) {
    nlohmann::json args = nlohmann::json::object();
    const std::string_view command = call.command;
    if (command == "plugin:notification|notify") args = {{"options", {{"title", "Build done"}}}};
    if (command == "plugin:window|set_theme") args = {{"value", "dark"}};
    if (command == "plugin:window|set_background_color") args = {{"value", {12, 34, 56}}};
    const auto answer = backend->inject_command(call.window, call.url, call.command, args);
    if (call.allowed) {
      EXPECT_TRUE(answer.has_value()) << ::testing::PrintToString(call) << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer.has_value()) << ::testing::PrintToString(call);
      EXPECT_NE(answer.error().find("not allowed"), std::string::npos) << answer.error();
    }
  }

  std::vector<std::string> handled;
};

constexpr const char* HOSTED_PAGE = "https://app.quelmor.example/projects/7?tab=log";
// A custom-scheme page whose query merely contains the hosted address, percent-encoded; it must
// not count as hosted.
constexpr const char* START_PAGE =
    "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F";

TEST_F(ContextAuthorityTest, HostedPagesMayNotifyFromAnyWindowOtherPagesMayNot) {
  // The refused rows cover a host that only starts with the hosted host, plain http and an
  // explicit port, each outside HOSTED_PATTERN.
  for (const Call& call : {
           Call{"main", HOSTED_PAGE, "plugin:notification|notify", true},
           Call{"window-1", HOSTED_PAGE, "plugin:notification|notify", true},
           Call{"main", "https://app.quelmor.example/", "plugin:notification|is_permission_granted",
                true},
           Call{"window-1", HOSTED_PAGE, "plugin:notification|request_permission", true},
           Call{"main", "https://other.example/", "plugin:notification|notify", false},
           Call{"main", "https://app.quelmor.example.other.example/", "plugin:notification|notify",
                false},
           Call{"main", "http://app.quelmor.example/", "plugin:notification|notify", false},
           Call{"main", "https://app.quelmor.example:8443/", "plugin:notification|notify", false},
           Call{"main", START_PAGE, "plugin:notification|notify", false},
       }) {
    expect(call);
  }
  // Only the two allowed notify rows reach the backend; the permission query and request are
  // allowed but make no notify call.
  EXPECT_EQ(backend->calls(framework::backend_testing::Op::notify).size(), 2u);
}

// Every command that the two capabilities grant, the window commands with valid arguments.
constexpr const char* SHELL_COMMANDS[] = {"record_diagnostic",
                                          "plugin:webview|internal_toggle_devtools",
                                          "plugin:window|start_dragging",
                                          "plugin:window|set_background_color",
                                          "plugin:window|set_theme",
                                          "plugin:window|internal_toggle_maximize"};

TEST_F(ContextAuthorityTest, ShellCommandsWaitForTheSetupHooksCapabilities) {
  for (const char* command : SHELL_COMMANDS) {
    expect({"main", HOSTED_PAGE, command, false});
    expect({"main", START_PAGE, command, false});
  }
  EXPECT_TRUE(handled.empty());

  add_runtime_capabilities();
  for (const char* command : SHELL_COMMANDS) {
    for (const Call& call : {
             // Normal windows may now call them from the hosted page or from the start page on
             // localhost, with or without a query. The popup window may not, and neither may
             // another origin, the start scheme on another host, about pages or an empty URL.
             Call{"main", HOSTED_PAGE, command, true},
             Call{"window-12", START_PAGE, command, true},
             Call{"window-1", "quelmor-start://localhost/", command, true},
             Call{"external-popup-main-1", HOSTED_PAGE, command, false},
             Call{"external-popup-main-1", START_PAGE, command, false},
             Call{"main", "https://other.example/", command, false},
             Call{"main", "quelmor-start://elsewhere/", command, false},
             Call{"main", "about:blank", command, false},
             Call{"window-1", "about:srcdoc", command, false},
             Call{"main", "", command, false},
         }) {
      expect(call);
    }
  }
  // The shell's capabilities grant no notifications: the start page still may not notify, and
  // a popup on the hosted origin still may.
  expect({"main", START_PAGE, "plugin:notification|notify", false});
  expect({"main", "about:blank", "plugin:notification|notify", false});
  expect({"external-popup-main-1", "about:blank", "plugin:notification|notify", false});
  expect({"external-popup-main-1", HOSTED_PAGE, "plugin:notification|notify", true});
  // Of the shell commands only record_diagnostic reaches the app's handler, once for each of its
  // three allowed rows.
  EXPECT_EQ(handled, std::vector<std::string>(3, "record_diagnostic"));
}

// The deny is limited to main on the hosted pattern, so record_diagnostic still passes from
// window-1 and from the start page in main.
TEST_F(ContextAuthorityTest, TheAppsDenialBeatsTheSetupHooksAllow) {
  add_runtime_capabilities();
  ASSERT_TRUE(framework::acl::add_capability(*app, CapabilityBuilder("quiet-main")
                                                       .remote(std::string(HOSTED_PATTERN))
                                                       .window("main")
                                                       .permission("deny-record-diagnostic")
                                                       .build())
                  .has_value());
  const auto denied = backend->inject_command("main", HOSTED_PAGE, "record_diagnostic");
  ASSERT_FALSE(denied.has_value());
  EXPECT_NE(denied.error().find("denied"), std::string::npos) << denied.error();
  expect({"window-1", HOSTED_PAGE, "record_diagnostic", true});
  expect({"main", START_PAGE, "record_diagnostic", true});
}

// One misspelled permission makes add_capability fail as a whole, and the error names that
// permission. The correctly spelled permission in the same capability is not applied either, so
// record_diagnostic stays refused.
TEST_F(ContextAuthorityTest, ARuntimeCapabilityWithAnUnknownPermissionIsRefused) {
  const auto added =
      framework::acl::add_capability(*app, CapabilityBuilder("typo")
                                               .remote(std::string(HOSTED_PATTERN))
                                               .window("main")
                                               .permission("allow-record-diagnostic")
                                               .permission("allow-record-diagnostics")
                                               .build());
  ASSERT_FALSE(added.has_value());
  EXPECT_NE(added.error().message().find("allow-record-diagnostics"), std::string::npos);
  expect({"main", HOSTED_PAGE, "record_diagnostic", false});
}

}  // namespace
}  // namespace quelmor_desktop
