/*
 * Checks format_rfc3339_utc, which turns signed seconds since 1970 plus nanoseconds into UTC text
 * ending in Z, and also now_rfc3339_utc. The parameterized cases show that a zero fraction is left
 * out and that trailing zeros of a fraction are trimmed, so 500000000 ns prints as ".5". Years 0
 * through 9999 are accepted, and anything outside four digits is an error.
 */
#include "support/rfc3339.h"

#include <gtest/gtest.h>

namespace support {
namespace {

struct TimeCase {
  const char* name;
  std::int64_t seconds;
  std::uint32_t nanos;
  const char* expected;
};

class Rfc3339 : public testing::TestWithParam<TimeCase> {};

TEST_P(Rfc3339, FormatsUtc) {
  auto text = format_rfc3339_utc(GetParam().seconds, GetParam().nanos);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339,
    testing::Values(
        TimeCase{"epoch", 0, 0, "1970-01-01T00:00:00Z"},
        TimeCase{"whole_second_has_no_fraction", 1765795200, 0, "2025-12-15T10:40:00Z"},
        TimeCase{"half_second", 0, 500000000, "1970-01-01T00:00:00.5Z"},
        TimeCase{"microseconds_keep_six_digits", 0, 123456000, "1970-01-01T00:00:00.123456Z"},
        TimeCase{"seven_nanoseconds_keep_nine_digits", 0, 7, "1970-01-01T00:00:00.000000007Z"},
        TimeCase{"before_epoch_counts_backwards", -1, 500000000, "1969-12-31T23:59:59.5Z"},
        TimeCase{"leap_day", 951782400, 0, "2000-02-29T00:00:00Z"},
        TimeCase{"year_zero", -62167219200, 0, "0000-01-01T00:00:00Z"},
        TimeCase{"year_9999_last_second", 253402300799, 999999999,
                 "9999-12-31T23:59:59.999999999Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc3339Range, YearsOutsideFourDigitsAreErrors) {
  EXPECT_FALSE(format_rfc3339_utc(253402300800, 0));  // 10000-01-01
  EXPECT_FALSE(format_rfc3339_utc(-62167219201, 0));  // the last second of year -1
  EXPECT_FALSE(format_rfc3339_utc(INT64_MAX, 0));
  EXPECT_FALSE(format_rfc3339_utc(INT64_MIN, 0));
}

TEST(Rfc3339Range, NowIsFormattable) {
  auto now = now_rfc3339_utc();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->back(), 'Z');
  // Index 10 is the character after the ten characters of YYYY-MM-DD.
  EXPECT_EQ((*now)[10], 'T');
}

}  // namespace
}  // namespace support
