#include "programs/restart/restart_Boot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/restart.h"
#include "platform/win/system_profile.h"
#include "support/child_program.h"
#include "support/held_in_child.h"
#include "support/prefix_snapshot.h"
#include "support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

constexpr const char* kBootRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

class RestartBoot : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 4, 0);
    win::testing::SetLauncher([this](const win::testing::LaunchRecord& r) { started_.push_back(r.program); });
  }
  void TearDown() override {
    win::testing::SetLauncher({});
    win::testing::ResetSystemProfile();
  }

  fs::path C(const std::string& relative) const { return prefix_.driveC() / relative; }
  // The native setup program: a file of this machine that the prefix sees through Z:.
  std::string NativeSetup() const {
    const fs::path setup = prefix_.outside() / "build dir" / "setup";
    WriteAll(setup, "#!/bin/sh\nexit 0\n");
    fs::permissions(setup, fs::perms::owner_all);
    return win::ToWindowsPath(setup);
  }
  static void AddRunOnce(win::HKEY root, const std::string& name, const std::string& command) {
    win::RegKey key;
    ASSERT_EQ(key.Create(root, kBootRunOnce, win::KEY_SET_VALUE), 0);
    ASSERT_EQ(win::RegSetValueEx(key.get(), name, win::REG_SZ, command.c_str(),
                                 static_cast<std::uint32_t>(command.size() + 1)),
              0);
  }
  static std::vector<std::string> RunOnceNames(win::HKEY root) {
    std::vector<std::string> names;
    win::RegKey key;
    if (key.Open(root, kBootRunOnce, win::KEY_READ) != 0) return names;
    std::string name;
    for (std::uint32_t i = 0; win::RegEnumValue(key.get(), i, name, nullptr, nullptr, nullptr) == 0; ++i)
      names.push_back(name);
    return names;
  }
  restart::TNativeStarter Recorder(int exitCode = 0) {
    return [this, exitCode](const fs::path& program, const std::vector<std::string>& args, win::PrefixRunLock&) {
      std::string line = program.filename().string();
      for (const auto& a : args) line += " [" + a + "]";
      started_.push_back(line);
      return exitCode;
    };
  }

  std::vector<std::string> started_;
};

