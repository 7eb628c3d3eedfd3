#include "platform/win/prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"
#include "support/child_program.h"
#include "support/held_in_child.h"
#include "support/temp_prefix.h"
#include "support/wait_until.h"

extern char** environ;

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

// The Start menus are laid out as "wineboot --init" lays them out; a folder made before under
// another spelling (by Wine, or by an earlier layout) stands, and gets no twin.
TEST_F(PrefixTest, LayoutSpellsFoldersAsWineAndMakesNoTwins) {
  const fs::path c = prefix_.driveC();
  const fs::path userPrograms =
      c / "users" / win::Prefix::UserName() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
  const fs::path commonPrograms = c / "ProgramData/Microsoft/Windows/Start Menu/Programs";
  const auto entries = [](const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  };
  for (const fs::path& programs : {userPrograms, commonPrograms})
    EXPECT_EQ(entries(programs), std::set<std::string>{"StartUp"}) << programs;

  fs::remove_all(c);
  fs::create_directories(userPrograms.parent_path() / "programs" / "Startup");
  fs::create_directories(c / "WINDOWS" / "System32");
  win::SetCurrentPrefix(prefix_.root());
  EXPECT_EQ(entries(userPrograms.parent_path()), std::set<std::string>{"programs"});
  EXPECT_EQ(entries(userPrograms.parent_path() / "programs"), std::set<std::string>{"Startup"});
  EXPECT_EQ(entries(c / "WINDOWS"), (std::set<std::string>{"Fonts", "System32", "temp"}));
  EXPECT_FALSE(fs::exists(c / "windows"));
  EXPECT_EQ(entries(commonPrograms), std::set<std::string>{"StartUp"});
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

// Drive links are kept between calls: one made, moved or removed is seen at the next call.
TEST_F(PrefixTest, DriveLinksAreReadAgainWhenTheyChange) {
  const fs::path d = prefix_.root() / "dosdevices" / "d:";
  const fs::path first = prefix_.outside() / "first", second = prefix_.outside() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  EXPECT_FALSE(win::ResolvePath("D:\\x"));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<fs::path> root;
  } cases[] = {
      {"made", [&] { fs::create_directory_symlink(first, d); }, first},
      {"moved",
       [&] {
         fs::remove(d);
         fs::create_directory_symlink(second, d);
       },
       second},
      {"removed", [&] { fs::remove(d); }, std::nullopt},
  };
  for (const auto& c : cases) {
    c.change();
    const auto resolved = win::ResolvePath("D:\\x");
    EXPECT_EQ(resolved, c.root ? std::optional(*c.root / "x") : std::nullopt) << c.what;
    EXPECT_EQ(win::ToWindowsPath(second / "y").substr(0, 1), c.root == second ? "D" : "Z") << c.what;
  }
}

TEST_F(PrefixTest, AnsiNamesMapToUtf8Files) {
  auto p = win::ResolvePath(
      "C:\\M\xFC"
      "ller");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->filename().string(), "M\xC3\xBCller");
  fs::create_directories(*p);
  EXPECT_EQ(win::ToWindowsPath(*p),
            "C:\\M\xFC"
            "ller");
  EXPECT_EQ(*win::ResolvePath("C:\\M\xDC"
                              "LLER"),
            *p);  // case-blind beyond ASCII
}


