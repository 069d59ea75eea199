/*
 * Tests the bounded multi-producer, single-consumer channel, where bounded(n) returns a sender and
 * a receiver sharing an n-slot queue. try_send never blocks: it reports full or disconnected
 * instead. recv hands values out in order and gives nullopt once every sender copy is gone and the
 * queue is drained. The last test runs four producer threads, each with its own sender copy, to
 * check that every accepted value arrives exactly once and in the order its producer sent it.
 */
#include "support/mpsc_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace support::mpsc {
namespace {

TEST(MpscQueue, TrySendFailsWhenFullWithoutBlocking) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  // Capacity 2 is used up by the first two sends, so the third fails with full rather than
  // waiting.
  EXPECT_EQ(tx.try_send(3).error(), TrySendError::full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_TRUE(tx.try_send(4));  // the slot freed by the receive is usable again
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(MpscQueue, ClosedOnlyAfterEverySenderIsGoneAndQueueDrained) {
  auto [tx, rx] = bounded<std::string>(4);
  {
    Sender<std::string> second = tx;
    ASSERT_TRUE(second.try_send("from clone"));
  }
  ASSERT_TRUE(tx.try_send("last"));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), "from clone");
  EXPECT_EQ(rx.recv(), "last");
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(MpscQueue, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = bounded<int>(4);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(1).error(), TrySendError::disconnected);
}

TEST(MpscQueue, ManyProducersDeliverEveryAcceptedValueOnce) {
  auto [tx, rx] = bounded<int>(64);
  constexpr int kThreads = 4, kPerThread = 5000;
  std::atomic<int> accepted{0};
  std::vector<std::jthread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread copies tx, so the channel stays open until all four copies are gone.
    producers.emplace_back([tx = tx, t, &accepted] {
      for (int i = 0; i < kPerThread; ++i) {
        while (!tx.try_send(t * kPerThread + i)) std::this_thread::yield();
        accepted.fetch_add(1);
      }
    });
  }
  { auto drop_ours = std::move(tx); }
  std::set<int> seen;
  std::vector<int> last_of(kThreads, -1);
  while (auto value = rx.recv()) {
    EXPECT_TRUE(seen.insert(*value).second);
    // Values of one producer arrive in the order it sent them.
    int& last = last_of[*value / kPerThread];
    EXPECT_GT(*value, last);
    last = *value;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(accepted.load(), kThreads * kPerThread);
}

}  // namespace
}  // namespace support::mpsc