// Every kind of work an installation leaves, and what a restart makes of it.
TEST_F(RestartBoot, AppliesRenamesAndMovesThenRunsEachEntryOnce) {
  WriteAll(C("App/app.dll"), "old app");
  WriteAll(C("App/app.2"), "new app");
  WriteAll(C("App/lib.1"), "new lib");
  WriteAll(C("App/old.tmp"), "left over");
  WriteAll(C("App/tool.exe"), "MZ tool");
  WriteAll(C("App/user.exe"), "MZ user");
  WriteAll(C("Program Files/Quorvane/Big Library.dll"), "old big");
  WriteAll(C("Program Files/Quorvane/Big Library.1"), "new big");
  WriteAll(C("windows/junk.txt"), "junk");
  WriteAll(prefix_.root() / win::RestartPendingFile, "");
  // Delayed moves as NT keeps them: a replace, a move to a free name, a delete, and one
  // whose file has gone.
  ASSERT_TRUE(win::MoveFileEx("C:\\App\\app.2", "C:\\App\\app.dll",
                              win::MOVEFILE_DELAY_UNTIL_REBOOT | win::MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(win::MoveFileEx("C:\\App\\lib.1", "C:\\App\\lib.dll", win::MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(win::MoveFileEx("C:\\App\\old.tmp", "", win::MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(win::MoveFileEx("C:\\App\\gone.1", "C:\\App\\gone.dll", win::MOVEFILE_DELAY_UNTIL_REBOOT));
  // The 95 family's renames, in short paths as the engine writes them.
  const std::string bigDest = win::GetShortPathName("C:\\Program Files\\Quorvane\\Big Library.dll");
  const std::string bigNew = win::GetShortPathName("C:\\Program Files\\Quorvane\\Big Library.1");
  ASSERT_EQ(bigDest.find(' '), std::string::npos);
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", bigDest, bigNew, "WININIT.INI"));
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", "NUL", "C:\\windows\\junk.txt", "WININIT.INI"));
  // Run-once entries of both hives: the setup program's resume, Windows programs, and one
  // that names no program.
  const std::string setup = NativeSetup();
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", "\"" + setup + "\" -r \"-sC:\\Dist Folder\" -c");
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished1",
             "\"" + (prefix_.outside() / "build dir" / "setup").string() + "\" -r");
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "Tool", "C:\\App\\tool.exe /x");
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "Broken", "C:\\App\\missing.exe");
  AddRunOnce(win::HKEY_CURRENT_USER, "UserTool", "\"C:\\App\\user.exe\"");
  win::FlushRegistry();

  const std::vector<std::string> problems = restart::Boot(Recorder());

  struct FileAfter {
    const char* path;
    std::optional<std::string> content;  // none: gone
  };
  const FileAfter files[] = {
      {"App/app.dll", "new app"},
      {"App/app.2", std::nullopt},
      {"App/lib.dll", "new lib"},
      {"App/lib.1", std::nullopt},
      {"App/old.tmp", std::nullopt},
      {"Program Files/Quorvane/Big Library.dll", "new big"},
      {"Program Files/Quorvane/Big Library.1", std::nullopt},
      {"windows/junk.txt", std::nullopt},
      {"windows/WININIT.INI", std::nullopt},
  };
  for (const FileAfter& f : files) {
    if (f.content)
      EXPECT_EQ(ReadAll(C(f.path)), *f.content) << f.path;
    else
      EXPECT_FALSE(fs::exists(C(f.path))) << f.path;
  }
  EXPECT_TRUE(fs::exists(C("windows/WININIT.BAK")));
  EXPECT_FALSE(fs::exists(prefix_.root() / win::RestartPendingFile));
  EXPECT_TRUE(win::ReadPendingRenames().empty());
  // The machine's entries first, each in its order; the arguments as the command gave them.
  const std::vector<std::string> expected{"setup [-r] [-sC:\\Dist Folder] [-c]", "setup [-r]", "C:\\App\\tool.exe",
                                          "C:\\App\\user.exe"};
  EXPECT_EQ(started_, expected);
  ASSERT_EQ(problems.size(), 2u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("C:\\App\\gone.1"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("Broken"), std::string::npos) << problems[1];
  EXPECT_TRUE(RunOnceNames(win::HKEY_LOCAL_MACHINE).empty());
  EXPECT_TRUE(RunOnceNames(win::HKEY_CURRENT_USER).empty());

  // A second restart finds nothing left to do.
  started_.clear();
  EXPECT_TRUE(restart::Boot(Recorder()).empty());
  EXPECT_TRUE(started_.empty());
}

// A resumed setup that fails, or asks for another restart, leaves that for the next one.
TEST_F(RestartBoot, WorkAddedByAResumedProgramWaitsForTheNextRestart) {
  const std::string setup = NativeSetup();
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", "\"" + setup + "\" -r");
  win::FlushRegistry();
  const auto asksAgain = [&](const fs::path&, const std::vector<std::string>&, win::PrefixRunLock&) {
    // Another process: it reads and writes the registry files.
    win::ResetRegistry();
    AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished1", "\"" + setup + "\" -r");
    win::FlushRegistry();
    WriteAll(prefix_.root() / win::RestartPendingFile, "");
    return 1;
  };
  const std::vector<std::string> problems = restart::Boot(asksAgain);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("exit code 1"), std::string::npos) << problems[0];
  EXPECT_EQ(RunOnceNames(win::HKEY_LOCAL_MACHINE), std::vector<std::string>{"KestrineUnfinished1"});
  EXPECT_TRUE(fs::exists(prefix_.root() / win::RestartPendingFile));
}

