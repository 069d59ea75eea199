#pragma once
// The wire side of the command bridge. The page side (the backend's bridge script, injected first
// into the top frame of every app window) posts one JSON text per call:
//   {"key": <the per-run key>, "doc": <the sending document's id>, "href": <its URL>,
//    "cmd": <command key>, "args": <object, may be absent>}
// The document id is drawn by the bridge script when a document starts; the backend learns the id
// of the document its web view has committed (ShownDocument), and a message speaks for the window
// only when it carries that id: the page's own address decides what it may call, never the
// address the web view is loading next.
// Command keys are the application's own names ("record_diagnostic") or "plugin:<name>|<command>"
// for the framework's commands ("plugin:window|start_dragging") and the plugins'.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace framework {

// The origin under which the bridge answers pages, for a page's content security policy. The
// bridge is a script message, not a network request; the origin only has to be stable.
inline constexpr std::string_view IPC_ORIGIN = "ipc://localhost";

struct IpcMessage {
  std::string key;
  std::string document;  // empty when the message names none
  std::string href;
  std::string command;
  nlohmann::json args;  // always an object
};

// The document a window's top frame shows, as the backend knows it from the engine: the id the
// bridge script drew for it. An empty id: the backend knows of no such document (none committed
// yet, or it could not tell which), and no message speaks for the window.
struct ShownDocument {
  std::string_view id;
};

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view body);

// A fresh key for the bridge: 32 bytes from the system's entropy source, as lower-case hex.
std::expected<std::string, std::string> draw_bridge_key();

// Equal keys, compared without an early exit so timing tells a page nothing about a guess.
bool bridge_keys_equal(std::string_view a, std::string_view b);

// The answer to one bridge call: the result as JSON text, or a rejection text (the page's promise
// rejects with an Error carrying it).
using IpcAnswer = std::expected<std::string, std::string>;

// Answered exactly once, on the main thread; dropped unanswered, it rejects the call.
class IpcReply {
 public:
  explicit IpcReply(std::move_only_function<void(IpcAnswer)> finish) : finish_(std::move(finish)) {}
  IpcReply(IpcReply&& other) noexcept : finish_(std::exchange(other.finish_, nullptr)) {}
  IpcReply& operator=(IpcReply&& other) noexcept;
  IpcReply(const IpcReply&) = delete;
  IpcReply& operator=(const IpcReply&) = delete;
  ~IpcReply();

  void resolve(std::string json_text) { finish(std::move(json_text)); }
  void reject(std::string text) { finish(std::unexpected(std::move(text))); }

 private:
  void finish(IpcAnswer answer);

  std::move_only_function<void(IpcAnswer)> finish_;
};

}  // namespace framework
