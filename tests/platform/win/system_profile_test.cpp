/*
 * Checks the Windows version, user language, code page and administrator status that the platform
 * layer reports, using a temporary Wine prefix whose registry and file modes the tests change.
 * Answers come either from the overrides in win::testing or from the prefix itself, and an
 * override stays in force until ResetSystemProfile runs. The table tests write one source, ask at
 * once and go on to the next row, so each row has to clear or overwrite what the row before left.
 * SetText and DeleteValue do these registry edits, and opening and closing the key is left to
 * them.
 */
#include "platform/win/system_profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace {

using sonabird::test::PrefixTest;

// The overrides are state of the whole process, not of the prefix, so they would reach into later
// tests if they were not reset after each one.
class SystemProfileTest : public PrefixTest {
 protected:
  void TearDown() override { win::testing::ResetSystemProfile(); }
};

// The modifier and encoding do not count: "de_AT.UTF-8@euro" gives 0x0c07. A known language with a
// country not in the table falls back to the language's main id, so de_LU gives 0x0407, and an
// unknown, empty or "C" locale gives US English, 0x0409.
TEST(LangIdFromLocaleName, Cases) {
  struct Case {
    const char* locale;
    std::uint16_t langId;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT.UTF-8@euro", 0x0c07}, {"de_LU.UTF-8", 0x0407}, {"fr_CA", 0x0c0c},
      {"pt_BR.UTF-8", 0x0416}, {"zh_TW.Big5", 0x0404},       {"en_GB.UTF-8", 0x0809}, {"C", 0x0409},
      {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},          {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(win::LangIdFromLocaleName(c.locale), c.langId) << c.locale;
}

// The size field is checked for an exact value, as 156 is refused although it is larger than the
// accepted 148. The other tests pass a fresh OSVERSIONINFO without setting the field, so its
// initial value must be one that is accepted.
TEST_F(SystemProfileTest, VersionCallChecksSizeField) {
  win::OSVERSIONINFO info;
  info.dwOSVersionInfoSize = 156;
  EXPECT_FALSE(win::GetVersionEx(info));
  info.dwOSVersionInfoSize = 148;
  EXPECT_TRUE(win::GetVersionEx(info));
}

TEST_F(SystemProfileTest, SettersOverrideAndResetRestores) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222);
  win::testing::SetUserDefaultLangID(0x0407);
  win::testing::SetAdministrator(false);
  win::OSVERSIONINFO info;
  ASSERT_TRUE(win::GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, win::VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 10u);
  EXPECT_EQ(info.dwBuildNumber, 2222u);
  EXPECT_EQ(win::GetUserDefaultLangID(), 0x0407);
  EXPECT_FALSE(win::IsUserAdministrator());

  // Switched on while the version override is still set: failure wins over it, and the reset below
  // has to clear both.
  win::testing::FailGetVersionEx(true);
  EXPECT_FALSE(win::GetVersionEx(info));

  win::testing::ResetSystemProfile();
  EXPECT_TRUE(win::GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, win::VER_PLATFORM_WIN32_NT);
  EXPECT_TRUE(win::IsUserAdministrator());
}

