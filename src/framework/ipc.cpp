/*
 * Turns page text into an IpcMessage, draws the per-run bridge key and compares keys, and gives
 * IpcReply its answer-once behaviour. A reply clears finish_ before invoking it, so later resolve,
 * reject, move-assignment or destruction does nothing.
 */
#include "framework/ipc.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace framework {

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view body) {
  // Without exceptions, bad text yields a discarded value that fails the object check, so
  // malformed and non-object JSON get the same error.
  nlohmann::json message = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::unexpected(std::string("malformed bridge message"));
  const auto key = message.find("key");
  const auto command = message.find("cmd");
  if (key == message.end() || !key->is_string() || command == message.end() ||
      !command->is_string()) {
    return std::unexpected(std::string("malformed bridge message"));
  }
  IpcMessage result{
      key->get<std::string>(), {}, {}, command->get<std::string>(), nlohmann::json::object()};
  // Only the key is needed to refuse a message; a keyed one without these is refused later.
  if (const auto document = message.find("doc");
      document != message.end() && document->is_string()) {
    result.document = document->get<std::string>();
  }
  if (const auto href = message.find("href"); href != message.end() && href->is_string()) {
    result.href = href->get<std::string>();
  }
  // An explicit null counts as absent and keeps the empty object; arrays and scalars are refused.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return std::unexpected(std::string("the arguments of a command must be an object"));
    }
    result.args = std::move(*args);
  }
  return result;
}

std::expected<std::string, std::string> draw_bridge_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so loop until all 32 are set; EINTR retries, other
  // errors return the strerror text.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string key;
  key.reserve(bytes.size() * 2);
  // Each byte gives two digits, e.g. 0x0a becomes "0a", so keys are 64 characters.
  for (const unsigned char byte : bytes) key += fmt::format("{:02x}", byte);
  return key;
}

bool bridge_keys_equal(std::string_view a, std::string_view b) {
  // Length still exits early; only the content comparison is timing-uniform.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

IpcReply& IpcReply::operator=(IpcReply&& other) noexcept {
  if (this != &other) {
    // Rejects the call this reply still held before taking over the other's, so it is not left
    // unanswered.
    reject("the command was not answered");
    finish_ = std::exchange(other.finish_, nullptr);
  }
  return *this;
}

IpcReply::~IpcReply() {
  reject("the command was not answered");
}

void IpcReply::finish(IpcAnswer answer) {
  if (!finish_) return;
  auto finish = std::exchange(finish_, nullptr);
  finish(std::move(answer));
}

}  // namespace framework
