/*
 * Replaces files so that a reader finds either the old content or the new, never a part: the
 * content goes to a temporary file in the same folder, is synced, and is then renamed over the
 * target. Temporary names carry the writer's pid and the open file carries a lock, which lets a
 * later sweep tell a leftover from a file in use. While a TDeferredSync is open, syncs are put off
 * and the folders collected, and the end of the outermost one syncs their file systems. Most
 * functions report failure as an errno value.
 */
#include "platform/win/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win/never_destroyed.h"
#include "platform/win/prefix.h"

namespace win {
namespace {

// Goes on after a short write and retries one broken off by a signal. A write of zero bytes sets
// EIO, since callers take the reason from errno. Empty text succeeds without a write.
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

struct WriteFault {
  std::filesystem::path below;
  int err;
};
std::vector<WriteFault>& WriteFaults() { return NeverDestroyed<std::vector<WriteFault>>(); }

// open counts nested TDeferredSync objects. syncs counts attempts, whether they succeed or not.
struct DeferredState {
  int open = 0;
  std::set<std::filesystem::path> folders;  // written while syncs wait
  int syncs = 0;
};
DeferredState& Deferred() { return NeverDestroyed<DeferredState>(); }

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

constexpr std::string_view kTempMark = ".~ksb";
constexpr std::size_t kTempUnique = 6;  // mkstemp's characters

// The process that made a temporary file of ours, from its name; 0 for any other name.
pid_t TempWriter(std::string_view name) {
  // The least a name can hold is the leading dot, the five-character mark, one digit, a dot and
  // six characters, 14 in all. In ".a.~ksb4242.k3x9q0" the last dot is at 11 and the mark at 2,
  // which leaves "4242" as the pid.
  if (name.size() < 1 + kTempMark.size() + 2 + kTempUnique || name.front() != '.') return 0;
  const std::size_t dot = name.size() - kTempUnique - 1;
  if (name[dot] != '.') return 0;
  // Searched from the right, so a target whose own name contains the mark does not mislead it.
  const std::size_t mark = name.rfind(kTempMark, dot);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view digits = name.substr(mark + kTempMark.size(), dot - mark - kTempMark.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

// Only ESRCH means gone; a process of another user answers EPERM and counts as running.
bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A leftover goes only when its writer has ended and no one holds its lock.
bool RemoveIfDead(int dirFd, const char* name, const std::function<bool(pid_t)>& writerEnded) {
  const pid_t writer = TempWriter(name);
  if (writer == 0 || !writerEnded(writer)) return false;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of that name from blocking the
  // open. The file is removed while our lock on it is held.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    removed = ::unlinkat(dirFd, name, 0) == 0;
  ::close(fd);
  return removed;
}

std::unordered_set<std::string>& SweptFolders() { return NeverDestroyed<std::unordered_set<std::string>>(); }

}  // namespace

void RemoveDeadTempsOnce(const std::filesystem::path& folder) {
  // Folders are told apart by their text, so two spellings of one folder are each swept once.
  if (SweptFolders().insert(folder.string()).second) RemoveDeadTemps(folder);
}

std::filesystem::path TempNameBeside(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  RemoveDeadTempsOnce(dir);
  static std::uint64_t next = std::random_device()();
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string unique;
  // Writes the number in base 36, lowest digit first and filled with zeros: 37 gives "110000". The
  // counter starts at random and then rises, so successive names in one process differ.
  for (std::uint64_t n = next++; unique.size() < kTempUnique; n /= 36) unique += kDigits[n % 36];
  return dir / ("." + target.filename().string() + std::string(kTempMark) + std::to_string(::getpid()) + "." + unique);
}

int OpenTemp(const std::filesystem::path& name) {
  // O_EXCL makes an existing file an error instead of opening it. The lock taken next lasts until
  // the descriptor is closed and keeps sweeps away.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp) {
  for (int tries = 0; tries < 100; ++tries) {
    temp = TempNameBeside(target);
    // Only a name already taken is worth another try; any other error returns at once with errno
    // still set.
    if (const int fd = OpenTemp(temp); fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int RemoveDeadTemps(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // Pids wrap: a killed writer's pid may be another process's now. The holder of the prefix's
  // run lock knows that every earlier writer of the prefix has ended.
  std::optional<bool> underRunLock;
  const auto writerEnded = [&](pid_t pid) {
    if (ProcessIsGone(pid)) return true;
    // Asked at most once a sweep, and only when some writer's pid is still in use.
    if (!underRunLock) underRunLock = PrefixRunLock::HeldOver(folder);
    return *underRunLock;
  };
  int removed = 0;
  while (const dirent* entry = ::readdir(dir))
    if (RemoveIfDead(::dirfd(dir), entry->d_name, writerEnded)) ++removed;
  ::closedir(dir);
  return removed;
}

TDeferredSync::TDeferredSync() { ++Deferred().open; }

TDeferredSync::~TDeferredSync() {
  DeferredState& state = Deferred();
  if (--state.open > 0) return;
  // A sync of the file system of each folder written to takes every file and rename along.
  for (const std::filesystem::path& dir : state.folders) SyncFolder(dir, true);
  state.folders.clear();
}

int InjectedWriteError(const std::filesystem::path& file) {
  if (WriteFaults().empty()) return 0;
  std::error_code ec;
  // Both sides are made canonical, so links and ".." do not hide a match. Comparison is by path
  // component: a fault on /a/b hits /a/b/c but not /a/bc.
  const std::filesystem::path p = std::filesystem::weakly_canonical(file, ec);
  for (const WriteFault& f : WriteFaults()) {
    const auto [end, _] = std::mismatch(f.below.begin(), f.below.end(), p.begin(), p.end());
    if (end == f.below.end()) return f.err;
  }
  return 0;
}

int WriteFileAtomically(const std::filesystem::path& target, std::string_view content, int abandonWith) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::filesystem::path temp;
  const int fd = CreateTempBeside(target, temp);
  if (fd < 0) return errno;
  struct stat st {};
  // An existing regular file passes its permissions on; otherwise 0644 applies. lstat does not
  // follow a link, and the rename replaces the link itself.
  const mode_t mode = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
  int err = 0;
  const bool deferred = Deferred().open > 0;
  if (const int injected = InjectedWriteError(target)) {
    err = injected;
  } else if (!WriteAll(fd, content) || ::fchmod(fd, mode) != 0 || (!deferred && !Sync(fd))) {
    err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  // A nonzero abandonWith gives up after a complete write but before the rename, so the target
  // keeps its old content and the caller gets that code back.
  if (err == 0 && abandonWith != 0) err = abandonWith;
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

// Does not consult Deferred(): both syncs happen at once even while a TDeferredSync is open. The
// folder is synced only after the data has succeeded.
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

void FailWrites(const std::filesystem::path& path, int err) {
  std::error_code ec;
  WriteFaults().push_back({std::filesystem::weakly_canonical(path, ec), err});
}

void ClearWriteFaults() { WriteFaults().clear(); }
}  // namespace testing

}  // namespace win
