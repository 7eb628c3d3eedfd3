// Making and removing folders, and the room left on a disk.
#include "platform/win/files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/win/atomic_file.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

// Makes and removes folders and reports free space for Windows paths. Locate turns a path into a
// host path, or sets the last error and ends the call. Changes to the disk run inside
// ChangeFolderEntries, which is told whether the entry appears (true) or goes (false), and errno
// is then turned into a Windows code. MakeSureDirectoryPathExists repeats CreateDirectory level by
// level.
bool CreateDirectory(std::string_view path) {
  const auto p = Locate(path, MAX_DIRECTORY_PATH);
  if (!p) return false;
  if (NormalizeWindowsPath(path).size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // a drive's root
  if (!ChangeFolderEntries({{*p, true}}, [&] { return ::mkdir(p->c_str(), 0777) == 0; })) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno, *p));
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool MakeSureDirectoryPathExists(std::string_view path) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string norm = NormalizeWindowsPath(path);
  if (norm.empty()) return Fail(ERROR_INVALID_NAME);
  if (PathIsDirectory(norm)) return true;
  // Starting at 3 skips the drive: C:\a\b gives C:\a, then the whole path once no backslash is
  // left.
  for (std::size_t end = norm.find('\\', 3);; end = norm.find('\\', end + 1)) {
    const std::string part = norm.substr(0, end);
    // A level that fails ends the walk with CreateDirectory's error; levels already made stay.
    if (!PathIsDirectory(part) && !CreateDirectory(part)) return false;
    if (end == std::string::npos) break;
  }
  return true;
}

bool RemoveDirectory(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return false;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder gets ERROR_DIRECTORY.
  if (::lstat(p->c_str(), &st) != 0) return Fail(ErrnoToError(errno, *p));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsInUse(*p)) return Fail(ERROR_SHARING_VIOLATION);
  if (!ChangeFolderEntries({{*p, false}}, [&] { return ::rmdir(p->c_str()) == 0; })) {
    // POSIX lets rmdir report a folder with contents as EEXIST.
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno, *p));
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool GetDiskFreeSpaceEx(std::string_view path, std::uint64_t& freeBytesAvailable) {
  const auto p = Locate(path);
  if (!p) return false;
  std::error_code ec;
  // statvfs needs something that exists, so a folder not yet made is measured at its nearest
  // existing parent.
  fs::path probe = *p;
  while (!fs::exists(probe, ec) && probe.has_relative_path()) probe = probe.parent_path();
  struct statvfs vfs {};
  if (::statvfs(probe.c_str(), &vfs) != 0) return Fail(ErrnoToError(errno, probe));
  const std::uint64_t disk = Faults().fileSystemFree.value_or(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize);
  freeBytesAvailable = std::min(disk, Room(QuotasFor(probe)));
  return true;
}

}  // namespace win
