// Dates as Windows programs see them: days since 1899-12-30 in local time, and DOS file dates.
#pragma once

#include <cstdint>
#include <ctime>

namespace win {

// The class library's date: whole days since 1899-12-30, the fraction the time of day.
using TDateTime = double;

// A DOS file date: date in the high word (year - 1980, month, day), time in the low
// word (hour, minute, seconds / 2); -1 stands for "no date".
using DosFileDate = std::int32_t;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond);

TDateTime UnixToDateTime(std::time_t t);  // local time
std::time_t DateTimeToUnix(TDateTime value);
TDateTime Now();

// Seconds are kept at two-second resolution, rounded down, as DOS stores them.
DosFileDate DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(DosFileDate date);
DosFileDate UnixToFileDate(std::time_t t);
std::time_t FileDateToUnix(DosFileDate date);

}  // namespace win
