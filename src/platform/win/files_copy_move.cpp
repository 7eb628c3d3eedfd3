// Deleting, copying and moving files, now or at the next restart.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"

namespace fs = std::filesystem;

namespace win {

namespace {

// The last component of a Windows path as the caller spelled it.
std::string LastComponent(std::string_view path) {
  // Letter case is kept on purpose: MoveFileEx takes its new spelling from here when a move
  // changes only the case. "C:\DOCS\Read.me" gives "Read.me", and a path without a backslash is
  // returned whole.
  const std::string norm = NormalizeWindowsPath(path);
  const auto slash = norm.find_last_of('\\');
  return slash == std::string::npos ? norm : norm.substr(slash + 1);
}

// UTIME_OMIT leaves the access time as it is; only the modification time is set.
bool SetModificationTime(const fs::path& p, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

}  // namespace

// The entry itself is examined with lstat, so a link is removed as a link, whatever its target is.
// Folders and read-only regular files are refused before anything is touched.
bool DeleteFile(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return false;
  struct stat st {};
  if (::lstat(p->c_str(), &st) != 0) return Fail(ErrnoToError(errno, *p));
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))) return Fail(ERROR_ACCESS_DENIED);
  if (IsInUse(*p)) return Fail(ERROR_SHARING_VIOLATION);
  // The quotas and the size in st are gathered while the file still exists; the room is given back
  // only after the unlink succeeded.
  const QuotaList quotas = QuotasFor(*p);
  // An injected error is put into errno, so it takes the same way through ErrnoToError as a real
  // unlink failure.
  const auto unlink = [&] {
    if (const int err = InjectedWriteError(*p)) {
      errno = err;
      return false;
    }
    return ::unlink(p->c_str()) == 0;
  };
  if (!ChangeFolderEntries({{*p, false}}, unlink)) return Fail(ErrnoToError(errno, *p));
  if (S_ISREG(st.st_mode)) Charge(quotas, -static_cast<std::int64_t>(st.st_size));
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Checks both ends, copies the bytes, lets the new file take its name, then sets date and mode by
// that name. The source's stat is taken once at the start and supplies the date and mode at the
// end.
bool CopyFile(std::string_view source, std::string_view dest, bool failIfExists) {
  const auto src = Locate(source);
  if (!src) return false;
  const auto dst = Locate(dest);
  if (!dst) return false;
  const auto srcStat = StatOf(*src);
  if (!srcStat) return Fail(ErrnoToError(errno, *src));
  if (S_ISDIR(srcStat->st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (const auto dstStat = StatOf(*dst)) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dstStat->st_mode) || IsReadOnly(*dstStat)) return Fail(ERROR_ACCESS_DENIED);
    // Truncating the destination would destroy the source.
    if (dstStat->st_dev == srcStat->st_dev && dstStat->st_ino == srcStat->st_ino) return Fail(ERROR_SHARING_VIOLATION);
  }

  File in = File::Open(source, OpenMode::Read);
  if (!in.IsOpen()) return false;
  // The two modes need different cleanup. CreateNew writes straight at the destination's name and
  // fails if a file turned up there since the check above; Create writes beside it, and the old
  // file stays until Close.
  File out = File::Open(dest, failIfExists ? OpenMode::CreateNew : OpenMode::Create);
  if (!out.IsOpen()) return false;

  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // Read returns a short count both at the end of the file and on an error, and leaves the last
    // error alone at the end. Clearing it first is what tells the two apart. A 150,000-byte file
    // comes as 65,536, 65,536, 18,928 and then 0 bytes with no error, which ends the loop.
    SetLastError(ERROR_SUCCESS);
    const std::size_t got = in.Read(buffer.data(), buffer.size());
    std::uint32_t error = GetLastError();
    if (got == 0 && error == ERROR_SUCCESS) break;
    if (error == ERROR_SUCCESS && out.Write(buffer.data(), got) == got) continue;
    // The read error comes first, else the one Write set. It is held in a local because the
    // cleanup below changes the last error.
    error = error == ERROR_SUCCESS ? GetLastError() : error;
    // No partial copy is left behind.
    if (failIfExists) {
      out.Close();
      DeleteFile(dest);
    } else {
      out.Discard();
    }
    return Fail(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
  // Close is where a replacing copy takes its name, so its failure is the copy's failure. The date
  // and mode must wait until after it: they go by name and would otherwise land on the old file.
  if (!out.Close()) return false;
  SetModificationTime(*dst, srcStat->st_mtim);
  // The copy keeps what the source's attributes say: read-only, or a program that runs.
  if (IsReadOnly(*srcStat) || (srcStat->st_mode & 0111)) ::chmod(dst->c_str(), srcStat->st_mode & 07777);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool MoveFile(std::string_view source, std::string_view dest) {
  return MoveFileEx(source, dest, MOVEFILE_COPY_ALLOWED);
}

namespace {

constexpr const char* SessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* PendingRenamesValue = "PendingFileRenameOperations";

// A path as the restart's rename pass names it: "\??\" and the full path.
std::string NtPathName(std::string_view path) { return "\\??\\" + NormalizeWindowsPath(path); }

// A REG_MULTI_SZ of source and target pairs; a pair's target may be empty, so the list
// is read pair by pair up to an empty source.
std::vector<PendingRename> ParsePendingRenames(const std::string& list) {
  // Each call of next returns one NUL-terminated string and steps past its terminator.
  // "A\0B\0C\0\0\0" yields the pairs (A, B) and (C, empty); the last NUL then reads as an empty
  // source and ends the list.
  std::size_t pos = 0;
  const auto next = [&] {
    // With no terminator left, find gives npos and min cuts it to the end of the data, so the last
    // string is still read.
    const std::size_t end = std::min(list.find('\0', pos), list.size());
    std::string item = list.substr(pos, end - pos);
    pos = end + 1;
    return item;
  };
  std::vector<PendingRename> renames;
  while (pos < list.size()) {
    std::string source = next();
    if (source.empty()) break;
    std::string target = pos < list.size() ? next() : std::string();
    renames.push_back({std::move(source), std::move(target)});
  }
  return renames;
}

// A missing value and one that is not REG_MULTI_SZ both read as an empty list.
std::vector<PendingRename> ReadPendingRenames(HKEY key) {
  const auto data = QueryValue(key, PendingRenamesValue);
  if (!data || data->type != REG_MULTI_SZ) return {};
  return ParsePendingRenames(data->bytes);
}

// Writes the list as NT keeps it: a REG_MULTI_SZ of pairs; an empty list removes the value.
LSTATUS StorePendingRenames(HKEY key, const std::vector<PendingRename>& renames) {
  // Removing a value that is not there counts as success, since the wanted state is reached.
  if (renames.empty()) {
    const LSTATUS rc = RegDeleteValue(key, PendingRenamesValue);
    return rc == ERROR_FILE_NOT_FOUND ? LSTATUS{ERROR_SUCCESS} : rc;
  }
  // Each string carries its own NUL and one more closes the list, so a single delete of A is
  // stored as "A\0\0\0". The length is passed explicitly because the data has NULs inside.
  std::string list;
  for (const auto& r : renames) {
    list += r.source;
    list += '\0';
    list += r.target;
    list += '\0';
  }
  list += '\0';
  return RegSetValueEx(key, PendingRenamesValue, REG_MULTI_SZ, list.data(), static_cast<std::uint32_t>(list.size()));
}

// Appends a source and target pair to the pending renames, as NT keeps them: the target
// empty for a delete and marked "!" when it may be replaced. The list reaches the disk
// before the call returns.
bool AddPendingRename(std::string_view source, std::string_view dest, bool replace) {
  if (NormalizeWindowsPath(source).empty() || (!dest.empty() && NormalizeWindowsPath(dest).empty()))
    return Fail(ERROR_INVALID_NAME);
  RegKey key;
  // Query access is needed besides set access: the whole value is read, extended and written back.
  LSTATUS rc = key.Create(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(rc));
  auto renames = ReadPendingRenames(key.get());
  renames.push_back({NtPathName(source), dest.empty() ? std::string() : (replace ? "!" : "") + NtPathName(dest)});
  rc = StorePendingRenames(key.get(), renames);
  if (rc == ERROR_SUCCESS) rc = RegFlushKey(key.get());
  if (rc != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(rc));
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

std::vector<PendingRename> ReadPendingRenames() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) return {};
  return ReadPendingRenames(key.get());
}

bool RemovePendingRenames(const std::vector<PendingRename>& gone) {
  RegKey key;
  LSTATUS rc = key.Open(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
  // Without the key there are no pending renames, so there is nothing to take out and the call
  // succeeds.
  if (rc == ERROR_FILE_NOT_FOUND) return SetLastError(ERROR_SUCCESS), true;
  if (rc != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(rc));
  std::vector<PendingRename> renames = ReadPendingRenames(key.get());
  bool changed = false;
  // The list is read afresh above, so pairs added since the caller's own read survive. Source and
  // target must both match exactly, "!" included, and a pair given twice takes out up to two equal
  // entries.
  for (const PendingRename& pair : gone)
    if (const auto found = std::find(renames.begin(), renames.end(), pair); found != renames.end()) {
      renames.erase(found);
      changed = true;
    }
  // An unchanged list is neither written nor flushed.
  if (!changed) return SetLastError(ERROR_SUCCESS), true;
  rc = StorePendingRenames(key.get(), renames);
  if (rc == ERROR_SUCCESS) rc = RegFlushKey(key.get());
  if (rc != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(rc));
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::string PendingRenamePath(std::string_view name) {
  if (name.starts_with('!')) name.remove_prefix(1);
  if (name.starts_with("\\??\\") || name.starts_with("\\\\?\\")) name.remove_prefix(4);
  return std::string(name);
}

bool DeletedAtRestart(std::string_view path) {
  const std::optional<fs::path> file = ResolvePath(path);
  if (!file) return false;
  // Both names are resolved to host paths before comparing, so different spellings of one file can
  // match. A name that does not resolve matches nothing.
  const auto same = [&](std::string_view other) {
    const std::optional<fs::path> resolved = ResolvePath(PendingRenamePath(other));
    return resolved && *resolved == *file;
  };
  for (const PendingRename& rename : ReadPendingRenames())
    if (rename.target.empty() && same(rename.source)) return true;
  // The 95 family's WININIT.INI deletes what its [Rename] section moves onto NUL.
  const std::string wininit = GetWindowsDirectory() + "\\WININIT.INI";
  if (GetFileAttributes(wininit) == INVALID_FILE_ATTRIBUTES) return false;
  // Entries in [Rename] read destination=source, so the key is compared with NUL, in any letter
  // case, and the value names the file that goes.
  for (const auto& [dest, source] : GetPrivateProfileSection("Rename", wininit))
    if (lstrcmpi(dest, "NUL") == 0 && same(source)) return true;
  return false;
}

// A delayed move is only recorded and returns early. Otherwise the order is: checks, quota room,
// rename, and only then the quota charges, so a failed rename leaves the accounts unchanged.
bool MoveFileEx(std::string_view source, std::string_view dest, std::uint32_t flags) {
  constexpr std::uint32_t known =
      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH | MOVEFILE_DELAY_UNTIL_REBOOT;
  if ((flags & ~known) != 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
    if ((flags & MOVEFILE_COPY_ALLOWED) != 0) return Fail(ERROR_INVALID_PARAMETER);
    // The 95 family has no delayed moves; its programs write WININIT.INI instead.
    OSVERSIONINFO version;
    if (GetVersionEx(version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
      return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    return AddPendingRename(source, dest, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  }
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  const auto src = Locate(source);
  if (!src) return false;
  auto dst = Locate(dest);
  if (!dst) return false;
  struct stat srcStat {};
  if (::lstat(src->c_str(), &srcStat) != 0) return Fail(ErrnoToError(errno, *src));
  const bool isDir = S_ISDIR(srcStat.st_mode);
  // A file another program holds open can be neither renamed nor replaced.
  if (IsInUse(*src) || (replace && IsInUse(*dst))) return Fail(ERROR_SHARING_VIOLATION);
  std::uint64_t replacedSize = 0;  // the destination file that goes
  struct stat dstStat {};
  if (::lstat(dst->c_str(), &dstStat) == 0) {
    // The inode alone is not enough: two hard links to one file share it but are separate names.
    // Only when the canonical paths agree too is it one entry under another spelling.
    const bool sameEntry =
        dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino && Canonical(*dst) == Canonical(*src);
    if (sameEntry) {
      // Only the letter case changes: the name is taken as the caller wrote it.
      dst = dst->parent_path() / HostNameFromAnsi(LastComponent(dest));
      if (*dst == *src) return SetLastError(ERROR_SUCCESS), true;
    } else {
      if (!replace) return Fail(ERROR_ALREADY_EXISTS);
      if (isDir || S_ISDIR(dstStat.st_mode) || IsReadOnly(dstStat)) return Fail(ERROR_ACCESS_DENIED);
      if (S_ISREG(dstStat.st_mode)) replacedSize = static_cast<std::uint64_t>(dstStat.st_size);
    }
  }
  // A folder cannot go beneath itself. Caught here, it gives a clear error; rename would answer
  // EINVAL, which the fallback below takes for missing RENAME_NOREPLACE support.
  if (isDir && IsUnder(Canonical(*dst), Canonical(*src))) return Fail(ERROR_ACCESS_DENIED);

  // A quota that covers both ends sees the moved bytes neither come nor go, so only the quotas on
  // one side count. When there are none, the walk through the tree for its size is skipped.
  const QuotaList srcQuotas = QuotasFor(*src);
  const QuotaList dstQuotas = QuotasFor(*dst);
  const QuotaList gaining = Without(dstQuotas, srcQuotas);
  const QuotaList losing = Without(srcQuotas, dstQuotas);
  const std::uint64_t size = gaining.empty() && losing.empty() ? 0 : TreeSize(*src);
  // The replaced file's room comes back to the quotas of the destination.
  if (size > replacedSize && Room(gaining) < size - replacedSize) return Fail(ERROR_DISK_FULL);

  const bool moved = ChangeFolderEntries({{*src, false}, {*dst, true}}, [&] {
    // RENAME_NOREPLACE has the kernel refuse a destination that appeared after the lstat above.
    // Where the kernel or file system does not know the flag (EINVAL, ENOSYS), plain rename is
    // used.
    int rc = replace ? ::rename(src->c_str(), dst->c_str())
                     : ::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(src->c_str(), dst->c_str());
    return rc == 0;
  });
  if (!moved) {
    if (errno == EXDEV && !isDir && (flags & MOVEFILE_COPY_ALLOWED) != 0) {
      // Another volume: Windows copies the file and removes the original.
      if (!CopyFile(source, dest, !replace)) return false;
      return DeleteFile(source);
    }
    // EEXIST comes from a destination that appeared meanwhile, and gets the same code as the check
    // above.
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToError(errno, *src));
  }
  // The rename is an entry in the folder, so it is the folder that is synced. The move has already
  // happened, and a failure here does not change the result.
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    const int dir = ::open(dst->parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  // The replaced file's bytes go back to every quota of the destination, shared ones included,
  // while the moved bytes touch only the quotas on one side. In the 700 over 500 case a gaining
  // quota ends 200 fuller.
  Charge(dstQuotas, -static_cast<std::int64_t>(replacedSize));
  Charge(losing, -static_cast<std::int64_t>(size));
  Charge(gaining, static_cast<std::int64_t>(size));
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win
