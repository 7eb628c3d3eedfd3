#include "setup/Misc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"
#include "platform/win/wine_server.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

fs::path MiscFixture(const std::string& name) {
  const bool platform = name.ends_with(".exe") || name == "lib64.dll";
  return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / (platform ? "version" : "setup") / name;
}

TEST(ParseVersionNumber, TakesOutWhatStopsTheParse) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"4.72", 4.72},
      {"4.72.3110.1", 4.7231101},
      {"5.82 (build 123)", 5.82123},
      {"5.81", 5.81},
      {"", 0},
      {"beta", 0},
      {"  -3.5", -3.5},
      {"1.0 beta", 1.0},  // the "e" of "beta" is left at the end and goes too
      {"2E3", 2000},
      {"4E", 4},  // stops one past its end: the loop must still end
      {"4e+", 4},
      {"1.2e-1x", 0.12},
      {"v10", 10},
      {"...", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(setup::ParseVersionNumber(c.text), c.expected) << c.text;
}

// Copies a fixture into the current prefix under the given Windows folder.
void Place(const std::string& fixture, const std::string& folder, const std::string& name) {
  ASSERT_TRUE(vcl::ForceDirectories(folder)) << folder;
  const auto target = win::ResolvePath(folder + "\\" + name);
  ASSERT_TRUE(target);
  fs::copy_file(MiscFixture(fixture), *target, fs::copy_options::overwrite_existing);
}

using HostProbeTest = sonabird::test::PrefixTest;

TEST_F(HostProbeTest, FileVersionTextAndNumber) {
  struct Case {
    const char* fixture;
    const char* text;
    int number;
  } cases[] = {
      {"comctl32.dll", "4.72.3110.1", 472},
      {"german.dll", "5.81", 581},             // through the translation entry
      {"build.dll", "5.82 (build 123)", 582},  // blanks around it are cut
      {"emptyversion.dll", "", 0},
      {"letters.dll", "beta", 0},
      {"notranslation.dll", "UNKNOWN", 0},    // no table the lookup names
      {"singlebyte.dll", "9.87.65.43", 987},  // the single-byte key wins over the table
      {"app32.exe", "1.2.3.4", 123},
      {"lib64.dll", "UNKNOWN", 0},  // tables without a file version
      {"noversion64.exe", "UNKNOWN", 0},
      {"noresource32.exe", "UNKNOWN", 0},
  };
  for (const auto& c : cases) {
    const std::string path = win::ToWindowsPath(MiscFixture(c.fixture));
    EXPECT_EQ(setup::GetFileVersionString(path), c.text) << c.fixture;
    EXPECT_EQ(setup::GetFileVersionNumber(path), c.number) << c.fixture;
  }
  EXPECT_EQ(setup::GetFileVersionString("C:\\nowhere\\missing.dll"), "UNKNOWN");
  EXPECT_EQ(setup::GetFileVersionNumber("C:\\nowhere\\missing.dll"), 0);
}

TEST(GetSystemDLLVersion, FoundWhereWindowsKeepsIt) {
  const std::string windows = "C:\\windows";
  const std::string system = "C:\\windows\\system32";
  struct Case {
    std::string folder;  // where the library lies; empty: nowhere
    int expected;
  } cases[] = {
      {system, 472}, {windows, 472}, {windows + "\\SYSTEM", 472}, {"C:\\winnt\\system", 472}, {"C:\\other", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    sonabird::test::TempPrefix prefix;
    ASSERT_EQ(win::GetSystemDirectory(), system);
    if (!c.folder.empty()) Place("comctl32.dll", c.folder, "COMCTL32.DLL");
    // Only the name part of the argument counts.
    EXPECT_EQ(setup::GetSystemDLLVersion("D:\\somewhere\\comctl32.dll"), c.expected) << c.folder;
  }
}

TEST_F(HostProbeTest, SystemFolderWinsAndAnUnreadableCopyThereIsPassedOver) {
  const std::string windows = win::GetWindowsDirectory();
  Place("german.dll", win::GetSystemDirectory(), "PSAPI.DLL");
  Place("comctl32.dll", windows, "PSAPI.DLL");
  EXPECT_EQ(setup::GetSystemDLLVersion("PSAPI.DLL"), 581);

  // A system copy without a version reads 0, so the Windows folder's copy answers.
  Place("noresource32.exe", win::GetSystemDirectory(), "PSAPI.DLL");
  EXPECT_EQ(setup::GetSystemDLLVersion("PSAPI.DLL"), 472);

  // The first folder that holds the file answers, even when its copy has no version.
  Place("noresource32.exe", windows, "PSAPI.DLL");
  Place("comctl32.dll", windows + "\\SYSTEM", "PSAPI.DLL");
  EXPECT_EQ(setup::GetSystemDLLVersion("PSAPI.DLL"), 0);
}

TEST(IsAdministrator, FollowsTheUsersRights) {
  for (bool admin : {true, false}) {
    win::testing::SetAdministrator(admin);
    EXPECT_EQ(setup::IsAdministrator(), admin);
  }
  win::testing::ResetSystemProfile();
}

TEST_F(HostProbeTest, TheUserHearsOfRunningWinePrograms) {
  EXPECT_EQ(setup::RunningWineNotice(), std::nullopt);
  win::testing::SetWineServerProbe([](const fs::path& prefix) { return prefix == win::CurrentPrefix().Root(); });
  const auto notice = setup::RunningWineNotice();
  win::testing::SetWineServerProbe({});
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("Wine programs of the prefix"), std::string::npos) << *notice;
}

