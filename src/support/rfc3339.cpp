#include "support/rfc3339.h"

#include <fmt/format.h>
#include <time.h>

namespace support {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

}  // namespace

std::expected<std::string, TimeFormatError> format_rfc3339_utc(std::int64_t seconds,
                                                               std::uint32_t nanoseconds) {
  if (nanoseconds >= 1'000'000'000) return std::unexpected(TimeFormatError{"invalid nanoseconds"});
  // Floor division, so that a moment before the epoch lands on the day it belongs to.
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) {
    return std::unexpected(TimeFormatError{fmt::format("year {} out of range", date.year)});
  }
  // Written digit by digit: this runs for every log record, and a general formatter costs more
  // than the rest of the record's fixed fields together.
  char buffer[32];
  char* p = buffer;
  const auto put = [&p](std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += digits;
  };
  const auto sod = static_cast<std::uint64_t>(second_of_day);
  put(static_cast<std::uint64_t>(date.year), 4);
  *p++ = '-';
  put(date.month, 2);
  *p++ = '-';
  put(date.day, 2);
  *p++ = 'T';
  put(sod / 3600, 2);
  *p++ = ':';
  put(sod / 60 % 60, 2);
  *p++ = ':';
  put(sod % 60, 2);
  if (nanoseconds != 0) {
    *p++ = '.';
    int digits = 9;
    std::uint32_t fraction = nanoseconds;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    put(fraction, digits);
  }
  *p++ = 'Z';
  return std::string(buffer, p);
}

std::expected<std::string, TimeFormatError> now_rfc3339_utc() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return format_rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace support
