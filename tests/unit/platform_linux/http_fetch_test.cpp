// One bounded GET against a loopback server that misbehaves in the ways a hostile one could.
#include "platform_linux/http_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "loopback_server.h"

// Every allocation through operator new in this program, tallied while the calling thread asks
// for it: the body buffer is the fetcher's, on the thread that runs the transfer. The server's
// threads and libcurl (which uses malloc) stay out of the count.
namespace {
thread_local bool tallying = false;
thread_local std::size_t live_bytes = 0;
thread_local std::size_t peak_bytes = 0;
thread_local std::size_t largest_allocation = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* memory = std::malloc(std::max<std::size_t>(size, 1));
  if (memory == nullptr) throw std::bad_alloc();
  if (tallying) {
    live_bytes += malloc_usable_size(memory);
    peak_bytes = std::max(peak_bytes, live_bytes);
    largest_allocation = std::max(largest_allocation, size);
  }
  return memory;
}

void operator delete(void* memory) noexcept {
  if (memory != nullptr && tallying) {
    live_bytes -= std::min(live_bytes, malloc_usable_size(memory));
  }
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  ::operator delete(memory);
}

namespace framework::platform_linux {
namespace {

using ::testing::HasSubstr;
using update_testkit::Answer;
using update_testkit::LoopbackServer;
using namespace std::chrono_literals;

struct Fetched {
  Result<std::vector<std::uint8_t>> body;
  std::vector<std::optional<std::uint64_t>> totals;  // as each piece reported it
  std::uint64_t received = 0;
};

Fetched fetch(const LoopbackServer& server, std::string_view path, std::uint64_t limit = 1 << 20,
              std::chrono::milliseconds timeout = 5s) {
  Fetched fetched{std::vector<std::uint8_t>{}, {}, 0};
  fetched.body = http_get(
      {.url = server.url(path),
       .user_agent = "quelmor-desktop/0.1.4 (linux-x86_64)",
       .timeout = timeout,
       .max_bytes = limit,
       .what = "the test body",
       .on_piece = [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t> total) {
         fetched.totals.push_back(total);
         fetched.received += piece.size();
       }});
  return fetched;
}

TEST(PlainContentLength, OnlyUnsignedDecimalDigitsWithin64Bits) {
  EXPECT_EQ(plain_content_length("1000"), 1000u);
  EXPECT_EQ(plain_content_length(" 0 "), 0u);
  EXPECT_EQ(plain_content_length("18446744073709551615"), UINT64_MAX);
  for (const char* bad :
       {"", "+5", "-1", "5a", "0x10", "1e3", "1 000", "18446744073709551616", "5,5", "abc"}) {
    EXPECT_EQ(plain_content_length(bad), std::nullopt) << bad;
  }
}

// The pieces carry the length only when the final response declared a plain one. libcurl itself
// refuses a response whose Content-Length is not a number at all (its framing is broken, and HTTP
// says to discard it), but it frames "+1000" and "1000abc" by their leading digits and takes one
// of two conflicting values: those bodies reach the callback without a length.
TEST(HttpGet, ThePiecesCarryTheContentLengthOnlyWhenItIsAPlainDecimal) {
  LoopbackServer server;
  const std::string body(1000, 'b');
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    bool content_length;
    std::optional<std::uint64_t> total;
    bool arrives;
  };
  const std::vector<Case> cases = {
      {"/declared", {}, true, 1000, true},
      {"/absent", {}, false, std::nullopt, true},
      {"/signed", {{"Content-Length", "+1000"}}, false, std::nullopt, true},
      {"/suffixed", {{"Content-Length", "1000abc"}}, false, std::nullopt, true},
      {"/words", {{"Content-Length", "many"}}, false, std::nullopt, false},
      {"/conflicting",
       {{"Content-Length", "999"}, {"Content-Length", "1000"}},
       false,
       std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    Answer answer = Answer::ok(body);
    answer.headers = c.headers;
    answer.content_length = c.content_length;
    server.answer(c.path, answer);
    const Fetched fetched = fetch(server, c.path);
    EXPECT_EQ(fetched.body.has_value(), c.arrives) << c.path;
    for (const auto& total : fetched.totals) EXPECT_EQ(total, c.total) << c.path;
    if (c.arrives) {
      EXPECT_EQ(fetched.received, 1000u) << c.path;
      EXPECT_FALSE(fetched.totals.empty()) << c.path;
    }
  }
  // Declared 0: the empty body arrives, and no piece is reported.
  server.answer("/empty", Answer::ok(""));
  const Fetched empty = fetch(server, "/empty");
  ASSERT_TRUE(empty.body);
  EXPECT_TRUE(empty.body->empty());
  // A redirect's own Content-Length does not carry over to the response it leads to.
  Answer hop = Answer::redirect("/absent");
  hop.headers.emplace_back("Content-Length", "7");
  hop.content_length = false;
  hop.body = std::make_shared<const std::string>("moved!!");
  server.answer("/hop", hop);
  const Fetched hopped = fetch(server, "/hop");
  ASSERT_TRUE(hopped.body);
  for (const auto& total : hopped.totals) EXPECT_EQ(total, std::nullopt);
}

TEST(HttpGet, MoreBytesThanDeclaredStopAtTheDeclaredLength) {
  LoopbackServer server;
  Answer answer = Answer::ok(std::string(300, 'x'));
  answer.content_length = false;
  answer.headers.emplace_back("Content-Length", "100");
  server.answer("/more", answer);
  const Fetched fetched = fetch(server, "/more");
  ASSERT_TRUE(fetched.body) << fetched.body.error().message();
  EXPECT_EQ(fetched.body->size(), 100u);
  EXPECT_EQ(fetched.received, 100u);
}

TEST(HttpGet, BodiesBeyondTheLimitAreCutOffWhileTheyArrive) {
  LoopbackServer server;
  Answer endless;
  endless.mode = Answer::Body::endless;
  endless.content_length = false;
  server.answer("/endless", endless);
  const Fetched cut = fetch(server, "/endless", 256 * 1024);
  ASSERT_FALSE(cut.body);
  EXPECT_THAT(cut.body.error().message(), HasSubstr("larger than the limit of 262144 bytes"));
  EXPECT_LE(cut.received, 256u * 1024);

  // A declared length beyond the limit is refused before any of the body is read.
  Answer declared;
  declared.mode = Answer::Body::stall_after_head;
  declared.content_length = false;
  declared.headers.emplace_back("Content-Length", std::to_string(600ull << 20));
  server.answer("/huge", declared);
  const Fetched huge = fetch(server, "/huge", 512ull << 20);
  ASSERT_FALSE(huge.body);
  EXPECT_THAT(huge.body.error().message(), HasSubstr("larger than the limit"));
  EXPECT_EQ(huge.received, 0u);
}

// A body of unknown length (none declared, or framed by chunks) runs into the limit without the
// buffer ever growing past it: no copy of a doubled buffer alongside the old one, which would hold
// half as much again as the limit in memory.
TEST(HttpGet, ABodyOfUnknownLengthNeverGrowsTheBufferPastTheLimit) {
  constexpr std::size_t ONE_READ = 16 * 1024;  // libcurl's largest piece, CURL_MAX_WRITE_SIZE
  constexpr std::uint64_t LIMIT = (5u << 20) + 3;
  LoopbackServer server;
  Answer raw;
  raw.mode = Answer::Body::endless;
  raw.content_length = false;
  server.answer("/raw", raw);
  Answer chunked;
  chunked.mode = Answer::Body::endless_chunked;
  server.answer("/chunked", chunked);
  // Under chunks a Content-Length does not count, so it cannot size the buffer either.
  Answer chunked_small = chunked;
  chunked_small.headers.emplace_back("Content-Length", "1000");
  server.answer("/chunked-declared", chunked_small);

  for (const char* path : {"/raw", "/chunked", "/chunked-declared"}) {
    std::uint64_t received = 0;
    const FetchRequest request{
        .url = server.url(path),
        .user_agent = "quelmor-desktop/0.1.4 (linux-x86_64)",
        .timeout = 10s,
        .max_bytes = LIMIT,
        .what = "the test body",
        .on_piece = [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t>) {
          received += piece.size();
        }};
    live_bytes = peak_bytes = largest_allocation = 0;
    tallying = true;
    const auto body = http_get(request);
    tallying = false;
    ASSERT_FALSE(body) << path;
    EXPECT_THAT(body.error().message(), HasSubstr("larger than the limit of 5242883 bytes"))
        << path;
    EXPECT_GT(received, LIMIT - ONE_READ) << path;  // it did read up to the limit
    EXPECT_LE(received, LIMIT) << path;
    EXPECT_LE(largest_allocation, LIMIT + ONE_READ) << path;
    EXPECT_LE(peak_bytes, LIMIT + ONE_READ) << path;
  }
}

TEST(HttpGet, StatusRedirectAndTimeFailuresSayWhatHappened) {
  LoopbackServer server;
  Answer gone = Answer::ok("missing");
  gone.status = 404;
  server.answer("/gone", gone);
  Answer broken = Answer::ok("oops");
  broken.status = 500;
  server.answer("/broken", broken);
  server.answer("/to-file", Answer::redirect("file:///etc/passwd"));
  server.answer("/loop", Answer::redirect("/loop"));
  for (int i = 0; i < 6; ++i) {
    server.answer("/hop" + std::to_string(i), Answer::redirect("/hop" + std::to_string(i + 1)));
  }
  server.answer("/hop6", Answer::ok("arrived"));
  Answer stall;
  stall.mode = Answer::Body::stall_after_head;
  stall.content_length = false;
  stall.headers.emplace_back("Content-Length", "10");
  server.answer("/stall", stall);

  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"/gone", "with the status 404"},
      {"/broken", "with the status 500"},
      {"/to-file", "not http(s)"},
      {"/loop", "redirected too often"},
      {"/hop0", "redirected too often"},  // six redirects, one more than allowed
      {"/hop1", nullptr},                 // five
  };
  for (const auto& c : cases) {
    const Fetched fetched = fetch(server, c.path);
    if (c.error == nullptr) {
      ASSERT_TRUE(fetched.body) << c.path << ": " << fetched.body.error().message();
      continue;
    }
    ASSERT_FALSE(fetched.body) << c.path;
    EXPECT_THAT(fetched.body.error().message(), HasSubstr(c.error)) << c.path;
    EXPECT_EQ(fetched.received, 0u) << c.path;
  }
  const Fetched stalled = fetch(server, "/stall", 1 << 20, 300ms);
  ASSERT_FALSE(stalled.body);
  EXPECT_THAT(stalled.body.error().message(), HasSubstr("time limit of 300 ms"));

  ASSERT_FALSE(server.requests().empty());
  EXPECT_THAT(server.requests().front(),
              HasSubstr("User-Agent: quelmor-desktop/0.1.4 (linux-x86_64)\r\n"));
}

}  // namespace
}  // namespace framework::platform_linux
