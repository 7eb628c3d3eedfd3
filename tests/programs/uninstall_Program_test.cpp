#include "programs/uninstall/uninstall_Program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/actions_fixture.h"
#include "actions/cmp_TInstallRegistry.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TUninstallEXE.h"
#include "engine/engine_CleanupBatch.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_Registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/registry_journal.h"
#include "platform/win/registry_store.h"
#include "platform/win/restart.h"
#include "platform/win/system_profile.h"
#include "programs/restart/restart_Boot.h"
#include "programs/uninstall/uninstall_Native.h"
#include "support/prefix_snapshot.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

constexpr const char* kU = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
constexpr const char* kApp = "C:\\Program Files\\Quorvane\\Sonabird32";

// The product as a build packs it: program, help file, a shared library, a COM library,
// the uninstaller, its Start-menu folder with links, and its registry settings.
const std::string kForm = std::string(sonabird::test::kProductFormHead) + R"(  object SharedFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestDir = '\Shared'
    DestName = 'Quorcd.dll'
    FileName = 'Quorcd.dll'
    IncludeFromDir = 'C:\Src'
    UpdateDLLCounter = True
    Order = 2
  end
  object ServerFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestDir = '\Servers'
    DestName = 'Player.dll'
    FileName = 'Player.dll'
    IncludeFromDir = 'C:\Src'
    ActiveX = True
    Order = 3
  end
  object UninstFile: TUninstallEXE
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'uninstall.exe'
    FileName = 'uninstall.exe'
    IncludeFromDir = 'C:\Src'
    Net = False
    Order = 4
  end
  object MainGroup: TMainLinkGroup
    Container = Install1
    DestDir = '\Sonabird32'
  end
  object AppLink: TInstallMainLink
    HotKey = 0
    LinkName = 'Sonabird32.lnk'
    ObjectLink = AppFile
    ObjectLocationType = psObjectLink
  end
  object UninstallLink: TInstallMainLink
    HotKey = 0
    LinkName = 'Uninstall Sonabird32.lnk'
    ObjectLink = UninstFile
    ObjectLocationType = psObjectLink
  end
  object DesktopLink: TInstallShellLink
    Container = MainGroup
    DestDirType = psDesktopMenu
    HotKey = 0
    LinkName = 'Sonabird32.lnk'
    ObjectLink = AppFile
    ObjectLocationType = psObjectLink
  end
  object Settings: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Path'
        Text = 'C:\Program Files\Quorvane\Sonabird32'
      end
      item
        EntryType = retInteger
        Ident = 'Volume'
        Integer = 7
      end>
    KeySpecifierType = ksProductName
  end
  object UserSettings: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Skin'
        Text = 'Blue'
      end>
    Key = '\Software\Quorvane Player'
    RootKey = hkCurrentUser
  end
end
)";

// A product of registry settings only: the install component, its components to follow.
constexpr const char* kBareProduct = R"(object Main: TActionForm
  object Install1: TInstall
    Information.ProductName = 'Sonabird32'
    RunAutomatic = False
    UseLoadingProgram = False
  end
)";

using sonabird::test::Minus;
using sonabird::test::Snapshot;
using sonabird::test::Take;

fs::path ComFixture() { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "com" / "server64.dll"; }

class Uninstall : public sonabird::test::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 4, 0);
  }
  void TearDown() override {
    win::testing::ResetSystemProfile();
    ActionsTest::TearDown();
  }

  // The form read, its files packed into the distribution's archive as a build leaves
  // them; uninstaller: the program to install as "uninstall.exe".
  std::unique_ptr<sonabird::test::TActionForm> ReadProduct(const fs::path& uninstaller = {}) {
    for (const char* name : {"Sonabird32.exe", "Sonabird.hlp", "Quorcd.dll"})
      WriteAll(prefix_.driveC() / "Src" / name, std::string("contents of ") + name);
    fs::copy_file(ComFixture(), prefix_.driveC() / "Src" / "Player.dll");
    if (uninstaller.empty())
      WriteAll(prefix_.driveC() / "Src" / "uninstall.exe", "MZ the uninstall program");
    else
      fs::copy_file(uninstaller, prefix_.driveC() / "Src" / "uninstall.exe");
    fs::create_directories(prefix_.driveC() / "Dist");
    auto form = Read(kForm);
    for (const char* name : {"AppFile", "HelpFile", "SharedFile", "ServerFile", "UninstFile"})
      form->Get<engine::TCustomInstallFile>(name)->Compress();
    return form;
  }

  // The uninstall program over this prefix, answering from a script and keeping what
  // it was asked and told.
  uninstall::ExitCode Run(const std::string& product, const std::string& answers) {
    uninstall::AnswerScript script(answers);
    uninstall::NativeSystem system(
        [&](const std::string& text) {
          asked_.push_back(text);
          return script.Next();
        },
        [&](const std::string& text, bool problem) { told_.push_back((problem ? "! " : "") + text); });
    return uninstall::Uninstall(system, product);
  }

  static void SetValue(win::HKEY root, const std::string& key, const std::string& name, const std::string& text) {
    win::RegKey k;
    ASSERT_EQ(k.Create(root, key, win::KEY_SET_VALUE), 0);
    ASSERT_EQ(win::RegSetValueEx(k.get(), name, win::REG_SZ, text.c_str(), static_cast<std::uint32_t>(text.size() + 1)),
              0);
  }

  std::vector<std::string> asked_;
  std::vector<std::string> told_;
};

