#include "main/setup.h"

#include <gtest/gtest.h>

#include "config/generated_context.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/updater.h"
#include "backend_testing/app_fixture.h"
#include "framework/webview_window_builder.h"
#include "main/desktop_config.h"
#include "updater/update_state.h"

namespace quelmor_desktop {
namespace {

using framework::backend_testing::Op;

class SetupApp : public framework::backend_testing::AppFixture {
 protected:
  void SetUp() override {
    context = generated_context({}, hosted_url()).framework;
    builder.manage(updater::UpdateState{});
    builder.plugin(framework::plugins::dialog::init()).plugin(framework::plugins::updater::init());
    builder.invoke_handler([this](const framework::Invoke& invoke) -> framework::CommandOutcome {
      handled.emplace_back(invoke.command());
      return nlohmann::json(nullptr);
    });
  }
  framework::IpcAnswer call(std::string_view label, std::string_view url) {
    return backend->inject_command(label, url, "record_diagnostic");
  }
  std::vector<std::string> handled;
};

TEST_F(SetupApp, OpensMainOnTheStartPageWithTheMenuAndGrants) {
  builder.setup(setup_app);
  start();
  const auto* main = backend->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->definition.url.url().href().starts_with("quelmor-start://localhost/?to="));
  EXPECT_TRUE(backend->find_menu_item("check-updates"));
  // The automatic check started once the window existed; failing, it ends without a dialog.
  EXPECT_EQ(backend->calls(Op::create_window).size(), 1u);
  wait_until([&] { return !app->state<updater::UpdateState>().running->load(); });
  EXPECT_EQ(backend->calls(Op::latest_release).size(), 1u);
  EXPECT_TRUE(backend->calls(Op::show_dialog).empty());

  for (const char* label : {"window-1", "external-popup-main-1"}) {
    ASSERT_TRUE(
        framework::WebviewWindowBuilder(*app, label, framework::WebviewUrl::external(hosted_url()))
            .build());
  }
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "https://app.quelmor.example/inbox?x=1", true},
      {"window-1", "https://app.quelmor.example/", true},
      {"main", "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F", true},
      {"external-popup-main-1", "https://app.quelmor.example/", false},
      {"main", "https://other.example/", false},
      {"main", "http://app.quelmor.example/", false}};
  for (auto [label, url, allowed] : cases) {
    EXPECT_EQ(call(label, url).has_value(), allowed) << label << " " << url;
  }
  EXPECT_EQ(handled.size(), 3u);  // refused calls never reach the handler
}

TEST_F(SetupApp, RecordDiagnosticIsRefusedBeforeSetupGrantsIt) {
  start();
  ASSERT_TRUE(
      framework::WebviewWindowBuilder(*app, "main", framework::WebviewUrl::external(hosted_url()))
          .build());
  EXPECT_FALSE(call("main", "https://app.quelmor.example/"));
  ASSERT_TRUE(setup_app(*app).error().kind() == framework::ErrorKind::label_in_use);
  // The grants were added before the failing window step, and stay.
  EXPECT_TRUE(call("main", "https://app.quelmor.example/"));
}

TEST(SetupCapabilities, CoverTheHostedOriginAndTheStartPage) {
  const auto diagnostics = desktop_diagnostics_capability();
  EXPECT_EQ(diagnostics.remote, (std::vector<std::string>{"https://app.quelmor.example/*",
                                                          "quelmor-start://localhost/*"}));
  EXPECT_EQ(diagnostics.windows, (std::vector<std::string>{"main", "window-*"}));
  EXPECT_EQ(macos_window_chrome_capability().permissions.size(), 4u);
}

}  // namespace
}  // namespace quelmor_desktop
