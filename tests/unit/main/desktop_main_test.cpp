/*
 * Runs desktop_main and shell_app_builder against the backend_testing fixture and its test
 * backend. The fixture tests start an app from the shell's builder, then inspect the backend's
 * windows and recorded calls, or inject requests and commands and read the answers. Each death
 * test runs desktop_main in a child process with HOME pointed somewhere controlled. It checks the
 * exit code and message when the log directory cannot be made, when the launch was handed to a
 * running instance, and when the instance lock is already taken, and it checks what was left on
 * disk.
 */
#include "main/desktop_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "../logging/temp_dir.h"
#include "backend_testing/app_fixture.h"
#include "main/instance_lock.h"
#include "updater/update_state.h"

namespace quelmor_desktop {
namespace {

// An empty subclass, so these tests run under their own suite name with the fixture's members.
class DesktopMain : public framework::backend_testing::AppFixture {};

TEST_F(DesktopMain, TheShellsBuilderOpensMainWithItsStateAndScheme) {
  builder = shell_app_builder();
  // Both builder and context are set before start(), so the started app is the shell's own and not
  // the fixture's default.
  context = create_context_on_thread().framework;
  start();
  ASSERT_NE(backend->window("main"), nullptr);
  // The automatic check runs on the registered state and plugins, and ends (here without a
  // release to find).
  wait_until([&] { return !app->state<updater::UpdateState>().running->load(); });
  // Exactly one latest_release call shows the automatic update check ran once during start-up.
  EXPECT_EQ(backend->calls(framework::backend_testing::Op::latest_release).size(), 1u);
  framework::UriRequest request;
  request.method = "GET";
  // A request on the start-page scheme. A 200 answer shows that the shell's builder registered a
  // handler for it.
  request.url = "quelmor-start://localhost/?to=x";
  auto probe = backend->inject_uri_request("main", request);
  wait_until([&] { return probe.answers() > 0; });
  ASSERT_TRUE(probe.answer() && probe.answer()->has_value());
  EXPECT_EQ((*probe.answer())->status, 200);
}

TEST_F(DesktopMain, RecordDiagnosticReachesTheShellsOwnHandler) {
  builder = shell_app_builder();
  context = create_context_on_thread().framework;
  start();
  ASSERT_NE(backend->window("main"), nullptr);
  // Every member of a page_started record is supplied, and an empty message is acceptable.
  const nlohmann::json record = {{"event", "page_started"}, {"message", ""},
                                 {"pageId", "p"},           {"navigationType", "navigate"},
                                 {"online", true},          {"visibilityState", "visible"},
                                 {"persisted", false}};
  const auto answer = backend->inject_command("main", "https://app.quelmor.example/",
                                              "record_diagnostic", {{"record", record}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A handled command answers with the JSON text null.
  EXPECT_EQ(*answer, "null");
  const auto refused = backend->inject_command("main", "https://app.quelmor.example/",
                                               "record_diagnostic", {{"record", 1}});
  // A record given as the number 1 is refused during argument parsing, and the error names the
  // record argument.
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("invalid args `record`")) << refused.error();
}

TEST(DesktopMainDeathTest, UnusableLogDirectoryStopsTheProgram) {
  const auto home = std::filesystem::temp_directory_path() / "quelmor-home-is-a-file";
  // HOME becomes a regular file, so no .quelmor directory can be created beneath it and opening
  // the log directory must fail.
  std::ofstream(home) << "not a directory";
  EXPECT_EXIT(
      {
        setenv("HOME", home.c_str(), 1);
        desktop_main(std::make_shared<framework::backend_testing::TestBackend>());
      },
      ::testing::ExitedWithCode(101), "Could not open ~/.quelmor/logs for desktop diagnostics: ");
  // setenv ran only inside the death-test child, so the parent's HOME is unchanged. The file is
  // removed here, in the parent.
  std::filesystem::remove(home);
}

// A launch handed to the running instance ends before it makes anything of the log, not even its
// directory.
TEST(DesktopMainDeathTest, ASecondLaunchHandedOverEndsWithoutTouchingTheLog) {
  testing::TempDir home;
  EXPECT_EXIT(
      {
        setenv("HOME", home.path().c_str(), 1);
        auto backend = std::make_shared<framework::backend_testing::TestBackend>();
        backend->set_launch(framework::Launch::handed_over);
        desktop_main(backend);
      },
      ::testing::ExitedWithCode(0), "");
  // The child exited with code 0 and printed nothing. The parent then confirms the .quelmor
  // directory was never created.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".quelmor"));
}

// Without a bus to find the running instance, its lock beside the log keeps a second launch out.
TEST(DesktopMainDeathTest, ALaunchThatFindsTheLogLockedEndsWithoutWritingIt) {
  testing::TempDir home;
  const auto logs = home.path() / ".quelmor" / "logs";
  // The test process takes the lock first, so the launch in the child finds it held and exits with
  // code 1.
  ASSERT_EQ(lock_instance(logs), InstanceLock::taken);
  EXPECT_EXIT(
      {
        setenv("HOME", home.path().c_str(), 1);
        desktop_main(std::make_shared<framework::backend_testing::TestBackend>());
      },
      ::testing::ExitedWithCode(1), "quelmor is already running");
  // Afterwards the logs directory holds nothing but the lock file, so the refused launch wrote no
  // log.
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(logs), {}),
            std::vector<std::filesystem::path>{instance_lock_path(logs)});
}

}  // namespace
}  // namespace quelmor_desktop
