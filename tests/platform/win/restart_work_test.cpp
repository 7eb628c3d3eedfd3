#include "platform/win/restart_work.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;
using win::PendingRename;
using Renames = std::vector<PendingRename>;

constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

// The list as another program (Wine's MoveFileEx) leaves it, spelt as it spells it.
void SetPendingRenames(const Renames& renames) {
  std::string list;
  for (const PendingRename& r : renames) list += r.source + '\0' + r.target + '\0';
  list += '\0';
  win::RegKey key;
  ASSERT_EQ(key.Create(win::HKEY_LOCAL_MACHINE, kSessionManager, win::KEY_SET_VALUE), win::ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetValueEx(key.get(), "PendingFileRenameOperations", win::REG_MULTI_SZ, list.data(),
                               static_cast<std::uint32_t>(list.size())),
            win::ERROR_SUCCESS);
}

bool PlaceFile(const std::string& path) {
  win::File file = win::File::Open(path, win::OpenMode::Create);
  if (!file.IsOpen()) return false;
  file.Write("new", 3);
  return file.Close();
}

class RestartWorkTest : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    WriteAll(prefix_.driveC() / "Program Files" / "Maker" / "App" / "uninstall.exe", "old");
    WriteAll(prefix_.driveC() / "Program Files" / "Maker" / "App" / "readme.txt", "kept");
  }
  void TearDown() override { win::StopWithdrawingRestartWork(); }
};

