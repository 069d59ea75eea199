// The opener's queue with a scripted launcher: what starts when, what waits, what is refused.

#include "framework/plugins/launch_queue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace framework::plugins::opener {
namespace {

constexpr WindowId MAIN = 1;
constexpr WindowId OTHER = 2;

// Launches stay running until the test finishes them, oldest first, unless the launcher is told
// to answer some URLs inside the launch (as xdg-open's spawn failure does).
class Launcher {
 public:
  Launch launch() {
    return [this](std::string_view url, OpenAnswer answer) {
      started.emplace_back(url);
      if (url.find("fails-at-once") != std::string_view::npos) {
        answer(fail(ErrorKind::plugin, "cannot start xdg-open"));
        return;
      }
      running_.push_back(std::move(answer));
      peak = std::max(peak, running_.size());
    };
  }
  void finish_oldest() {
    ASSERT_FALSE(running_.empty());
    auto answer = std::move(running_.front());
    running_.pop_front();
    answer({});
  }
  std::size_t running() const { return running_.size(); }

  std::vector<std::string> started;
  std::size_t peak = 0;

 private:
  std::deque<OpenAnswer> running_;
};

// Every answer, by URL, as "opened" or the error kind's name.
struct Answers {
  std::vector<std::pair<std::string, std::string>> got;
  OpenAnswer for_url(std::string url) {
    return [this, url = std::move(url)](Result<void> opened) {
      got.emplace_back(url, opened ? "opened" : std::string(kind_name(opened.error().kind())));
    };
  }
  std::vector<std::string> with(std::string_view outcome) const {
    std::vector<std::string> urls;
    for (const auto& [url, what] : got) {
      if (what == outcome) urls.push_back(url);
    }
    return urls;
  }
};

std::vector<std::string> urls(std::string_view stem, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(fmt::format("https://{}.example/{}", stem, i));
  return out;
}

class LaunchQueueTest : public ::testing::Test {
 protected:
  void push(std::optional<WindowId> window, const std::string& url) {
    queue->push(window, url, answers.for_url(url));
  }