// The uninstall program (its Linux build, started as "UninstallString" names it) takes
// away what the installation put in, and leaves what the user added.
TEST_F(Uninstall, RemovesExactlyWhatTheInstallationPutIn) {
  auto form = ReadProduct();
  const Snapshot before = Take(prefix_.driveC());
  form->Get<engine::TInstall>("Install1")->Process();
  std::string command;
  foundation::ReadRegString(foundation::hkLocalMachine, std::string("\\") + kU, "UninstallString", command, "");
  ASSERT_EQ(command, "\"" + std::string(kApp) + "\\uninstall.exe\" Sonabird32");
  ASSERT_TRUE(vcl::FileExists(std::string(kApp) + "\\Servers\\Player.dll"));
  ASSERT_TRUE(vcl::FileExists(engine::GetDesktopDir() + "\\Sonabird32.lnk"));

  // The user's own file in the product's folder and own value in its settings key.
  WriteAll(*win::ResolvePath(std::string(kApp) + "\\Help\\My notes.txt"), "mine");
  SetValue(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Sonabird32", "LastCd", "Blue Train");
  // They keep their folders and key. The machine's keys for uninstall information and run-once
  // entries, made for the product's entries, stay too (empty): every Windows has them. That of
  // shared counts, which the product's count was the last value of, goes, as does the
  // self-registration helper of the Windows folder, as nothing waits to run it.
  Snapshot added{"Program Files/Quorvane/",
                 "Program Files/Quorvane/Sonabird32/",
                 "Program Files/Quorvane/Sonabird32/Help/",
                 "Program Files/Quorvane/Sonabird32/Help/My notes.txt=mine",
                 "HKLM\\Software\\Quorvane",
                 "HKLM\\Software\\Quorvane\\Sonabird32",
                 std::string("HKLM\\Software\\Quorvane\\Sonabird32 [LastCd]=1:Blue Train") + '\0',
                 "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                 "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
  win::FlushRegistry();
  win::ResetRegistry();

  const fs::path program = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "uninstall";
  const std::string run = "WINEPREFIX='" + prefix_.root().string() + "' SONABIRD_UNINSTALL_ANSWERS=yes,yes '" +
                          program.string() + "' Sonabird32 >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  win::ResetRegistry();

  const Snapshot after = Take(prefix_.driveC());
  Snapshot expected = before;
  expected.insert(added.begin(), added.end());
  EXPECT_EQ(Minus(after, expected), std::vector<std::string>{});
  EXPECT_EQ(Minus(expected, after), std::vector<std::string>{});
}

// Setup and the uninstall never work on one prefix at the same time: whichever comes second
// is refused, says which program runs, and changes nothing; once the first has ended, the
// other works as before (the main form's UnInstall button after a run, for one).
TEST_F(Uninstall, SetupAndTheUninstallRefuseToOverlap) {
  auto form = ReadProduct();
  auto* install = form->Get<engine::TInstall>("Install1");
  install->Process();
  const auto setupRefusal = [&] {
    try {
      install->Process();
    } catch (const std::exception& e) {
      vcl::Application().HandleException(install, std::current_exception());
      return std::string(e.what());
    }
    return std::string("setup ran");
  };

  // Setup while the uninstall waits at its question about the shared library, midway.
  std::string refusal;
  {
    uninstall::NativeSystem held(
        [&](const std::string& text) {
          if (text.find("shared") != std::string::npos) refusal = setupRefusal();
          return true;
        },
        [&](const std::string& text, bool problem) { told_.push_back((problem ? "! " : "") + text); });
    EXPECT_EQ(uninstall::Uninstall(held, "Sonabird32"), uninstall::Removed) << ::testing::PrintToString(told_);
  }
  EXPECT_NE(refusal.find("The uninstall program is removing a product from the Windows prefix"), std::string::npos)
      << refusal;
  EXPECT_FALSE(vcl::DirectoryExists(kApp));
  win::RegKey key;
  EXPECT_NE(key.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);

  // The uninstall while setup runs: refused before it reads anything.
  told_.clear();
  std::optional<uninstall::ExitCode> during;
  Snapshot atStart, atEnd;
  install->OnAfterInitialized = [&](vcl::TObject*) {
    win::FlushRegistry();
    atStart = Take(prefix_.driveC());
    during = Run("Sonabird32", "yes,yes");
    win::FlushRegistry();
    atEnd = Take(prefix_.driveC());
  };
  install->Process();
  install->OnAfterInitialized = nullptr;
  ASSERT_EQ(during, uninstall::NothingDone);
  EXPECT_TRUE(asked_.empty()) << ::testing::PrintToString(asked_);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find("! Setup is installing into this computer"), std::string::npos) << told_[0];
  EXPECT_EQ(Minus(atStart, atEnd), std::vector<std::string>{});
  EXPECT_EQ(Minus(atEnd, atStart), std::vector<std::string>{});
  EXPECT_TRUE(vcl::FileExists(std::string(kApp) + "\\Sonabird32.exe"));

  // Setup has ended: the uninstall runs.
  told_.clear();
  EXPECT_EQ(Run("Sonabird32", "yes,yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  EXPECT_NE(key.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
}

// Each entry of the uninstall log reaches the disk in one write, so that a killed run leaves it
// whole or not at all: never a registry entry's key without its root, nor a count without its file.
TEST_F(Uninstall, EachLogEntryReachesTheDiskInOneWrite) {
  auto form = ReadProduct();
  const fs::path hive = prefix_.root() / "system.reg";
  const struct {
    const char* object;
    std::set<std::u16string> values;
  } cases[] = {
      {"AppFile", {u"File1", u"Entries"}},
      {"ServerFile", {u"File1", u"Entries"}},
      {"UninstFile", {u"DisplayName", u"UninstallString"}},
      {"AppLink", {u"File2", u"Entries"}},
      {"Settings", {u"Entries", u"Key", u"Root", u"Path", u"Volume"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    win::FlushRegistry();
    form->Get<engine::TInstallContainer>(c.object)->WriteUninstallInformation(std::string("\\") + kU);
    const std::vector<win::reg::JournalRecord> records =
        win::reg::LoadJournal(ReadAll(prefix_.root() / "system.reg.journal"), win::reg::StateOfText(ReadAll(hive)),
                              win::reg::StampOf(hive))
            .records;
    // What else was changed and not yet written (defaults of the prefix) may go along.
    const bool whole = std::any_of(records.begin(), records.end(), [&](const win::reg::JournalRecord& r) {
      std::set<std::u16string> values;
      for (const win::reg::JournalOp& op : r.ops)
        if (op.kind == win::reg::JournalOp::kSetValue) values.insert(op.name);
      return std::includes(values.begin(), values.end(), c.values.begin(), c.values.end());
    });
    EXPECT_TRUE(whole) << records.size() << " records";
  }
}

// A shared file's count goes down by the product's one use; the file goes only when no
// product counts on it any more, and only when the user agrees.
TEST_F(Uninstall, SharedFilesAreCountedDownAndRemovedOnlyWhenNoLongerUsed) {
  constexpr const char* kShared = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  struct Case {
    const char* file;
    std::optional<std::uint32_t> count;  // before
    bool byShortName;                    // counted under the short path
    const char* answer;                  // to the question about the file; "" for none asked
    bool kept;
    std::optional<std::uint32_t> left;  // the count afterwards
  } cases[] = {
      {"Two Users.dll", 2, false, "", true, 1},
      {"Two Users Short.dll", 2, true, "", true, 1},
      {"Last User.dll", 1, false, "yes", false, std::nullopt},
      {"Last User Kept.dll", 1, false, "no", true, std::nullopt},
      {"Not Shared.dll", std::nullopt, false, "", false, std::nullopt},
  };
  std::string answers = "yes";
  for (const Case& c : cases) {
    const std::string path = "C:\\Common\\" + std::string(c.file);
    WriteAll(*win::ResolvePath(path), "library");
    ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, path));
    const std::string name = c.byShortName ? win::GetShortPathName(path) : path;
    if (c.count) {
      win::RegKey k;
      ASSERT_EQ(k.Create(win::HKEY_LOCAL_MACHINE, kShared, win::KEY_SET_VALUE), 0);
      ASSERT_EQ(win::RegSetValueEx(k.get(), name, win::REG_DWORD, &*c.count, 4), 0);
    }
    if (*c.answer) answers += std::string(",") + c.answer;
  }

  EXPECT_EQ(Run("Sonabird32", answers), uninstall::Removed) << ::testing::PrintToString(told_);
  ASSERT_EQ(asked_.size(), 3u);
  for (const Case& c : cases) {
    const std::string path = "C:\\Common\\" + std::string(c.file);
    EXPECT_EQ(vcl::FileExists(path), c.kept) << c.file;
    const std::string name = c.byShortName ? win::GetShortPathName(path) : path;
    std::optional<std::uint32_t> left;
    win::RegKey k;
    if (k.Open(win::HKEY_LOCAL_MACHINE, kShared, win::KEY_QUERY_VALUE) == 0)
      if (const auto data = win::QueryValue(k.get(), name); data && data->bytes.size() == 4)
        left = static_cast<std::uint32_t>(static_cast<unsigned char>(data->bytes[0]));
    EXPECT_EQ(left, c.left) << c.file;
    const bool asked = std::any_of(asked_.begin(), asked_.end(),
                                   [&](const std::string& q) { return q.find(path) != std::string::npos; });
    EXPECT_EQ(asked, *c.answer != '\0') << c.file;
  }
  // The folder still holds the kept libraries.
  EXPECT_TRUE(vcl::DirectoryExists("C:\\Common"));
}

// What a reinstallation or a file in use left for the next start would bring files of
// the product back after it is gone: the uninstall takes that back, and leaves what
// other programs left for that start.
TEST_F(Uninstall, TheNextStartBringsNothingOfTheProductBack) {
  const std::string app = "C:\\App\\";
  for (const char* name : {"player.dll", "player.1", "viewer.dll", "viewer.1", "codec.dll", "codec.1", "uninstall.exe",
                           "newUnInstall.exe"})
    WriteAll(*win::ResolvePath(app + name), name);
  for (const char* name : {"keep.new", "keep.dll", "old.tmp", "shared.dll", "shared.new"})
    WriteAll(*win::ResolvePath("C:\\Other\\" + std::string(name)), name);
  // The libraries were in use: each new copy waits under a numbered name for the move at
  // the restart (delayed move, WININIT.INI, batch); the log names where the move puts it.
  for (const char* name : {"player.dll", "viewer.dll", "codec.dll"})
    ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, app + name));
  // A shared library that another product still uses, and that product's update of it.
  ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, "C:\\Other\\shared.dll"));
  {
    win::RegKey k;
    const std::uint32_t users = 2;
    ASSERT_EQ(k.Create(win::HKEY_LOCAL_MACHINE, uninstall::SharedDLLsKey, win::KEY_SET_VALUE), 0);
    ASSERT_EQ(win::RegSetValueEx(k.get(), "C:\\Other\\shared.dll", win::REG_DWORD, &users, 4), 0);
  }
  SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", app + "uninstall.exe Sonabird32");

  struct Move {
    std::string source, target;
  } moves[] = {
      {app + "newUnInstall.exe", app + "uninstall.exe"},
      {app + "player.1", app + "player.dll"},
      {"C:\\Other\\keep.new", "C:\\Other\\keep.dll"},
      {"C:\\Other\\shared.new", "C:\\Other\\shared.dll"},
      {"C:\\Other\\old.tmp", ""},
  };
  for (const Move& m : moves)
    ASSERT_TRUE(
        win::MoveFileEx(m.source, m.target,
                        win::MOVEFILE_DELAY_UNTIL_REBOOT | (m.target.empty() ? 0u : win::MOVEFILE_REPLACE_EXISTING)));
  // The 95 family's renames, by short names as the engine writes them.
  const std::string wininit = win::GetWindowsDirectory() + "\\WININIT.INI";
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", win::GetShortPathName(app + "viewer.dll"),
                                             win::GetShortPathName(app + "viewer.1"), wininit));
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", "NUL", "C:\\Other\\old.tmp", wininit));
  const struct {
    win::HKEY root;
    const char* name;
    std::string command;
    bool kept;
  } runOnce[] = {
      {win::HKEY_LOCAL_MACHINE, "FixInstall", "move /Y \"" + app + "newUnInstall.exe\" \"" + app + "uninstall.exe\"",
       false},
      {win::HKEY_CURRENT_USER, "Mine", "move /Y \"C:\\Other\\a\" \"C:\\Other\\b\"", true},
      {win::HKEY_LOCAL_MACHINE, "Tool", "C:\\Other\\tool.exe /once", true},
      {win::HKEY_LOCAL_MACHINE, "KestrineBatFile", "C:\\Temp\\bat1.bat", false},
      {win::HKEY_LOCAL_MACHINE, "OtherBatch", "C:\\Temp\\other.bat", true},
  };
  // The batch that moves a file in use when the system would not.
  const std::string shortDest = win::GetShortPathName(app + "codec.dll");
  WriteAll(*win::ResolvePath("C:\\Temp\\bat1.bat"),
           "erase " + shortDest + "\r\nmove " + win::GetShortPathName(app + "codec.1") + " " + shortDest + "\r\n");
  WriteAll(*win::ResolvePath("C:\\Temp\\other.bat"), "move C:\\Other\\a C:\\Other\\b\r\n");
  constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  for (const auto& r : runOnce) SetValue(r.root, kRunOnce, r.name, r.command);

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  EXPECT_EQ(win::ReadPendingRenames(),
            (std::vector<win::PendingRename>{{"\\??\\C:\\Other\\keep.new", "!\\??\\C:\\Other\\keep.dll"},
                                             {"\\??\\C:\\Other\\shared.new", "!\\??\\C:\\Other\\shared.dll"},
                                             {"\\??\\C:\\Other\\old.tmp", ""}}));
  EXPECT_EQ(win::GetPrivateProfileSection("Rename", wininit),
            (std::vector<std::pair<std::string, std::string>>{{"NUL", "C:\\Other\\old.tmp"}}));
  for (const auto& r : runOnce) EXPECT_EQ(win::ReadRegText(r.root, kRunOnce, r.name).has_value(), r.kept) << r.name;
  EXPECT_FALSE(vcl::FileExists("C:\\Temp\\bat1.bat"));
  EXPECT_TRUE(vcl::FileExists("C:\\Temp\\other.bat"));
  for (const char* copy : {"player.1", "viewer.1", "codec.1"}) EXPECT_FALSE(vcl::FileExists(app + copy)) << copy;

  // The restart runs what the product did not leave; nothing of that is started here.
  for (const auto& r : runOnce) {
    win::RegKey k;
    if (k.Open(r.root, kRunOnce, win::KEY_SET_VALUE) == 0) win::RegDeleteValue(k.get(), r.name);
  }
  restart::Boot([](const fs::path&, const std::vector<std::string>&, win::PrefixRunLock&) { return 0; });
  EXPECT_FALSE(vcl::DirectoryExists("C:\\App"));
  EXPECT_EQ(ReadAll(*win::ResolvePath("C:\\Other\\keep.dll")), "keep.new");
  EXPECT_EQ(ReadAll(*win::ResolvePath("C:\\Other\\shared.dll")), "shared.new");
}