// A Linux folder may hold characters that code page 1252 lacks; the file behind it must
// still be reached, opened, listed and made.
TEST_F(PrefixTest, HostNamesOutsideTheCodePageStayReachable) {
  struct Case {
    const char* name;  // UTF-8, as Linux keeps it
    const char* ansi;  // as the engine sees it
  } cases[] = {
      {"dist \xC3\xBCmlaut \xE6\x97\xA5\xE6\x9C\xAC", "dist \xFCmlaut {U+65E5}{U+672C}"},
      {"T\xC3\xA9l\xC3\xA9" "chargements", "T\xE9l\xE9" "chargements"},
      {"\xF0\x9F\x8E\xB5 music", "{U+1F3B5} music"},
      {"{U+41}", "{U+41}"},  // a name that looks like an escape is kept as it is
      {"a{U+65E5}", "a{U+007B}U+65E5}"},  // one that reads as an escape has its "{" escaped
      {"dist a?b*c:d", "dist a{U+003F}b{U+002A}c{U+003A}d"},  // characters no Windows name holds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::HostNameToAnsi(c.name), c.ansi) << c.name;
    const fs::path folder = prefix_.outside() / c.name;
    fs::create_directories(folder);
    const std::string windows = win::ToWindowsPath(folder / "setup.exe");
    EXPECT_EQ(windows.substr(windows.size() - std::strlen(c.ansi) - 10), std::string(c.ansi) + "\\setup.exe");
    // A new file, then the same one found again without regard to case.
    win::File file = win::File::Open(windows, win::OpenMode::CreateNew);
    ASSERT_TRUE(file.IsOpen()) << c.name;
    file.Close();
    EXPECT_TRUE(fs::exists(folder / "setup.exe")) << c.name;
    EXPECT_EQ(win::ResolvePath(win::CharUpper(windows)), folder / "setup.exe") << c.name;
  }
  // A name with no place in the code page, asked for before it exists, is made as the host spells it.
  win::CreateDirectory("C:\\new {U+65E5}");
  EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "new \xE6\x97\xA5"));
  // Only escapes as names are written read as characters.
  EXPECT_EQ(win::HostNameFromAnsi("{U+D800} {U+110000} {U+12} {u+00e9} {U+0041} {U+0065E5}"),
            "{U+D800} {U+110000} {U+12} {u+00e9} {U+0041} {U+0065E5}");
  // Files whose names were one on the Windows side each keep their own.
  const fs::path pair = prefix_.outside() / "pair";
  const char* names[] = {"aA", "a{U+0041}", "a\xE6\x97\xA5", "a{U+65E5}"};
  for (const char* name : names) sonabird::test::WriteAll(pair / name, name);
  for (const char* name : names) {
    win::File file = win::File::Open(win::ToWindowsPath(pair / name), win::OpenMode::Read);
    ASSERT_TRUE(file.IsOpen()) << name;
    std::string text(16, '\0');
    text.resize(file.Read(text.data(), text.size()));
    EXPECT_EQ(text, name);
  }
}

// Every Linux name maps to a Windows name that maps back to it, and every Windows name that
// the mapping reads back gives itself again; nothing a Windows name cannot hold is left.
TEST(HostNames, MapBackToThemselves) {
  const char* linuxNames[] = {
      "plain", "a{U+0041}", "{U+41}", "{U+007B}", "{U+007B}U+0041}", "{U+007B}U+65E5}", "{U+65E5}", "{", "{}",
      "{U+}", "{U+65e5}", "x{{U+65E5}", "\xE6\x97\xA5\xE6\x9C\xAC", "{\xE6\x97\xA5", "a?b", "a:b", "a\\b",
      "q\"<>|*", "ctl\x01\x1F", "{U+003F}", "{U+0000}", "{U+D800}", "{U+10FFFF}", "\xF0\x9F\x8E\xB5 {U+1F3B5}",
      "{00021401-0000-0000-C000-000000000046}", "M\xC3\xBCller {U+00FC}", "{U+007B}{U+007B}U+0022}"};
  for (const char* name : linuxNames) {
    const std::string windows = win::HostNameToAnsi(name);
    EXPECT_EQ(win::HostNameFromAnsi(windows), name) << windows;
    EXPECT_EQ(windows.find_first_of("\"*:<>?\\|\x01\x1F"), std::string::npos) << windows;
    // Text keeps a Windows path's own characters and still reads back.
    EXPECT_EQ(win::HostNameFromAnsi(win::HostTextToAnsi(name)), name) << name;
  }
  const char* windowsNames[] = {"C{U+0041}", "{00021401-0000-0000-C000-000000000046}", "{U+65E5}", "{U+007B}",
                                "{u+65e5}", "M\xFCller", "{U+DC80}", "{{U+65E5}}", "{U+007B}{U+65E5}",
                                "{U+007B}U+003F}", "a{U+003F}b", "{U+0001}"};
  for (const char* name : windowsNames) EXPECT_EQ(win::HostNameToAnsi(win::HostNameFromAnsi(name)), name) << name;
  EXPECT_EQ(win::HostTextToAnsi("-sC:\\My Build"), "-sC:\\My Build");
}
// A prefix that cannot be made, or whose paths would pass the system's limit, is refused
// with the folder and the cause; a usable one is not.
TEST(PrefixUsable, NamesWhyAPrefixCannotServe) {
  sonabird::test::TempDir dir;
  sonabird::test::WriteAll(dir.path() / "file", "not a folder");
  std::string longRoot = dir.path().string();
  while (longRoot.size() < 4000) longRoot += "/" + std::string(200, 'p');
  struct Case {
    const char* what;
    fs::path root;
    std::string message;  // empty: usable
  } cases[] = {
      {"usable", dir.path() / "fine", ""},
      {"below a file", dir.path() / "file" / "prefix",
       "The Windows prefix " + (dir.path() / "file" / "prefix").string() + " cannot be made: cannot make " +
           (dir.path() / "file" / "prefix").string() + "/drive_c/windows/system32: Not a directory"},
      {"4,000 characters", longRoot, "characters): a Windows path of 260 characters (MAX_PATH) in it would pass"},
  };
  for (const Case& c : cases) {
    win::SetCurrentPrefix(c.root);
    std::string message;
    try {
      win::CurrentPrefix().RequireUsable();
    } catch (const win::PrefixError& e) {
      message = e.what();
    }
    if (c.message.empty()) {
      EXPECT_EQ(message, "") << c.what;
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
      // Refused before anything is laid out in it.
      EXPECT_FALSE(fs::exists(c.root / "drive_c")) << c.what;
      EXPECT_FALSE(fs::exists(c.root / "dosdevices")) << c.what;
      EXPECT_TRUE(win::CurrentPrefix().TooLong() == (c.message.find("too long") != std::string::npos ||
                                                      c.message.find("MAX_PATH") != std::string::npos))
          << c.what;
    }
  }
  win::ResetCurrentPrefix();
}

