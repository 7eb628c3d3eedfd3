#include "platform/win/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/win/prefix.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::TempDir;
using sonabird::test::WriteAll;

// The id of a process that has ended and been reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(AtomicFileTest, OnlyADeadWritersLeftoversAreRemoved) {
  TempDir dir;
  const std::string gone = std::to_string(GonePid());
  const std::string self = std::to_string(::getpid());
  // A temporary file of this process that is locked, as a live writer holds it.
  fs::path live;
  const int liveFd = win::CreateTempBeside(dir.path() / "user.reg", live);
  ASSERT_GE(liveFd, 0);
  // A dead writer's name that someone still holds locked.
  const fs::path held = dir.path() / (".held.ini.~ksb" + gone + ".abc123");
  WriteAll(held, "x");
  const int heldFd = ::open(held.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".system.reg.~ksb" + gone + ".a1b2c3", true},
      {".Sonabird32.lnk.~ksb" + gone + ".zzzzzz", true},
      {".system.reg.~ksb" + self + ".unlckd", false},  // a live process: maybe between create and lock
      {"system.reg.~ksb" + gone + ".a1b2c3", false},   // not hidden: no name of ours
      {".system.reg.~ksb" + gone + ".a1b2", false},
      {".system.reg.~ksbx" + gone + ".a1b2c3", false},
      {".~ksb" + gone + ".a1b2c3", false},
      {"kc1A2B.tmp", false},
      {".system.reg.XXXXXX", false},
  };
  for (const auto& c : cases) WriteAll(dir.path() / c.name, "x");
  fs::create_directory(dir.path() / (".dir.~ksb" + gone + ".a1b2c3"));

  EXPECT_EQ(win::RemoveDeadTemps(dir.path()), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(dir.path() / (".dir.~ksb" + gone + ".a1b2c3")));
  ::close(liveFd);
  ::close(heldFd);
}

// Pids wrap: a killed writer's pid may be a live process's now. The holder of a prefix's run
// lock removes such names in the prefix's folders all the same, but never one someone holds
// locked, and outside the prefix only those of ended processes.
TEST(AtomicFileTest, TheRunLockHolderRemovesLeftoversWhateverPidTheyName) {
  sonabird::test::TempPrefix prefix;
  const fs::path group = prefix.driveC() / "users" / "Start Menu" / "Programs" / "Sonabird";
  const fs::path outside = prefix.outside();
  const std::string self = std::to_string(::getpid());
  const std::string link = ".Sonabird32.lnk.~ksb";
  fs::create_directories(group);
  fs::path live;
  const int liveFd = win::CreateTempBeside(group / "Sonabird32.lnk", live);
  ASSERT_GE(liveFd, 0);
  struct Case {
    fs::path file;
    bool removedWithoutLock, removedUnderLock;
  } cases[] = {
      {group / (link + "1.a1b2c3"), false, true},  // pid 1 is always alive
      {group / (link + self + ".q1w2e3"), false, true},
      {prefix.root() / (".system.reg.~ksb1.z9y8x7"), false, true},
      {outside / (link + "1.a1b2c3"), false, false},
      {live, false, false},  // its writer holds it locked
  };
  for (const bool locked : {false, true}) {
    for (const auto& c : cases)
      if (c.file != live) WriteAll(c.file, "x");
    std::optional<win::PrefixRunLock> lock;
    if (locked) {
      lock.emplace(prefix.root());
      ASSERT_EQ(lock->state(), win::PrefixRunLock::State::Held);
    }
    for (const fs::path& folder : {group, prefix.root(), outside}) win::RemoveDeadTemps(folder);
    for (const auto& c : cases)
      EXPECT_EQ(fs::exists(c.file), !(locked ? c.removedUnderLock : c.removedWithoutLock))
          << c.file << (locked ? " under the run lock" : " without it");
  }
  ::close(liveFd);
}

TEST(AtomicFileTest, TheFirstWriteIntoAFolderRemovesDeadWritersLeftovers) {
  TempDir dir;
  const fs::path leftover = dir.path() / (".user.reg.~ksb" + std::to_string(GonePid()) + ".q1w2e3");
  WriteAll(leftover, "half a hive");
  ASSERT_EQ(win::WriteFileAtomically(dir.path() / "user.reg", "whole"), 0);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(ReadAll(dir.path() / "user.reg"), "whole");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
