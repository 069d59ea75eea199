#include "logging/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "logging/log_writer.h"
#include "private_tmpfs.h"
#include "temp_dir.h"

namespace quelmor_desktop::logging {
namespace {

namespace fs = std::filesystem;
using quelmor_desktop::testing::TempDir;

// A record whose line (line feed included) is exactly `bytes` long.
LogRecord record_of_line_size(std::size_t bytes) {
  LogRecord record = build_log_record(RecordLevel::info, "e", "", nullptr);
  record.time = "2026-12-15T10:00:00Z";  // fixed, so that every line has a known length
  record.pid = 1;
  std::string line;
  append_log_record_json(line, record);
  record.message.assign(bytes - line.size() - 1, 'm');
  return record;
}

class LogFileTest : public ::testing::Test {
 protected:
  fs::path active() const { return dir_.path() / active_log_file_name(); }
  fs::path rotated(int n) const { return fs::path(active().string() + "." + std::to_string(n)); }
  // Sizes of .1 to .5; 0 for a file that is missing.
  std::vector<std::uintmax_t> rotated_sizes() const {
    std::vector<std::uintmax_t> sizes;
    for (int n = 1; n <= 5; ++n) {
      std::error_code missing;
      const std::uintmax_t size = fs::file_size(rotated(n), missing);
      sizes.push_back(missing ? 0 : size);
    }
    return sizes;
  }
  LogFile open_small(std::uint64_t max_bytes) {
    LogFile file(dir_.path());
    file.max_bytes = max_bytes;
    EXPECT_TRUE(open_log_file(file));
    return file;
  }
  TempDir dir_;
};

TEST_F(LogFileTest, ActiveFileNameCarriesTheRuntime) {
  EXPECT_EQ(active_log_file_name(), "quelmor-desktop.webkitgtk.log.jsonl");
}

TEST_F(LogFileTest, ExistingFileIsAppendedToAndForcedPrivate) {
  { std::ofstream(active()) << "earlier line\n"; }
  fs::permissions(active(), fs::perms(0644));
  LogFile file(dir_.path());
  ASSERT_TRUE(open_log_file(file));
  EXPECT_EQ(file.size, 13u);
  EXPECT_EQ(fs::status(active()).permissions(), fs::perms(0600));
  ASSERT_TRUE(
      write_log_record(file, build_log_record(RecordLevel::info, "app_started", "", nullptr)));
  const auto lines = testing::read_lines(active());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("\"msg\":\"app_started\""), std::string::npos);
  EXPECT_EQ(file.size, fs::file_size(active()));
}

TEST_F(LogFileTest, EmptyFileNeverRotatesAndNextLineDoes) {
  LogFile file = open_small(1000);
  ASSERT_TRUE(write_log_record(file, record_of_line_size(5000)));  // larger than the limit
  EXPECT_EQ(fs::file_size(active()), 5000u);
  EXPECT_FALSE(fs::exists(rotated(1)));
  ASSERT_TRUE(write_log_record(file, record_of_line_size(400)));
  EXPECT_EQ(fs::file_size(rotated(1)), 5000u);
  EXPECT_EQ(fs::file_size(active()), 400u);
}

TEST_F(LogFileTest, LimitIsStrict) {
  // A second line after 9700 bytes, against a limit of 10000: what stays in the active file and
  // what was rotated to .1 (0: nothing was).
  struct Case {
    const char* name;
    std::size_t second;
    std::uintmax_t active;
    std::uintmax_t rotated;
  };
  const Case cases[] = {
      {"exactly the limit: appended", 300, 10000, 0},
      {"one byte over: rotates first", 301, 301, 9700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFile file(dir_.path() / std::to_string(c.second));
    fs::create_directory(file.dir);
    file.max_bytes = 10000;
    ASSERT_TRUE(open_log_file(file));
    ASSERT_TRUE(write_log_record(file, record_of_line_size(9700)));
    ASSERT_TRUE(write_log_record(file, record_of_line_size(c.second)));
    const fs::path active = file.dir / active_log_file_name();
    std::error_code missing;
    const std::uintmax_t rotated = fs::file_size(active.string() + ".1", missing);
    EXPECT_EQ(fs::file_size(active), c.active);
    EXPECT_EQ(missing ? 0 : rotated, c.rotated);
  }
}

TEST_F(LogFileTest, KeepsFiveRotatedFilesNewestFirst) {
  LogFile file = open_small(300);
  // Each line fills the file, so every further line rotates; sizes tell the lines apart.
  for (std::size_t i = 0; i < 7; ++i)
    ASSERT_TRUE(write_log_record(file, record_of_line_size(400 + i)));
  EXPECT_EQ(fs::file_size(active()), 406u);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(fs::file_size(rotated(n)), 406u - n) << n;
  EXPECT_FALSE(fs::exists(rotated(6)));
}

TEST_F(LogFileTest, NoOpenFileIsOpenedAtTheNextWrite) {
  LogFile file(dir_.path());
  EXPECT_TRUE(sync_log_file(file));  // nothing open: nothing to sync
  ASSERT_TRUE(write_log_record(file, record_of_line_size(300)));
  EXPECT_NE(file.fd, -1);
  EXPECT_EQ(fs::file_size(active()), 300u);
}

// Every open fails while this lives: the soft limit of descriptors is 0.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    lowered_ = setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoDescriptorsLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

TEST_F(LogFileTest, FailedReopenAfterRotationKeepsTheRotatedFiles) {
  LogFile file = open_small(1000);
  // A full active file and five rotated ones, told apart by their sizes: 2005 active, 2000 .5.
  for (std::size_t i = 0; i < 6; ++i)
    ASSERT_TRUE(write_log_record(file, record_of_line_size(2000 + i)));
  std::vector<bool> written;
  {
    NoDescriptorsLeft limit;
    ASSERT_TRUE(limit.lowered());
    for (int i = 0; i < 6; ++i)
      written.push_back(write_log_record(file, record_of_line_size(300)).has_value());
  }
  EXPECT_EQ(written, std::vector<bool>(6, false));
  EXPECT_EQ(file.fd, -1);
  // The first record rotated once and lost only the oldest file; the later ones shifted nothing.
  EXPECT_FALSE(fs::exists(active()));
  const std::vector<std::uintmax_t> kept{2005, 2004, 2003, 2002, 2001};
  EXPECT_EQ(rotated_sizes(), kept);

  ASSERT_TRUE(write_log_record(file, record_of_line_size(300)));
  EXPECT_EQ(fs::file_size(active()), 300u);
  EXPECT_EQ(file.size, 300u);
  EXPECT_EQ(rotated_sizes(), kept);
}

TEST_F(LogFileTest, PlantedSymlinkIsRefusedAndItsTargetUntouched) {
  const fs::path target = dir_.path() / "target";
  { std::ofstream(target) << "not a log\n"; }
  fs::permissions(target, fs::perms(0644));
  const fs::path missing = dir_.path() / "missing";
  for (const fs::path& pointee : {target, missing}) {
    SCOPED_TRACE(pointee.filename().string());
    fs::remove(active());
    fs::create_symlink(pointee, active());
    LogFile file(dir_.path());
    const auto opened = open_log_file(file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(write_log_record(file, record_of_line_size(300)));
  }
  EXPECT_EQ(testing::read_lines(target), std::vector<std::string>{"not a log"});
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(missing));
}

// A write into a pipe stops part-way when the pipe is full, and a pipe cannot be cut back: the
// part stays, and the next line has to begin on a line of its own.
TEST_F(LogFileTest, PartialLineThatCannotBeCutIsEndedByTheNextWrite) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  LogFile file(dir_.path());
  file.max_bytes = 1ull << 40;
  file.fd = ends[1];  // closed with the LogFile
  const auto drain = [&] {
    std::string bytes(static_cast<std::size_t>(capacity), '\0');
    const ssize_t n = read(ends[0], bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  };

  EXPECT_FALSE(
      write_log_record(file, record_of_line_size(static_cast<std::size_t>(capacity) + 500)));
  const std::string part = drain();
  ASSERT_EQ(part.size(), static_cast<std::size_t>(capacity));
  EXPECT_TRUE(part.starts_with("{\"app_version\""));
  EXPECT_TRUE(file.ends_mid_line);

  ASSERT_TRUE(write_log_record(file, record_of_line_size(300)));
  const std::string next = drain();
  ASSERT_EQ(next.size(), 301u);
  EXPECT_EQ(next[0], '\n');
  EXPECT_TRUE(next.substr(1).starts_with("{\"app_version\""));
  EXPECT_EQ(next.back(), '\n');
  EXPECT_EQ(file.size, static_cast<std::uint64_t>(capacity) + 301);

  // The line is closed now: the one after it needs no line feed of its own.
  ASSERT_TRUE(write_log_record(file, record_of_line_size(300)));
  EXPECT_EQ(drain().size(), 300u);
  close(ends[0]);
}

TEST_F(LogFileTest, ARunThatEndedMidLineIsFollowedOnALineOfItsOwn) {
  // What a process killed while writing leaves: whole lines, then the start of one more.
  const std::string whole = "{\"msg\":\"before\"}\n";
  const std::string torn = "{\"app_version\":\"0.1";
  std::ofstream(active(), std::ios::binary) << whole << torn;
  LogFile file = open_small(1ull << 20);
  EXPECT_TRUE(file.ends_mid_line);
  ASSERT_TRUE(write_log_record(file, record_of_line_size(400)));
  ASSERT_TRUE(write_log_record(file, record_of_line_size(400)));
  const auto lines = quelmor_desktop::testing::read_lines(active());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0] + "\n", whole);
  EXPECT_EQ(lines[1], torn);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(nlohmann::json::parse(lines[i], nullptr, false).is_object()) << lines[i];
  }
  EXPECT_EQ(file.size, whole.size() + torn.size() + 1 + 400 + 400);

  // A file that ends with a whole line is appended to directly.
  LogFile again = open_small(1ull << 20);
  EXPECT_FALSE(again.ends_mid_line);
}