  Launcher launcher;
  Answers answers;
  std::shared_ptr<LaunchQueue> queue = std::make_shared<LaunchQueue>(
      LaunchLimits{.running = 4, .waiting_per_window = 16}, launcher.launch());
};

TEST_F(LaunchQueueTest, AFloodRunsFourAtATimeInOrderAndRefusesPastTheWindowsBound) {
  for (const auto& url : urls("main", 0, 500)) push(MAIN, url);
  EXPECT_EQ(launcher.started, urls("main", 0, 4));
  EXPECT_EQ(queue->waiting(), 16u);
  // The rest are refused at once and never started.
  EXPECT_EQ(answers.with("limit_reached"), urls("main", 20, 500));
  EXPECT_EQ(answers.got.size(), 480u);

  // Another window has a bound of its own, and the application's own opens none; all of them
  // wait behind main's, in the order they came.
  for (const auto& url : urls("other", 0, 17)) push(OTHER, url);
  EXPECT_EQ(answers.with("limit_reached"), [] {
    auto refused = urls("main", 20, 500);
    refused.push_back("https://other.example/16");
    return refused;
  }());
  for (const auto& url : urls("app", 0, 20)) push(std::nullopt, url);
  EXPECT_EQ(queue->waiting(), 16u + 16u + 20u);

  // A finished launch hands its place to the oldest waiting URL; a window whose URLs start has
  // room again.
  launcher.finish_oldest();
  EXPECT_EQ(launcher.started.back(), "https://main.example/4");
  push(MAIN, "https://main.example/late");
  EXPECT_EQ(answers.with("limit_reached").size(), 481u);

  while (launcher.running() > 0) launcher.finish_oldest();
  std::vector<std::string> expected = urls("main", 0, 20);
  for (const auto& url : urls("other", 0, 16)) expected.push_back(url);
  for (const auto& url : urls("app", 0, 20)) expected.push_back(url);
  expected.push_back("https://main.example/late");
  EXPECT_EQ(launcher.started, expected);
  EXPECT_EQ(answers.with("opened"), expected);
  EXPECT_EQ(launcher.peak, 4u);
  EXPECT_EQ(queue->running(), 0u);
  EXPECT_EQ(queue->waiting(), 0u);
}

TEST_F(LaunchQueueTest, LaunchesAnsweredInsideTheLaunchKeepTheOrderAndTheLimit) {
  for (const auto& url : urls("main", 0, 4)) push(MAIN, url);
  push(MAIN, "https://main.example/fails-at-once/1");
  push(MAIN, "https://main.example/fails-at-once/2");
  push(MAIN, "https://main.example/5");
  push(MAIN, "https://main.example/6");
  // An answer that asks for the next URL itself queues it behind those waiting.
  queue->push(MAIN, "https://main.example/fails-at-once/3",
              [this](Result<void>) { push(MAIN, "https://main.example/after-the-failure"); });
  push(MAIN, "https://main.example/7");

  launcher.finish_oldest();  // place for 1 failure, the other failure, then main/5
  EXPECT_EQ(queue->running(), 4u);
  EXPECT_EQ(launcher.started.back(), "https://main.example/5");
  while (launcher.running() > 0) launcher.finish_oldest();
  EXPECT_EQ(launcher.started,
            (std::vector<std::string>{
                "https://main.example/0", "https://main.example/1", "https://main.example/2",
                "https://main.example/3", "https://main.example/fails-at-once/1",
                "https://main.example/fails-at-once/2", "https://main.example/5",
                "https://main.example/6", "https://main.example/fails-at-once/3",
                "https://main.example/7", "https://main.example/after-the-failure"}));
  EXPECT_EQ(answers.with("plugin"),
            (std::vector<std::string>{"https://main.example/fails-at-once/1",
                                      "https://main.example/fails-at-once/2"}));
  EXPECT_EQ(launcher.peak, 4u);
  EXPECT_EQ(queue->running(), 0u);
}

TEST_F(LaunchQueueTest, UrlsQueuedByAnAnswerInsideTheLaunchCountAgainstTheirWindow) {
  // Three of `window`'s URLs run; the fourth place goes to one that fails inside the launch, and
  // its answer asks for two more of the same window while the queue is still starting them: the
  // first finds a place free and nothing waiting, the second finds the first waiting. The first
  // takes the place, the second waits.
  const auto retry_inside_the_launch = [this](WindowId window, std::string_view stem) {
    for (const auto& url : urls(stem, 0, 3)) push(window, url);
    const std::string retry = fmt::format("https://{}.example/retry/", stem);
    queue->push(window, fmt::format("https://{}.example/fails-at-once", stem),
                [this, window, retry](Result<void>) {
                  push(window, retry + "0");
                  push(window, retry + "1");
                });
    EXPECT_EQ(launcher.started.back(), retry + "0");
    EXPECT_EQ(queue->waiting(), 1u);
  };

  // The waiting retry belongs to its window: when the window goes it is never started.
  retry_inside_the_launch(MAIN, "main");
  queue->forget_window(MAIN);
  EXPECT_EQ(answers.with("window_not_found"),
            std::vector<std::string>{"https://main.example/retry/1"});
  while (launcher.running() > 0) launcher.finish_oldest();
  EXPECT_EQ(launcher.started.back(), "https://main.example/retry/0");
  EXPECT_EQ(launcher.started.size(), 5u);

  // It takes one of the window's sixteen waiting places.
  retry_inside_the_launch(OTHER, "other");
  for (const auto& url : urls("more", 0, 20)) push(OTHER, url);
  EXPECT_EQ(queue->waiting(), 16u);
  EXPECT_EQ(answers.with("limit_reached"), urls("more", 15, 20));
  queue->forget_window(OTHER);
  EXPECT_EQ(queue->waiting(), 0u);
  while (launcher.running() > 0) launcher.finish_oldest();
  EXPECT_EQ(launcher.started.back(), "https://other.example/retry/0");
}

TEST_F(LaunchQueueTest, AForgottenWindowsWaitingUrlsAreNeverStarted) {
  for (const auto& url : urls("main", 0, 6)) push(MAIN, url);
  for (const auto& url : urls("other", 0, 2)) push(OTHER, url);
  push(MAIN, "https://main.example/6");

  queue->forget_window(MAIN);
  // Those running go on; those waiting are answered as gone, at once.
  EXPECT_EQ(answers.with("window_not_found"),
            (std::vector<std::string>{"https://main.example/4", "https://main.example/5",
                                      "https://main.example/6"}));
  EXPECT_EQ(queue->waiting(), 2u);
  queue->forget_window(MAIN);  // nothing left of it
  EXPECT_EQ(answers.got.size(), 3u);

  while (launcher.running() > 0) launcher.finish_oldest();
  std::vector<std::string> expected = urls("main", 0, 4);
  for (const auto& url : urls("other", 0, 2)) expected.push_back(url);
  EXPECT_EQ(launcher.started, expected);
  EXPECT_EQ(answers.with("opened"), expected);
}

TEST_F(LaunchQueueTest, DroppedAtExitNothingWaitingStartsOrIsAnswered) {
  for (const auto& url : urls("main", 0, 10)) push(MAIN, url);
  queue->drop_waiting();
  while (launcher.running() > 0) launcher.finish_oldest();
  EXPECT_EQ(launcher.started, urls("main", 0, 4));
  EXPECT_EQ(answers.with("opened"), urls("main", 0, 4));
  EXPECT_EQ(answers.got.size(), 4u);
}

}  // namespace
}  // namespace framework::plugins::opener