// The program and a shared library were in use: their new copies waited under numbered
// names for the restart. An uninstall before the restart (param false) is refused until the
// restart has run; after it, nothing of the product is left, and the next restart brings
// nothing back.
class UninstallAfterFilesInUse : public Uninstall, public ::testing::WithParamInterface<bool> {
 protected:
  // Windows programs (the COM registrations, the run-once commands of the restart) are
  // only noted: they would need Wine.
  void SetUp() override {
    Uninstall::SetUp();
    win::testing::SetLauncher([](const win::testing::LaunchRecord&) {});
  }
  void TearDown() override {
    win::testing::SetLauncher(nullptr);
    Uninstall::TearDown();
  }
};

TEST_P(UninstallAfterFilesInUse, NothingOfTheProductIsLeft) {
  const bool restarted = GetParam();
  const std::string app = kApp;
  auto form = ReadProduct();
  SetupProgramInDistribution();
  for (const std::string& file : {app + "\\Sonabird32.exe", app + "\\Shared\\Quorcd.dll"}) {
    fs::create_directories(win::ResolvePath(file)->parent_path());
    fs::copy_file(ComFixture(), *win::ResolvePath(file));
    win::testing::HoldOpen(file);
  }
  form->Get<engine::TInstall>("Install1")->Process();
  form.reset();
  win::testing::ClearFaults();  // the programs that held them have ended
  // The setup program has ended, and with it the lock it kept for Wine's restart.
  win::testing::ResetRestartCalls();
  ASSERT_TRUE(vcl::FileExists(app + "\\Sonabird32.1"));
  const auto boot = [] {
    restart::Boot([](const fs::path&, const std::vector<std::string>&, win::PrefixRunLock&) { return 0; });
  };
  win::FlushRegistry();
  if (!restarted) {
    // The resume after the restart would finish the installation: first the restart.
    EXPECT_EQ(Run("Sonabird32", "yes,yes"), uninstall::NothingDone);
    EXPECT_TRUE(asked_.empty());
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("! An installation waits for Windows to restart to finish its work (the run-once entry "
                            "\"KestrineUnfinished\"). Restart Windows first"),
              std::string::npos)
        << told_[0];
    EXPECT_TRUE(vcl::FileExists(app + "\\Sonabird32.1"));
    EXPECT_TRUE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                 "KestrineUnfinished"));
  }
  boot();
  ASSERT_FALSE(vcl::FileExists(app + "\\Sonabird32.1"));
  win::FlushRegistry();

  EXPECT_EQ(Run("Sonabird32", "yes,yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  EXPECT_FALSE(vcl::DirectoryExists(app));
  for (const win::PendingRename& r : win::ReadPendingRenames())
    EXPECT_TRUE(r.target.empty() || r.source.find(app) == std::string::npos) << r.source << " -> " << r.target;
  boot();
  EXPECT_FALSE(vcl::DirectoryExists(app));
}

INSTANTIATE_TEST_SUITE_P(Restart, UninstallAfterFilesInUse, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "AfterTheRestart" : "BeforeTheRestart";
                         });

// The folders that became empty go, up to the machine's own; one left with only the
// running uninstall program goes with it at the restart, one with the user's file stays.
TEST_F(Uninstall, EmptiedFoldersGoNowOrAtTheRestart) {
  const std::string root = "C:\\Program Files\\Quorvane";
  const std::string app = root + "\\Sonabird32";
  const struct {
    const char* what;
    bool running;   // the uninstall program runs from its file
    bool userFile;  // the user keeps a file in the company's folder
    bool appAfterUninstall, appAfterRestart, rootAfterRestart;
  } cases[] = {
      {"removed at once", false, false, false, false, false},
      {"the running program's folders at the restart", true, false, true, false, false},
      {"a folder with the user's file stays", true, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file :
         {app + "\\Help\\Sonabird.hlp", app + "\\Servers\\Player.dll", root + "\\Catalog.txt"}) {
      WriteAll(*win::ResolvePath(file), "product file");
      ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, file));
    }
    WriteAll(*win::ResolvePath(app + "\\uninstall.exe"), "MZ");
    SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", "\"" + app + "\\uninstall.exe\" Sonabird32");
    if (c.userFile) WriteAll(*win::ResolvePath(root + "\\Mine\\notes.txt"), "mine");
    if (c.running) win::testing::HoldOpen(app + "\\uninstall.exe");

    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_EQ(vcl::DirectoryExists(app), c.appAfterUninstall);
    win::testing::ClearFaults();
    restart::Boot([](const fs::path&, const std::vector<std::string>&, win::PrefixRunLock&) { return 0; });
    EXPECT_EQ(vcl::DirectoryExists(app), c.appAfterRestart);
    EXPECT_EQ(vcl::DirectoryExists(root), c.rootAfterRestart);
    EXPECT_TRUE(vcl::DirectoryExists("C:\\Program Files"));
    fs::remove_all(*win::ResolvePath("C:\\Program Files") / "Quorvane");
  }
}

