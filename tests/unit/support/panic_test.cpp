/*
 * Tests the panic machinery: a process-wide, replaceable hook that receives the file, line, column
 * and optional message of each panic, and catch_panic, which runs a callable and returns either
 * its value or an error carrying the panic message. PanicHookTest swaps in a recording hook for
 * each test and reinstalls the previous hook afterwards, so hooks do not leak between tests. The
 * death tests run in child processes. They cover the default hook's output, fatal_stop exiting
 * with code 101 after the hook runs, and an uncaught exception on another thread once terminate is
 * routed through the hook.
 */
#include "support/panic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace support {
namespace {

// Owned copy of what the hook receives, so the record stays valid after the hook returns.
struct SeenPanic {
  std::string file;
  std::uint32_t line;
  std::uint32_t column;
  std::optional<std::string> message;
};

class PanicHookTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved so that TearDown can reinstall it after the test.
    previous_ = take_panic_hook();
    set_panic_hook([this](const PanicInfo& info) {
      seen_.push_back({std::string(info.file), info.line, info.column,
                       info.message ? std::optional<std::string>(*info.message) : std::nullopt});
    });
  }
  void TearDown() override { set_panic_hook(std::move(previous_)); }

  PanicHook previous_;
  std::vector<SeenPanic> seen_;
};

TEST_F(PanicHookTest, PanicRunsHookWithLocationThenUnwinds) {
  const auto here = std::source_location::current();
  // here is captured on the line above and passed in explicitly, so the hook must report that
  // location, not the location of the panic call.
  auto result = catch_panic([&]() -> int { panic("boom", here); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "boom");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].file, here.file_name());
  EXPECT_EQ(seen_[0].line, here.line());
  EXPECT_EQ(seen_[0].column, here.column());
  EXPECT_EQ(seen_[0].message, "boom");
}

TEST_F(PanicHookTest, ForeignExceptionsGoThroughTheHookToo) {
  auto result = catch_panic([] { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "disk gone");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, "disk gone");

  auto no_text = catch_panic([] { throw 7; });
  ASSERT_FALSE(no_text);
  // The hook also ran for the non-text throw, which gives it a second record.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].message, std::nullopt);  // a payload that is not text carries no message
}

TEST_F(PanicHookTest, CatchPanicPassesValuesThrough) {
  EXPECT_EQ(catch_panic([] { return 5; }), 5);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(PanicHookTest, TakenHookCanBeChained) {
  // Takes the recording hook that SetUp installed, so the new hook can call it after doing its own
  // work.
  PanicHook ours = take_panic_hook();
  std::vector<std::string> order;
  set_panic_hook([&, ours](const PanicInfo& info) {
    order.push_back("new");
    ours(info);
  });
  EXPECT_FALSE(catch_panic([] { panic("chained"); }));
  ASSERT_EQ(order.size(), 1u);
  ASSERT_EQ(seen_.size(), 1u);  // the taken hook ran after the new one
  EXPECT_EQ(seen_[0].message, "chained");
}

TEST(PanicDeathTest, DefaultHookWritesLocationAndText) {
  EXPECT_DEATH(
      {
        take_panic_hook();
        route_terminate_through_panic_hook();
        std::thread([] { panic("it broke"); }).join();
      },
      "panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nit broke");
}

TEST(PanicDeathTest, FatalStopExitsWith101AfterTheHook) {
  EXPECT_EXIT(
      {
        set_panic_hook([](const PanicInfo& info) {
          std::fprintf(stderr, "hook saw [%.*s]\n", static_cast<int>(info.message->size()),
                       info.message->data());
        });
        fatal_stop("validated hosted URL", "invalid URL");
      },
      testing::ExitedWithCode(101), "hook saw \\[validated hosted URL: invalid URL\\]");
}

TEST(PanicDeathTest, UncaughtExceptionOnAThreadGoesThroughHookAndExits101) {
  EXPECT_EXIT(
      {
        take_panic_hook();
        route_terminate_through_panic_hook();
        std::thread([] { throw std::runtime_error("lost in a thread"); }).join();
      },
      testing::ExitedWithCode(101), "panicked at .*\nlost in a thread");
}

}  // namespace
}  // namespace support