TEST_F(LogFileTest, FailedRotationLeavesNoFileOpenAndLaterRecordsRetry) {
  LogFile file = open_small(1000);
  ASSERT_TRUE(write_log_record(file, record_of_line_size(2000)));
  // A directory where the oldest rotated file should go cannot be removed as a file.
  fs::create_directories(rotated(5) / "blocker");
  EXPECT_FALSE(write_log_record(file, record_of_line_size(2000)));
  EXPECT_EQ(file.fd, -1);
  fs::remove_all(rotated(5));
  ASSERT_TRUE(write_log_record(file, record_of_line_size(2100)));
  EXPECT_EQ(fs::file_size(active()), 2100u);
  EXPECT_EQ(fs::file_size(rotated(1)), 2000u);
}

TEST_F(LogFileTest, ALogFolderReplacedByAFileWhileRunningFailsWritesUntilItIsBack) {
  const fs::path logs = dir_.path() / "logs";
  fs::create_directory(logs);
  LogFile file(logs);
  file.max_bytes = 3000;
  ASSERT_TRUE(open_log_file(file));
  ASSERT_TRUE(write_log_record(file, record_of_line_size(2000)));
  // Moved away with the open file in it, and a plain file put in its place.
  fs::rename(logs, dir_.path() / "moved");
  std::ofstream(logs) << "not a folder";
  EXPECT_FALSE(write_log_record(file, record_of_line_size(2000)));  // rotation needs the folder
  EXPECT_EQ(file.fd, -1);
  EXPECT_FALSE(write_log_record(file, record_of_line_size(400)));
  fs::remove(logs);
  fs::create_directory(logs);
  ASSERT_TRUE(write_log_record(file, record_of_line_size(400)));
  EXPECT_EQ(testing::read_lines(logs / active_log_file_name()).size(), 1u);
  EXPECT_EQ(testing::read_lines(dir_.path() / "moved" / active_log_file_name()).size(), 1u);
}

