#pragma once
// The progress labels of a download: a new label only at least 5 points above the last one, so
// one download holds itself up for the main thread at most 20 times.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quelmor_desktop::updater {

inline constexpr std::uint64_t PROGRESS_STEP = 5;
inline constexpr std::uint64_t MAX_PERCENT = 100;

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t last_shown = 0;

  // Counts a piece of `length` bytes against the declared `total`; the percentage to show when it
  // calls for a new label.
  std::optional<std::uint64_t> add(std::size_t length, std::optional<std::uint64_t> total);
};

}  // namespace quelmor_desktop::updater