TEST_F(PrefixTest, RelativePathsUseCurrentDirectory) {
  win::SetCurrentDirectory("C:\\windows");
  EXPECT_EQ(win::NormalizeWindowsPath("system32\\x.dll"), "C:\\windows\\system32\\x.dll");
  EXPECT_EQ(win::NormalizeWindowsPath("\\temp"), "C:\\temp");
}

// ---- The run lock ----

// One holder at a time, also within a process; a killed holder and a program started by
// the holder keep nothing; a lock file that cannot be made is a failure, never a lock.
TEST_F(PrefixTest, RunLockHasOneHolderAndDiesWithIt) {
  using State = win::PrefixRunLock::State;
  const fs::path root = prefix_.root();
  {
    sonabird::test::HeldInChild other([&] {
      static win::PrefixRunLock lock(root);
      return lock.state() == State::Held;
    });
    ASSERT_TRUE(other.held());
    const win::PrefixRunLock second(root);
    EXPECT_EQ(second.state(), State::Busy);
    other.Kill();
    EXPECT_EQ(win::PrefixRunLock(root).state(), State::Held);
  }
  {
    std::optional<win::PrefixRunLock> mine(std::in_place, root);
    ASSERT_EQ(mine->state(), State::Held);
    EXPECT_EQ(win::PrefixRunLock(root).state(), State::Busy);
    // A program the run started lives on after the run; it must not keep the lock.
    pid_t program = 0;
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&program, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    mine.reset();
    EXPECT_EQ(win::PrefixRunLock(root).state(), State::Held);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
  }
  // The lock file is never followed through a link.
  fs::remove(root / win::RunLockFile);
  fs::create_symlink(prefix_.outside() / "elsewhere", root / win::RunLockFile);
  const win::PrefixRunLock linked(root);
  EXPECT_EQ(linked.state(), State::Failed);
  EXPECT_NE(linked.error(), 0);
  EXPECT_FALSE(fs::exists(prefix_.outside() / "elsewhere"));
}

