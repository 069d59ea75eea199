/*
 * Runs a scripted HTTP/1.1 server on a kernel-chosen loopback port. The constructor binds and
 * starts an accept thread, and that thread spawns one thread per connection. Each connection
 * thread reads the request head, records it, looks up the Answer for its path and writes it back.
 * Answers and recorded heads share one mutex, so tests can script paths and read requests while
 * connections are being served. The destructor sets stopping_, wakes stalled connections and joins
 * every thread before it closes the listener.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace update_testkit {

// The body is held through a shared_ptr to const, so copying an Answer out of the map for each
// request shares one body string.
Answer Answer::ok(std::string body) {
  Answer answer;
  answer.body = std::make_shared<const std::string>(std::move(body));
  return answer;
}

// The body stays empty and content_length stays true, so the response carries Content-Length: 0
// next to the Location header.
Answer Answer::redirect(std::string location, int status) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is left at zero, so the kernel picks a free port. getsockname then reads that port
  // back into address, and url() reports it.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("bind");
  }
  port_ = ntohs(address.sin_port);
  // The acceptor starts last, after the listener is ready and port_ is set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // stopping_ is set under mutex_ because a stall_after_head connection checks it under the same
    // lock before waiting, so it cannot miss the notify_all below.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // The acceptor is joined before connections_ is walked, so no thread is added to the vector
  // while it is iterated.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

void LoopbackServer::answer(std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[std::move(path)] = std::move(answer);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms poll timeout bounds how long the loop takes to notice stopping_ after the
    // destructor sets it.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    // Each connection thread is pushed under mutex_, and the destructor joins it.
    connections_.emplace_back([this, connection] { serve(connection); });
  }
}

namespace {

// send may write fewer bytes than asked, so the loop advances until all bytes are sent.
// MSG_NOSIGNAL turns a peer hang-up into a failed send instead of SIGPIPE, and any error or zero
// return gives false.
bool send_all(int connection, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

void LoopbackServer::serve(int connection) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head, until the peer closes, or until 64 KiB is
  // buffered. A request body is not read.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // The path is the text between the first and second spaces, so "GET /a?b HTTP/1.1" gives "/a?b".
  // It is matched exactly, query included.
  const std::size_t path_start = head.find(' ') + 1;
  const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    // Every head is recorded, including those for unscripted paths, which get a 404 with a "not
    // found" body.
    requests_.push_back(head);
    if (const auto found = answers_.find(path); found != answers_.end()) {
      answer = found->second;
    } else {
      answer.status = 404;
      answer.body = std::make_shared<const std::string>("not found");
    }
  }
  std::string response =
      fmt::format("HTTP/1.1 {} Scripted\r\nConnection: close\r\n", answer.status);
  for (const auto& [name, value] : answer.headers)
    response += fmt::format("{}: {}\r\n", name, value);
  // Only whole bodies get a length. Stalled and endless bodies give the client none, and
  // endless_chunked sends the chunked header instead.
  if (answer.content_length && answer.mode == Answer::Body::whole) {
    response += fmt::format("Content-Length: {}\r\n", answer.body->size());
  }
  if (answer.mode == Answer::Body::endless_chunked) response += "Transfer-Encoding: chunked\r\n";
  response += "\r\n";
  if (send_all(connection, response.data(), response.size())) {
    switch (answer.mode) {
      case Answer::Body::whole:
        send_all(connection, answer.body->data(), answer.body->size());
        break;
      case Answer::Body::stall_after_head: {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
        break;
      }
      case Answer::Body::endless: {
        const std::string block(64 * 1024, 'x');
        while (!stopping_ && send_all(connection, block.data(), block.size())) {
        }
        break;
      }
      case Answer::Body::endless_chunked: {
        // Each chunk is its size in hex, then CRLF, the data and CRLF; 64 * 1024 = 65536 is
        // written as 10000. The zero-length last chunk is never sent.
        const std::string chunk =
            fmt::format("{:x}\r\n{}\r\n", 64 * 1024, std::string(64 * 1024, 'x'));
        while (!stopping_ && send_all(connection, chunk.data(), chunk.size())) {
        }
        break;
      }
    }
  }
  ::shutdown(connection, SHUT_WR);
  ::close(connection);
}

}  // namespace update_testkit