// The restart's work waits while an installation or an uninstall writes the prefix, and is
// done whole once it has ended.
TEST_F(RestartBoot, NothingIsDoneWhileAnotherProgramHoldsThePrefix) {
  using Lock = win::PrefixRunLock;
  const std::string setup = NativeSetup();
  WriteAll(C("App/lib.1"), "new");
  ASSERT_TRUE(win::MoveFileEx("C:\\App\\lib.1", "C:\\App\\lib.dll", win::MOVEFILE_DELAY_UNTIL_REBOOT));
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", "\"" + setup + "\" -r");
  win::FlushRegistry();
  WriteAll(prefix_.root() / win::RestartPendingFile, "");
  const struct {
    Lock::Runner holder;
    const char* named;
  } cases[] = {{Lock::Runner::Setup, "an installation is running"},
               {Lock::Runner::Uninstall, "an uninstall is running"},
               {Lock::Runner::Restart, "another restart is running"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const Lock other(prefix_.root(), c.holder);
    ASSERT_EQ(other.state(), Lock::State::Held);
    const std::vector<std::string> problems = restart::Boot(Recorder());
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_NE(problems[0].find(std::string("nothing was done: ") + c.named), std::string::npos) << problems[0];
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(fs::exists(C("App/lib.1")));
    EXPECT_FALSE(fs::exists(C("App/lib.dll")));
    EXPECT_EQ(RunOnceNames(win::HKEY_LOCAL_MACHINE), std::vector<std::string>{"KestrineUnfinished"});
    EXPECT_TRUE(fs::exists(prefix_.root() / win::RestartPendingFile));
  }
  // Once it has ended, the work is done whole.
  EXPECT_TRUE(restart::Boot(Recorder()).empty());
  EXPECT_EQ(started_, std::vector<std::string>{"setup [-r]"});
  EXPECT_EQ(ReadAll(C("App/lib.dll")), "new");
  EXPECT_TRUE(RunOnceNames(win::HKEY_LOCAL_MACHINE).empty());
}

// The resume of an installation that ended for the restart: this test binary, started by the
// restart tool as the native setup program is, takes the lock as the setup program does and
// notes what it and an uninstall then found.
class ResumeStandIn : public ::testing::Test {
 public:
  void TestBody() override {
    using Lock = win::PrefixRunLock;
    const sonabird::test::ChildStart start = sonabird::test::ThisChild();
    const fs::path notes = fs::path(std::getenv("SONABIRD_CHILD_ARGS")).parent_path() / "resume-found.txt";
    const Lock lock(start.prefix, Lock::Runner::Setup);
    const Lock uninstall(start.prefix, Lock::Runner::Uninstall);
    WriteAll(notes, Found(lock) + " " + Found(uninstall));
  }
  static std::string Found(const win::PrefixRunLock& lock) {
    using Lock = win::PrefixRunLock;
    if (lock.state() == Lock::State::Held) return "held";
    if (lock.state() == Lock::State::Failed) return "failed";
    return lock.holder() == Lock::Runner::Setup       ? "busy:setup"
           : lock.holder() == Lock::Runner::Uninstall ? "busy:uninstall"
           : lock.holder() == Lock::Runner::Restart   ? "busy:restart"
                                                      : "busy";
  }
};
const bool resumeRegistered = sonabird::test::RegisterChildTest<ResumeStandIn>("RestartChild", "Resume");

// The entry that brings the resume back is taken and its program started under one lock, which
// the resume holds from its start: an uninstall started once the entry is gone, before the
// resume or while it runs, is refused and names who holds the prefix.
TEST_F(RestartBoot, NoProgramComesBetweenTheTakenEntryAndItsResume) {
  using Lock = win::PrefixRunLock;
  const fs::path resume = prefix_.outside() / "build dir" / "setup";
  WriteAll(resume, sonabird::test::ChildProgramScript(prefix_.root(), prefix_.outside(), "RestartChild.Resume"));
  fs::permissions(resume, fs::perms::owner_all);
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", "\"" + win::ToWindowsPath(resume) + "\" -r");
  win::FlushRegistry();

  std::string between;
  const auto startResume = [&](const fs::path& program, const std::vector<std::string>& args, Lock& lock) {
    win::ResetRegistry();
    EXPECT_TRUE(RunOnceNames(win::HKEY_LOCAL_MACHINE).empty()) << "the entry is taken before its program starts";
    between = ResumeStandIn::Found(Lock(prefix_.root(), Lock::Runner::Uninstall));
    return restart::StartNative(program, args, lock);
  };
  const std::vector<std::string> problems = restart::Boot(startResume);

  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems)
                                << ReadAll(prefix_.outside() / "child-output.txt");
  EXPECT_EQ(between, "busy:restart");
  EXPECT_EQ(ReadAll(prefix_.outside() / "resume-found.txt"), "held busy:setup");
  // Once the restart has ended, the prefix is free.
  EXPECT_EQ(Lock(prefix_.root(), Lock::Runner::Uninstall).state(), Lock::State::Held);
}

