#pragma once
// The plugins' system side for tests: each records its calls in the shared recorder, fails when a
// failure was injected for its operation, and otherwise does what the test scripted.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend_testing/recorder.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/updater.h"
#include "framework/plugins/window_state.h"

namespace framework::backend_testing {

class TestUrlLauncher final : public plugins::opener::UrlLauncher {
 public:
  explicit TestUrlLauncher(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  // Answers at once, with the injected failure or success; while held, the open waits until the
  // test answers it (a launcher still busy).
  void open_url(std::string_view url, plugins::opener::OpenAnswer answer) override;

  // Main thread, like the launches.
  void hold(bool held) { held_ = held; }
  std::size_t running() const { return running_.size(); }
  // Answers the oldest running open; false when none runs.
  bool finish(Result<void> opened = {});

 private:
  std::shared_ptr<Recorder> recorder_;
  bool held_ = false;
  std::deque<plugins::opener::OpenAnswer> running_;
};

class TestNotifier final : public plugins::notification::Notifier {
 public:
  explicit TestNotifier(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  // Answers at once, with the injected failure or success.
  void show(const plugins::notification::Notification& notification,
            plugins::notification::ShowAnswer answer) override;

 private:
  std::shared_ptr<Recorder> recorder_;
};

// Dialogs wait until the test answers them (on the main thread), unless an automatic answer is
// set.
class TestDialogHost final : public plugins::dialog::DialogHost {
 public:
  explicit TestDialogHost(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  Result<void> show_message(const plugins::dialog::MessageDialogOptions& options,
                            plugins::dialog::DialogAnswer answer) override;

  std::size_t pending() const;
  const plugins::dialog::MessageDialogOptions& pending_options(std::size_t index = 0) const;
  // Answers the oldest pending dialog; false when none is pending.
  bool answer(bool accepted);
  void set_automatic_answer(std::optional<bool> accepted) { automatic_ = accepted; }

 private:
  struct Pending {
    plugins::dialog::MessageDialogOptions options;
    plugins::dialog::DialogAnswer answer;
  };
  std::shared_ptr<Recorder> recorder_;
  std::deque<Pending> pending_;
  std::optional<bool> automatic_;
};

// Serves one scripted release and download. Without a release, a check fails.
class TestUpdateClient final : public plugins::updater::UpdateClient {
 public:
  explicit TestUpdateClient(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

  void set_release(std::optional<plugins::updater::Release> release);
  // The body arrives in pieces of these lengths; `total` is the declared content length.
  void set_download(std::vector<std::size_t> pieces, std::optional<std::uint64_t> total);

  Result<plugins::updater::Release> latest_release(
      const plugins::updater::UpdateRequest& request) override;
  Result<std::vector<std::uint8_t>> download(const plugins::updater::Release& release,
                                             const plugins::updater::UpdateRequest& request,
                                             const plugins::updater::ChunkCallback& on_chunk,
                                             const plugins::updater::EndCallback& on_end) override;
  Result<void> install(const plugins::updater::Release& release,
                       std::span<const std::uint8_t> bytes) override;

 private:
  std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::optional<plugins::updater::Release> release_;
  std::vector<std::size_t> pieces_;
  std::optional<std::uint64_t> total_;
};

class TestWindowStateStore final : public plugins::window_state::WindowStateStore {
 public:
  explicit TestWindowStateStore(std::shared_ptr<Recorder> recorder)
      : recorder_(std::move(recorder)) {}
  Result<void> restore(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                       std::string_view file_name) override;
  Result<void> save(const WebviewWindow& window, plugins::window_state::StateFlags flags,
                    std::string_view file_name) override;

 private:
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace framework::backend_testing