// A log entry in 8.3 (the names Wine hands out, or the form of Windows) names the file as its long name does: the
// file goes, and the folders it shares with other programs stay with their files.
TEST_F(Uninstall, ALogEntrySpeltShortRemovesItsFile) {
  const fs::path common = prefix_.driveC() / "Program Files" / "Common Files";
  const struct {
    const char* what;
    const char* entry;
  } cases[] = {
      {"8.3 folders", "C:\\PROG~FBU\\COMM~CP1\\lib.dll"},
      {"8.3 folders, small letters", "c:\\prog~fbu\\comm~cp1\\lib.dll"},
      {"8.3 throughout", "C:\\PROG~FBU\\COMM~CP1\\LIB.DLL"},
      {"one 8.3 folder in the form of Windows", "C:\\Program Files\\COMMON~1\\lib.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(common / "lib.dll", "product library");
    WriteAll(common / "other.dll", "another program's");
    WriteAll(prefix_.driveC() / "App" / "uninstall.exe", "MZ");
    ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, c.entry));
    SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", "\"C:\\App\\uninstall.exe\" Sonabird32");
    told_.clear();

    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_FALSE(fs::exists(common / "lib.dll"));
    EXPECT_EQ(ReadAll(common / "other.dll"), "another program's");
    EXPECT_FALSE(fs::exists(prefix_.driveC() / "PROG~FBU"));
    win::RegKey k;
    EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
  }
}

// The machine's own folders stay however the log spells the paths through them: in 8.3 (the
// names Wine hands out, or the numbered form of Windows), in other letters, or through Z:.
TEST_F(Uninstall, TheMachinesFoldersStayWhateverTheLogsSpelling) {
  const fs::path programFiles = prefix_.driveC() / "Program Files";
  std::string zProgramFiles = "Z:" + programFiles.string();
  std::replace(zProgramFiles.begin(), zProgramFiles.end(), '/', '\\');
  const struct {
    const char* what;
    std::string entry;
  } cases[] = {
      {"as the machine names them", "C:\\Program Files\\Common Files\\Quorvane\\lib.dll"},
      {"in other letters", "c:\\PROGRAM FILES\\common files\\Quorvane\\lib.dll"},
      {"in Wine's 8.3 names", "C:\\PROG~FBU\\COMM~CP1\\Quorvane\\lib.dll"},
      {"in the 8.3 form of Windows", "C:\\Program Files\\COMMON~1\\Quorvane\\lib.dll"},
      {"through another drive", zProgramFiles + "\\Common Files\\Quorvane\\lib.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing else in them: once the product's folder is gone they are empty.
    fs::remove_all(programFiles);
    WriteAll(programFiles / "Common Files" / "Quorvane" / "lib.dll", "product library");
    WriteAll(prefix_.driveC() / "App" / "uninstall.exe", "MZ");
    ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, c.entry));
    SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", "\"C:\\App\\uninstall.exe\" Sonabird32");
    told_.clear();

    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_FALSE(fs::exists(programFiles / "Common Files" / "Quorvane"));
    EXPECT_TRUE(fs::is_directory(programFiles / "Common Files"));
  }
}