// What a removal queued for the next start, then what this run places: only what names the
// placed file (in any spelling) or a folder above it goes; the rest waits as it did.
TEST_F(RestartWorkTest, PlacingWithdrawsWhatNamesThePlacedPath) {
  const std::string app = "C:\\Program Files\\Maker\\App";
  const std::string shortApp = win::GetShortPathName(app);
  ASSERT_FALSE(shortApp.empty());
  ASSERT_NE(shortApp, app);
  const PendingRename deleteUninstaller{"\\??\\" + app + "\\uninstall.exe", ""};
  const PendingRename deleteApp{"\\??\\" + app, ""};
  const PendingRename deleteMaker{"\\??\\C:\\Program Files\\Maker", ""};
  const PendingRename deleteOther{"\\??\\C:\\Program Files\\Maker\\Other\\x.dll", ""};
  const PendingRename moveOntoReadme{"\\??\\C:\\windows\\temp\\readme.new", "!\\??\\" + app + "\\README.TXT"};
  const PendingRename moveReadmeAway{"\\??\\" + shortApp + "\\readme.txt", "\\??\\C:\\readme.old"};
  const PendingRename deleteShortSpelt{"\\??\\" + shortApp + "\\HELP", ""};
  const PendingRename moveOntoOther{"\\??\\" + app + "\\a.new", "\\??\\" + app + "\\a.dll"};
  struct Case {
    const char* what;
    Renames before;
    std::function<bool()> place;
    Renames after;
  } cases[] = {
      {"a pending delete of the placed file, and of the folders above it",
       {deleteUninstaller, deleteApp, deleteMaker, deleteOther},
       [&] { return PlaceFile(app + "\\uninstall.exe"); },
       {deleteOther}},
      {"a move onto the placed file and one of it away, spelt in other letter case or in 8.3",
       {moveOntoReadme, moveReadmeAway, moveOntoOther},
       [&] { return PlaceFile(app + "\\readme.txt"); },
       {moveOntoOther}},
      {"a folder made withdraws its own delete, spelt in 8.3 above it",
       {deleteShortSpelt, deleteUninstaller, moveOntoOther},
       [&] { return win::CreateDirectory(app + "\\Help"); },
       {deleteUninstaller, moveOntoOther}},
      {"a copy and a move into place count as placing",
       {deleteUninstaller, moveOntoOther},
       [&] {
         return win::CopyFile(app + "\\readme.txt", app + "\\a.new", false) &&
                win::MoveFileEx(app + "\\a.new", app + "\\uninstall.exe", win::MOVEFILE_REPLACE_EXISTING);
       },
       {}},
      {"a profile file written whole",
       {{"\\??\\" + app + "\\settings.ini", ""}, deleteOther},
       [&] { return win::WritePrivateProfileString("Global", "Key", "1", app + "\\settings.ini"); },
       {deleteOther}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPendingRenames(c.before);
    win::WithdrawRestartWorkOfPlacedFiles();
    ASSERT_TRUE(c.place());
    EXPECT_EQ(win::ReadPendingRenames(), c.after);
    win::StopWithdrawingRestartWork();
    // What is placed stays placed: the next start's work does not touch it.
    EXPECT_EQ(win::GetFileAttributes(app + "\\readme.txt"), win::FILE_ATTRIBUTE_NORMAL);
  }
}

// This run's own move of a file in use is newer than what was read at its start and stays,
// though it names the file the run places; the list read from the disk says the same.
TEST_F(RestartWorkTest, WorkQueuedByThisRunStays) {
  const std::string dest = "C:\\Program Files\\Maker\\App\\uninstall.exe";
  const std::string copy = "C:\\Program Files\\Maker\\App\\uninstall.1";
  SetPendingRenames({{"\\??\\" + dest, ""}});
  win::WithdrawRestartWorkOfPlacedFiles();
  ASSERT_TRUE(win::MoveFileEx(copy, dest, win::MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(PlaceFile(copy));
  ASSERT_TRUE(PlaceFile(dest));
  const Renames left{{"\\??\\" + copy, "\\??\\" + dest}};
  EXPECT_EQ(win::ReadPendingRenames(), left);
  win::FlushRegistry();
  win::ResetRegistry();
  EXPECT_EQ(win::ReadPendingRenames(), left);
  // The hive file itself, which Wine reads at its start, holds the move and not the delete.
  const std::string hive = ReadAll(prefix_.root() / "system.reg");
  EXPECT_NE(hive.find("uninstall.1\\0"), std::string::npos);
  EXPECT_EQ(hive.find("uninstall.exe\\0\\0"), std::string::npos);
}

// The last pair withdrawn takes the value with it, as after the restart.
TEST_F(RestartWorkTest, EmptiedListGoes) {
  SetPendingRenames({{"\\??\\C:\\Program Files\\Maker\\App\\uninstall.exe", ""}});
  win::WithdrawRestartWorkOfPlacedFiles();
  ASSERT_TRUE(PlaceFile("C:\\Program Files\\Maker\\App\\uninstall.exe"));
  win::RegKey key;
  ASSERT_EQ(key.Open(win::HKEY_LOCAL_MACHINE, kSessionManager, win::KEY_READ), win::ERROR_SUCCESS);
  EXPECT_FALSE(win::QueryValue(key.get(), "PendingFileRenameOperations"));
}

// The 95 family's renames: a delete ("NUL") of the placed file and a rename onto it go, each
// line on its own, also where one key stands on many lines; the other lines stay as written.
TEST_F(RestartWorkTest, WininitRenamesNamingThePlacedFileGo) {
  const fs::path ini = prefix_.driveC() / "windows" / "WININIT.INI";
  WriteAll(ini,
           "; left by an uninstall\r\n"
           "[Rename]\r\n"
           "NUL=C:\\Program Files\\Maker\\App\\other.dll\r\n"
           "NUL=C:\\PROGRAM FILES\\MAKER\\APP\\UNINSTALL.EXE\r\n"
           "C:\\Program Files\\Maker\\App\\uninstall.exe=C:\\windows\\temp\\un.new\r\n"
           "C:\\Program Files\\Maker\\App\\b.dll=C:\\Program Files\\Maker\\App\\b.new\r\n");
  win::WithdrawRestartWorkOfPlacedFiles();
  ASSERT_TRUE(PlaceFile("C:\\Program Files\\Maker\\App\\uninstall.exe"));
  EXPECT_EQ(ReadAll(ini),
            "; left by an uninstall\r\n"
            "[Rename]\r\n"
            "NUL=C:\\Program Files\\Maker\\App\\other.dll\r\n"
            "C:\\Program Files\\Maker\\App\\b.dll=C:\\Program Files\\Maker\\App\\b.new\r\n");
}

// Without a call to withdraw (the restart tool, the uninstall), placing changes nothing of it.
TEST_F(RestartWorkTest, OnlyAProgramThatAsksWithdraws) {
  const Renames pending{{"\\??\\C:\\Program Files\\Maker\\App\\uninstall.exe", ""}};
  SetPendingRenames(pending);
  ASSERT_TRUE(PlaceFile("C:\\Program Files\\Maker\\App\\uninstall.exe"));
  EXPECT_EQ(win::ReadPendingRenames(), pending);
}

}  // namespace
