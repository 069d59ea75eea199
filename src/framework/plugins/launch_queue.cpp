#include "framework/plugins/launch_queue.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace framework::plugins::opener {

void LaunchQueue::push(std::optional<WindowId> window, std::string url, OpenAnswer answer) {
  // Every URL of a window is counted while it is in waiting_, also one that starts at once: a
  // URL pushed from an answer inside start_ready stays there until the loop reaches it, and
  // start_ready takes one off for every URL it starts.
  if (window) {
    const auto found = waiting_by_window_.find(*window);
    const std::size_t waiting = found == waiting_by_window_.end() ? 0 : found->second;
    const bool must_wait = running_ >= limits_.running || !waiting_.empty();
    if (must_wait && waiting >= limits_.waiting_per_window) {
      answer(fail(ErrorKind::limit_reached,
                  fmt::format("refused: {} URLs of this window are waiting to be opened already",
                              limits_.waiting_per_window)));
      return;
    }
    ++waiting_by_window_[*window];
  }
  waiting_.push_back({window, std::move(url), std::move(answer)});
  start_ready();
}

void LaunchQueue::forget_window(WindowId window) {
  if (waiting_by_window_.erase(window) == 0) return;
  std::vector<OpenAnswer> dropped;
  for (Waiting& entry : waiting_) {
    if (entry.window == window) dropped.push_back(std::move(entry.answer));
  }
  std::erase_if(waiting_, [&](const Waiting& entry) { return entry.window == window; });
  // Answered once the queue is consistent again: an answer may open the next URL at once.
  for (auto& answer : dropped) {
    answer(fail(ErrorKind::window_not_found, "the window that asked for the URL is gone"));
  }
}

void LaunchQueue::drop_waiting() {
  // Moved out first: dropping an answer may run code that comes back here.
  const auto dropped = std::exchange(waiting_, {});
  waiting_by_window_.clear();
}

void LaunchQueue::start_ready() {
  if (starting_) return;
  starting_ = true;
  struct Done {
    bool& starting;
    ~Done() { starting = false; }
  } done{starting_};
  while (running_ < limits_.running && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.window) {
      const auto count = waiting_by_window_.find(*next.window);
      if (count != waiting_by_window_.end() && --count->second == 0) {
        waiting_by_window_.erase(count);
      }
    }
    start(std::move(next));
  }
}

void LaunchQueue::start(Waiting next) {
  ++running_;
  launch_(next.url,
          [queue = weak_from_this(), answer = std::move(next.answer)](Result<void> opened) mutable {
            // The place is handed on before the caller hears back, so an answer that fails cannot
            // leave the others waiting for good.
            if (const auto self = queue.lock()) {
              --self->running_;
              self->start_ready();
            }
            answer(std::move(opened));
          });
}

}  // namespace framework::plugins::opener
