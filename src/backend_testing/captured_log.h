#pragma once
// The logging facade's messages, caught for a test's assertions. The facade takes one logger per
// process, so `captured_log()` installs it on first use and every test of the program shares it;
// `take()` hands over what came since the last call.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/log.h"

namespace framework::backend_testing {

class CapturedLog final : public support::log::Logger {
 public:
  struct Entry {
    support::log::Level level;
    std::string target;
    std::string text;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  bool enabled(const support::log::Metadata&) const override { return true; }
  void log(const support::log::Message& m) override {
    std::lock_guard lock(mutex_);
    entries_.push_back({m.metadata.level, std::string(m.metadata.target), std::string(m.text)});
  }
  void flush() override {}

  std::vector<Entry> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }
  // Only the texts, for tests that need no level or target.
  std::vector<std::string> take_texts() {
    std::vector<std::string> texts;
    for (Entry& entry : take()) texts.push_back(std::move(entry.text));
    return texts;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

inline CapturedLog& captured_log() {
  static CapturedLog* log = [] {
    static CapturedLog instance;
    static_cast<void>(support::log::set_logger(instance));
    support::log::set_max_level(support::log::LevelFilter::debug);
    return &instance;
  }();
  return *log;
}

}  // namespace framework::backend_testing
