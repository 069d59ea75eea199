// Data-driven sanitising cases (tests/data/log_record_cases.jsonl, or the JSON-lines file named
// by LOG_RECORD_CASES: {"message": ..., "expected": ...}) and the shape of the record line.

#include "logging/log_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

#include "logging/sanitize.h"

namespace quelmor_desktop::logging {
namespace {

// Serialises one record into a fresh string, so the tests can compare or search the exact line
// text.
std::string record_line(const LogRecord& record) {
  std::string line;
  append_log_record_json(line, record);
  return line;
}

TEST(LogRecordCases, SanitisedMessagesMatch) {
  // The environment variable, when set, replaces the case file that the build compiled in.
  const char* override_path = std::getenv("LOG_RECORD_CASES");
  const std::string path =
      override_path ? override_path : QUELMOR_TEST_DATA_DIR "/log_record_cases.jsonl";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped, so a trailing line feed or a gap between cases does not break
    // parsing.
    if (line.empty()) continue;
    const auto c = nlohmann::json::parse(line);
    const std::string message = c.at("message");
    // Each case is checked twice: once on the sanitiser alone, and once on the message that
    // build_log_record stores.
    EXPECT_EQ(sanitize_message(message), c.at("expected").get<std::string>())
        << "message: " << message;
    // The record carries the same text.
    EXPECT_EQ(build_log_record(RecordLevel::info, "e", message, nullptr).message, c.at("expected"));
    ++cases;
  }
  // Without this, a missing or empty case file would pass with nothing checked.
  EXPECT_GT(cases, 0) << path << " holds no cases";
}

TEST(LogRecordLine, KeysInByteOrderAndFixedValues) {
  // The fixed time and pid make the line fully predictable. The expected text shows keys in byte
  // order, so "message" comes before "msg" because 'e' sorts before 's'.
  LogRecord record = build_log_record(RecordLevel::info, "app_started", "", nullptr);
  record.time = "2026-12-15T10:00:00Z";
  record.pid = 42;
  EXPECT_EQ(record_line(record),
            R"({"app_version":"0.1.4","context":null,"level":"INFO","message":"","msg":)"
            R"("app_started","pid":42,"runtime":"webkitgtk","runtime_arch":"x86_64",)"
            R"("runtime_os":"linux","service":"quelmor-desktop","time":"2026-12-15T10:00:00Z"})");
}

TEST(LogRecordLine, EscapesOnlyWhatJsonRequires) {
  LogRecord record =
      build_log_record(RecordLevel::warn, "e", "a\"b\\c\x01\x1f\x7f/\xC3\xA9\b\t\n\f\r", nullptr);
  const std::string line = record_line(record);
  EXPECT_NE(line.find(R"("message":"a\"b\\c\u0001\u001f)"
                      "\x7f/\xC3\xA9"
                      R"(\b\t\n\f\r")"),
            std::string::npos)
      << line;
}

TEST(LogRecordLine, ContextKeysSortedAtEveryDepthAndNotSanitised) {
  // Keys are sorted inside nested objects too ("b" before "y"). The URL with credentials and a
  // token reaches the line unchanged.
  nlohmann::json context = {
      {"z", 1}, {"url", "https://u:p@example.com/?token=x"}, {"a", {{"y", true}, {"b", nullptr}}}};
  const std::string line =
      record_line(build_log_record(RecordLevel::info, "e", "", std::move(context)));
  EXPECT_NE(
      line.find(
          R"("context":{"a":{"b":null,"y":true},"url":"https://u:p@example.com/?token=x","z":1})"),
      std::string::npos)
      << line;
}

// The "time" text read back as a moment: RFC 3339 in UTC, the fraction written only when it is
// not zero and without trailing zeros. Nothing when the text has another shape.
std::optional<std::chrono::system_clock::time_point> parse_record_time(const std::string& text) {
  // The fraction group needs 1 to 9 digits, and the last one must be 1-9. So ".000000007" matches,
  // while ".50" and "." do not.
  static const std::regex shape(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{0,8}[1-9]))?Z$)");
  std::smatch part;
  if (!std::regex_match(text, part, shape)) return std::nullopt;
  const auto number = [&](std::size_t i) { return std::stoi(part[i].str()); };
  const std::chrono::year_month_day date{std::chrono::year(number(1)),
                                         std::chrono::month(static_cast<unsigned>(number(2))),
                                         std::chrono::day(static_cast<unsigned>(number(3)))};
  // date.ok() rejects days such as 30 February, and the explicit bounds reject hour 24.
  if (!date.ok() || number(4) > 23 || number(5) > 59 || number(6) > 59) return std::nullopt;
  std::string nanos = part[7].str();
  // Right-padding to nine digits turns the fraction into nanoseconds: ".5" would become 500000000.
  // An absent fraction becomes zero.
  nanos.resize(9, '0');
  return std::chrono::sys_days(date) + std::chrono::hours(number(4)) +
         std::chrono::minutes(number(5)) + std::chrono::seconds(number(6)) +
         std::chrono::nanoseconds(std::stol(nanos));
}

TEST(LogRecordLine, TimeIsTheMomentOfBuildingInUtcAndPidIsOurs) {
  // The record's time must fall between two clock reads taken around the build.
  const auto before = std::chrono::system_clock::now();
  const LogRecord record = build_log_record(RecordLevel::error, "e", "", nullptr);
  const auto after = std::chrono::system_clock::now();
  EXPECT_EQ(record.pid, getpid());
  const auto time = parse_record_time(record.time);
  ASSERT_TRUE(time) << record.time;
  EXPECT_LE(before, *time) << record.time;
  EXPECT_LE(*time, after) << record.time;
}

TEST(LogRecordLine, TimeParserRejectsOtherShapes) {
  EXPECT_TRUE(parse_record_time("2026-12-15T10:00:00Z"));
  EXPECT_TRUE(parse_record_time("2026-12-15T10:00:00.000000007Z"));
  for (const char* wrong :
       {"2026-12-15T10:00:00", "2026-12-15 10:00:00Z", "2026-12-15T10:00:00+00:00",
        "2026-12-15T10:00:00.50Z", "2026-12-15T10:00:00.Z", "2026-02-30T10:00:00Z",
        "2026-12-15T24:00:00Z", ""}) {
    EXPECT_FALSE(parse_record_time(wrong)) << wrong;
  }
}

TEST(LogRecordLineDeathTest, ForkedChildRecordsItsOwnPid) {
  // Cached in the parent.
  ASSERT_EQ(build_log_record(RecordLevel::info, "e", "", nullptr).pid, getpid());
  // The child runs the check and exits with 0 only if the pid it records is its own. This proves
  // the pid cached in the parent is not reused after the fork.
  EXPECT_EXIT(_exit(build_log_record(RecordLevel::info, "e", "", nullptr).pid == getpid() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(LogRecordLine, IllFormedUtf8BecomesReplacementCharacters) {
  // The bytes 0xFF and 0xFE are not valid UTF-8. Each one becomes U+FFFD (EF BF BD), in the
  // message and in context strings alike.
  const LogRecord record = build_log_record(RecordLevel::info, "e",
                                            "a\xFF"
                                            "b",
                                            {{"k", "c\xFE"}});
  EXPECT_EQ(record.message,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_NE(record_line(record).find("\"k\":\"c\xEF\xBF\xBD\""), std::string::npos);
}

}  // namespace
}  // namespace quelmor_desktop::logging