// Whether the user may write the prefix's machine-wide part, as this user sees the modes: as
// root, which modes do not stop, the answers come from a child that runs as "nobody".
TEST_F(SystemProfileTest, AdministratorIsWhoMayWriteTheMachineWidePart) {
  namespace fs = std::filesystem;
  // Writing the hive first makes sure there is a file whose mode can be changed.
  const fs::path system = prefix_.root() / "system.reg";
  const fs::path windows = prefix_.driveC() / "windows";
  sonabird::test::WriteAll(system, "WINE REGISTRY Version 2\n");
  struct Case {
    const char* what;
    fs::path path;
    fs::perms mode;
    bool administrator;
  } cases[] = {
      {"both writable", system, fs::perms::owner_read | fs::perms::owner_write, true},
      {"read-only machine hive", system, fs::perms::owner_read, false},
      {"read-only Windows folder", windows, fs::perms::owner_read | fs::perms::owner_exec, false},
  };
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    // The child must reach the prefix as its owner.
    for (fs::path p = prefix_.root(); p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path())
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
    // lchown changes a symbolic link itself, so whatever a link in the prefix points to outside
    // keeps its owner.
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.root()))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  for (const Case& c : cases) {
    // Each row takes rights from one path only. Without putting the mode back, the read-only hive
    // of the second row would also make the third answer false, whatever the folder's mode did.
    const fs::perms before = fs::status(c.path).permissions();
    fs::permissions(c.path, c.mode);
    bool answer = false;
    if (root) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The exit status carries the answer: 1 for administrator, 0 for not, 2 when the ids could
      // not be changed. The group goes first, because after setuid the process may no longer
      // change it. _exit skips destructors and exit handlers, so the child does not tidy away the
      // prefix its parent still uses.
      if (child == 0) _exit(::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? (win::IsUserAdministrator() ? 1 : 0) : 2);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << c.what;
      answer = WEXITSTATUS(status) == 1;
    } else {
      answer = win::IsUserAdministrator();
    }
    EXPECT_EQ(answer, c.administrator) << c.what;
    fs::permissions(c.path, before);
  }
}

void SetText(win::HKEY root, const char* key, const char* name, const std::string& value) {
  win::HKEY h = 0;
  ASSERT_EQ(win::RegCreateKeyEx(root, key, 0, win::KEY_ALL_ACCESS, &h), 0);
  // The size counts the terminating zero, as REG_SZ data does: "6.1" is stored with size 4.
  ASSERT_EQ(win::RegSetValueEx(h, name, win::REG_SZ, value.c_str(), static_cast<std::uint32_t>(value.size() + 1)), 0);
  win::RegCloseKey(h);
}

void DeleteValue(win::HKEY root, const char* key, const char* name) {
  win::HKEY h = 0;
  // A key that does not exist holds no value to delete, so this is no failure; nor is a missing
  // value, whose result is ignored.
  if (win::RegOpenKeyEx(root, key, 0, win::KEY_ALL_ACCESS, &h) != 0) return;
  win::RegDeleteValue(h, name);
  win::RegCloseKey(h);
}

constexpr const char* kNt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* k9x = "Software\\Microsoft\\Windows\\CurrentVersion";

// The order is Wine's own setting, the NT key, the 9x VersionNumber, then 10.0.19045. So "win98"
// wins over an NT key saying 6.1, while "bogus" is passed over and the NT key's 5.1.2600 counts.
// "4.90.3000" is split into major, minor and build.
TEST_F(SystemProfileTest, VersionComesFromWhereWineKeepsIt) {
  struct Case {
    const char* wineVersion;  // nullptr: no Wine setting
    bool ntKey;
    const char* ntVersion;
    const char* ntBuild;
    const char* versionNumber;  // nullptr: none
    std::uint32_t platform, major, minor, build;
  } cases[] = {
      {"win98", true, "6.1", "7601", nullptr, win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222},
      {"NT40", true, "6.1", "7601", nullptr, win::VER_PLATFORM_WIN32_NT, 4, 0, 1381},
      {"win95", false, nullptr, nullptr, nullptr, win::VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950},
      {nullptr, true, "4.0", "1381", nullptr, win::VER_PLATFORM_WIN32_NT, 4, 0, 1381},
      {nullptr, true, "3.51", "1057", nullptr, win::VER_PLATFORM_WIN32_NT, 3, 51, 1057},
      {"bogus", true, "5.1", "2600", nullptr, win::VER_PLATFORM_WIN32_NT, 5, 1, 2600},
      {nullptr, false, nullptr, nullptr, "4.90.3000", win::VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000},
      {nullptr, false, nullptr, nullptr, nullptr, win::VER_PLATFORM_WIN32_NT, 10, 0, 19045},
  };
  for (const auto& c : cases) {
    // All rows share one prefix, so every source is emptied before the row's own values go in.
    DeleteValue(win::HKEY_CURRENT_USER, "Software\\Wine", "Version");
    win::HKEY h = 0;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kNt, 0, win::KEY_ALL_ACCESS, &h) == 0) {
      // The numeric major and minor values go too: rows write only the text form, and numbers left
      // behind would be a second source that contradicts it.
      for (const char* n :
           {"CurrentVersion", "CurrentBuildNumber", "CurrentMajorVersionNumber", "CurrentMinorVersionNumber"})
        win::RegDeleteValue(h, n);
      win::RegCloseKey(h);
    }
    DeleteValue(win::HKEY_LOCAL_MACHINE, k9x, "VersionNumber");
    if (c.wineVersion) SetText(win::HKEY_CURRENT_USER, "Software\\Wine", "Version", c.wineVersion);
    if (c.ntKey && c.ntVersion) {
      SetText(win::HKEY_LOCAL_MACHINE, kNt, "CurrentVersion", c.ntVersion);
      SetText(win::HKEY_LOCAL_MACHINE, kNt, "CurrentBuildNumber", c.ntBuild);
    }
    if (c.versionNumber) SetText(win::HKEY_LOCAL_MACHINE, k9x, "VersionNumber", c.versionNumber);
    win::OSVERSIONINFO info;
    ASSERT_TRUE(win::GetVersionEx(info));
    const std::string what = c.wineVersion     ? c.wineVersion
                             : c.ntVersion     ? c.ntVersion
                             : c.versionNumber ? c.versionNumber
                                               : "none";
    EXPECT_EQ(info.dwPlatformId, c.platform) << what;
    EXPECT_EQ(info.dwMajorVersion, c.major) << what;
    EXPECT_EQ(info.dwMinorVersion, c.minor) << what;
    EXPECT_EQ(info.dwBuildNumber, c.build) << what;
  }
}