// Only the values the log names go; a key goes only when nothing is left in it.
TEST_F(Uninstall, RegistryKeysKeepWhatTheLogDoesNotName) {
  auto form = Read(std::string(kBareProduct) + R"(  object Emptied: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'A'
        Text = 'a'
      end
      item
        EntryType = retText
        Ident = ''
        Text = 'default'
      end>
    Key = '\SOFTWARE\Quorvane\Emptied'
  end
  object WithExtraValue: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'B'
        Text = 'b'
      end>
    Key = '\SOFTWARE\Quorvane\Extra'
    RootKey = hkCurrentUser
  end
  object WithSubkey: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'C'
        Text = 'c'
      end>
    Key = '\SOFTWARE\Quorvane\Parent'
  end
end
)");
  form->Get<engine::TInstall>("Install1")->Process();
  SetValue(win::HKEY_CURRENT_USER, "SOFTWARE\\Quorvane\\Extra", "Mine", "kept");
  SetValue(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Parent\\Child", "Mine", "kept");

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  struct Left {
    win::HKEY root;
    const char* key;
    const char* value;
    std::optional<std::string> text;  // none: the value (or with no value name, the key) is gone
  } left[] = {
      {win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Emptied", nullptr, std::nullopt},
      {win::HKEY_CURRENT_USER, "SOFTWARE\\Quorvane\\Extra", "B", std::nullopt},
      {win::HKEY_CURRENT_USER, "SOFTWARE\\Quorvane\\Extra", "Mine", "kept"},
      {win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Parent", "C", std::nullopt},
      {win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane\\Parent\\Child", "Mine", "kept"},
      {win::HKEY_LOCAL_MACHINE, kU, nullptr, std::nullopt},
  };
  for (const Left& l : left) {
    if (l.value) {
      EXPECT_EQ(win::ReadRegText(l.root, l.key, l.value), l.text) << l.key << " " << l.value;
    } else {
      win::RegKey k;
      EXPECT_NE(k.Open(l.root, l.key, win::KEY_READ), 0) << l.key;
    }
  }
  // The key above the logged ones was never logged: it stays.
  win::RegKey quorvane;
  EXPECT_EQ(quorvane.Open(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvane", win::KEY_READ), 0);
}

// Nothing is touched unless the product is there and the user agrees; what could not be
// removed is named.
// A killed run's temporary files go from every folder the uninstall touches: a folder it
// removes, one that stays (the desktop) and the Windows folder, where the settings file lies;
// also those whose pid a live process has now (pid 1), as the uninstall holds the run lock. A
// live writer's, which it holds locked, are left alone.
TEST_F(Uninstall, AKilledRunsTemporaryFilesGoFromEveryFolderItTouches) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = ".b.txt.~ksb" + std::to_string(child) + ".k1ll3d";
  const std::string reused = ".b.txt.~ksb1.r3us3d";
  const std::string live = ".b.txt.~ksb" + std::to_string(::getpid()) + ".w0rk1n";
  const struct {
    std::string folder;
    bool logged;  // a file of the product lies there
    bool stays;
  } folders[] = {
      {"C:\\App", true, false},
      {engine::GetDesktopDir(), true, true},
      {win::GetWindowsDirectory(), false, true},
  };
  for (const auto& f : folders) {
    const fs::path folder = *win::ResolvePath(f.folder);
    if (f.logged) {
      WriteAll(folder / "a.txt", "a");
      engine::LogUninstallFile(std::string("\\") + kU, f.folder + "\\a.txt");
    }
    WriteAll(folder / dead, "half");
    WriteAll(folder / reused, "half");
  }
  WriteAll(prefix_.driveC() / "Live" / "a.txt", "a");
  engine::LogUninstallFile(std::string("\\") + kU, "C:\\Live\\a.txt");
  WriteAll(prefix_.driveC() / "Live" / live, "being written");
  const int liveFd = ::open((prefix_.driveC() / "Live" / live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  for (const auto& f : folders) {
    const fs::path folder = win::ResolvePathOrNowhere(f.folder);
    EXPECT_EQ(fs::exists(folder), f.stays) << f.folder;
    EXPECT_FALSE(fs::exists(folder / dead)) << f.folder;
    EXPECT_FALSE(fs::exists(folder / reused)) << f.folder;
  }
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "Live" / live));
  ::close(liveFd);
}

// A registry entry of the log that a killed installation left without its key or root is
// passed over, and said so; the rest goes as logged.
TEST_F(Uninstall, AHalfWrittenRegistryEntryIsPassedOver) {
  const std::string log = std::string(kU) + "\\RegistryKeys";
  const struct {
    const char* entry;
    std::optional<std::string> key;
    std::optional<int> root;
  } entries[] = {
      {"RegistryKey1", "\\Software\\Quorvane\\Half", std::nullopt},
      {"RegistryKey2", std::nullopt, 4},
      {"RegistryKey3", "\\Software\\Quorvane\\Whole", 4},
  };
  for (const auto& e : entries) {
    const std::string key = "\\" + log + "\\" + e.entry;
    if (e.key) foundation::WriteRegString(foundation::hkLocalMachine, key, "Key", *e.key);
    if (e.root) foundation::WriteRegInteger(foundation::hkLocalMachine, key, "Root", *e.root);
    foundation::WriteRegString(foundation::hkLocalMachine, key + "\\Entries", "Skin", "Blue");
  }
  SetValue(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Whole", "Skin", "Blue");

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  ASSERT_EQ(told_.size(), 1u);
  for (const char* entry : {"RegistryKey1", "RegistryKey2"})
    EXPECT_NE(told_[0].find(std::string("The registry entry ") + entry +
                            " of the uninstall information was left half-written"),
              std::string::npos)
        << told_[0];
  win::RegKey k;
  EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Whole", win::KEY_READ), 0);
  EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
}

// A run that was stopped after it unregistered a COM server, or removed its file, is run
// again to its end: the server is passed over.
TEST_F(Uninstall, AServerNoLongerRegisteredIsPassedOver) {
  const std::string server = std::string(kApp) + "\\Servers\\Player.dll";
  const struct {
    const char* what;
    bool unregistered;
    bool fileGone;
  } cases[] = {
      {"registered", false, false},
      {"unregistered by the stopped run", true, false},
      {"its file removed by the stopped run", true, true},
      // Wine's next start would run the helper on a file that is gone.
      {"its file removed while its registration still waits", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto form = ReadProduct();
    form->Get<engine::TInstall>("Install1")->Process();
    // Without Wine the registration waits for Wine's next start.
    ASSERT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                               "KestrineRegServer"),
              "\"" + win::GetWindowsDirectory() + "\\KestrineRegServer64.exe\" \"" + server + "\"");
    if (c.unregistered) {
      ASSERT_EQ(win::ProductLibrary::Load(server)->DllUnregisterServer().result, 0);
    }
    if (c.fileGone) {
      ASSERT_TRUE(win::DeleteFile(server));
    }

    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_FALSE(vcl::FileExists(server));
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                               "KestrineRegServer"),
              std::nullopt);
    win::RegKey k;
    EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
    form.reset();
    fs::remove_all(prefix_.driveC() / "Src");
    fs::remove_all(prefix_.driveC() / "Dist");
  }
}

// A full disk: nothing the run does to the registry stays. A server whose registration cannot
// be withdrawn keeps its file, every message names the full disk, and the report does not call
// the product removed; a second run, with room on the disk, finishes, and leaves no run-once
// entry naming a file that is gone.
TEST_F(Uninstall, AFullDiskLeavesWhatIsLeftForASecondRun) {
  const std::string server = std::string(kApp) + "\\Servers\\Player.dll";
  const std::string uninstaller = std::string(kApp) + "\\uninstall.exe";
  const std::string runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  auto form = ReadProduct();
  form->Get<engine::TInstall>("Install1")->Process();
  win::FlushRegistry();
  ASSERT_TRUE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, runOnce, "KestrineRegServer"));

  win::testing::FailHiveWrites(true, ENOSPC);
  EXPECT_EQ(Run("Sonabird32", "yes,yes"), uninstall::PartlyRemoved);
  ASSERT_EQ(told_.size(), 1u);
  const std::string& told = told_[0];
  EXPECT_EQ(told.find("removed from your computer"), std::string::npos) << told;
  const auto line = [&](const std::string& start) {
    const auto at = told.find("\n" + start);
    return at == std::string::npos ? std::string() : told.substr(at + 1, told.find('\n', at + 1) - at - 1);
  };
  for (const std::string& start : {"the COM server " + server + " could not be unregistered (",
                                   std::string("the product's entries in the registry")})
    EXPECT_NE(line(start).find("No space left on device"), std::string::npos) << start << "\n" << told;
  EXPECT_NE(told.find("run the uninstall again"), std::string::npos) << told;
  EXPECT_TRUE(vcl::FileExists(server));
  EXPECT_TRUE(vcl::FileExists(uninstaller));
  // The program ends; what it changed in the registry never reached the disk.
  EXPECT_THROW(win::ResetRegistry(), win::RegistryFileError);
  win::testing::FailHiveWrites(false);

  told_.clear();
  EXPECT_EQ(Run("Sonabird32", "yes,yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  win::ResetRegistry();
  EXPECT_FALSE(vcl::FileExists(server));
  EXPECT_FALSE(vcl::FileExists(win::GetWindowsDirectory() + "\\KestrineRegServer64.exe"));
  win::RegKey k;
  EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
  for (const char* name : {"KestrineRegServer", "KestrineRegServer1"})
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, runOnce, name), std::nullopt) << name;
}

// The uninstall program's own file waits for the restart only because it runs: a failing disk
// under it is reported with its cause, and the program stays with the uninstall information.
TEST_F(Uninstall, AFailingDiskUnderTheUninstallProgramIsReported) {
  WriteAll(prefix_.driveC() / "App" / "a.txt", "a");
  ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, "C:\\App\\a.txt"));
  WriteAll(prefix_.driveC() / "App" / "uninstall.exe", "MZ");
  SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", "\"C:\\App\\uninstall.exe\" Sonabird32");
  win::testing::FailWithIoError("C:\\App\\uninstall.exe");

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::PartlyRemoved);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find("could not be removed:\n\nC:\\App\\uninstall.exe (The request could not be performed "
                          "because of an I/O device error (Input/output error); system error 1117)"),
            std::string::npos)
      << told_[0];
  EXPECT_EQ(win::ReadPendingRenames(), std::vector<win::PendingRename>{});
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "App" / "uninstall.exe"));
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "App" / "a.txt"));
  win::RegKey k;
  EXPECT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);

  win::testing::ClearFaults();
  told_.clear();
  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "App"));
  EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
}

// A help file's registration goes with the file; one that names another folder stays. The
// machine's key of help files goes when the product's was its last value (a prefix Wine made
// has none).
TEST_F(Uninstall, AHelpFilesRegistrationGoesWithIt) {
  constexpr const char* kHelp = "SOFTWARE\\Microsoft\\Windows\\Help";
  const struct {
    const char* what;
    const char* registered;  // the folder the registration names
    bool other;              // another program's help file is registered
    bool stays;
  } cases[] = {
      {"the file's own folder", "C:\\App\\Help", true, false},
      {"another folder", "C:\\Elsewhere", true, true},
      {"the last registration", "C:\\App\\Help", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sonabird::test::TempPrefix casePrefix;
    WriteAll(*win::ResolvePath("C:\\App\\Help\\Sonabird.hlp"), "help");
    ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, "C:\\App\\Help\\Sonabird.hlp"));
    SetValue(win::HKEY_LOCAL_MACHINE, kHelp, "SONABIRD.HLP", c.registered);
    if (c.other) SetValue(win::HKEY_LOCAL_MACHINE, kHelp, "OTHER.HLP", "C:\\Other");

    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, kHelp, "SONABIRD.HLP"),
              c.stays ? std::optional<std::string>(c.registered) : std::nullopt);
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, kHelp, "OTHER.HLP"),
              c.other ? std::optional<std::string>("C:\\Other") : std::nullopt);
    win::RegKey k;
    EXPECT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, kHelp, win::KEY_READ) == 0, c.other || c.stays);
  }
}

// The uninstall program with the servers' unregistration noted instead of done.
class NotingSystem : public uninstall::NativeSystem {
 public:
  NotingSystem() : NativeSystem([](const std::string&) { return true; }, {}) {}
  std::optional<std::string> UnregisterLibrary(const std::string& path) override {
    unregistered.push_back(path);
    return std::nullopt;
  }
  std::vector<std::string> unregistered;
};

