/*
 * Tests the one-shot reply channel: reply_channel returns a sender and a receiver, and wait_for
 * yields the single sent value, a timeout error or a disconnected error; send returns false once
 * the receiver is gone.
 */
#include "support/reply_slot.h"

#include <gtest/gtest.h>

#include <thread>

namespace support {
namespace {

using namespace std::chrono_literals;

TEST(ReplySlot, DeliversAnswerFromAnotherThread) {
  auto [tx, rx] = reply_channel<int>();
  std::jthread worker([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send(42)); });
  EXPECT_EQ(rx.wait_for(5s), 42);
}

TEST(ReplySlot, TimesOutWhenNoAnswerComes) {
  auto [tx, rx] = reply_channel<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.wait_for(50ms).error(), ReplyError::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ReplySlot, ReportsSenderGoneWithoutAnswer) {
  auto [tx, rx] = reply_channel<int>();
  // The lambda owns tx and drops it unsent when it finishes, which the receiver sees as
  // disconnected rather than as a timeout.
  std::jthread worker([tx = std::move(tx)] {});
  EXPECT_EQ(rx.wait_for(5s).error(), ReplyError::disconnected);
}

TEST(ReplySlot, SendFailsWhenNobodyWaits) {
  auto [tx, rx] = reply_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace support