TEST_F(SystemProfileTest, FreshPrefixIsWindows10) {
  win::OSVERSIONINFO info;
  ASSERT_TRUE(win::GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, win::VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 10u);
  // Without Wine's setting the second query has to get its answer from elsewhere in the prefix.
  DeleteValue(win::HKEY_CURRENT_USER, "Software\\Wine", "Version");
  ASSERT_TRUE(win::GetVersionEx(info));  // the NT key's numbers say the same
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 19045u);
}

TEST_F(SystemProfileTest, LanguageFromWineLocaleElseEnvironment) {
  // The registry holds the id as eight hexadecimal digits, so "00000c07" is read as 0x0c07. Only
  // once it is deleted does LC_ALL decide.
  SetText(win::HKEY_CURRENT_USER, "Control Panel\\International", "Locale", "00000c07");
  EXPECT_EQ(win::GetUserDefaultLangID(), 0x0c07);
  DeleteValue(win::HKEY_CURRENT_USER, "Control Panel\\International", "Locale");
  const char* oldAll = std::getenv("LC_ALL");
  // Copied before setenv, which may make the pointer from getenv invalid. The pointer itself is
  // used later only to tell an unset variable from an empty one.
  const std::string saved = oldAll ? oldAll : "";
  setenv("LC_ALL", "fr_CA.UTF-8", 1);
  EXPECT_EQ(win::GetUserDefaultLangID(), 0x0c0c);
  if (oldAll)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// The machine's code page follows the locale the prefix keeps, as a Windows of that language has it.
TEST_F(SystemProfileTest, TheAnsiCodePageIsTheLocalesOwn) {
  struct Case {
    const char* locale;
    unsigned codePage;
  } const cases[] = {
      {"00000411", 932},  {"00000804", 936},  {"00000404", 950},  {"00000412", 949},  {"00000405", 1250},
      {"00000419", 1251}, {"00000408", 1253}, {"0000040d", 1255}, {"0000042a", 1258}, {"00000407", 1252},
      {"00000413", 1252},
  };
  // There is no reset between rows, so a code page remembered from the row before would fail the
  // next one.
  for (const Case& c : cases) {
    SetText(win::HKEY_CURRENT_USER, "Control Panel\\International", "Locale", c.locale);
    EXPECT_EQ(win::GetACP(), c.codePage) << c.locale;
  }
}

}  // namespace
