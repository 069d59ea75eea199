#include "logging/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace quelmor_desktop::logging {
namespace {

namespace fs = std::filesystem;
using quelmor_desktop::testing::TempDir;

// A record whose line (line feed included) is exactly `bytes` long.
LogRecord record_of_line_size(std::size_t bytes) {
  LogRecord record = build_log_record("INFO", "e", "", nullptr);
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
  ASSERT_TRUE(write_log_record(file, build_log_record("INFO", "app_started", "", nullptr)));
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
  LogFile file = open_small(10000);
  ASSERT_TRUE(write_log_record(file, record_of_line_size(9700)));
  ASSERT_TRUE(write_log_record(file, record_of_line_size(300)));  // exactly the limit: appended
  EXPECT_EQ(fs::file_size(active()), 10000u);
  EXPECT_FALSE(fs::exists(rotated(1)));

  LogFile other(dir_.path() / "b");
  fs::create_directory(other.dir);
  other.max_bytes = 10000;
  ASSERT_TRUE(open_log_file(other));
  ASSERT_TRUE(write_log_record(other, record_of_line_size(9700)));
  ASSERT_TRUE(write_log_record(other, record_of_line_size(301)));  // one byte over: rotates
  EXPECT_EQ(fs::file_size(other.dir / (active_log_file_name() + ".1")), 9700u);
  EXPECT_EQ(fs::file_size(other.dir / active_log_file_name()), 301u);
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

TEST_F(LogFileTest, NoOpenFileIsAnErrorWithItsOwnText) {
  LogFile file(dir_.path());
  auto result = write_log_record(file, build_log_record("INFO", "e", "", nullptr));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "desktop log file is unavailable");
  EXPECT_TRUE(sync_log_file(file));  // nothing open: nothing to sync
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

}  // namespace
}  // namespace quelmor_desktop::logging
