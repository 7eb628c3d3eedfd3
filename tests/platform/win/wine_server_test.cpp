// Whether the prefix's Wine server runs: the lock of its folder, in both places Wine keeps it.
#include "platform/win/wine_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/held_in_child.h"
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
bool TakeWriteLock(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Wine makes its servers' folders in $TMPDIR when that is set, else in /tmp; a look in the
// other place would take a running server for none and write the hives under it.
TEST(WineServer, RunsWhileTheLockOfItsFolderIsHeldInEitherPlace) {
  TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  fs::create_directories(prefix);
  const fs::path privateTmp = dir.path() / "tmp";
  fs::create_directories(privateTmp);
  const struct {
    const char* tmpdir;  // null: unset
    fs::path root;
  } roots[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {privateTmp.c_str(), privateTmp}};

  for (const auto& r : roots) {
    SCOPED_TRACE(r.tmpdir ? std::string("TMPDIR=") + r.tmpdir : "TMPDIR unset");
    sonabird::test::ScopedEnv tmpdir("TMPDIR", r.tmpdir);
    // A folder per prefix, as Debian's Wine makes one and names in the prefix's file.
    std::string namedTemplate = (r.root / "sonabird-wine-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(namedTemplate.data()));
    const fs::path named = namedTemplate;
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> namedGone(&named, [](const fs::path* p) {
      std::error_code ec;
      fs::remove_all(*p, ec);
    });
    WriteAll(prefix / "wineserver", named.filename().string() + "\n");
    const fs::path userFolder = r.root / (".wine-" + std::to_string(::getuid())) / ServerName(prefix);
    const fs::path namedFolder = named / ServerName(prefix);

    EXPECT_EQ(win::WineServerFolders(prefix), (std::vector<fs::path>{userFolder, namedFolder}));
    for (const fs::path& folder : {userFolder, namedFolder}) {
      SCOPED_TRACE(folder.string());
      fs::create_directories(folder);
      WriteAll(folder / "lock", "");
      EXPECT_FALSE(win::WineServerRunning(prefix));  // left behind by a server that ended
      {
        sonabird::test::HeldInChild server([&] { return TakeWriteLock(folder / "lock"); });
        ASSERT_TRUE(server.held());
        EXPECT_TRUE(win::WineServerRunning(prefix));
      }
      EXPECT_FALSE(win::WineServerRunning(prefix));
      fs::remove_all(folder);
    }

    // The name in the prefix's file never leads out of the folder.
    for (const char* name : {"../etc", "a/b", "..", ""}) {
      WriteAll(prefix / "wineserver", name);
      EXPECT_EQ(win::WineServerFolders(prefix), (std::vector<fs::path>{userFolder})) << name;
    }
  }
}

// Wine's own "configuration is being updated" box would cover the setup's status window:
// the prefix is made with no display reaching Wine, so that it opens no window.
TEST(WineServer, ThePrefixIsMadeWithoutAWindow) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path prefix = dir.path() / "prefix";
  const fs::path seen = dir.path() / "seen.txt";
  WriteAll(bin / "wine", "#!/bin/sh\necho \"$* ${DISPLAY-none} ${WAYLAND_DISPLAY-none}\" > '" + seen.string() +
                             "'\n/bin/mkdir -p \"$WINEPREFIX\" && : > \"$WINEPREFIX/system.reg\"\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
  {
    const sonabird::test::ScopedEnv path("PATH", bin.c_str());
    const sonabird::test::ScopedEnv display("DISPLAY", ":77");
    const sonabird::test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-77");
    EXPECT_NO_THROW(win::MakePrefixWithWine(prefix, {}));
  }
  EXPECT_EQ(sonabird::test::ReadAll(seen), "wineboot --init none none\n");
}

}  // namespace
