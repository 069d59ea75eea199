#include "updater/download_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quelmor_desktop::updater {
namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint64_t> labels(DownloadProgress& progress,
                                  const std::vector<std::size_t>& pieces,
                                  std::optional<std::uint64_t> total) {
  std::vector<std::uint64_t> shown;
  for (const std::size_t piece : pieces) {
    if (auto percent = progress.add(piece, total)) shown.push_back(*percent);
  }
  return shown;
}

TEST(DownloadProgress, LabelsComeAtLeastFivePointsApartAndStopAtOneHundred) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
    std::optional<std::uint64_t> total;
    std::vector<std::uint64_t> labels;
  };
  const std::vector<std::size_t> hundred_tens(100, 10);
  std::vector<std::uint64_t> every_fifth;
  for (std::uint64_t p = 5; p <= 100; p += 5) every_fifth.push_back(p);
  const Case cases[] = {
      {"table", {40, 40, 300, 20, 600}, 1000, {8, 38, 100}},
      {"no length", {40, 40, 300, 20, 600}, std::nullopt, {}},
      {"zero length", {40, 40, 300, 20, 600}, 0, {}},
      {"more than declared", {600, 600, 300, 1000}, 1000, {60, 100}},
      {"first label at five", {49, 1}, 1000, {5}},
      {"one hundred after ninety-six is not shown", {960, 40}, 1000, {96}},
      {"many small pieces make twenty labels", hundred_tens, 1000, every_fifth},
  };
  for (const auto& c : cases) {
    DownloadProgress progress;
    EXPECT_EQ(labels(progress, c.pieces, c.total), c.labels) << c.name;
  }
}

TEST(DownloadProgress, CountsSaturateInsteadOfWrapping) {
  DownloadProgress progress;
  // Wrapping would bring the count back near zero and the percentage with it.
  EXPECT_EQ(labels(progress, {MAX - 1, 5, 5}, 10), (std::vector<std::uint64_t>{100}));
  EXPECT_EQ(progress.downloaded, MAX);
  // downloaded × 100 saturates too: half of the largest length reads as 1 % of it, not as 0 % or
  // a wrapped value.
  DownloadProgress big;
  EXPECT_EQ(labels(big, {MAX / 2}, MAX), std::vector<std::uint64_t>{});
  EXPECT_EQ(big.last_shown, 0u);
  EXPECT_EQ(labels(big, {MAX / 2, 1}, 20), (std::vector<std::uint64_t>{100}));
  // Where the product wraps to a small number the label differs: 2^62 bytes of 2^56 read as
  // 100 %, where 2^62 × 100 = 25 × 2^64 would wrap to 0 and show nothing.
  DownloadProgress past;
  EXPECT_EQ(labels(past, {std::size_t{1} << 62}, std::uint64_t{1} << 56),
            (std::vector<std::uint64_t>{100}));
}

}  // namespace
}  // namespace quelmor_desktop::updater