// A class may name its server's file in any spelling Windows takes for it; the server is
// unregistered all the same. A file of that name elsewhere is another server.
TEST_F(Uninstall, AClassNamesItsServerInAnySpellingWindowsTakes) {
  const std::string server = std::string(kApp) + "\\Servers\\Player.dll";
  const std::string activeX = std::string(kU) + "\\ActiveX";
  const std::string serverKey = "Software\\Classes\\CLSID\\{6B1D0F3E-0000-4000-8000-00000000A11C}\\InprocServer32";
  WriteAll(*win::ResolvePath(server), "MZ a library");
  const std::string shortName = win::GetShortPathName(server);
  const std::string shortFolders = win::GetShortPathName(std::string(kApp) + "\\Servers") + "\\Player.dll";
  ASSERT_NE(shortName.find('~'), std::string::npos) << shortName;
  std::string slashes = server;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  const struct {
    const char* what;
    std::string entry;
    bool registered;
  } cases[] = {
      {"as logged", server, true},
      {"in capitals", vcl::UpperCase(server), true},
      {"the 8.3 name", shortName, true},
      {"8.3 folders, the long file name, small letters", vcl::LowerCase(shortFolders), true},
      {"forward slashes", slashes, true},
      {"quoted", "\"" + server + "\"", true},
      {"quoted, forward slashes", "\"" + slashes + "\"", true},
      {"another folder", "C:\\Other\\Player.dll", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(*win::ResolvePath(server), "MZ a library");
    SetValue(win::HKEY_LOCAL_MACHINE, activeX, "File1", server + ";0");
    SetValue(win::HKEY_LOCAL_MACHINE, activeX, "Entries", "1");
    SetValue(win::HKEY_LOCAL_MACHINE, serverKey, "", c.entry);

    NotingSystem system;
    EXPECT_EQ(uninstall::Uninstall(system, "Sonabird32"), uninstall::Removed);
    EXPECT_EQ(system.unregistered, c.registered ? std::vector<std::string>{server} : std::vector<std::string>{});
    EXPECT_FALSE(vcl::FileExists(server));
  }
}

// A hand-edited log entry is read as the file entries are: blanks around the path and the
// server's kind do not hide the server.
TEST_F(Uninstall, AServerEntryIsReadWithoutTheBlanksAroundIt) {
  const std::string server = std::string(kApp) + "\\Servers\\Player.dll";
  const std::string activeX = std::string(kU) + "\\ActiveX";
  const std::string serverKey = "Software\\Classes\\CLSID\\{6B1D0F3E-0000-4000-8000-00000000A11C}\\InprocServer32";
  for (const std::string& entry : {server + ";0", " " + server + " ;0", "\t" + server + "\t; 0 ", server + " ; 0"}) {
    SCOPED_TRACE(entry);
    WriteAll(*win::ResolvePath(server), "MZ a library");
    SetValue(win::HKEY_LOCAL_MACHINE, activeX, "File1", entry);
    SetValue(win::HKEY_LOCAL_MACHINE, activeX, "Entries", "1");
    SetValue(win::HKEY_LOCAL_MACHINE, serverKey, "", server);

    NotingSystem system;
    EXPECT_EQ(uninstall::Uninstall(system, "Sonabird32"), uninstall::Removed);
    EXPECT_EQ(system.unregistered, std::vector<std::string>{server});
    EXPECT_FALSE(vcl::FileExists(server));
  }
}

// A value the log names goes only while it holds what the installation wrote: another
// program that took it over since keeps it, and the key with it.
TEST_F(Uninstall, ALoggedValueGoesOnlyWhileItHoldsWhatTheInstallationWrote) {
  constexpr const char* kKey = "SOFTWARE\\Quorvane\\Types";
  const struct {
    const char* what;
    std::function<void()> since;      // what another program did after the installation
    std::optional<std::string> type;  // what ".type" holds afterwards; none: the key is gone
  } cases[] = {
      {"as written", [] {}, std::nullopt},
      {"taken over", [] { SetValue(win::HKEY_LOCAL_MACHINE, kKey, "Type", "Player.File"); }, "Player.File"},
      {"taken over as a number",
       [] {
         win::RegKey k;
         ASSERT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, kKey, win::KEY_SET_VALUE), 0);
         const std::uint32_t one = 1;
         ASSERT_EQ(win::RegSetValueEx(k.get(), "Type", win::REG_DWORD, &one, 4), 0);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sonabird::test::TempPrefix casePrefix;
    auto form = Read(std::string(kBareProduct) + R"(  object Types: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Type'
        Text = 'mp3file'
      end
      item
        EntryType = retInteger
        Ident = 'Volume'
        Integer = 7
      end>
    Key = '\SOFTWARE\Quorvane\Types'
  end
end
)");
    form->Get<engine::TInstall>("Install1")->Process();
    c.since();

    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, kKey, "Type"), c.type);
    win::RegKey k;
    const bool stays = k.Open(win::HKEY_LOCAL_MACHINE, kKey, win::KEY_READ) == 0;
    EXPECT_EQ(stays, std::string(c.what) != "as written");
    if (stays) {
      EXPECT_EQ(win::QueryValue(k.get(), "Volume"), std::nullopt) << "the number as written goes";
    }
  }
}

// A folder that is empty but will not go (another program holds it) is named with its cause,
// and the uninstall information keeps what leads a second run to it.
TEST_F(Uninstall, AFolderThatWillNotGoIsReportedAndLeftForASecondRun) {
  const struct {
    const char* what;
    const char* failing;
  } cases[] = {
      {"the product's folder", "C:\\App"},
      {"a folder below it", "C:\\App\\Help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"C:\\App\\a.txt", "C:\\App\\Help\\b.txt"}) {
      WriteAll(*win::ResolvePath(path), "product file");
      ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, path));
    }
    WriteAll(prefix_.driveC() / "App" / "uninstall.exe", "MZ");
    SetValue(win::HKEY_LOCAL_MACHINE, kU, "UninstallString", "\"C:\\App\\uninstall.exe\" Sonabird32");
    win::testing::HoldOpen(c.failing);

    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::PartlyRemoved);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("could not be removed:\n\n" + std::string(c.failing) +
                            " (The process cannot access the file because it is being used by another process; "
                            "system error 32)"),
              std::string::npos)
        << told_[0];
    EXPECT_TRUE(vcl::DirectoryExists(c.failing));
    win::RegKey k;
    EXPECT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);

    win::testing::ClearFaults();
    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_FALSE(vcl::DirectoryExists("C:\\App"));
    EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
  }
}

// What the setup program leaves for its own work goes with the product: a clean-up batch that a
// killed or cancelled run never ran, once the copy it was for is gone, and the self-registration
// helper, once no run-once entry waits to run it. Another run's are left alone.
TEST_F(Uninstall, WhatSetupLeftForItsOwnWorkGoes) {
  const std::string temp = win::GetTempPath();
  WriteAll(*win::ResolvePath("C:\\Live\\setup.exe"), "MZ");
  const auto batch = [&](const std::string& name, const std::string& program, const std::string& folder) {
    WriteAll(*win::ResolvePath(temp + name),
             cleanup_batch::Text(program, cleanup_batch::RemoveTreeVerb(false, true), folder, temp + name));
  };
  batch("batA1.bat", "C:\\Gone\\setup.exe", "C:\\Gone");
  batch("batA2.bat", "C:\\Live\\setup.exe", "C:\\Live");
  WriteAll(*win::ResolvePath(temp + "batA3.bat"), "ERASE \"C:\\Gone\\setup.exe\"\r\nECHO mine\r\n");
  const std::string helper = win::GetWindowsDirectory() + "\\KestrineRegServer";
  const std::string runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  WriteAll(*win::ResolvePath(helper + "32.exe"), "MZ helper");
  WriteAll(*win::ResolvePath(helper + "64.exe"), "MZ helper");
  SetValue(win::HKEY_LOCAL_MACHINE, runOnce, "KestrineRegServer", "\"" + helper + "32.exe\" \"C:\\Other\\x.ocx\"");
  WriteAll(prefix_.driveC() / "App" / "a.txt", "a");
  ASSERT_TRUE(engine::LogUninstallFile(std::string("\\") + kU, "C:\\App\\a.txt"));

  EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
  EXPECT_FALSE(vcl::FileExists(temp + "batA1.bat"));
  EXPECT_TRUE(vcl::FileExists(temp + "batA2.bat"));
  EXPECT_TRUE(vcl::FileExists(temp + "batA3.bat"));
  EXPECT_TRUE(vcl::FileExists(helper + "32.exe"));
  EXPECT_FALSE(vcl::FileExists(helper + "64.exe"));
}

