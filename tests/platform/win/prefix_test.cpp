#include "platform/win/prefix.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;

TEST(NormalizeWindowsPath, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\Program Files\\X", "C:\\Program Files\\X"},
      {"c:/a/./b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\etc\\passwd", "C:\\etc\\passwd"},
      {"D:", "D:\\"},
      {"C:\\a\\\\b\\", "C:\\a\\b"},
      {"\\\\server\\share", ""},
      {"1:\\x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(win::NormalizeWindowsPath(c.in), c.out) << c.in;
}

TEST_F(PrefixTest, FreshPrefixHasLayout) {
  EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "windows" / "system32"));
  EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "Program Files" / "Common Files"));
  EXPECT_EQ(fs::read_symlink(prefix_.root() / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(prefix_.root() / "dosdevices" / "z:"), "/");
}

TEST_F(PrefixTest, ResolveMatchesExistingComponentsWithoutCase) {
  fs::create_directories(prefix_.driveC() / "Program Files" / "Quorvane");
  auto p = win::ResolvePath("c:\\PROGRAM FILES\\quorvane\\New Dir\\File.TXT");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, prefix_.driveC() / "Program Files" / "Quorvane" / "New Dir" / "File.TXT");
}

TEST_F(PrefixTest, ResolveNeverLeavesTheDrive) {
  auto p = win::ResolvePath("C:\\..\\..\\..\\dosdevices");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, prefix_.driveC() / "dosdevices");
  EXPECT_FALSE(win::ResolvePath("Q:\\x"));  // unmapped drive
  EXPECT_FALSE(win::ResolvePath("\\\\host\\share\\x"));
}

TEST_F(PrefixTest, LinuxPathsAreSeenThroughDrives) {
  EXPECT_EQ(win::ToWindowsPath(prefix_.driveC() / "windows" / "temp"), "C:\\windows\\temp");
  auto outside = prefix_.outside() / "dist";
  fs::create_directories(outside);
  std::string z = win::ToWindowsPath(outside);
  EXPECT_EQ(z.substr(0, 3), "Z:\\");
  EXPECT_EQ(win::ResolvePath(z), outside);
}

TEST_F(PrefixTest, AnsiNamesMapToUtf8Files) {
  auto p = win::ResolvePath("C:\\M\xFC" "ller");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->filename().string(), "M\xC3\xBCller");
  fs::create_directories(*p);
  EXPECT_EQ(win::ToWindowsPath(*p), "C:\\M\xFC" "ller");
  EXPECT_EQ(*win::ResolvePath("C:\\M\xDC" "LLER"), *p);  // case-blind beyond ASCII
}

TEST_F(PrefixTest, RelativePathsUseCurrentDirectory) {
  win::SetCurrentDirectory("C:\\windows");
  EXPECT_EQ(win::NormalizeWindowsPath("system32\\x.dll"), "C:\\windows\\system32\\x.dll");
  EXPECT_EQ(win::NormalizeWindowsPath("\\temp"), "C:\\temp");
}

}  // namespace
