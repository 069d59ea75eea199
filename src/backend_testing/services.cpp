#include "backend_testing/services.h"

#include <fmt/format.h>

#include "framework/webview_window.h"

namespace framework::backend_testing {

namespace dialog = plugins::dialog;
namespace updater = plugins::updater;

void TestUrlLauncher::open_url(std::string_view url, plugins::opener::OpenAnswer answer) {
  recorder_->record(Op::open_url, "", std::string(url));
  if (auto failure = recorder_->take_failure(Op::open_url, url)) {
    answer(std::unexpected(*failure));
    return;
  }
  if (held_) {
    running_.push_back(std::move(answer));
    return;
  }
  answer({});
}

bool TestUrlLauncher::finish(Result<void> opened) {
  if (running_.empty()) return false;
  auto answer = std::move(running_.front());
  running_.pop_front();
  answer(std::move(opened));
  return true;
}

void TestNotifier::show(const plugins::notification::Notification& notification,
                        plugins::notification::ShowAnswer answer) {
  recorder_->record(Op::notify, notification.title, notification.body.value_or(""));
  if (auto failure = recorder_->take_failure(Op::notify, notification.title)) {
    answer(std::unexpected(*failure));
    return;
  }
  answer({});
}

Result<void> TestDialogHost::show_message(const dialog::MessageDialogOptions& options,
                                          dialog::DialogAnswer answer) {
  recorder_->record(Op::show_dialog, options.title, options.message);
  if (auto failure = recorder_->take_failure(Op::show_dialog, options.title)) {
    return std::unexpected(*failure);
  }
  if (automatic_) {
    answer(*automatic_);
    return {};
  }
  pending_.push_back({options, std::move(answer)});
  return {};
}

std::size_t TestDialogHost::pending() const {
  return pending_.size();
}

const dialog::MessageDialogOptions& TestDialogHost::pending_options(std::size_t index) const {
  return pending_.at(index).options;
}

bool TestDialogHost::answer(bool accepted) {
  if (pending_.empty()) return false;
  Pending oldest = std::move(pending_.front());
  pending_.pop_front();
  oldest.answer(accepted);
  return true;
}

void TestUpdateClient::set_release(std::optional<updater::Release> release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

void TestUpdateClient::set_download(std::vector<std::size_t> pieces,
                                    std::optional<std::uint64_t> total) {
  std::lock_guard lock(mutex_);
  pieces_ = std::move(pieces);
  total_ = total;
}

namespace {
std::string timeout_text(const std::optional<std::chrono::milliseconds>& timeout) {
  return timeout ? fmt::format("timeout={}ms", timeout->count()) : "timeout=none";
}
}  // namespace

Result<updater::Release> TestUpdateClient::latest_release(const updater::UpdateRequest& request) {
  recorder_->record(Op::latest_release, request.target, timeout_text(request.timeout));
  if (auto failure = recorder_->take_failure(Op::latest_release, request.target)) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  if (!release_) return fail(ErrorKind::plugin, "no release is published");
  return *release_;
}

Result<std::vector<std::uint8_t>> TestUpdateClient::download(const updater::Release& release,
                                                             const updater::UpdateRequest& request,
                                                             const updater::ChunkCallback& on_chunk,
                                                             const updater::EndCallback& on_end) {
  const std::string version = support::format_version(release.version);
  recorder_->record(Op::download, version, timeout_text(request.timeout));
  if (auto failure = recorder_->take_failure(Op::download, version)) {
    return std::unexpected(*failure);
  }
  std::vector<std::size_t> pieces;
  std::optional<std::uint64_t> total;
  {
    std::lock_guard lock(mutex_);
    pieces = pieces_;
    total = total_;
  }
  std::vector<std::uint8_t> bytes;
  for (const std::size_t length : pieces) {
    bytes.resize(bytes.size() + length, 0x5a);
    on_chunk(length, total);
  }
  on_end();
  return bytes;
}

Result<void> TestUpdateClient::install(const updater::Release& release,
                                       std::span<const std::uint8_t> bytes) {
  const std::string version = support::format_version(release.version);
  recorder_->record(Op::install, version, std::to_string(bytes.size()));
  if (auto failure = recorder_->take_failure(Op::install, version)) {
    return std::unexpected(*failure);
  }
  return {};
}

Result<void> TestWindowStateStore::restore(const WebviewWindow& window,
                                           plugins::window_state::StateFlags flags,
                                           std::string_view file_name) {
  static_cast<void>(flags);
  recorder_->record(Op::restore_window_state, window.label(), std::string(file_name));
  if (auto failure = recorder_->take_failure(Op::restore_window_state, window.label())) {
    return std::unexpected(*failure);
  }
  return {};
}

Result<void> TestWindowStateStore::save(const WebviewWindow& window,
                                        plugins::window_state::StateFlags flags,
                                        std::string_view file_name) {
  static_cast<void>(flags);
  recorder_->record(Op::save_window_state, window.label(), std::string(file_name));
  if (auto failure = recorder_->take_failure(Op::save_window_state, window.label())) {
    return std::unexpected(*failure);
  }
  return {};
}

}  // namespace framework::backend_testing
