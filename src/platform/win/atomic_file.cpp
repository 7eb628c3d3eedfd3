#include "platform/win/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

namespace win {
namespace {

bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct DeferredState {
  int open = 0;
  std::set<std::filesystem::path> folders;  // written while syncs wait
  int syncs = 0;
};
DeferredState& Deferred() {
  static DeferredState state;
  return state;
}

bool Sync(int fd) {
  ++Deferred().syncs;
  return ::fsync(fd) == 0;
}

// Syncs the folder itself, or with WholeFileSystem the file system it lies on.
void SyncFolder(const std::filesystem::path& dir, bool WholeFileSystem) {
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    if (WholeFileSystem) {
      ++Deferred().syncs;
      ::syncfs(d);
    } else {
      Sync(d);
    }
    ::close(d);
  }
}

}  // namespace

TDeferredSync::TDeferredSync() { ++Deferred().open; }

TDeferredSync::~TDeferredSync() {
  DeferredState& state = Deferred();
  if (--state.open > 0) return;
  // A sync of the file system of each folder written to takes every file and rename along.
  for (const std::filesystem::path& dir : state.folders) SyncFolder(dir, true);
  state.folders.clear();
}

int WriteFileAtomically(const std::filesystem::path& target, std::string_view content, bool abandon) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  int err = 0;
  const bool deferred = Deferred().open > 0;
  if (!WriteAll(fd, content) || ::fchmod(fd, mode) != 0 || (!deferred && !Sync(fd))) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && abandon) err = ENOSPC;
  if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself must reach the disk too.
  if (deferred)
    Deferred().folders.insert(dir);
  else
    SyncFolder(dir, false);
  return 0;
}

bool DeferSync(const std::filesystem::path& dir) {
  if (Deferred().open == 0) return false;
  Deferred().folders.insert(dir);
  return true;
}

int SyncData(int fd) {
  ++Deferred().syncs;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int SyncFileAndFolder(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = SyncData(fd);
  ::close(fd);
  if (err == 0) SyncFolder(file.parent_path().empty() ? "." : file.parent_path(), false);
  return err;
}

namespace testing {
int SyncCount() { return Deferred().syncs; }
}  // namespace testing

}  // namespace win
