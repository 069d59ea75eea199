/*
 * Checks how capabilities become access tables through resolve_capability and resolve, how
 * RuntimeAuthority reports origins, and how a running app applies the authority to bridge commands
 * and web notification permission. test_manifests supplies the framework manifests plus an
 * application manifest with one command and a scoped manifest. Tables map command keys to grants,
 * one grant per page kind, with denials and scopes kept apart; resolution errors are
 * invalid_argument results naming the capability. AuthorityTest starts an app with a
 * RuntimeAuthority, three windows on the hosted page and a handler that records every command
 * reaching it, so a refusal shows as an empty record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "framework/acl/access_table.h"
#include "framework/acl/command_key.h"
#include "framework/acl/framework_manifests.h"
#include "framework/acl/runtime_authority.h"
#include "framework/plugins/notification.h"
#include "backend_testing/app_fixture.h"
#include "framework/webview_window_builder.h"
#include "support/panic.h"

namespace framework::acl {
namespace {

// A page inside HOSTED_PATTERN; START_PATTERN covers pages of the custom scheme.
constexpr std::string_view HOSTED = "https://app.example.test/home";
constexpr std::string_view HOSTED_PATTERN = "https://app.example.test/*";
constexpr std::string_view START_PATTERN = "quelmor-start://localhost/*";

// The framework's manifests, the application's one command and a permission with a scope.
Manifests test_manifests() {
  Manifests manifests = framework_manifests();
  // The application's commands are keyed bare, e.g. record_diagnostic, unlike the plugin:…|command
  // keys that framework commands get.
  constexpr std::array<std::string_view, 1> APP_COMMANDS = {"record_diagnostic"};
  manifests.emplace(APP_MANIFEST,
                    manifest_from_commands(std::string(APP_MANIFEST), APP_COMMANDS, std::nullopt));
  Manifest scoped{"scoped", std::nullopt, {}};
  // allow-open allows command open with an allow scope holding the one JSON value mailto:* and no
  // denials.
  add_permission(scoped, {"allow-open", {"open"}, {}, Scope{{nlohmann::json("mailto:*")}, {}}});
  manifests.emplace("scoped", std::move(scoped));
  return manifests;
}

// The remote of each grant in order; nullopt is the grant for local pages.
std::vector<std::optional<std::string>> pages_of(const std::vector<Grant>& grants) {
  std::vector<std::optional<std::string>> pages;
  for (const Grant& grant : grants) pages.push_back(grant.remote);
  return pages;
}

TEST(AccessResolution, OneGrantPerPageKindLocalFirstWithTheCapabilitysGlobs) {
  // The permission is listed twice, yet one key with one grant per page kind is expected: local
  // first, then each remote in the order written.
  const auto capability = CapabilityBuilder("chrome")
                              .remote(std::string(HOSTED_PATTERN))
                              .remote(std::string(START_PATTERN))
                              .window("main")
                              .window("window-*")
                              .webview("main")
                              .permission("core:window:allow-set-theme")
                              .permission("core:window:allow-set-theme")
                              .build();
  const auto table = resolve_capability(test_manifests(), capability);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  ASSERT_EQ(table->allowed.size(), 1u);
  // The core:window manifest's set_theme command is keyed plugin:window|set_theme.
  const auto& grants = table->allowed.at("plugin:window|set_theme");
  EXPECT_EQ(pages_of(grants),
            (std::vector<std::optional<std::string>>{std::nullopt, std::string(HOSTED_PATTERN),
                                                     std::string(START_PATTERN)}));
  // Every grant carries all window and webview globs of the capability and, the permission having
  // no scope, no scope reference.
  for (const Grant& grant : grants) {
    EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "window-*"}));
    EXPECT_EQ(grant.webviews, (std::vector<std::string>{"main"}));
    EXPECT_EQ(grant.scope, std::nullopt);
  }
  EXPECT_TRUE(table->denied.empty());
  EXPECT_TRUE(table->scopes.empty());
}

// A permission reference with the command keys it should allow and deny.
struct ReferenceCase {
  const char* reference;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

class ReferenceResolution : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceResolution, NamesTheCommandKeysTheBridgeRoutes) {
  const auto capability = CapabilityBuilder("c")
                              .remote("https://*")
                              .window("*")
                              .permission(GetParam().reference)
                              .build();
  const auto table = resolve_capability(test_manifests(), capability);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  // Keys come out in the table's own iteration order, which the expected lists follow, e.g.
  // alphabetical for notification:default.
  for (const auto& [key, grants] : table->allowed) allowed.push_back(key);
  for (const auto& [key, grants] : table->denied) denied.push_back(key);
  EXPECT_EQ(allowed, GetParam().allowed);
  EXPECT_EQ(denied, GetParam().denied);
}

// A reference into the application manifest has no prefix and yields a bare key; a deny- reference
// fills denied instead; core:window:allow-set-theme yields plugin:window|set_theme; a set such as
// notification:default expands to all its commands.
INSTANTIATE_TEST_SUITE_P(
    Granted, ReferenceResolution,
    ::testing::Values(
        ReferenceCase{"allow-record-diagnostic", {"record_diagnostic"}, {}},
        ReferenceCase{"deny-record-diagnostic", {}, {"record_diagnostic"}},
        ReferenceCase{"core:webview:allow-internal-toggle-devtools",
                      {"plugin:webview|internal_toggle_devtools"},
                      {}},
        ReferenceCase{"core:window:allow-start-dragging", {"plugin:window|start_dragging"}, {}},
        ReferenceCase{
            "core:window:allow-set-background-color", {"plugin:window|set_background_color"}, {}},
        ReferenceCase{"core:window:allow-set-theme", {"plugin:window|set_theme"}, {}},
        ReferenceCase{"core:window:allow-internal-toggle-maximize",
                      {"plugin:window|internal_toggle_maximize"},
                      {}},
        ReferenceCase{"notification:allow-notify", {"plugin:notification|notify"}, {}},
        ReferenceCase{"notification:allow-is-permission-granted",
                      {"plugin:notification|is_permission_granted"},
                      {}},
        ReferenceCase{"notification:allow-request-permission",
                      {"plugin:notification|request_permission"},
                      {}},
        ReferenceCase{"notification:default",
                      {"plugin:notification|is_permission_granted", "plugin:notification|notify",
                       "plugin:notification|request_permission"},
                      {}}));

struct BrokenCase {
  const char* name;
  Capability capability;
  const char* message;
};

// Builds a Capability by hand rather than with CapabilityBuilder, which panics on a malformed
// reference, so such references reach resolve_capability; the default window and remote are valid,
// so each case breaks only what it passes.
Capability broken(std::vector<std::string> permissions, std::vector<std::string> windows = {"*"},
                  std::vector<std::string> remote = {"https://*"}) {
  Capability capability;
  capability.identifier = "broken";
  capability.remote = std::move(remote);
  capability.windows = std::move(windows);
  capability.permissions = std::move(permissions);
  return capability;
}

class BrokenCapability : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenCapability, IsAnErrorNamingItAndWhy) {
  // Each failure is an invalid_argument whose message begins with the capability's identifier and
  // then the reason.
  const auto table = resolve_capability(test_manifests(), GetParam().capability);
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error().kind(), ErrorKind::invalid_argument);
  EXPECT_THAT(table.error().message(), ::testing::StartsWith(GetParam().message));
}

// UnknownPermission puts a valid reference first, so the error names the one that fails;
// core:window defines no default set; NoWindow passes an empty window list; BadGlob mixes a valid
// glob with one that does not compile.
INSTANTIATE_TEST_SUITE_P(
    Errors, BrokenCapability,
    ::testing::Values(
        BrokenCase{"UnknownPermission",
                   broken({"allow-record-diagnostic", "core:window:allow-fly"}),
                   "capability `broken`: permission `core:window:allow-fly` is not defined by "
                   "manifest `core:window`"},
        BrokenCase{"UnknownManifest", broken({"dialog:allow-ask"}),
                   "capability `broken`: permission `dialog:allow-ask` names no known manifest"},
        BrokenCase{"NoDefaultSet", broken({"core:window:default"}),
                   "capability `broken`: permission `core:window:default` is not defined by "
                   "manifest `core:window`"},
        BrokenCase{"MalformedReference", broken({"notification:Allow-Notify"}),
                   "capability `broken`: `notification:Allow-Notify` is not a valid permission "
                   "identifier"},
        BrokenCase{"EmptyPiece", broken({"notification::allow-notify"}),
                   "capability `broken`: `notification::allow-notify` is not a valid permission "
                   "identifier"},
        BrokenCase{"NoWindow", broken({"notification:allow-notify"}, {}),
                   "capability `broken`: it names no window"},
        BrokenCase{"BadGlob", broken({"notification:allow-notify"}, {"main", "window-["}),
                   "capability `broken`: the label glob `window-[` does not compile"},
        BrokenCase{"BadUrlPattern", broken({"notification:allow-notify"}, {"*"}, {"https://a/("}),
                   "capability `broken`: the URL pattern `https://a/(` does not parse"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessResolution, AScopedPermissionGivesItsGrantsAScopeReference) {
  // broken's defaults give one local and one remote grant, each pointing to its scope by the
  // permission's reference, while the scope itself is stored once in scopes.
  const auto table = resolve_capability(test_manifests(), broken({"scoped:allow-open"}));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  const auto& grants = table->allowed.at("plugin:scoped|open");
  ASSERT_EQ(grants.size(), 2u);
  for (const Grant& grant : grants) EXPECT_EQ(grant.scope, "scoped:allow-open");
  EXPECT_EQ(table->scopes.at("scoped:allow-open").allow, (std::vector<nlohmann::json>{"mailto:*"}));
}

TEST(AccessResolution, ACapabilityForOtherPlatformsGrantsNothingHere) {
  const auto elsewhere = CapabilityBuilder("c")
                             .remote("https://*")
                             .window("*")
                             .permission("notification:allow-notify")
                             .platform("windows")
                             .build();
  // Listing only another platform is not an error; the capability just grants nothing on this one.
  const auto none = resolve_capability(test_manifests(), elsewhere);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allowed.empty());

  auto here = elsewhere;
  // platforms is optional and already set by platform, so the current platform is appended to it.
  here.platforms->push_back(std::string(current_platform()));
  const auto some = resolve_capability(test_manifests(), here);
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->allowed.size(), 1u);
}

TEST(AccessResolution, AnOriginIsGrantedAheadOfPagesOnlyWhereEveryPageOfItIs) {
  const std::array capabilities = {CapabilityBuilder("allow")
                                       .remote("https://app.example.test/*")
                                       .remote("http://127.0.0.1:8080/*")
                                       .remote("https://docs.example.test/guide/*")
                                       .remote("https://*.example.test/*")
                                       .remote("https://blocked.example.test/*")
                                       .window("*")
                                       .permission("notification:allow-notify")
                                       .build(),
                                   CapabilityBuilder("deny")
                                       .remote("https://blocked.example.test/admin/*")
                                       .window("main")
                                       .permission("notification:deny-notify")
                                       .build()};
  auto resolved = resolve(test_manifests(), capabilities);
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
  const RuntimeAuthority authority(std::move(*resolved));
  EXPECT_THAT(authority.origins_granted("plugin:notification|notify"),
              ::testing::ElementsAre("https://app.example.test", "http://127.0.0.1:8080"));
  // allow-notify grants notify alone, so no origin holds request_permission.
  EXPECT_THAT(authority.origins_granted("plugin:notification|request_permission"),
              ::testing::IsEmpty());
}

TEST(CapabilityBuilder, AMalformedReferencePanicsWhereItIsWritten) {
  // CapabilityBuilder checks reference syntax inside permission and panics there, before any
  // resolution.
  EXPECT_THROW(CapabilityBuilder("c").permission("Allow-Record-Diagnostic"),
               support::PanicException);
  EXPECT_THROW(CapabilityBuilder("c").permission("notification:"), support::PanicException);
}

// An authority whose one capability lets hosted pages in every window notify.
std::shared_ptr<RuntimeAuthority> hosted_notifications() {
  const std::array capabilities = {CapabilityBuilder("notifications")
                                       .remote(std::string(HOSTED_PATTERN))
                                       .window("*")
                                       .permission("notification:allow-notify")
                                       .build()};
  auto resolved = resolve(test_manifests(), capabilities);
  // Panics on failure so SetUp and tests can use the authority directly.
  if (!resolved) support::panic(resolved.error().message());
  return std::make_shared<RuntimeAuthority>(std::move(*resolved));
}

// The bridge as pages reach it: windows "main", "window-1" and a popup, a handler for the
// application's command and the notification plugin.
class AuthorityTest : public backend_testing::AppFixture {
 protected:
  // The authority goes into context before start so the app is built with it, and the test keeps
  // the pointer to add capabilities later.
  void SetUp() override {
    authority = hosted_notifications();
    context.authority = authority;
    builder.invoke_handler([this](const Invoke& invoke) -> CommandOutcome {
      handled.push_back(invoke.command());
      return nlohmann::json(nullptr);
    });
    builder.plugin(plugins::notification::init());
    start();
    // Every window shows HOSTED; the popup's label matches the * glob of hosted_notifications but
    // neither main nor window-*.
    for (const char* label : {"main", "window-1", "external-popup-main-1"}) {
      ASSERT_TRUE(WebviewWindowBuilder(*app, label,
                                       WebviewUrl::external(support::Url::parse(HOSTED).value()))
                      .build());
    }
  }

  IpcAnswer call(std::string_view label, std::string_view command, std::string_view url = HOSTED) {
    nlohmann::json args = nlohmann::json::object();
    // notify needs options with a title or argument checks would reject it; other commands get an
    // empty object.
    if (command == "plugin:notification|notify") args = {{"options", {{"title", "t"}}}};
    return backend->inject_command(label, url, command, args);
  }

  // Allows record_diagnostic in main and window-* windows on hosted and custom scheme pages.
  Capability diagnostics() const {
    return CapabilityBuilder("diagnostics")
        .remote(std::string(HOSTED_PATTERN))
        .remote(std::string(START_PATTERN))
        .window("main")
        .window("window-*")
        .permission("allow-record-diagnostic")
        .build();
  }

  // Shared with context, so capabilities added through it act on the running app.
  std::shared_ptr<RuntimeAuthority> authority;
  std::vector<std::string> handled;
};

TEST_F(AuthorityTest, ARefusedCallIsRejectedWithItsReasonAndNeverReachesTheHandler) {
  // Only notify is granted yet, so record_diagnostic is refused with the window, web view, page
  // and reason in the text.
  const auto refused = call("main", "record_diagnostic");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "command record_diagnostic not allowed on window `main`, web view `main` at "
            "https://app.example.test/home: no capability grants it there");
  // notify is granted only for HOSTED_PATTERN, so another address is refused, and nothing reaches
  // the handler or the notifier.
  EXPECT_FALSE(call("main", "plugin:notification|notify", "https://elsewhere.test/"));
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(backend->calls(backend_testing::Op::notify).empty());

  // add_capability through the app merges into the running authority; the popup still lies outside
  // the window globs, so handled gets exactly two entries.
  ASSERT_TRUE(add_capability(*app, diagnostics()).has_value());
  EXPECT_TRUE(call("main", "record_diagnostic"));
  EXPECT_TRUE(call("window-1", "record_diagnostic", "quelmor-start://localhost/?to=x"));
  EXPECT_FALSE(call("external-popup-main-1", "record_diagnostic"));
  EXPECT_EQ(handled, (std::vector<std::string>{"record_diagnostic", "record_diagnostic"}));
}

TEST_F(AuthorityTest, TheWebNotificationPermissionFollowsTheNotifyGrant) {
  // The one origin granted notify as a whole is the one offered for web notifications.
  EXPECT_EQ(backend->inject_notification_origins(),
            std::vector<std::string>{"https://app.example.test"});
  EXPECT_TRUE(backend->inject_notification_permission("main", HOSTED));
  // The grant covers every window, so the popup may notify too; a different address or about:blank
  // may not.
  EXPECT_TRUE(backend->inject_notification_permission("external-popup-main-1", HOSTED));
  EXPECT_FALSE(backend->inject_notification_permission("main", "https://elsewhere.test/"));
  EXPECT_FALSE(backend->inject_notification_permission("window-1", "about:blank"));
}

class OtherAuthorityTest : public backend_testing::AppFixture {};

TEST_F(OtherAuthorityTest, NoWebNotificationsWithoutTheNotificationPlugin) {
  context.authority = hosted_notifications();
  start();
  ASSERT_TRUE(
      WebviewWindowBuilder(*app, "main", WebviewUrl::external(support::Url::parse(HOSTED).value()))
          .build());
  // The grant alone is not enough: without the plugin no permission or origin is given.
  EXPECT_FALSE(backend->inject_notification_permission("main", HOSTED));
  EXPECT_TRUE(backend->inject_notification_origins().empty());
}

// The permission follows the command a plugin names for it, not a plugin's name.
TEST_F(OtherAuthorityTest, APluginThatNamesNoCommandForItGivesNoWebNotifications) {
  // Shares the notification plugin's name but overrides nothing else.
  struct NamedLikeTheNotificationPlugin final : Plugin {
    std::string_view name() const override { return "notification"; }
  };
  context.authority = hosted_notifications();
  builder.plugin(std::make_unique<NamedLikeTheNotificationPlugin>());
  start();
  ASSERT_TRUE(
      WebviewWindowBuilder(*app, "main", WebviewUrl::external(support::Url::parse(HOSTED).value()))
          .build());
  EXPECT_FALSE(backend->inject_notification_permission("main", HOSTED));
  EXPECT_TRUE(backend->inject_notification_origins().empty());
}

TEST_F(AuthorityTest, ADenialBeatsAnAllowWhereverItsOwnGrantReaches) {
  // The allow covers main and window-*, the denial only window-* on hosted pages.
  ASSERT_TRUE(authority->add_capability(diagnostics()).has_value());
  ASSERT_TRUE(authority
                  ->add_capability(CapabilityBuilder("no-diagnostics-in-extra-windows")
                                       .remote(std::string(HOSTED_PATTERN))
                                       .window("window-*")
                                       .permission("deny-record-diagnostic")
                                       .build())
                  .has_value());
  EXPECT_TRUE(call("main", "record_diagnostic"));
  const auto denied = call("window-1", "record_diagnostic");
  ASSERT_FALSE(denied.has_value());
  // A denial gets its own wording, with no reason part.
  EXPECT_EQ(denied.error(),
            "command record_diagnostic denied on window `window-1`, web view `window-1` at "
            "https://app.example.test/home");
  // The denial's remote covers only hosted pages, so window-1 on the custom scheme is still
  // allowed.
  EXPECT_TRUE(call("window-1", "record_diagnostic", "quelmor-start://localhost/"));
}

TEST_F(AuthorityTest, AFailedAddMergesNothingOfTheCapability) {
  auto capability = diagnostics();
  // The last permission is undefined, so the whole capability must be rejected rather than merged
  // up to that point.
  capability.permissions.push_back("core:window:allow-fly");
  const auto added = authority->add_capability(capability);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(),
            "capability `diagnostics`: permission `core:window:allow-fly` is not defined by "
            "manifest `core:window`");
  EXPECT_FALSE(call("main", "record_diagnostic"));
  // Only notify's key from hosted_notifications remains in the table.
  EXPECT_EQ(authority->snapshot().table.allowed.size(), 1u);
}

TEST_F(AuthorityTest, LocalGrantsAndWebviewGlobsCoverNoOtherPage) {
  // No page counts as the application's own, so a capability for local pages only grants nothing.
  ASSERT_TRUE(authority
                  ->add_capability(CapabilityBuilder("local-only")
                                       .window("*")
                                       .permission("allow-record-diagnostic")
                                       .build())
                  .has_value());
  // This one names web view sidebar, whereas main's web view is called main.
  ASSERT_TRUE(authority
                  ->add_capability(CapabilityBuilder("other-webview")
                                       .remote(std::string(HOSTED_PATTERN))
                                       .window("*")
                                       .webview("sidebar")
                                       .permission("allow-record-diagnostic")
                                       .build())
                  .has_value());
  // about:blank is tried too, so no address of any kind gets record_diagnostic.
  for (const std::string_view url :
       {HOSTED, std::string_view("quelmor-start://localhost/"), std::string_view("about:blank")}) {
    EXPECT_FALSE(call("main", "record_diagnostic", url)) << url;
  }
  EXPECT_TRUE(handled.empty());
}

TEST_F(AuthorityTest, EveryCommandOfTheFrameworkManifestsIsOneTheBridgeRoutes) {
  // A manifest command no handler knows could be granted yet never answered.
  ASSERT_TRUE(authority
                  ->add_capability(CapabilityBuilder("everything")
                                       .remote(std::string(HOSTED_PATTERN))
                                       .window("main")
                                       .permission("notification:default")
                                       .permission("core:window:allow-start-dragging")
                                       .permission("core:window:allow-internal-toggle-maximize")
                                       .permission("core:window:allow-set-background-color")
                                       .permission("core:window:allow-set-theme")
                                       .permission("core:webview:allow-internal-toggle-devtools")
                                       .build())
                  .has_value());
  // Every command entry of every permission in the framework manifests is called from main once
  // the capability above grants them.
  std::size_t commands = 0;
  for (const auto& [name, manifest] : framework_manifests()) {
    for (const auto& [identifier, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands_allowed) {
        ++commands;
        const std::string key = command_key(name, command);
        const auto answer = call("main", key);
        // Errors from arguments or the backend are acceptable; only routing or authority refusals
        // fail the check.
        EXPECT_TRUE(answer.has_value() || (answer.error().find("not found") == std::string::npos &&
                                           answer.error().find("not allowed") == std::string::npos))
            << key << ": " << answer.error();
      }
    }
  }
  // Adding or removing a command entry in the framework manifests changes this count.
  EXPECT_EQ(commands, 8u);
}

TEST_F(OtherAuthorityTest, TakesNoCapabilityAtRunTime) {
  start();
  // context.authority is left as the fixture set it, and adding a capability at run time is
  // expected to be refused with this message.
  const auto added = add_capability(
      *app, CapabilityBuilder("c").window("*").permission("allow-record-diagnostic").build());
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(),
            "the application's authority does not take capabilities at run time");
}

}  // namespace
}  // namespace framework::acl
