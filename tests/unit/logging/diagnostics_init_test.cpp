// init_diagnostics sets process-wide state once, so each case runs in a child process of its own.

#include "logging/diagnostics_init.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logging/log_file.h"
#include "logging/log_sink.h"
#include "logging/panic_hook.h"
#include "support/log.h"
#include "temp_dir.h"

namespace quelmor_desktop::logging {
namespace {

namespace fs = std::filesystem;
using quelmor_desktop::testing::read_lines;
using quelmor_desktop::testing::TempDir;

// Each log line is one JSON object, parsed on its own.
nlohmann::json parse(const std::string& line) {
  return nlohmann::json::parse(line);
}

// Every death-test child points HOME at the fixture's temporary directory, so the log lands under
// it and the parent reads it after the child exits.
class DiagnosticsInit : public ::testing::Test {
 protected:
  // The children are forked, so they see this fixture's directory (a re-executed child would
  // make a directory of its own).
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  // The directory the code under test derives from HOME.
  fs::path log_dir() const { return home_.path() / ".quelmor" / "logs"; }
  // Reads the active log file line by line once the child has flushed and exited.
  std::vector<std::string> lines() const { return read_lines(log_dir() / active_log_file_name()); }
  TempDir home_;
};

TEST_F(DiagnosticsInit, StartsTheLogAndRefusesASecondStart) {
  // The child exits 2 for a failed start and 3 for a second start that was not refused with the
  // expected text, so the exit status names the step that broke.
  EXPECT_EXIT(
      {
        setenv("HOME", home_.path().c_str(), 1);
        umask(022);
        if (!init_diagnostics()) _exit(2);
        auto again = init_diagnostics();
        if (again || again.error() != "Desktop logging already initialized") _exit(3);
        // The first sink keeps working.
        support::log::info("quelmor_desktop::updater", "after {}", "second init");
        support::log::info("elsewhere", "refused");
        flush_diagnostics(*DIAGNOSTIC_LOGGER.get());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // With the child's umask of 022, new directories would get 0755 and files 0644, so these
  // stricter modes must be set by init_diagnostics itself.
  EXPECT_EQ(fs::status(home_.path() / ".quelmor").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(log_dir()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(log_dir() / active_log_file_name()).permissions(), fs::perms(0600));
  const auto lines = this->lines();
  // Two lines only: the start record and the updater message. The info line from "elsewhere" falls
  // outside the shell's targets and is dropped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parse(lines[0])["msg"], "app_started");
  EXPECT_EQ(parse(lines[0])["level"], "INFO");
  EXPECT_EQ(parse(lines[1])["msg"], "native_log");
  EXPECT_EQ(parse(lines[1])["message"], "after second init");
  // The target travels in context, and the formatted text in message.
  EXPECT_EQ(parse(lines[1])["context"], (nlohmann::json{{"target", "quelmor_desktop::updater"}}));
}

TEST_F(DiagnosticsInit, ExistingDirectoriesKeepTheirMode) {
  fs::create_directories(log_dir());
  fs::permissions(home_.path() / ".quelmor", fs::perms(0755));
  // The directories exist before the child starts, so init must leave the 0755 set above alone.
  EXPECT_EXIT(
      {
        setenv("HOME", home_.path().c_str(), 1);
        _exit(init_diagnostics() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::status(home_.path() / ".quelmor").permissions(), fs::perms(0755));
}

TEST_F(DiagnosticsInit, PanicIsRecordedAndFlushedBeforeThePreviousHook) {
  const fs::path active = log_dir() / active_log_file_name();
  // The earlier hook, installed before init, reads the log itself and prints whether the panic
  // record is already there. Matching "written" proves the record is flushed before that hook
  // runs. catch_panic keeps the child alive to log and flush afterwards.
  EXPECT_EXIT(
      {
        setenv("HOME", home_.path().c_str(), 1);
        support::set_panic_hook([active](const support::PanicInfo&) {
          const auto lines = read_lines(active);
          const bool recorded =
              !lines.empty() && lines.back().find("native_panic") != std::string::npos;
          std::fprintf(stderr, "previous hook ran, record %s\n", recorded ? "written" : "missing");
        });
        if (!init_diagnostics()) _exit(2);
        static_cast<void>(support::catch_panic([] { support::panic("it broke"); }));
        log_update_installed({{"version", "0.1.5"}});
        flush_diagnostics(*DIAGNOSTIC_LOGGER.get());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "previous hook ran, record written");
  const auto lines = this->lines();
  // Three lines: the start record, the panic and the update record.
  ASSERT_EQ(lines.size(), 3u);
  const auto panic = parse(lines[1]);
  EXPECT_EQ(panic["msg"], "native_panic");
  EXPECT_EQ(panic["level"], "ERROR");
  const std::string message = panic["message"];
  EXPECT_TRUE(message.starts_with("panicked at ")) << message;
  EXPECT_NE(message.find("diagnostics_init_test.cpp:"), std::string::npos) << message;
  // The message names the panicking source file and ends with a colon, a newline and the panic
  // text.
  EXPECT_TRUE(message.ends_with(":\nit broke")) << message;
  EXPECT_EQ(parse(lines[2])["msg"], "desktop_update_installed");
  EXPECT_EQ(parse(lines[2])["context"], (nlohmann::json{{"version", "0.1.5"}}));
}

TEST_F(DiagnosticsInit, NothingIsRecordedBeforeTheSinkIsSet) {
  // Both events are logged before init, and the file holds only the start record, so nothing from
  // before the sink exists is kept for later.
  EXPECT_EXIT(
      {
        setenv("HOME", home_.path().c_str(), 1);
        log_event(RecordLevel::info, "too_early");
        log_update_installed({{"version", "1"}});
        if (!init_diagnostics()) _exit(2);
        flush_diagnostics(*DIAGNOSTIC_LOGGER.get());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = this->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parse(lines[0])["msg"], "app_started");
}

TEST_F(DiagnosticsInit, PathInTheWayOfTheLogDirectoryIsNamedAtOnce) {
  // Nothing is set up before the directories exist, so this runs in the test process itself.
  const char* saved = std::getenv("HOME");
  const std::string restore = saved ? saved : "";
  setenv("HOME", home_.path().c_str(), 1);
  // Puts a plain file first where .quelmor belongs, then where logs belongs; remove_all clears the
  // previous round each time.
  for (const fs::path& in_the_way : {home_.path() / ".quelmor", log_dir()}) {
    SCOPED_TRACE(in_the_way.string());
    fs::remove_all(home_.path() / ".quelmor");
    fs::create_directories(in_the_way.parent_path());
    { std::ofstream(in_the_way) << "a file\n"; }
    const auto started = init_diagnostics();
    ASSERT_FALSE(started);
    // The error names the exact path that is not a directory, and that file is left unchanged.
    EXPECT_EQ(started.error(), "Not a directory: " + in_the_way.string());
    EXPECT_EQ(read_lines(in_the_way), std::vector<std::string>{"a file"});
  }
  // HOME is restored in this process, since this case does not run in a child.
  setenv("HOME", restore.c_str(), 1);
}

TEST(LogDirectory, EmptyHomeFallsBackToTheUserDatabase) {
  const char* saved = std::getenv("HOME");
  const std::string restore = saved ? saved : "";
  // With HOME empty, log_directory must look the user up instead. HOME is restored before any
  // assertion can end the test early.
  setenv("HOME", "", 1);
  auto dir = log_directory();
  setenv("HOME", restore.c_str(), 1);
  const passwd* entry = getpwuid(getuid());
  // The expected path is built from the same user database entry; users without a home there skip
  // the case.
  if (!entry || !entry->pw_dir || !*entry->pw_dir) GTEST_SKIP() << "this user has no home entry";
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, fs::path(entry->pw_dir) / ".quelmor" / "logs");
}

TEST(LogDirectory, NoHomeAnywhereIsTheFixedError) {
  // Only root can switch to an arbitrary user id, so other users skip.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a database entry";
  const pid_t child = fork();
  if (child == 0) {
    // A user id with no entry in the user database.
    if (setuid(54321) != 0) _exit(2);
    setenv("HOME", "", 1);
    auto dir = log_directory();
    // The child reports through its exit status: 0 for the fixed error text, 1 for anything else,
    // 2 if setuid failed.
    _exit(!dir && dir.error() == "Cannot locate home directory for desktop logs" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quelmor_desktop::logging
