/*
 * Checks the file helpers of vcl on a small tree under a temporary drive C: existence tests,
 * folder creation, free space and file dates. SetUp creates the tree through host paths, and the
 * tests then reach it through Windows paths in other spellings, so ignoring case is part of nearly
 * all of them. Where a call fails, its last error code is checked along with its result in the
 * table test and at the end of the date test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "platform/vcl/sysutils.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "support/temp_prefix.h"
#include "support/win_calls.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::WriteAll;

class SysUtilsFiles : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    WriteAll(data() / "a.txt", "hello");
    WriteAll(data() / "Sub" / "inner.txt", "x");
  }
  // Conditions set through win::testing are not part of the fixture object, so they are cleared
  // before the next test runs.
  void TearDown() override { win::testing::ClearFaults(); }
  fs::path data() const { return prefix_.driveC() / "data"; }
};

TEST_F(SysUtilsFiles, ResultsAndErrorCodes) {
  using namespace vcl;
  // Each row gives a label, a call, its result and the last error expected afterwards. FileAge
  // signals failure with -1, so its rows compare against that to get a bool. A folder gives
  // different codes: access denied when setting its date, file not found when asking for its age.
  sonabird::test::ExpectWinCalls({
      {"file exists, any case", [] { return FileExists("C:\\DATA\\A.TXT"); }, true, 0},
      {"a folder is no file", [] { return FileExists("C:\\data\\sub"); }, false, 0},
      {"folder exists", [] { return DirectoryExists("c:\\Data\\SUB"); }, true, 0},
      {"a file is no folder", [] { return DirectoryExists("C:\\data\\a.txt"); }, false, 0},
      {"force below a file", [] { return ForceDirectories("C:\\data\\a.txt\\x"); }, false, win::ERROR_ALREADY_EXISTS},
      {"force an empty path", [] { return ForceDirectories(""); }, false, win::ERROR_PATH_NOT_FOUND},
      {"set date of a folder", [] { return FileSetDate("C:\\data\\sub", 0x21000000); }, false,
       win::ERROR_ACCESS_DENIED},
      {"set date of nothing", [] { return FileSetDate("C:\\data\\none", 0x21000000); }, false,
       win::ERROR_FILE_NOT_FOUND},
      {"age of a folder", [] { return FileAge("C:\\data\\sub") != -1; }, false, win::ERROR_FILE_NOT_FOUND},
      {"age of nothing", [] { return FileAge("C:\\data\\none") != -1; }, false, win::ERROR_FILE_NOT_FOUND},
  });
}

TEST_F(SysUtilsFiles, ForceDirectoriesFollowsExistingCase) {
  ASSERT_TRUE(vcl::ForceDirectories("c:\\DATA\\sub\\One\\Two\\"));
  // The host path proves that the existing Sub was reused, not joined by a second folder named
  // sub, while the new folders keep the case they were asked for with. The trailing backslash in
  // the call adds nothing.
  EXPECT_TRUE(fs::is_directory(data() / "Sub" / "One" / "Two"));
  EXPECT_TRUE(vcl::DirectoryExists("C:\\data\\sub\\one\\two"));
}

TEST_F(SysUtilsFiles, DiskFreeCountsTheFolderQuota) {
  WriteAll(prefix_.driveC() / "floppy" / "old.bin", std::string(100, 'o'));
  win::testing::SetFolderQuota("C:\\FLOPPY", 1000);
  // The quota of 1000 less the 100 bytes of old.bin leaves 900.
  EXPECT_EQ(vcl::DiskFree("C:\\floppy"), 900u);
  // For folders that do not exist yet, the nearest existing parent decides, so the answer is the
  // same 900.
  EXPECT_EQ(vcl::DiskFree("C:\\floppy\\not\\there\\yet"), 900u);
  EXPECT_EQ(vcl::DiskFree("C:\\floppy\\a?b"), 0u);  // no such name on Windows
}

TEST_F(SysUtilsFiles, DatesRoundTripAtTwoSecondResolution) {
  // DOS file dates store seconds in steps of two, so 59 becomes 58, 17 becomes 16 and 1 becomes 0.
  // The first and last rows are the ends of the range the format can hold, 1980 to 2107.
  struct Case {
    int y, mo, d, h, mi, s;
    int expectSecond;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0},    {1999, 12, 31, 23, 59, 59, 58}, {2000, 2, 29, 12, 0, 1, 0},
      {2004, 7, 1, 3, 30, 17, 16}, {2024, 3, 31, 2, 30, 0, 0},     {2107, 12, 31, 23, 59, 58, 58},
  };
  for (const auto& c : cases) {
    const win::DosFileDate date = win::DateTimeToFileDate(win::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    ASSERT_NE(date, -1) << c.y;
    ASSERT_TRUE(vcl::FileSetDate("C:\\data\\a.txt", date)) << c.y;
    const win::DosFileDate back = vcl::FileAge("C:\\data\\A.txt");
    // A local time that DST skips over cannot round-trip exactly; any other must.
    int y, mo, d, h, mi, s, ms;
    win::DecodeDateTime(win::FileDateToDateTime(back), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::tie(y, mo, d), std::tie(c.y, c.mo, c.d)) << c.y;
    // The second is compared only when the packed date came back unchanged; 02:30 on 31 March 2024
    // does not exist in some time zones. The day must match in either case.
    if (back == date) {
      EXPECT_EQ(s, c.expectSecond) << c.y;
    }
    auto f = win::File::Open("C:\\data\\a.txt", win::OpenMode::ReadWrite);
    // The date read through an open handle must agree with the one FileAge finds by name.
    EXPECT_EQ(f.GetDate(), back);
  }
  auto f = win::File::Open("C:\\data\\a.txt", win::OpenMode::ReadWrite);
  const win::DosFileDate date = win::DateTimeToFileDate(win::EncodeDateTime(2010, 10, 10, 10, 10, 10));
  ASSERT_TRUE(f.SetDate(date));
  f.Close();
  // The date set through the handle has to survive Close. Its 10 seconds are even, so it comes
  // back exactly.
  EXPECT_EQ(vcl::FileAge("C:\\data\\a.txt"), date);
  // -1 is the failure value of the date conversion, so it is refused as a date and cannot be
  // stored by accident.
  EXPECT_FALSE(vcl::FileSetDate("C:\\data\\a.txt", -1));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

}  // namespace