// Setup and the uninstall share the lock, and the one refused learns which of them holds it.
// A record lock on the run's byte, as the Wine server keeps a Windows program's lock, is
// seen both ways.
TEST_F(PrefixTest, RunLockIsSharedWithTheUninstallAndWithWine) {
  using Lock = win::PrefixRunLock;
  const fs::path root = prefix_.root();
  const struct {
    Lock::Runner first, second;
  } orders[] = {
      {Lock::Runner::Setup, Lock::Runner::Uninstall},
      {Lock::Runner::Uninstall, Lock::Runner::Setup},
      {Lock::Runner::Setup, Lock::Runner::Setup},
      {Lock::Runner::Uninstall, Lock::Runner::Uninstall},
  };
  for (const auto& o : orders) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(o.first) << " then " << static_cast<int>(o.second));
    std::optional<Lock> first(std::in_place, root, o.first);
    ASSERT_EQ(first->state(), Lock::State::Held);
    const Lock second(root, o.second);
    EXPECT_EQ(second.state(), Lock::State::Busy);
    EXPECT_EQ(second.holder(), o.first);
    first.reset();
    EXPECT_EQ(Lock(root, o.second).state(), Lock::State::Held);
  }

  const auto recordLock = [&](int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = win::RunLockByte;
    range.l_len = 1;
    return ::fcntl(fd, F_SETLK, &range) == 0;
  };
  {
    sonabird::test::HeldInChild wine([&] {
      const int fd = ::open((root / win::RunLockFile).c_str(), O_RDWR | O_CREAT, 0666);
      return fd >= 0 && recordLock(fd);
    });
    ASSERT_TRUE(wine.held());
    const Lock refused(root, Lock::Runner::Setup);
    EXPECT_EQ(refused.state(), Lock::State::Busy);
    EXPECT_EQ(refused.holder(), std::nullopt);
  }
  const Lock mine(root, Lock::Runner::Setup);
  ASSERT_EQ(mine.state(), Lock::State::Held);
  const sonabird::test::HeldInChild wine([&] {
    const int fd = ::open((root / win::RunLockFile).c_str(), O_RDWR);
    return fd >= 0 && recordLock(fd);
  });
  EXPECT_FALSE(wine.held());
}

