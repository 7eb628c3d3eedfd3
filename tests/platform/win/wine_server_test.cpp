// Whether the prefix's Wine server runs: the lock of its folder, in both places Wine keeps it.
#include "platform/win/wine_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::TempDir;
using sonabird::test::WriteAll;

std::string ServerName(const fs::path& prefix) {
  struct stat st {};
  EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

// Another process that holds a write lock on the file, as a running server does.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(file.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 1;
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    locked_ = ok == 'y';
  }
  ~LockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(WineServer, RunsWhileTheLockOfItsFolderIsHeldInEitherPlace) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmpdir = tmpdir ? tmpdir : "";
  ::unsetenv("TMPDIR");
  TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  fs::create_directories(prefix);
  // A folder under /tmp, as Debian's Wine makes one per prefix.
  std::string namedTemplate = "/tmp/sonabird-wine-XXXXXX";
  ASSERT_TRUE(::mkdtemp(namedTemplate.data()));
  const fs::path named = namedTemplate;
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> namedGone(&named, [](const fs::path* p) {
    std::error_code ec;
    fs::remove_all(*p, ec);
  });
  WriteAll(prefix / "wineserver", named.filename().string() + "\n");
  const fs::path userFolder = fs::path("/tmp") / (".wine-" + std::to_string(::getuid())) / ServerName(prefix);
  const fs::path namedFolder = named / ServerName(prefix);

  EXPECT_EQ(win::WineServerFolders(prefix), (std::vector<fs::path>{userFolder, namedFolder}));
  for (const fs::path& folder : {userFolder, namedFolder}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    WriteAll(folder / "lock", "");
    EXPECT_FALSE(win::WineServerRunning(prefix));  // left behind by a server that ended
    {
      LockHolder server(folder / "lock");
      ASSERT_TRUE(server.locked());
      EXPECT_TRUE(win::WineServerRunning(prefix));
    }
    EXPECT_FALSE(win::WineServerRunning(prefix));
    fs::remove_all(folder);
  }

  // A Wine started with TMPDIR makes the named folder there.
  const fs::path ownTmp = dir.path() / "tmp";
  const fs::path tmpFolder = ownTmp / named.filename() / ServerName(prefix);
  ::setenv("TMPDIR", ownTmp.c_str(), 1);
  EXPECT_EQ(win::WineServerFolders(prefix), (std::vector<fs::path>{userFolder, tmpFolder, namedFolder}));
  fs::create_directories(tmpFolder);
  WriteAll(tmpFolder / "lock", "");
  {
    LockHolder server(tmpFolder / "lock");
    ASSERT_TRUE(server.locked());
    EXPECT_TRUE(win::WineServerRunning(prefix));
  }

  // The name in the prefix's file never leads out of the temporary folder.
  for (const char* name : {"../etc", "a/b", "..", ""}) {
    WriteAll(prefix / "wineserver", name);
    EXPECT_EQ(win::WineServerFolders(prefix), (std::vector<fs::path>{userFolder})) << name;
  }
  if (tmpdir)
    ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