namespace prefix_making {

// A stand-in for wine that notes its start and makes the machine hive, as wineboot would.
fs::path FakeWine(const fs::path& bin, const fs::path& seen) {
  sonabird::test::WriteAll(bin / "wine", "#!/bin/sh\necho \"$*\" >> '" + seen.string() +
                                             "'\n/bin/mkdir -p \"$WINEPREFIX\" && : > \"$WINEPREFIX/system.reg\"\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
  return bin;
}

// Only a folder with a machine hive is a made prefix: a missing one, an empty one and one that
// holds nothing but a user's hive are made by Wine, which keeps what they hold.
TEST(MakeMissingPrefixWithWine, WineMakesEveryFolderWithoutAMachineHive) {
  const std::string userHive = "WINE REGISTRY Version 2\n\n#arch=win64\n\n[Control Panel\\\\International] 1\n";
  const struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> holds;  // files in the folder; none: no folder
    bool madeByWine;
  } cases[] = {
      {"missing", {}, true},
      {"empty, from mkdir", {{"", ""}}, true},
      {"a user's hive only", {{"user.reg", userHive}}, true},
      {"made", {{"system.reg", "WINE REGISTRY Version 2\n"}, {"user.reg", userHive}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempDir dir;
    const fs::path prefix = dir.path() / "prefix", seen = dir.path() / "seen.txt";
    for (const auto& [name, text] : c.holds) {
      fs::create_directories(prefix);
      if (!name.empty()) sonabird::test::WriteAll(prefix / name, text);
    }
    const fs::path bin = FakeWine(dir.path() / "bin", seen);
    {
      const sonabird::test::ScopedEnv path("PATH", bin.c_str());
      const sonabird::test::ScopedEnv where("WINEPREFIX", prefix.c_str());
      setup::MakeMissingPrefixWithWine();
    }
    EXPECT_EQ(sonabird::test::ReadAll(seen), c.madeByWine ? "wineboot --init\n" : "");
    EXPECT_TRUE(fs::exists(prefix / "system.reg"));
    for (const auto& [name, text] : c.holds) {
      if (name.empty() || name == "system.reg") continue;
      EXPECT_EQ(sonabird::test::ReadAll(prefix / name), text) << name;
    }
  }
}

// A file where the prefix should be is refused later with its name; Wine is not asked to make it.
TEST(MakeMissingPrefixWithWine, AFileInThePrefixsPlaceIsLeftAlone) {
  sonabird::test::TempDir dir;
  const fs::path prefix = dir.path() / "prefix", seen = dir.path() / "seen.txt";
  sonabird::test::WriteAll(prefix, "not a folder");
  const fs::path bin = FakeWine(dir.path() / "bin", seen);
  const sonabird::test::ScopedEnv path("PATH", bin.c_str());
  const sonabird::test::ScopedEnv where("WINEPREFIX", prefix.c_str());
  setup::MakeMissingPrefixWithWine();
  EXPECT_FALSE(fs::exists(seen));
}

// Wine that ends without a machine hive (a full disk, a crash) is named at once, with the folder
// and how wineboot ended, before anything lays the prefix out instead.
TEST(MakeMissingPrefixWithWine, APrefixWineCouldNotMakeIsNamedAtOnce) {
  const struct Case {
    const char* name;
    const char* folder;  // UTF-8, as Linux names it
    const char* wine;    // the stand-in's script after its first line
    const char* said;    // ANSI, after the folder
  } cases[] = {
      {"ends with a code",
       "pr\xC3\xA4"
       "fix",
       "/bin/mkdir -p \"$WINEPREFIX/drive_c\"; exit 53\n",
       "pr\xE4"
       "fix: \"wineboot --init\" ended with code 53 and left no system.reg."},
      {"killed", "prefix", "kill -9 $$\n", "prefix: \"wineboot --init\" was ended by signal 9 and left no system.reg."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempDir dir;
    const fs::path prefix = dir.path() / c.folder, bin = dir.path() / "bin";
    sonabird::test::WriteAll(bin / "wine", std::string("#!/bin/sh\n") + c.wine);
    fs::permissions(bin / "wine", fs::perms::owner_all);
    const sonabird::test::ScopedEnv path("PATH", bin.c_str());
    const sonabird::test::ScopedEnv where("WINEPREFIX", prefix.c_str());
    try {
      setup::MakeMissingPrefixWithWine();
      ADD_FAILURE() << "no error";
    } catch (const win::PrefixError& e) {
      EXPECT_EQ(std::string(e.what()), "Wine could not make the Windows prefix " + dir.path().string() + "/" + c.said);
    }
    EXPECT_FALSE(fs::exists(prefix / "system.reg"));
  }
}

}  // namespace prefix_making

}  // namespace
