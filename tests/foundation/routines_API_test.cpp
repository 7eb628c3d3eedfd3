/*
 * Checks the routines that ask Windows for its version, short paths, temporary files and system
 * folders. Each test runs in a prefix whose C: drive is a host directory, stages a situation there
 * or through the win::testing hooks, and compares the answer or the raised message.
 */
#include "foundation/routines_API.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using namespace foundation;

class RoutinesAPITest : public sonabird::test::PrefixTest {
 protected:
  // Googletest runs this even after a fatal assertion, so the tests need not restore the profile
  // themselves.
  void TearDown() override { win::testing::ResetSystemProfile(); }
};

// The message an EAPIRoutines carries, or "" when the call raised nothing.
template <typename F>
std::string RaisedMessage(F call) {
  // Only EAPIRoutines is turned into text; an exception of another type leaves the helper and
  // fails the test.
  try {
    call();
  } catch (const EAPIRoutines& e) {
    return e.Message();
  }
  return {};
}

TEST_F(RoutinesAPITest, WindowsVersionClasses) {
  struct Case {
    std::uint32_t platform, major, minor;
    int expected;
  } cases[] = {
      {win::VER_PLATFORM_WIN32_NT, 3, 51, 3},      {win::VER_PLATFORM_WIN32_NT, 3, 50, 3},
      {win::VER_PLATFORM_WIN32_NT, 4, 0, 2},       {win::VER_PLATFORM_WIN32_NT, 5, 1, 2},
      {win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1}, {win::VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},
      {win::VER_PLATFORM_WIN32s, 3, 11, 0},        {3, 4, 0, 4},
  };
  // NT is split by major version: 3.51 and 3.50 give 3, while 4.0 and 5.1 give 2. The 9x family
  // gives 1 and Win32s gives 0 whatever the version; platform 3, which matches none of the named
  // ones, gives 4.
  for (const auto& c : cases) {
    win::testing::SetWindowsVersion(c.platform, c.major, c.minor);
    EXPECT_EQ(GetWindowsVersion(), c.expected) << c.platform << " " << c.major << "." << c.minor;
  }
  // This has to follow the loop, because the version query fails from here on.
  win::testing::FailGetVersionEx(true);
  EXPECT_EQ(RaisedMessage([] { GetWindowsVersion(); }),
            "Could not get information about the current version of Windows");
}

TEST_F(RoutinesAPITest, ShortPathOrThePathItself) {
  // Of the table's paths, only this existing file comes back changed; the missing folder, the
  // overlong name and the empty string are returned as given.
  sonabird::test::WriteAll(prefix_.driveC() / "Program Files" / "Sonabird Deluxe" / "uninstall.exe", "MZ");
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"C:\\Program Files\\Sonabird Deluxe\\uninstall.exe", "C:\\PROG~FBU\\SONA~HBN\\UNIN~IQ1.EXE"},
      {"C:\\windows", "C:\\windows"},
      {"C:\\Program Files\\Missing Folder", "C:\\Program Files\\Missing Folder"},
      {"C:\\" + std::string(450, 'x'), "C:\\" + std::string(450, 'x')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetShortPath(c.in), c.out) << c.in.substr(0, 60);
}

TEST_F(RoutinesAPITest, TempFileKeptOrOnlyNamed) {
  const std::string folder = win::GetTempPath();
  const std::string kept = GetTempFile(true);
  // The name must start with the temp folder plus "bat"; the comparison ignores case.
  EXPECT_TRUE(vcl::SameText(kept.substr(0, folder.size() + 3), folder + "bat")) << kept;
  EXPECT_EQ(kept.substr(kept.size() - 4), ".tmp");
  ASSERT_TRUE(vcl::FileExists(kept));
  struct stat st {};
  ASSERT_EQ(::stat(win::ResolvePath(kept)->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // kept files are the owner's alone

  const std::string named = GetTempFile(false);
  // The kept file still occupies its name, so a second call must choose another.
  EXPECT_NE(named, kept);
  EXPECT_FALSE(vcl::FileExists(named));
  // Although the file does not exist, its folder must, so that a caller can create the file under
  // that name.
  EXPECT_TRUE(vcl::DirectoryExists(named.substr(0, named.rfind('\\'))));
}

TEST_F(RoutinesAPITest, TempFileWithoutATempFolderRaises) {
  // No folder can be laid out where files stand in the way.
  for (const char* dir : {"users", "windows"}) {
    fs::remove_all(prefix_.driveC() / dir);
    sonabird::test::WriteAll(prefix_.driveC() / dir, "in the way");
  }
  EXPECT_EQ(RaisedMessage([] { GetTempFile(true); }), "Cannot create a temporary file");
}

TEST_F(RoutinesAPITest, SystemFolders) {
  EXPECT_EQ(GetWindowsDir(), "C:\\windows");
  EXPECT_EQ(GetSystemDir(), "C:\\windows\\system32");
}

}  // namespace