// A killed run's leftovers at the prefix's root (a journal with no whole change in it, the
// temporary file of a hive being replaced) go at the start of each of our programs, also when
// it then has nothing to do.
TEST_F(Uninstall, OurProgramsClearWhatAKilledRunLeftAtThePrefixsRoot) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string deadTemp = ".user.reg.~ksb" + std::to_string(child) + ".k1ll3d";
  const fs::path programs = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs";
  const struct {
    const char* program;
    std::string command;
  } cases[] = {
      {"uninstall", "'" + (programs / "uninstall").string() + "' Sonabird32"},
      {"restart", "'" + (programs / "restart").string() + "' '" + prefix_.root().string() + "'"},
  };
  const struct {
    const char* what;
    std::string bytes;
  } journals[] = {
      {"a torn first record", std::string("RJ1\x40\0\0\0\x01\x02", 9)},
      {"an empty journal", ""},
  };
  for (const auto& c : cases) {
    for (const auto& j : journals) {
      SCOPED_TRACE(std::string(c.program) + ", " + j.what);
      win::FlushRegistry();
      win::ResetRegistry();
      WriteAll(prefix_.root() / "system.reg.journal", j.bytes);
      WriteAll(prefix_.root() / deadTemp, "WINE REGISTRY Version 2\n");
      const std::string run = "WINEPREFIX='" + prefix_.root().string() + "' SONABIRD_UNINSTALL_ANSWERS=yes " +
                              c.command + " >/dev/null 2>&1";
      std::system(run.c_str());
      EXPECT_FALSE(fs::exists(prefix_.root() / "system.reg.journal"));
      EXPECT_FALSE(fs::exists(prefix_.root() / deadTemp));
    }
  }
}

// What could not be removed is named with the system's cause, and stays in the uninstall
// information with the uninstall program, so that the uninstall can be run again for it.
TEST_F(Uninstall, AsksFirstAndReportsWhatItCouldNotRemove) {
  const auto logProduct = [&] {
    WriteAll(prefix_.driveC() / "App" / "a.txt", "a");
    WriteAll(prefix_.driveC() / "App" / "busy.txt", "b");
    WriteAll(prefix_.driveC() / "App" / "uninstall.exe", "MZ");
    for (const char* path : {"C:\\App\\a.txt", "C:\\App\\busy.txt"})
      engine::LogUninstallFile(std::string("\\") + kU, path);
    foundation::WriteRegString(foundation::hkLocalMachine, std::string("\\") + kU, "UninstallString",
                               "\"C:\\App\\uninstall.exe\" Sonabird32");
  };
  logProduct();

  struct Case {
    const char* product;
    const char* answers;
    uninstall::ExitCode code;
    std::size_t questions;
    const char* told;
  } refused[] = {
      {"", "yes", uninstall::NothingDone, 0, "name of the product"},
      {"Sonabird32\\Files", "yes", uninstall::NothingDone, 0, "name of the product"},
      {"Other", "yes", uninstall::NothingDone, 0, "Other is not installed"},
      {"Sonabird32", "no", uninstall::NothingDone, 1, nullptr},
  };
  for (const Case& c : refused) {
    asked_.clear();
    told_.clear();
    EXPECT_EQ(Run(c.product, c.answers), c.code) << c.product;
    EXPECT_EQ(asked_.size(), c.questions) << c.product;
    if (c.told) {
      ASSERT_EQ(told_.size(), 1u) << c.product;
      EXPECT_NE(told_[0].find(c.told), std::string::npos) << told_[0];
    }
    EXPECT_TRUE(fs::exists(prefix_.driveC() / "App" / "a.txt")) << c.product;
    win::RegKey k;
    EXPECT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0) << c.product;
  }

  const struct {
    const char* what;
    void (*fault)(std::string_view);
    const char* cause;
  } faults[] = {
      {"in use", win::testing::HoldOpen,
       "The process cannot access the file because it is being used by another process; system error 32"},
      {"a failing disk", win::testing::FailWithIoError,
       "The request could not be performed because of an I/O device error (Input/output error); system error 1117"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    logProduct();
    told_.clear();
    f.fault("C:\\App\\busy.txt");
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::PartlyRemoved);
    EXPECT_FALSE(fs::exists(prefix_.driveC() / "App" / "a.txt"));
    EXPECT_TRUE(fs::exists(prefix_.driveC() / "App" / "busy.txt"));
    EXPECT_TRUE(fs::exists(prefix_.driveC() / "App" / "uninstall.exe"));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("! Sonabird32 was removed, but these items could not be removed:\n\nC:\\App\\busy.txt (" +
                            std::string(f.cause) + ")"),
              std::string::npos)
        << told_[0];
    // Only what is left stays logged.
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, std::string(kU) + "\\Files", "File1"), std::nullopt);
    EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, std::string(kU) + "\\Files", "File2"), "C:\\App\\busy.txt");

    win::testing::ClearFaults();
    told_.clear();
    EXPECT_EQ(Run("Sonabird32", "yes"), uninstall::Removed) << ::testing::PrintToString(told_);
    EXPECT_FALSE(fs::exists(prefix_.driveC() / "App"));
    win::RegKey k;
    EXPECT_NE(k.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
  }
}

