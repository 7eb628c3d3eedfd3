// A file written whole beside the one it replaces and put in its place when closed.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win/atomic_file.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

namespace {

// The process's umask, read without changing it where the kernel tells it.
mode_t ProcessUmask() {
  // Read at every call (a program may change its umask), through a status file kept open
  // for the process: opening it costs more than the read, and each file extracted asks.
  static int status = -1;
  static pid_t owner = 0;
  const pid_t self = ::getpid();
  if (status >= 0 && owner != self) {
    // A child of a fork holds its parent's file.
    ::close(status);
    status = -1;
  }
  if (status < 0) {
    status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    owner = self;
  }
  if (status >= 0) {
    char text[512];
    const ssize_t got = ::pread(status, text, sizeof text - 1, 0);
    if (got > 0) {
      text[got] = '\0';
      unsigned mask = 0;
      if (const char* line = std::strstr(text, "\nUmask:"); line && std::sscanf(line, "\nUmask: %o", &mask) == 1)
        return static_cast<mode_t>(mask);
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

namespace {

// An unnamed file is given its name through its descriptor's entry in /proc.
bool UnnamedFilesCanBeLinked() {
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  return procMounted && !Faults().noUnnamedFiles;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

File File::CreateReplacing(std::string_view dest) {
  File file;
  const auto p = Locate(dest);
  if (!p) return file;
  if (IsForcedFailure(*p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  const fs::path dir = p->parent_path();
  RemoveDeadTempsOnce(dir);
  // The kernel gives an unnamed file the user's mode, as any new file.
  int fd = -1;
  if (UnnamedFilesCanBeLinked())
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  else
    errno = EOPNOTSUPP;
  if (fd >= 0) {
    file.unnamed_ = true;
  } else if (errno == ENOENT || errno == ENOTDIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return file;
  } else {
    // A file system without unnamed files (a floppy's).
    fd = CreateTempFileBeside(*p, file.temp_);
    if (fd < 0) return file;
  }
  file.fd_ = fd;
  file.newFileMode_ = true;
  file.replaced_ = *p;
  file.path_ = std::string(dest);
  file.quotas_ = QuotasFor(*p);
  file.writeError_ = InjectedWriteError(*p);
  SetLastError(ERROR_SUCCESS);
  return file;
}

// CreateReplacing's file takes its name; false with the last error set, and then the old
// file stays.
bool File::TakePlace() {
  const std::string self = unnamed_ ? DescriptorPath(fd_) : std::string();
  const auto link = [&](const fs::path& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  const auto dropTemp = [&] {
    if (!unnamed_) ChangeFolderEntries({{temp_, false}}, [&] { return ::unlink(temp_.c_str()) == 0; });
  };
  if (const int err = PlacingError(replaced_)) {
    dropTemp();
    return Fail(ErrnoToError(err, replaced_));
  }
  if (!unnamed_ && ::fchmod(fd_, 0666 & ~ProcessUmask()) != 0) {
    const int err = errno;
    dropTemp();
    return Fail(ErrnoToError(err, replaced_));
  }
  // Nothing has the name: the new file gets it in one step.
  if (unnamed_) {
    if (ChangeFolderEntries({{replaced_, true}}, [&] { return link(replaced_); })) return true;
    if (errno != EEXIST) return Fail(ErrnoToError(errno, replaced_));
  }
  struct stat old {};
  const bool hadFile = ::lstat(replaced_.c_str(), &old) == 0;
  std::uint32_t refused = ERROR_SUCCESS;
  if (hadFile && (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && IsReadOnly(old))))
    refused = ERROR_ACCESS_DENIED;
  else if (IsInUse(replaced_))
    refused = ERROR_SHARING_VIOLATION;
  if (refused != ERROR_SUCCESS) {
    dropTemp();
    return Fail(refused);
  }
  // Linked under a private name first, then renamed over the old one in one step.
  if (unnamed_) {
    temp_ = TempNameBeside(replaced_);
    ::flock(fd_, LOCK_EX | LOCK_NB);
  }
  const bool linkFirst = unnamed_;
  const auto replace = [&] {
    if (linkFirst && !link(temp_)) return false;
    if (::rename(temp_.c_str(), replaced_.c_str()) == 0) return true;
    const int err = errno;
    ::unlink(temp_.c_str());
    errno = err;
    return false;
  };
  const bool placed = linkFirst ? ChangeFolderEntries({{replaced_, true}}, replace)
                                : ChangeFolderEntries({{temp_, false}, {replaced_, true}}, replace);
  if (!placed) return Fail(ErrnoToError(errno, replaced_));
  if (hadFile && S_ISREG(old.st_mode)) Charge(quotas_, -static_cast<std::int64_t>(old.st_size));
  return true;
}

bool File::Close() {
  bool placed = true;
  if (newFileMode_ && fd_ >= 0) {
    placed = TakePlace();
  } else if (!temp_.empty() && fd_ >= 0) {
    struct stat old {};
    const bool hadFile = ::lstat(replaced_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = hadFile ? old.st_mode & 07777 : 0666 & ~ProcessUmask();
    placed = ::fchmod(fd_, mode) == 0 &&
             ChangeFolderEntries({{temp_, false}, {replaced_, true}},
                                 [&] { return ::rename(temp_.c_str(), replaced_.c_str()) == 0; });
    if (!placed) {
      SetLastError(ErrnoToError(errno, replaced_));
      ::unlink(temp_.c_str());
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  temp_.clear();
  replaced_.clear();
  quotas_.clear();
  writeError_ = 0;
  unnamed_ = newFileMode_ = false;
  return placed;
}

void File::Discard() {
  if (unnamed_ && fd_ >= 0) Charge(quotas_, -Size());
  unnamed_ = newFileMode_ = false;
  if (!temp_.empty() && fd_ >= 0) {
    // What the dropped contents took goes back to the quotas.
    Charge(quotas_, -Size());
    ChangeFolderEntries({{temp_, false}}, [&] { return ::unlink(temp_.c_str()) == 0; });
  }
  temp_.clear();
  Close();
}

}  // namespace win