// Starts args[0] with args, handing it lock when one is given; its process id.
pid_t StartHandedTo(win::PrefixRunLock* lock, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (lock) lock->HandTo(actions, env);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A program that the holder of the run lock starts with it (the restart tool's resume): it
// notes what its own lock found and whether the hand-over still shows in its environment,
// then runs until it is killed.
class HandedLockProgram : public ::testing::Test {
 public:
  void TestBody() override {
    const sonabird::test::ChildStart start = sonabird::test::ThisChild();
    const fs::path scratch = fs::path(std::getenv("SONABIRD_CHILD_ARGS")).parent_path();
    const win::PrefixRunLock lock(start.prefix, win::PrefixRunLock::Runner::Setup);
    const bool held = lock.state() == win::PrefixRunLock::State::Held;
    sonabird::test::WriteAll(scratch / "found.tmp",
                             std::string(held ? "held " : "refused ") +
                                 (std::getenv(win::RunLockHandOverVariable) ? "named " : "used ") +
                                 std::to_string(::getpid()));
    fs::rename(scratch / "found.tmp", scratch / "found.txt");
    for (int i = 0; i < 600; ++i) ::usleep(200000);
  }
};
const bool handedLockRegistered = sonabird::test::RegisterChildTest<HandedLockProgram>("PrefixChild", "HandedLock");

// The holder hands the lock to a program it starts: that program holds it from its start, a
// third one is refused and told that setup holds it, and it stays held when the holder is
// killed; the program killed too, it is free at once.
TEST_F(PrefixTest, RunLockHandedToAProgramItStarts) {
  using Lock = win::PrefixRunLock;
  const fs::path root = prefix_.root();
  const fs::path program = prefix_.outside() / "resume";
  sonabird::test::WriteAll(program,
                           sonabird::test::ChildProgramScript(root, prefix_.outside(), "PrefixChild.HandedLock"));
  fs::permissions(program, fs::perms::owner_all);
  const fs::path found = prefix_.outside() / "found.txt";
  std::string state, variable;
  pid_t resume = -1;
  {
    sonabird::test::HeldInChild restart([&] {
      static Lock lock(root, Lock::Runner::Restart);
      return lock.state() == Lock::State::Held && StartHandedTo(&lock, {program.string()}) > 0;
    });
    ASSERT_TRUE(restart.held());
    ASSERT_TRUE(sonabird::test::WaitUntil([&] { return fs::exists(found); }))
        << sonabird::test::ReadAll(prefix_.outside() / "child-output.txt");
    std::istringstream(sonabird::test::ReadAll(found)) >> state >> variable >> resume;
    EXPECT_EQ(state, "held");
    EXPECT_EQ(variable, "used") << "the programs it starts are handed nothing";
    const Lock third(root, Lock::Runner::Uninstall);
    EXPECT_EQ(third.state(), Lock::State::Busy);
    EXPECT_EQ(third.holder(), Lock::Runner::Setup);
  }
  ASSERT_GT(resume, 0);
  EXPECT_EQ(Lock(root, Lock::Runner::Uninstall).state(), Lock::State::Busy);
  ::kill(resume, SIGKILL);
  EXPECT_TRUE(sonabird::test::WaitUntil(
      [&] { return Lock(root, Lock::Runner::Uninstall).state() == Lock::State::Held; }, std::chrono::seconds(10)));
}

// A program that is not ours and leaves a process behind that shares the lock file keeps
// nothing once the holder has taken the lock back and ended; a descriptor named in the
// environment that is not a holder's lock file of this prefix gives no lock.
TEST_F(PrefixTest, RunLockHandOverEndsWithTheHolderAndTrustsNoOtherFile) {
  using Lock = win::PrefixRunLock;
  const fs::path root = prefix_.root();
  const fs::path left = prefix_.outside() / "left.pid";
  {
    std::optional<Lock> holder(std::in_place, root, Lock::Runner::Restart);
    ASSERT_EQ(holder->state(), Lock::State::Held);
    const pid_t shell = StartHandedTo(&*holder, {"/bin/sh", "-c", "sleep 60 & echo $! > '" + left.string() + "'"});
    ASSERT_GT(shell, 0);
    ::waitpid(shell, nullptr, 0);
    holder->TakeBack();
    const Lock refused(root, Lock::Runner::Setup);
    EXPECT_EQ(refused.state(), Lock::State::Busy);
    EXPECT_EQ(refused.holder(), Lock::Runner::Restart);
    holder.reset();
    EXPECT_EQ(Lock(root).state(), Lock::State::Held) << "the process left behind holds the lock";
    ::kill(std::stoi(sonabird::test::ReadAll(left)), SIGKILL);
  }

  const Lock holder(root, Lock::Runner::Restart);
  ASSERT_EQ(holder.state(), Lock::State::Held);
  sonabird::test::WriteAll(prefix_.outside() / "other.lock", "");
  const int other = ::open((prefix_.outside() / "other.lock").c_str(), O_RDWR);
  const int unheld = ::open((root / win::RunLockFile).c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_GE(unheld, 0);
  for (const std::string& named : {std::to_string(other), std::to_string(unheld), std::to_string(other) + "x",
                                   std::string("-1"), std::string("999")}) {
    SCOPED_TRACE(named);
    ::setenv(win::RunLockHandOverVariable, named.c_str(), 1);
    const Lock claimed(root, Lock::Runner::Setup);
    EXPECT_EQ(claimed.state(), Lock::State::Busy);
    EXPECT_EQ(claimed.holder(), Lock::Runner::Restart);
    ::unsetenv(win::RunLockHandOverVariable);
  }
  ::close(other);
}

// ---- The case-blind lookup kept per folder ----

class FolderLookupTest : public PrefixTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(app()); }
  void TearDown() override { win::testing::SetFolderNameLimit(0); }
  fs::path app() const { return prefix_.driveC() / "App"; }
  static void Touch(const fs::path& p) { std::ofstream(p).put('x'); }
  // The name a Windows path ends in on disk, or as given when nothing matches.
  static std::string OnDisk(std::string_view windowsPath) { return win::ResolvePath(windowsPath)->filename().string(); }

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* lookup;
    const char* expected;
  };
  void Run(const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      if (s.change) s.change();
      EXPECT_EQ(OnDisk(s.lookup), s.expected) << s.what;
    }
  }
};

