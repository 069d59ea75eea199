#include "logging/log_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace quelmor_desktop::logging {
namespace {

using namespace std::chrono_literals;

// A writer thread over a LogFile whose descriptor the test chooses.
class Writer {
 public:
  explicit Writer(int fd) {
    auto [sender, receiver] = support::mpsc::bounded<LogMessage>(LOG_QUEUE_CAPACITY);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    logger_.emplace(std::move(sender), dropped);
    LogFile file;
    file.fd = fd;
    thread_ = std::thread(run_log_writer, std::move(receiver), std::move(file), dropped);
  }
  ~Writer() {
    logger_.reset();  // the last sender: the queue closes and the writer ends
    thread_.join();
  }
  const DiagnosticLogger& logger() const { return *logger_; }
  void send(std::string_view message) {
    send_log_record(*logger_, build_log_record(RecordLevel::info, "test", message, nullptr));
  }

 private:
  std::optional<DiagnosticLogger> logger_;
  std::thread thread_;
};

std::string field(const std::string& line, const std::string& key) {
  return nlohmann::json::parse(line).at(key).get<std::string>();
}

// A pipe whose buffer is full, so the writer blocks in its first write until the test reads.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '#');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
  }
  ~FullPipe() { ::close(fds[0]); }
  // Everything after the filler, until the write end is closed.
  std::vector<std::string> drain_lines() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    all.erase(0, all.find_first_not_of('#'));
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int fds[2];
};

// The writer takes a message within microseconds; this leaves it ample time to block on the pipe.
void let_writer_block() {
  std::this_thread::sleep_for(200ms);
}

TEST(LogWriter, DroppedCountStandsBeforeTheNextRecord) {
  FullPipe pipe;
  std::vector<std::string> lines;
  std::thread reader;
  {
    Writer writer(pipe.fds[1]);
    writer.send("in flight");
    let_writer_block();
    for (int i = 0; i < 300; ++i) writer.send(std::to_string(i));
    EXPECT_EQ(writer.logger().dropped->load(), 44u);
    reader = std::thread([&] { lines = pipe.drain_lines(); });
  }  // the queue closes; the writer writes what it holds, then closes the pipe
  reader.join();
  ASSERT_EQ(lines.size(), 2u + 256u);
  EXPECT_EQ(field(lines[0], "message"), "in flight");
  EXPECT_EQ(field(lines[1], "msg"), "log_records_dropped");
  EXPECT_EQ(field(lines[1], "level"), "WARN");
  EXPECT_EQ(field(lines[1], "message"), "44");
  EXPECT_EQ(field(lines[2], "message"), "0");
  EXPECT_EQ(field(lines.back(), "message"), "255");
}

TEST(LogWriter, FlushWaitsAtMostTwoSecondsAndNotAtAllWhenQueueIsFull) {
  FullPipe pipe;
  std::thread reader;
  {
    Writer writer(pipe.fds[1]);
    writer.send("in flight");
    let_writer_block();

    auto start = std::chrono::steady_clock::now();
    flush_diagnostics(writer.logger());
    const auto stuck = std::chrono::steady_clock::now() - start;
    EXPECT_GE(stuck, 2s);
    EXPECT_LT(stuck, 10s);

    for (int i = 0; i < 300; ++i) writer.send("filler");
    start = std::chrono::steady_clock::now();
    flush_diagnostics(writer.logger());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    reader = std::thread([&] { pipe.drain_lines(); });
  }
  reader.join();
}

TEST(LogWriter, FailingDiskPrintsTheNoticeOnceAndKeepsRunning) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_NE(full, -1);
  ::testing::internal::CaptureStderr();
  {
    Writer writer(full);
    for (int i = 0; i < 5; ++i) writer.send("lost");
    flush_diagnostics(writer.logger());  // acknowledged: the writer is still running
    writer.send("lost too");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, LOG_WRITE_FAILED_NOTICE);
}

TEST(LogWriter, FlushAcknowledgesAfterEverythingBeforeItIsWritten) {
  quelmor_desktop::testing::TempDir dir;
  LogFile file(dir.path());
  ASSERT_TRUE(open_log_file(file));
  const int fd = ::dup(file.fd);
  Writer writer(fd);
  for (int i = 0; i < 100; ++i) writer.send(std::to_string(i));
  flush_diagnostics(writer.logger());
  const auto lines = quelmor_desktop::testing::read_lines(dir.path() / active_log_file_name());
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(field(lines.back(), "message"), "99");
}

// Eight producers at full speed against one writer on a real file: every line is one whole record,
// each producer's records keep their order, and what was not written was counted as dropped.
TEST(LogWriter, EightProducersLoseNothingUncountedAndTearNoLine) {
  constexpr int PRODUCERS = 8;
  constexpr int RECORDS = 100000;
  quelmor_desktop::testing::TempDir dir;
  LogFile file(dir.path());
  file.max_bytes = std::uint64_t{1} << 40;  // one file, so every written line stays readable
  ASSERT_TRUE(open_log_file(file));
  auto [sender, receiver] = support::mpsc::bounded<LogMessage>(LOG_QUEUE_CAPACITY);
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::thread writer(run_log_writer, std::move(receiver), std::move(file), dropped);
  {
    const DiagnosticLogger logger(std::move(sender), dropped);
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
      producers.emplace_back([&logger, p] {
        for (int n = 0; n < RECORDS; ++n) {
          send_log_record(logger,
                          build_log_record(RecordLevel::info, "burst", fmt::format("{} {}", p, n),
                                           nlohmann::json{{"producer", p}}));
        }
      });
    }
    for (std::thread& producer : producers) producer.join();
  }  // the last sender goes: the writer writes what is queued and ends
  writer.join();

  std::ifstream in(dir.path() / active_log_file_name(), std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(all.empty() || all.back() == '\n');
  std::uint64_t written = 0;
  std::uint64_t counted = dropped->load();  // drops after the last written record
  std::vector<int> last(PRODUCERS, -1);
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(record.is_object()) << line;
    const std::string message = record.at("message").get<std::string>();
    if (record.at("msg") == "log_records_dropped") {
      counted += std::stoull(message);
      continue;
    }
    ASSERT_EQ(record.at("msg"), "burst") << line;
    const int producer = record.at("context").at("producer").get<int>();
    int n = -1;
    ASSERT_EQ(std::sscanf(message.c_str(), "%*d %d", &n), 1) << line;
    EXPECT_EQ(message, fmt::format("{} {}", producer, n));
    EXPECT_GT(n, last[producer]) << "producer " << producer << " out of order";
    last[producer] = n;
    ++written;
  }
  EXPECT_GT(written, 0u);
  EXPECT_EQ(written + counted, std::uint64_t{PRODUCERS} * RECORDS);
  RecordProperty("written", std::to_string(written));
  RecordProperty("dropped", std::to_string(counted));
}

}  // namespace
}  // namespace quelmor_desktop::logging