// On a machine without Wine, a Windows program's entry is left for Wine's first start
// instead of being taken and lost; the native setup program still runs.
TEST_F(RestartBoot, WithoutWineWindowsProgramsWaitForWinesStart) {
  win::testing::SetLauncher({});
  const sonabird::test::ScopedEnv path("PATH", prefix_.outside().c_str());
  WriteAll(C("App/regserver.exe"), "MZ helper");
  const std::string setup = NativeSetup();
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", "\"" + setup + "\" -r");
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineRegServer", "C:\\App\\regserver.exe /s");
  win::FlushRegistry();

  const std::vector<std::string> problems = restart::Boot(Recorder());

  EXPECT_EQ(started_, std::vector<std::string>{"setup [-r]"});
  EXPECT_EQ(RunOnceNames(win::HKEY_LOCAL_MACHINE), std::vector<std::string>{"KestrineRegServer"});
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("KestrineRegServer) waits for Wine's next start"), std::string::npos) << problems[0];
}

// The program itself: the native setup starts with its arguments whole and the prefix
// as WINEPREFIX, and the exit code tells whether everything was done.
TEST_F(RestartBoot, ProgramStartsTheNativeSetupOnThePrefixGiven) {
  const fs::path setup = prefix_.outside() / "build dir" / "setup";
  const fs::path seen = prefix_.outside() / "seen.txt";
  WriteAll(setup, "#!/bin/sh\nprintf '%s|' \"$WINEPREFIX\" \"$@\" > '" + seen.string() + "'\n");
  fs::permissions(setup, fs::perms::owner_all);
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished",
             "\"" + win::ToWindowsPath(setup) + "\" -r \"-sC:\\Dist Folder\"");
  WriteAll(prefix_.root() / win::RestartPendingFile, "");
  win::FlushRegistry();
  win::ResetRegistry();

  const fs::path program = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "restart";
  const std::string command = "'" + program.string() + "' '" + prefix_.root().string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(seen), prefix_.root().string() + "|-r|-sC:\\Dist Folder|");
  EXPECT_FALSE(fs::exists(prefix_.root() / win::RestartPendingFile));
  EXPECT_TRUE(RunOnceNames(win::HKEY_LOCAL_MACHINE).empty());

  const std::string missing = "'" + program.string() + "' '" + (prefix_.outside() / "none").string() + "' 2>/dev/null";
  EXPECT_NE(std::system(missing.c_str()), 0);
}

}  // namespace

namespace {

// A program refused while another holds the prefix changes no byte of it: the holder's
// registry journal is its own, not a killed run's to fold, and it stays as it is.
TEST_F(RestartBoot, RefusedProgramsChangeNoByteOfALiveHoldersPrefix) {
  const fs::path programs = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs";
  AddRunOnce(win::HKEY_LOCAL_MACHINE, "KestrineUnfinished", NativeSetup() + " -r");
  win::FlushRegistry();
  win::ResetRegistry();
  // The holder's changes not yet folded into the hive: only the holder may fold them.
  WriteAll(prefix_.root() / "system.reg.journal", "a live holder's journal, not a killed one's\n");
  const sonabird::test::HeldInChild setup([&] {
    static win::PrefixRunLock lock(prefix_.root(), win::PrefixRunLock::Runner::Setup);
    return lock.state() == win::PrefixRunLock::State::Held;
  });
  ASSERT_TRUE(setup.held());
  const fs::path said = prefix_.outside() / "said.txt";
  const std::string env = "WINEPREFIX='" + prefix_.root().string() + "' SONABIRD_UNINSTALL_ANSWERS=yes,yes ";
  const struct {
    const char* program;
    std::string command;
    int code;
    const char* says;
  } cases[] = {
      {"restart", "'" + (programs / "restart").string() + "' '" + prefix_.root().string() + "'", 2,
       "nothing was done: an installation is running"},
      {"uninstall", env + "'" + (programs / "uninstall").string() + "' Sonabird32", 1, "Setup is installing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const sonabird::test::Snapshot before = sonabird::test::Bytes(prefix_.root());
    const int status = std::system((c.command + " >'" + said.string() + "' 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << status << ": " << ReadAll(said);
    EXPECT_NE(ReadAll(said).find(c.says), std::string::npos) << ReadAll(said);
    const sonabird::test::Snapshot after = sonabird::test::Bytes(prefix_.root());
    EXPECT_EQ(sonabird::test::Minus(after, before), std::vector<std::string>{});
    EXPECT_EQ(sonabird::test::Minus(before, after), std::vector<std::string>{});
  }
}

}  // namespace