// Another program changes the folder between two lookups, at once after the first.
TEST_F(FolderLookupTest, ChangesBehindOurBackAreSeen) {
  Touch(app() / "Readme.TXT");
  Run({
      {"a case-blind hit", nullptr, "C:\\app\\README.txt", "Readme.TXT"},
      {"a name not there is kept as given", nullptr, "C:\\App\\NEW.TXT", "NEW.TXT"},
      {"created", [&] { Touch(app() / "new.txt"); }, "C:\\App\\NEW.TXT", "new.txt"},
      {"removed", [&] { fs::remove(app() / "Readme.TXT"); }, "C:\\App\\readme.txt", "readme.txt"},
      {"renamed", [&] { fs::rename(app() / "new.txt", app() / "Other.txt"); }, "C:\\App\\OTHER.txt", "Other.txt"},
      {"the old name of the rename", nullptr, "C:\\App\\New.txt", "New.txt"},
      {"the folder replaced",
       [&] {
         fs::remove_all(app());
         fs::create_directories(app());
         Touch(app() / "Late.txt");
       },
       "C:\\App\\LATE.TXT", "Late.txt"},
  });
}

// The engine's own creations, renames and removals keep the lookup right.
TEST_F(FolderLookupTest, OurOwnChangesAreSeen) {
  Run({
      {"nothing yet", nullptr, "C:\\App\\MADE.TXT", "MADE.TXT"},
      {"created", [] { win::File::Open("C:\\App\\Made.txt", win::OpenMode::Create); }, "C:\\APP\\MADE.TXT", "Made.txt"},
      {"moved", [] { ASSERT_TRUE(win::MoveFile("C:\\App\\made.txt", "C:\\App\\Moved.txt")); }, "C:\\App\\MADE.TXT",
       "MADE.TXT"},
      {"the new name of the move", nullptr, "C:\\App\\moved.TXT", "Moved.txt"},
      {"a change of case only", [] { ASSERT_TRUE(win::MoveFile("C:\\App\\moved.txt", "C:\\App\\MOVED.txt")); },
       "C:\\App\\moved.txt", "MOVED.txt"},
      {"deleted", [] { ASSERT_TRUE(win::DeleteFile("C:\\App\\Moved.txt")); }, "C:\\App\\moved.txt", "moved.txt"},
      {"a folder made", [] { ASSERT_TRUE(win::CreateDirectory("C:\\App\\Sub")); }, "C:\\APP\\SUB", "Sub"},
      {"and removed", [] { ASSERT_TRUE(win::RemoveDirectory("C:\\App\\sub")); }, "C:\\APP\\SUB", "SUB"},
  });
  const std::string temp = win::GetTempFileName("C:\\App", "kc", 0);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(OnDisk(win::CharUpper(temp)), temp.substr(temp.rfind('\\') + 1));
}

// Two names that differ only in case (made on Linux): when the one found goes, the
// other is found.
TEST_F(FolderLookupTest, ATwinComesForwardWhenTheOtherGoes) {
  Touch(app() / "a.txt");
  Touch(app() / "A.TXT");
  const std::string first = OnDisk("C:\\App\\a.Txt");
  ASSERT_TRUE(first == "a.txt" || first == "A.TXT") << first;
  ASSERT_TRUE(win::DeleteFile("C:\\App\\" + first));
  EXPECT_EQ(OnDisk("C:\\App\\a.Txt"), first == "a.txt" ? "A.TXT" : "a.txt");
}

// Within one operation a folder is resolved once; what this process removes or renames
// through the file calls is resolved anew.
TEST_F(FolderLookupTest, AnOperationSeesItsOwnChanges) {
  fs::create_directories(app() / "Sub");
  Touch(app() / "Sub" / "f.txt");
  win::PathResolutionScope operation;
  const auto where = [](std::string_view windowsPath) {
    return win::ResolvePath(windowsPath)->lexically_relative(*win::ResolvePath("C:\\")).generic_string();
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* lookup;
    const char* expected;
  } cases[] = {
      {"found without case", nullptr, "C:\\APP\\SUB\\F.TXT", "App/Sub/f.txt"},
      {"a folder renamed and another made in another case",
       [] {
         ASSERT_TRUE(win::MoveFile("C:\\App\\Sub", "C:\\App\\Old"));
         ASSERT_TRUE(win::CreateDirectory("C:\\App\\SUB"));
       },
       "C:\\APP\\SUB\\F.TXT", "App/SUB/F.TXT"},
      {"the renamed folder", nullptr, "C:\\app\\old\\F.TXT", "App/Old/f.txt"},
      {"a folder removed and made again in another case",
       [] {
         ASSERT_TRUE(win::RemoveDirectory("C:\\App\\Sub"));
         ASSERT_TRUE(win::CreateDirectory("C:\\App\\sUb"));
       },
       "C:\\APP\\SUB\\F.TXT", "App/sUb/F.TXT"},
      {"a file made in a folder resolved before",
       [] { win::File::Open("C:\\App\\sUb\\New.txt", win::OpenMode::Create); }, "C:\\APP\\SUB\\NEW.TXT",
       "App/sUb/New.txt"},
  };
  for (const auto& c : cases) {
    if (c.change) c.change();
    EXPECT_EQ(where(c.lookup), c.expected) << c.what;
  }
}

