/*
 * Converts between day-count dates, Unix times and packed DOS dates. The day count is the hub: the
 * other two forms are encoded into it and decoded from it, so going from Unix to DOS passes
 * through calendar fields twice. Local time comes in only where localtime_r and mktime are called.
 */
#include "platform/win/datetime.h"

#include <chrono>
#include <cmath>

namespace win {
namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromEpoch(int y, int m, int d) {
  using namespace std::chrono;
  const sys_days date = year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
  const sys_days epoch = year{1899} / December / day{30};
  return (date - epoch).count();
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return static_cast<double>(DaysFromEpoch(year, month, day)) + ms / kMsPerDay;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond) {
  namespace ch = std::chrono;
  // Round to the millisecond first so 12:00:00 never decodes as 11:59:59.999.
  auto totalMs = static_cast<std::int64_t>(std::llround(value * kMsPerDay));
  std::int64_t days = totalMs / 86400000;
  std::int64_t msOfDay = totalMs % 86400000;
  // Division rounds toward zero, so a moment before the epoch needs a floor: -0.25 gives 0 days
  // and -21600000 ms, which becomes day -1 at 18:00.
  if (msOfDay < 0) {
    msOfDay += 86400000;
    --days;
  }
  const ch::sys_days epoch = ch::year{1899} / ch::December / ch::day{30};
  const ch::year_month_day ymd{epoch + ch::days{days}};
  year = static_cast<int>(ymd.year());
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  hour = static_cast<int>(msOfDay / 3600000);
  minute = static_cast<int>(msOfDay / 60000 % 60);
  second = static_cast<int>(msOfDay / 1000 % 60);
  millisecond = static_cast<int>(msOfDay % 1000);
}

TDateTime UnixToDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::time_t DateTimeToUnix(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime find out from the zone's rules whether daylight saving time holds on that date.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // The conversion to time_t keeps whole seconds, so the milliseconds are added back as a fraction
  // of a day.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return UnixToDateTime(t) + static_cast<double>(ms) / kMsPerDay;
}

DosFileDate DateTimeToFileDate(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  if (y < 1980 || y > 2107) return -1;  // DOS dates cannot hold it
  // The day takes bits 0 to 4, the month 5 to 8 and the year 9 to 15: 2000-01-02 gives 20 * 512 +
  // 32 + 2 = 10274.
  const auto date = static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  const auto time = static_cast<std::uint32_t>((h << 11) | (mi << 5) | (s / 2));
  return static_cast<DosFileDate>((date << 16) | time);
}

TDateTime FileDateToDateTime(DosFileDate fileDate) {
  const auto v = static_cast<std::uint32_t>(fileDate);
  const int date = static_cast<int>(v >> 16), time = static_cast<int>(v & 0xFFFF);
  int month = (date >> 5) & 15, day = date & 31;
  // The fields can hold month 0, months 13 to 15 and day 0, which no calendar has, so they are
  // clamped. A day past the month's end rolls over instead: 31 February 1980 becomes 2 March.
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 1) day = 1;
  return EncodeDateTime(1980 + (date >> 9), month, day, (time >> 11) & 31, (time >> 5) & 63, (time & 31) * 2);
}

DosFileDate UnixToFileDate(std::time_t t) { return DateTimeToFileDate(UnixToDateTime(t)); }

std::time_t FileDateToUnix(DosFileDate date) { return DateTimeToUnix(FileDateToDateTime(date)); }

}  // namespace win