// Where a log file runs out of room after a few kilobytes, the way a full disk does: a write that
// does not fit stops part-way and the next one fails.
struct FillingDisk {
  std::string name;
  // Run in a child process before the log file opens. Returns why the child cannot have this
  // kind of disk, or nothing.
  std::string (*prepare)(const fs::path& dir);
  // Leaves about `room` bytes for the active file, whose size is `size`.
  void (*fill)(const fs::path& dir, std::uint64_t size, std::uint64_t room);
  void (*make_room)(const fs::path& dir);
};

void PrintTo(const FillingDisk& disk, std::ostream* out) {
  *out << disk.name;
}

// A 64 KiB tmpfs on `dir`, in a mount namespace of the child's own.
std::string mount_small_tmpfs(const fs::path& dir) {
  return quelmor_desktop::testing::mount_private_tmpfs(dir, "64k");
}

// Fills the tmpfs with another file; the active file keeps the free part of its last page.
void fill_tmpfs(const fs::path& dir, std::uint64_t, std::uint64_t) {
  std::ofstream filler(dir / "filler");
  const std::string block(1024, 'f');
  while (filler.write(block.data(), block.size())) filler.flush();
}

void remove_filler(const fs::path& dir) {
  fs::remove(dir / "filler");
}

std::string ignore_file_size_signal(const fs::path&) {
  signal(SIGXFSZ, SIG_IGN);
  return {};
}

