/*
 * Turns the byte counts of a download into the percentages to show, holding back any that would
 * not rise at least PROGRESS_STEP above the last one shown.
 */
#include "updater/download_progress.h"

#include <algorithm>
#include <limits>

namespace quelmor_desktop::updater {
namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > MAX - a ? MAX : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > MAX / b ? MAX : a * b;
}

}  // namespace

std::optional<std::uint64_t> DownloadProgress::add(std::size_t length,
                                                   std::optional<std::uint64_t> total) {
  // Adds saturate, so an overlong download cannot wrap the count back to a small percentage.
  downloaded = saturating_add(downloaded, length);
  if (!total || *total == 0) return std::nullopt;
  // Clamped to 100 because more bytes than the declared total may arrive.
  const std::uint64_t percent =
      std::min(saturating_mul(downloaded, MAX_PERCENT) / *total, MAX_PERCENT);
  // With a total of 1000, 49 bytes give 4% and nothing; 50 give 5%, which is shown, and the next
  // label then needs 10%.
  if (percent < last_shown + PROGRESS_STEP) return std::nullopt;
  last_shown = percent;
  return percent;
}

}  // namespace quelmor_desktop::updater
