#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update client's tests and benchmarks. Each path
// has a scripted answer; every connection is answered once and closed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace update_testkit {

struct Answer {
  // endless_chunked: "Transfer-Encoding: chunked" and chunks without end.
  enum class Body { whole, stall_after_head, endless, endless_chunked };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  bool content_length = true;  // add "Content-Length: <body size>"
  Body mode = Body::whole;

  static Answer ok(std::string body);
  static Answer redirect(std::string location, int status = 302);
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(std::string_view path) const;
  void answer(std::string path, Answer answer);
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace update_testkit
