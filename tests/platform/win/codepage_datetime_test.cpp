/*
 * Holds the code page and date conversions to known values and to round trips. Text goes from 1252
 * bytes to UTF-8 and back; dates go from day counts to DOS file dates or Unix times and back. The
 * tests share no state, so they may run in any order.
 */
#include <gtest/gtest.h>

#include "platform/win/codepage.h"
#include "platform/win/datetime.h"

namespace {

TEST(CodePage, RoundTripsEveryAssignedByte) {
  // Runs over 1 to 255 without a gap, so bytes that 1252 leaves unassigned, such as 0x81, must
  // survive as well.
  for (int b = 1; b < 256; ++b) {
    std::string ansi(1, static_cast<char>(b));
    EXPECT_EQ(win::Utf8ToAnsi(win::AnsiToUtf8(ansi)), ansi) << b;
  }
  EXPECT_EQ(win::AnsiToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(win::Utf8ToAnsi("\xE4\xB8\xAD"), "?");     // no place in 1252
  EXPECT_EQ(win::Utf8ToAnsi("a\xFF"
                            "b"),
            "a\xFF"
            "b");  // malformed UTF-8 kept as bytes
}

TEST(CodePage, CaseBlindComparison) {
  EXPECT_EQ(win::lstrcmpi("Program Files", "PROGRAM FILES"), 0);
  EXPECT_EQ(win::lstrcmpi("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_LT(win::lstrcmpi("a", "ab"), 0);
  EXPECT_LT(win::lstrcmpi("abc", "ABD"), 0);
  // Upper case is no fixed distance away: 0xE9 drops by 0x20 to 0xC9, but 0x9A drops by 0x10 and
  // 0xFF becomes 0x9F.
  EXPECT_EQ(win::CharUpper("\xE9t\xE9 \x9A\xFF"), "\xC9T\xC9 \x8A\x9F");
}

TEST(DateTime, EncodeKnownDays) {
  EXPECT_DOUBLE_EQ(win::EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(win::EncodeDateTime(1900, 1, 1), 2.0);
  // Whole days count from 1899-12-30 and the fraction is the time of day, so noon adds 0.5.
  EXPECT_DOUBLE_EQ(win::EncodeDateTime(2000, 1, 1, 12), 36526.5);
}

TEST(DateTime, FileDateRoundTripAtTwoSeconds) {
  struct Case {
    // File dates store seconds in steps of two, rounded down: 59 comes back as 58, 31 as 30.
    int y, mo, d, h, mi, s, expectSec;
  } cases[] = {{1980, 1, 1, 0, 0, 0, 0},
               {1999, 12, 31, 23, 59, 59, 58},
               {2024, 2, 29, 12, 30, 31, 30},
               {2107, 12, 31, 23, 59, 58, 58}};
  for (const auto& c : cases) {
    auto fd = win::DateTimeToFileDate(win::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    int y, mo, d, h, mi, s, ms;
    win::DecodeDateTime(win::FileDateToDateTime(fd), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::tie(y, mo, d, h, mi, s), std::tie(c.y, c.mo, c.d, c.h, c.mi, c.expectSec));
  }
  // File dates begin in 1980, so the day before has no value and gives -1.
  EXPECT_EQ(win::DateTimeToFileDate(win::EncodeDateTime(1979, 12, 31)), -1);
}

TEST(DateTime, UnixRoundTrip) {
  const std::time_t t = 1700000000;  // even second
  EXPECT_EQ(win::DateTimeToUnix(win::UnixToDateTime(t)), t);
  EXPECT_EQ(win::FileDateToUnix(win::UnixToFileDate(t)), t);
}

}  // namespace
