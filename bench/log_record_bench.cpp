// Cost of the diagnostics log: what a producer pays per record (build with redaction, then
// enqueue), and how many lines per second the writer puts into a file. Baseline in the same run:
// spdlog's asynchronous rotating file logger with the same messages.

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <thread>

#include "logging/log_file.h"
#include "logging/log_sink.h"

namespace {

using namespace quelmor_desktop::logging;
namespace fs = std::filesystem;

// About 200 bytes, with one URL and one secret, as a failing request's error text would be.
std::string small_message() {
  std::string m =
      "request failed: GET https://user:secret@api.quelmor.example:8443/v1/items/42?cursor=abc"
      "#top returned 502 while password=hunter2 was sent; retrying in 500 ms after backoff";
  m.resize(200, '.');
  return m;
}

std::string large_message() {
  std::string m;
  while (m.size() < 16 * 1024) m += small_message() + ' ';
  m.resize(16 * 1024);
  return m;
}

fs::path bench_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A sink whose receiver only drains, polling so that it never sleeps: the queue does not fill,
// and the producer's cost is measured alone (a dropped record would be cheaper than a sent one).
struct DrainedSink {
  DrainedSink() {
    auto [sender, receiver] = support::mpsc::bounded<LogMessage>(LOG_QUEUE_CAPACITY);
    logger.emplace(std::move(sender), std::make_shared<std::atomic<std::uint64_t>>(0));
    drain = std::thread([receiver = std::move(receiver), this]() mutable {
      while (!stop.load(std::memory_order_relaxed)) receiver.try_recv();
    });
  }
  ~DrainedSink() {
    stop = true;
    drain.join();
  }
  std::optional<DiagnosticLogger> logger;
  std::atomic<bool> stop{false};
  std::thread drain;
};

void producer(benchmark::State& state, const std::string& message) {
  DrainedSink sink;
  for (auto _ : state) {
    send_log_record(*sink.logger,
                    build_log_record(RecordLevel::error, "native_log", message, nullptr));
  }
  state.counters["dropped"] = static_cast<double>(sink.logger->dropped->load());
}

void BM_Producer_200B(benchmark::State& state) {
  producer(state, small_message());
}
void BM_Producer_16KiB(benchmark::State& state) {
  producer(state, large_message());
}

// A 100 MiB message (a response body inside an error text) costs what a 16 KiB one does: only
// what survives the cut is read. Compare with BM_Producer_16KiB.
void BM_Producer_100MiB(benchmark::State& state) {
  std::string message = large_message();
  while (message.size() < (100u << 20)) message += message;
  message.resize(100u << 20);
  producer(state, message);
}

void BM_WriterLines(benchmark::State& state) {
  LogFile file(bench_dir("quelmor-bench-writer"));
  file.max_bytes = 1ull << 40;  // measure writing, not rotation
  if (!open_log_file(file)) state.SkipWithError("cannot open log file");
  const LogRecord record =
      build_log_record(RecordLevel::error, "native_log", small_message(), nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write_log_record(file, record));
  }
  state.SetItemsProcessed(state.iterations());
}

std::shared_ptr<spdlog::logger> spdlog_async_logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    spdlog::init_thread_pool(LOG_QUEUE_CAPACITY, 1);
    auto dir = bench_dir("quelmor-bench-spdlog");
    return spdlog::create_async_nb<spdlog::sinks::rotating_file_sink_mt>(
        "bench", (dir / "spdlog.jsonl").string(), 10485760, 5);
  }();
  return logger;
}

void spdlog_producer(benchmark::State& state, const std::string& message) {
  auto logger = spdlog_async_logger();
  for (auto _ : state) logger->error(message);
}

void BM_Spdlog_Producer_200B(benchmark::State& state) {
  spdlog_producer(state, small_message());
}
void BM_Spdlog_Producer_16KiB(benchmark::State& state) {
  spdlog_producer(state, large_message());
}

// spdlog's writer side: its rotating sink, called the way its worker thread calls it.
void BM_Spdlog_WriterLines(benchmark::State& state) {
  auto dir = bench_dir("quelmor-bench-spdlog-writer");
  spdlog::sinks::rotating_file_sink_st sink((dir / "spdlog.jsonl").string(), 1ull << 40, 1);
  const std::string message = small_message();
  spdlog::details::log_msg msg("bench", spdlog::level::err, message);
  for (auto _ : state) sink.log(msg);
  sink.flush();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Producer_200B);
BENCHMARK(BM_Spdlog_Producer_200B);
BENCHMARK(BM_Producer_16KiB);
BENCHMARK(BM_Spdlog_Producer_16KiB);
BENCHMARK(BM_Producer_100MiB);
BENCHMARK(BM_WriterLines);
BENCHMARK(BM_Spdlog_WriterLines);

}  // namespace