// The Windows build under Wine: Wine's own "Add/Remove Programs" lists the product and
// runs its uninstall command, and the product is gone from the prefix afterwards.
TEST_F(Uninstall, WindowsBuildRemovesTheProductUnderWine) {
  if (std::system("command -v wine >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "wine is not installed: the Windows build of uninstall.exe is not run";
  auto form = ReadProduct(fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "uninstall.exe");
  form->Get<engine::TInstall>("Install1")->Process();
  win::FlushRegistry();
  win::ResetRegistry();

  // The server is gone before the registry is read back here.
  const fs::path out = prefix_.outside() / "wine-output.txt";
  const std::string env = "WINEPREFIX='" + prefix_.root().string() + "' WINEDEBUG=-all ";
  const std::string redirect = " >>'" + out.string() + "' 2>&1";
  const std::string list = env + "timeout 300 wine uninstaller --list" + redirect;
  const std::string remove =
      env + "SONABIRD_UNINSTALL_ANSWERS=yes,yes timeout 300 wine uninstaller --remove Sonabird32" + redirect;
  const int listed = std::system(list.c_str());
  const int removed = std::system(remove.c_str());
  std::system((env + "timeout 300 wineserver -w; " + env + "wineserver -k >/dev/null 2>&1").c_str());
  const std::string output = ReadAll(out);
  ASSERT_EQ(listed, 0) << output;
  EXPECT_EQ(removed, 0) << output;
  EXPECT_NE(output.find("Sonabird32|||Sonabird32"), std::string::npos) << output;
  EXPECT_NE(output.find("Sonabird32 was removed from your computer."), std::string::npos) << output;

  win::ResetRegistry();
  win::RegKey key;
  EXPECT_NE(key.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
  EXPECT_NE(key.Open(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Sonabird32", win::KEY_READ), 0);
  EXPECT_NE(key.Open(win::HKEY_CURRENT_USER, "Software\\Quorvane Player", win::KEY_READ), 0);
  for (const std::string& file :
       {std::string(kApp) + "\\Sonabird32.exe", std::string(kApp) + "\\Help\\Sonabird.hlp",
        std::string(kApp) + "\\Shared\\Quorcd.dll", std::string(kApp) + "\\Servers\\Player.dll",
        engine::GetDesktopDir() + "\\Sonabird32.lnk", engine::GetProgramsMenuDir() + "\\Sonabird32\\Sonabird32.lnk"})
    EXPECT_FALSE(vcl::FileExists(file)) << file;
  EXPECT_FALSE(vcl::DirectoryExists(engine::GetProgramsMenuDir() + "\\Sonabird32"));
  // The program's own file goes now, or at the restart where the system keeps it.
  const std::string self = std::string(kApp) + "\\uninstall.exe";
  const std::vector<win::PendingRename> pending = win::ReadPendingRenames();
  const bool goesAtRestart = std::any_of(pending.begin(), pending.end(), [&](const win::PendingRename& r) {
    return win::lstrcmpi(r.source, "\\??\\" + self) == 0 && r.target.empty();
  });
  EXPECT_TRUE(!vcl::FileExists(self) || goesAtRestart) << ::testing::PrintToString(pending);
  win::ResetRegistry();
  const fs::path restart = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "restart";
  EXPECT_EQ(std::system(("'" + restart.string() + "' '" + prefix_.root().string() + "'").c_str()), 0);
  EXPECT_FALSE(vcl::FileExists(self));
  // Its folders, left with only the program, went with it.
  EXPECT_FALSE(vcl::DirectoryExists(kApp));
  EXPECT_FALSE(vcl::DirectoryExists("C:\\Program Files\\Quorvane"));
  EXPECT_TRUE(vcl::DirectoryExists("C:\\Program Files"));
}

// The Windows build under Wine takes the same lock as the Linux programs: refused, with the
// prefix left as it was, while setup runs or while an installation waits for the restart, and
// holding it against setup while it works (here while it waits for a COM program to unregister).
TEST_F(Uninstall, WindowsBuildSharesTheRunLockUnderWine) {
  if (std::system("command -v wine >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "wine is not installed: the Windows build of uninstall.exe is not run";
  const fs::path sleeper = fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "wine" / "sleeper.exe";
  if (!fs::exists(sleeper)) GTEST_SKIP() << "the Wine fixtures are not built: " << sleeper;
  auto form = ReadProduct(fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "uninstall.exe");
  form->Get<engine::TInstall>("Install1")->Process();
  form.reset();
  // A COM program of the product that takes its time to unregister.
  const std::string held = std::string(kApp) + "\\Held.exe";
  const std::string heldClass = "Software\\Classes\\CLSID\\{0B5E1D2A-7A43-4C2E-9F0B-1C3D5E7F9A11}";
  fs::copy_file(sleeper, *win::ResolvePath(std::string(kApp)) / "Held.exe");
  SetValue(win::HKEY_LOCAL_MACHINE, std::string(kU) + "\\ActiveX", "File1", held + ";1");
  SetValue(win::HKEY_LOCAL_MACHINE, heldClass + "\\LocalServer32", "", held);
  constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  const auto handOver = [] {
    win::FlushRegistry();
    win::ResetRegistry();
  };
  handOver();

  const fs::path out = prefix_.outside() / "wine-output.txt";
  const std::string env = "WINEPREFIX='" + prefix_.root().string() + "' WINEDEBUG=-all ";
  const std::string program = "wine '" + std::string(kApp) + "\\uninstall.exe' Sonabird32";
  // The uninstall with its answers; the server is gone before the prefix is read here.
  const auto uninstallExe = [&] {
    fs::remove(out);
    const int status = std::system(
        (env + "SONABIRD_UNINSTALL_ANSWERS=yes,yes timeout 300 " + program + " >'" + out.string() + "' 2>&1").c_str());
    std::system((env + "timeout 300 wineserver -w").c_str());
    win::ResetRegistry();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto productThere = [&] { return vcl::FileExists(std::string(kApp) + "\\Sonabird32.exe"); };
  // What Wine makes of a new prefix in its first sessions is no part of what a refused
  // uninstall must leave alone.
  const std::string session = env + "timeout 300 wine reg query \"HKLM\\" + std::string(kRunOnce) +
                              "\" >/dev/null 2>&1; " + env + "timeout 300 wineserver -w; ";
  ASSERT_EQ(std::system((session + session).c_str()), 0);
  win::ResetRegistry();
  // Nor are the devices Wine finds anew in each session.
  const auto snapshot = [&] {
    Snapshot taken = Take(prefix_.driveC());
    std::erase_if(taken, [](const std::string& s) {
      return s.starts_with("HKLM\\System\\CurrentControlSet\\Control\\Class\\") ||
             s.starts_with("HKLM\\System\\CurrentControlSet\\Enum\\") ||
             s.starts_with("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards") ||
             s.starts_with("HKLM\\Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards");
    });
    return taken;
  };

  {
    const Snapshot before = snapshot();
    const win::PrefixRunLock setup(prefix_.root(), win::PrefixRunLock::Runner::Setup);
    ASSERT_EQ(setup.state(), win::PrefixRunLock::State::Held);
    EXPECT_EQ(uninstallExe(), uninstall::NothingDone);
    EXPECT_NE(ReadAll(out).find("Setup is installing into this computer"), std::string::npos) << ReadAll(out);
    EXPECT_TRUE(productThere());
    const Snapshot after = snapshot();
    EXPECT_EQ(Minus(after, before), std::vector<std::string>{});
    EXPECT_EQ(Minus(before, after), std::vector<std::string>{});
  }
  // Wine runs the run-once entries when a session starts: the entry is made in a running one.
  const Snapshot beforeEntry = snapshot();
  const std::string reg = env + "timeout 300 wine reg ";
  const std::string entry = "\"HKLM\\" + std::string(kRunOnce) + "\" /v KestrineUnfinished";
  ASSERT_EQ(std::system(
                (env + "wineserver -p20; " + reg + "add " + entry + " /d \"C:\\Dist\\SETUP.EXE -r\" /f >/dev/null 2>&1")
                    .c_str()),
            0);
  EXPECT_EQ(uninstallExe(), uninstall::NothingDone);
  EXPECT_NE(ReadAll(out).find("An installation waits for Windows to restart"), std::string::npos) << ReadAll(out);
  EXPECT_TRUE(productThere());
  {
    // The entry itself is all that is new.
    const Snapshot after = snapshot();
    const std::string entryKey = "HKLM\\" + std::string(kRunOnce);
    std::vector<std::string> added = Minus(after, beforeEntry);
    std::erase_if(added, [&](const std::string& s) {
      return s == entryKey || s.starts_with(entryKey + " [KestrineUnfinished]=" + std::to_string(win::REG_SZ) + ":");
    });
    EXPECT_EQ(added, std::vector<std::string>{});
    EXPECT_EQ(Minus(beforeEntry, after), std::vector<std::string>{});
    EXPECT_TRUE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, kRunOnce, "KestrineUnfinished")) << "the entry was not kept";
  }
  EXPECT_EQ(std::system((reg + "delete " + entry + " /f >/dev/null 2>&1; " + env + "wineserver -k; " + env +
                         "timeout 300 wineserver -w")
                            .c_str()),
            0);
  win::ResetRegistry();
  EXPECT_FALSE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, kRunOnce, "KestrineUnfinished"));

  // Setup meanwhile is told that the uninstall runs; the lock goes with the uninstall.
  fs::remove(out);
  const std::string background =
      env + "SONABIRD_UNINSTALL_ANSWERS=yes,yes timeout 300 " + program + " >'" + out.string() + "' 2>&1 &";
  ASSERT_EQ(std::system(background.c_str()), 0);
  // Only looked at: a lock taken here could turn the uninstall away.
  const auto uninstallHolds = [&] {
    const int fd = ::open((prefix_.root() / win::RunLockFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto locked = [fd](std::uint32_t byte) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = byte;
      range.l_len = 1;
      return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    };
    const bool holds = locked(win::RunLockByte) && locked(win::UninstallLockByte) && !locked(win::SetupLockByte);
    ::close(fd);
    return holds;
  };
  ASSERT_TRUE(sonabird::test::WaitUntil(uninstallHolds)) << ReadAll(out);
  const win::PrefixRunLock setup(prefix_.root(), win::PrefixRunLock::Runner::Setup);
  EXPECT_EQ(setup.state(), win::PrefixRunLock::State::Busy);
  EXPECT_EQ(setup.holder(), win::PrefixRunLock::Runner::Uninstall);
  std::system((env + "wineserver -k >/dev/null 2>&1; " + env + "timeout 300 wineserver -w").c_str());
  EXPECT_FALSE(uninstallHolds());

  // Without the slow server's class, the uninstall runs to its end.
  win::ResetRegistry();
  {
    win::RegKey k;
    ASSERT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, heldClass, win::KEY_SET_VALUE | win::KEY_ENUMERATE_SUB_KEYS), 0);
    ASSERT_EQ(win::RegDeleteKey(k.get(), "LocalServer32"), 0);
  }
  handOver();
  EXPECT_EQ(uninstallExe(), uninstall::Removed) << ReadAll(out);
  EXPECT_FALSE(productThere());
  win::RegKey key;
  EXPECT_NE(key.Open(win::HKEY_LOCAL_MACHINE, kU, win::KEY_READ), 0);
}

}  // namespace
