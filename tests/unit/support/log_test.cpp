/*
 * Exercises the process-wide logging facade through one recording logger that is installed once
 * for the whole suite. SetUpTestSuite first checks that a message logged before any logger exists
 * is dropped, then installs the recorder. Before each test, SetUp resets the maximum level to
 * debug and clears the recorded messages, so tests do not see each other's output. They do still
 * share the installed logger and its flush count. A formatter that counts its own calls shows
 * whether filtering happens before any argument is formatted.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace support::log {
namespace {

// One delivered message, with target and text copied into owned strings so that the record
// outlives the log call.
struct Seen {
  Level level;
  std::string target;
  std::string text;
};

// The facade takes one logger per process, so every test here shares this one.
class RecordingLogger final : public Logger {
 public:
  // Refuses only the target "refused", which lets a test show that a refusal by the logger also
  // skips formatting.
  bool enabled(const Metadata& m) const override { return m.target != "refused"; }
  void log(const Message& m) override {
    // Serializes concurrent log calls that append to seen.
    std::lock_guard lock(mutex);
    seen.push_back({m.metadata.level, std::string(m.metadata.target), std::string(m.text)});
  }
  void flush() override { ++flushes; }

  std::mutex mutex;
  std::vector<Seen> seen;
  int flushes = 0;
};

// Set once in SetUpTestSuite so that SetUp and every test can reach the installed logger.
RecordingLogger* recorder = nullptr;

// An argument whose formatting increments *count, so a test can tell whether the facade formatted
// a message at all.
struct CountsFormatting {
  int* count;
};

}  // namespace
}  // namespace support::log

// Specializes fmt's template, so it sits outside support::log; it writes the text "formatted" and
// bumps the counter on each call.
template <>
struct fmt::formatter<support::log::CountsFormatting> : fmt::formatter<std::string_view> {
  auto format(const support::log::CountsFormatting& c, fmt::format_context& ctx) const {
    ++*c.count;
    return fmt::formatter<std::string_view>::format("formatted", ctx);
  }
};

namespace support::log {
namespace {

class LogFacade : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before a logger is installed, everything is discarded.
    EXPECT_EQ(max_level(), LevelFilter::off);
    // This message must not reach the recorder: with the level filter at off, it is discarded
    // before any logger is installed.
    error("early", "lost {}", 1);
    // Static because the installed logger stays in use after this function returns, for the rest
    // of the process.
    static RecordingLogger logger;
    recorder = &logger;
    ASSERT_TRUE(set_logger(logger));
  }
  void SetUp() override {
    // A test may lower the level (one sets warn), so each test starts back at debug.
    set_max_level(LevelFilter::debug);
    recorder->seen.clear();
  }
};

TEST_F(LogFacade, SecondInstallationIsRefusedAndFirstStays) {
  static RecordingLogger second;
  EXPECT_EQ(set_logger(second).error(), SetLoggerError::already_set);
  // Only the first logger receives this message, as exactly one record in the recorder shows.
  info("quelmor_desktop", "still {}", "here");
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].text, "still here");
}

TEST_F(LogFacade, MaxLevelAndTargetFilterBeforeFormatting) {
  int formatted = 0;
  trace("quelmor_desktop", "{}", CountsFormatting{&formatted});  // above the maximum level
  error("refused", "{}", CountsFormatting{&formatted});          // the logger says no
  // Zero proves that neither rejected call formatted its arguments.
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(recorder->seen.empty());

  // Debug is within the maximum and the target is accepted, so formatting runs once: the counter
  // and 7 give "formatted 7".
  debug("quelmor_desktop::updater", "{} {}", CountsFormatting{&formatted}, 7);
  EXPECT_EQ(formatted, 1);
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].level, Level::debug);
  EXPECT_EQ(recorder->seen[0].target, "quelmor_desktop::updater");
  EXPECT_EQ(recorder->seen[0].text, "formatted 7");

  // Lowering the maximum to warn drops the info call and keeps the warn call, leaving two records
  // in total.
  set_max_level(LevelFilter::warn);
  info("quelmor_desktop", "dropped");
  warn("quelmor_desktop", "kept");
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->seen[1].text, "kept");
}

TEST_F(LogFacade, FlushReachesLogger) {
  // Compared against a snapshot because flushes keeps counting across the tests that share the
  // logger.
  const int before = recorder->flushes;
  flush();
  EXPECT_EQ(recorder->flushes, before + 1);
}

TEST(LogLevelNames, AreUpperCase) {
  EXPECT_EQ(level_name(Level::error), "ERROR");
  EXPECT_EQ(level_name(Level::warn), "WARN");
  EXPECT_EQ(level_name(Level::info), "INFO");
  EXPECT_EQ(level_name(Level::debug), "DEBUG");
  EXPECT_EQ(level_name(Level::trace), "TRACE");
}

}  // namespace
}  // namespace support::log