// Over the memory bound folders are dropped or never kept; the answers stay right.
TEST_F(FolderLookupTest, TheBoundDropsFoldersNotAnswers) {
  win::testing::SetFolderNameLimit(3);
  for (const char* sub : {"One", "Two", "Big"}) fs::create_directories(app() / sub);
  for (const char* name : {"a1", "a2"}) Touch(app() / "One" / name);
  for (const char* name : {"b1", "b2"}) Touch(app() / "Two" / name);
  for (const char* name : {"c1", "c2", "c3", "c4"}) Touch(app() / "Big" / name);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(OnDisk("C:\\App\\One\\A2"), "a2");
    EXPECT_EQ(OnDisk("C:\\App\\Two\\B1"), "b1");
    EXPECT_EQ(OnDisk("C:\\App\\Big\\C4"), "c4");
    win::File::Open("C:\\App\\One\\a3", win::OpenMode::Create);
    EXPECT_EQ(OnDisk("C:\\App\\One\\A3"), "a3");
    ASSERT_TRUE(win::DeleteFile("C:\\App\\One\\a3"));
  }
}

}  // namespace

namespace {

// The program's lock: its steps find it held and take nothing more, a refused one holds
// nothing, and the registry reaches the prefix before the lock goes, never after.
TEST(ProgramRunLock, HoldsThePrefixToTheRegistrysLastWrite) {
  using Lock = win::PrefixRunLock;
  sonabird::test::TempPrefix prefix;
  const std::filesystem::path root = win::CurrentPrefix().Root();
  std::optional<bool> heldWhileWritten;
  {
    win::ProgramRunLock program(root, Lock::Runner::Setup);
    ASSERT_TRUE(program.held());
    EXPECT_TRUE(win::ProgramRunLock::Holds(root));
    EXPECT_TRUE(win::ProgramRunLock::Holds(root / "." / ""));
    EXPECT_EQ(Lock(root).state(), Lock::State::Busy) << "another lock of the process is another program's";
    {
      win::RegKey key;
      ASSERT_EQ(key.Create(win::HKEY_LOCAL_MACHINE, "Software\\Last", win::KEY_SET_VALUE), 0);
      ASSERT_EQ(win::RegSetValueEx(key.get(), "Value", win::REG_SZ, "x", 2), 0);
    }
    win::testing::AfterHiveFolded([&] {
      const sonabird::test::HeldInChild other([&] { return Lock(root).state() == Lock::State::Held; });
      heldWhileWritten = !other.held();
    });
  }
  win::testing::AfterHiveFolded({});
  EXPECT_EQ(heldWhileWritten, std::optional<bool>(true)) << "the registry's last write came after the lock went";
  EXPECT_FALSE(win::ProgramRunLock::Holds(root));
  EXPECT_TRUE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Last", "Value"));

  const sonabird::test::HeldInChild other([&] {
    static Lock setup(root);
    return setup.state() == Lock::State::Held;
  });
  ASSERT_TRUE(other.held());
  win::ProgramRunLock refused(root, Lock::Runner::Uninstall);
  EXPECT_FALSE(refused.held());
  EXPECT_EQ(refused.lock().holder(), Lock::Runner::Setup);
  EXPECT_FALSE(win::ProgramRunLock::Holds(root));
}

}  // namespace