void limit_file_size(const fs::path&, std::uint64_t size, std::uint64_t room) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = size + room;
  setrlimit(RLIMIT_FSIZE, &limit);
}

void lift_file_size_limit(const fs::path&) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_FSIZE, &limit);
}

class FullDiskTest : public LogFileTest, public ::testing::WithParamInterface<FillingDisk> {
 protected:
  // Runs `body` in a child process on the prepared disk, so that its mount namespace or file-size
  // limit ends with the child; false when this machine cannot prepare that disk (the child says
  // why on standard error).
  bool on_filling_disk(const fs::path& dir, const std::function<void()>& body) {
    const FillingDisk& disk = GetParam();
    return quelmor_desktop::testing::run_in_child([&] { return disk.prepare(dir); }, body);
  }
};

TEST_P(FullDiskTest, PartOfALineThatDidNotFitIsCutOff) {
  const fs::path dir = dir_.path() / "disk";
  fs::create_directory(dir);
  const FillingDisk& disk = GetParam();
  const bool prepared = on_filling_disk(dir, [&] {
    const fs::path active = dir / active_log_file_name();
    LogFile file(dir);
    ASSERT_TRUE(open_log_file(file));
    ASSERT_TRUE(write_log_record(file, record_of_line_size(1000)));
    disk.fill(dir, 1000, 3000);

    const auto failed = write_log_record(file, record_of_line_size(8000));
    ASSERT_FALSE(failed);
    EXPECT_EQ(fs::file_size(active), 1000u);
    EXPECT_EQ(file.size, 1000u);
    EXPECT_FALSE(file.ends_mid_line);

    disk.make_room(dir);
    ASSERT_TRUE(write_log_record(file, record_of_line_size(500)));
    const auto lines = testing::read_lines(active);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 999u);
    EXPECT_EQ(lines[1].size(), 499u);
    EXPECT_TRUE(nlohmann::json::accept(lines[1])) << lines[1].substr(0, 80);
    EXPECT_EQ(file.size, fs::file_size(active));
  });
  if (!prepared) GTEST_SKIP() << "see the child's reason above";
}

// The writer thread on the same disks: the notice comes once however many records are lost, and
// once there is room again the next records are written whole.
TEST_P(FullDiskTest, TheWriterTellsOnceAndWritesAgainOnceThereIsRoom) {
  const fs::path dir = dir_.path() / "disk";
  fs::create_directory(dir);
  const fs::path err = dir_.path() / "stderr";
  const FillingDisk& disk = GetParam();
  const bool prepared = on_filling_disk(dir, [&] {
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_NE(err_fd, -1);
    LogFile file(dir);
    ASSERT_TRUE(open_log_file(file));
    ASSERT_TRUE(write_log_record(file, record_of_line_size(1000)));
    disk.fill(dir, 1000, 3000);
    const int saved_err = ::dup(2);
    ::dup2(err_fd, 2);
    auto [sender, receiver] = support::mpsc::bounded<LogMessage>(LOG_QUEUE_CAPACITY);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::thread writer(run_log_writer, std::move(receiver), std::move(file), dropped);
    {
      const DiagnosticLogger logger(std::move(sender), dropped);
      for (int i = 0; i < 20; ++i) send_log_record(logger, record_of_line_size(1000));
      flush_diagnostics(logger);
      disk.make_room(dir);
      send_log_record(logger, build_log_record(RecordLevel::info, "after", "room again", nullptr));
      flush_diagnostics(logger);
    }
    writer.join();
    ::dup2(saved_err, 2);
    const auto lines = testing::read_lines(dir / active_log_file_name());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LT(lines.size(), 22u);  // some records did not fit
    for (const std::string& line : lines) {
      EXPECT_TRUE(nlohmann::json::accept(line)) << line.substr(0, 80);
    }
    EXPECT_EQ(nlohmann::json::parse(lines.back()).at("msg"), "after");
  });
  if (!prepared) GTEST_SKIP() << "see the child's reason above";
  std::ifstream notice(err);
  const std::string printed((std::istreambuf_iterator<char>(notice)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, LOG_WRITE_FAILED_NOTICE);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest,
                         ::testing::Values(FillingDisk{"Tmpfs", mount_small_tmpfs, fill_tmpfs,
                                                       remove_filler},
                                           FillingDisk{"FileSizeLimit", ignore_file_size_signal,
                                                       limit_file_size, lift_file_size_limit}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quelmor_desktop::logging
