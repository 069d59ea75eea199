#pragma once
// The dialog plugin: message dialogs, not attached to any window, shown on the main thread.
//
//   dialog(app).message("text").title("t").kind(MessageDialogKind::error).show(on_answer);
//   bool accepted = dialog(app).message("text").buttons(
//       MessageDialogButtons::ok_cancel_custom("Update", "Later")).blocking_show();

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/error.h"
#include "framework/plugin.h"

namespace framework::plugins::dialog {

enum class MessageDialogKind { info, warning, error };

class MessageDialogButtons {
 public:
  // The platform's single OK button.
  static MessageDialogButtons ok() { return MessageDialogButtons(std::nullopt); }
  static MessageDialogButtons ok_cancel_custom(std::string accept, std::string cancel) {
    return MessageDialogButtons(Labels{std::move(accept), std::move(cancel)});
  }

  struct Labels {
    std::string accept;
    std::string cancel;
    friend bool operator==(const Labels&, const Labels&) = default;
  };
  // None: the default button.
  const std::optional<Labels>& labels() const { return labels_; }

 private:
  explicit MessageDialogButtons(std::optional<Labels> labels) : labels_(std::move(labels)) {}
  std::optional<Labels> labels_;
};

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageDialogKind kind = MessageDialogKind::info;
  MessageDialogButtons buttons = MessageDialogButtons::ok();
};

// true only for the accept button (or OK); false for cancel and for a dialog closed otherwise.
using DialogAnswer = std::move_only_function<void(bool accepted)>;

// The system side; called on the main thread. It shows the dialog without blocking and calls
// `answer` exactly once, on the main thread, when the dialog is answered.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual Result<void> show_message(const MessageDialogOptions& options, DialogAnswer answer) = 0;
};

class MessageDialogBuilder {
 public:
  MessageDialogBuilder(App app, std::shared_ptr<DialogHost> host, std::string message);

  MessageDialogBuilder& title(std::string title);
  MessageDialogBuilder& kind(MessageDialogKind kind);
  MessageDialogBuilder& buttons(MessageDialogButtons buttons);

  // Posts the dialog to the main thread and returns at once; `answer` runs on the main thread.
  // An error when the dialog cannot be posted (on the main thread: when it cannot be shown).
  Result<void> show(DialogAnswer answer) const;
  // Posts the dialog and blocks the calling thread until it is answered. Not for the main thread
  // (it would wait for itself); a dialog that cannot be posted, or that never answers, is a
  // fatal error of the calling thread (a panic).
  bool blocking_show() const;

 private:
  App app_;
  std::shared_ptr<DialogHost> host_;
  MessageDialogOptions options_;
};

// Managed state of the plugin.
class Dialog {
 public:
  explicit Dialog(std::shared_ptr<DialogHost> host) : host_(std::move(host)) {}
  MessageDialogBuilder message(const App& app, std::string text) const {
    return MessageDialogBuilder(app, host_, std::move(text));
  }

 private:
  std::shared_ptr<DialogHost> host_;
};

std::unique_ptr<Plugin> init();

// A message dialog builder for `text`; a fatal error when the plugin was not registered.
MessageDialogBuilder message(const App& app, std::string text);

}  // namespace framework::plugins::dialog
