/*
 * Carries out Windows file calls on the host's file system. A path goes through Locate, which
 * checks it by Windows rules and finds its host path; POSIX calls then do the work and their errno
 * becomes the last error. Calls that create, rename or delete an entry run as callbacks of
 * ChangeFolderEntries, which is told the names, true for one added and false for one removed. A
 * File that replaces another is written apart and takes the name in Close, or is given up in
 * Discard. Quotas and faults set for tests act inside these same calls.
 */
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"

namespace fs = std::filesystem;

namespace win {

// A test's capacity on a folder. The bytes in use are counted once when the quota
// is set and then kept up to date by every write, truncation, copy, move and delete.
struct FolderQuota {
  // Kept in canonical form, because QuotasFor compares it with canonical paths.
  fs::path root;
  std::uint64_t capacity = 0;
  // Can exceed the capacity when the folder held more than that at the start; Room then gives 0.
  std::uint64_t used = 0;
};

namespace {

using QuotaList = std::vector<std::shared_ptr<FolderQuota>>;

// What the testing functions have switched on. Its paths are canonical, as the lookups below
// compare them with Canonical(p).
struct TestFaults {
  QuotaList quotas;
  std::vector<fs::path> failOpen;
  std::vector<std::pair<fs::path, int>> failPlacing;  // and the system error it gets
  std::vector<fs::path> inUse;
  bool noUnnamedFiles = false;
};

TestFaults& Faults() {
  static TestFaults faults;
  return faults;
}

bool Fail(std::uint32_t code) {
  SetLastError(code);
  return false;
}

// Windows tells a missing file from a missing folder on the way to it.
std::uint32_t NotFoundCode(const fs::path& p) {
  std::error_code ec;
  // For a missing C:\a\b.txt this gives code 2 while C:\a exists and code 3 when it does not.
  return fs::is_directory(p.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::uint32_t ErrnoToError(int err, const fs::path& p) {
  // Parks the errno for the SetLastError that follows. When NotFoundCode changes the code to
  // ERROR_PATH_NOT_FOUND, it no longer matches the parked one and the errno is not taken over.
  const std::uint32_t code = ErrorFromErrno(err);
  return err == ENOENT ? NotFoundCode(p) : code;
}

// The backslash is not listed, since Locate runs this over a whole path in which it separates the
// components.
bool IsInvalidNameChar(unsigned char c) { return c < 32 || std::strchr("<>:\"|?*", c) != nullptr; }

// Checks a Windows path as the API does before it touches the disk, and finds its file.
std::optional<fs::path> Locate(std::string_view path, std::size_t limit = MAX_PATH) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const std::string norm = NormalizeWindowsPath(path);
  if (norm.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  // The limit includes a terminating zero, so the longest path accepted has limit - 1 characters.
  if (norm.size() >= limit) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  // Skips the drive letter and its colon, which the check would refuse.
  if (std::any_of(norm.begin() + 2, norm.end(),
                  [](char c) { return IsInvalidNameChar(static_cast<unsigned char>(c)); })) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  auto resolved = ResolvePath(norm);
  if (!resolved) SetLastError(ERROR_PATH_NOT_FOUND);
  return resolved;
}

// Follows symbolic links, so a link shows its target; the calls that move or remove an entry use
// lstat instead. On failure errno is left for the caller to translate.
std::optional<struct stat> StatOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Wine shows a file without write permission as read-only, and Windows refuses to
// change or delete such a file.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

std::uint32_t AttributesOf(const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? std::uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u;
  if (IsReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  // Windows gives FILE_ATTRIBUTE_NORMAL only on its own, so it appears when no other attribute is
  // set.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Also works for a file that does not exist yet: weakly_canonical resolves the leading part that
// does and appends the rest.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// Compares whole components, not characters: /a/bc is not under /a/b, while /a/b counts as under
// itself.
bool IsUnder(const fs::path& p, const fs::path& root) {
  auto mismatch = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return mismatch.first == root.end();
}

QuotaList QuotasFor(const fs::path& p) {
  QuotaList out;
  // Spares ordinary runs the canonical form, which has to ask the disk.
  if (Faults().quotas.empty()) return out;
  const fs::path c = Canonical(p);
  for (const auto& q : Faults().quotas) {
    if (IsUnder(c, q->root)) out.push_back(q);
  }
  return out;
}

// Quotas can nest, and the tightest decides: with 10 and 4 bytes left the room is 4. An empty list
// leaves the maximum, which means no limit.
std::uint64_t Room(const QuotaList& quotas) {
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
  for (const auto& q : quotas) room = std::min(room, q->used >= q->capacity ? 0 : q->capacity - q->used);
  return room;
}

// Does not check the capacity; a caller that makes a file grow asks Room first. Freeing more than
// was counted stops at 0 instead of wrapping round.
void Charge(const QuotaList& quotas, std::int64_t delta) {
  for (const auto& q : quotas) {
    if (delta >= 0) {
      q->used += static_cast<std::uint64_t>(delta);
    } else {
      const auto freed = static_cast<std::uint64_t>(-delta);
      q->used = q->used > freed ? q->used - freed : 0;
    }
  }
}

// Quotas in a that b does not share.
QuotaList Without(const QuotaList& a, const QuotaList& b) {
  QuotaList out;
  for (const auto& q : a) {
    if (std::find(b.begin(), b.end(), q) == b.end()) out.push_back(q);
  }
  return out;
}

// Adds up file sizes and does not report errors: a path that cannot be measured counts 0, and a
// folder that cannot be read ends the walk with the sum so far.
std::uint64_t TreeSize(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_directory(p, ec)) {
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
  }
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeEc;
    if (it->is_regular_file(sizeEc)) {
      const auto size = it->file_size(sizeEc);
      if (!sizeEc) total += size;
    }
  }
  return total;
}

// Goes by the paths a test named with HoldOpen.
bool IsInUse(const fs::path& p) {
  const auto& list = Faults().inUse;
  return !list.empty() && std::find(list.begin(), list.end(), Canonical(p)) != list.end();
}

// The errno that a test wants the final naming of this file to fail with, or 0.
int PlacingError(const fs::path& p) {
  for (const auto& [path, err] : Faults().failPlacing)
    if (path == Canonical(p)) return err;
  return 0;
}

bool IsForcedFailure(const fs::path& p) {
  const auto& list = Faults().failOpen;
  return !list.empty() && std::find(list.begin(), list.end(), Canonical(p)) != list.end();
}

// The last component of a Windows path as the caller spelled it.
std::string LastComponent(std::string_view path) {
  const std::string norm = NormalizeWindowsPath(path);
  const auto slash = norm.find_last_of('\\');
  return slash == std::string::npos ? norm : norm.substr(slash + 1);
}

bool SetModificationTime(const fs::path& p, const timespec& when) {
  // UTIME_OMIT leaves the access time as it is.
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

}  // namespace

// Asks ResolvePath directly instead of Locate, so the checks of length and characters do not
// apply, and it sets no error code of its own.
std::uint32_t GetFileAttributes(std::string_view path) {
  bool missing = false;
  const auto p = ResolvePath(path, missing);
  const auto st = p && !missing ? StatOf(*p) : std::nullopt;
  return st ? AttributesOf(*st) : INVALID_FILE_ATTRIBUTES;
}

bool PathIsDirectory(std::string_view path) {
  const std::uint32_t attributes = GetFileAttributes(path);
  // The failure value has all bits set and would pass the directory test, so it is ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileAttributesEx(std::string_view path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  const auto p = Locate(path);
  if (!p) return false;
  const auto st = StatOf(*p);
  if (!st) return Fail(ErrnoToError(errno, *p));
  data = {AttributesOf(*st), UnixToFileDate(st->st_mtime), S_ISDIR(st->st_mode) ? 0 : st->st_size};
  return true;
}

bool DeleteFile(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return false;
  struct stat st {};
  // Looks at the entry itself, because unlink removes a link and not its target.
  if (::lstat(p->c_str(), &st) != 0) return Fail(ErrnoToError(errno, *p));
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))) return Fail(ERROR_ACCESS_DENIED);
  if (IsInUse(*p)) return Fail(ERROR_SHARING_VIOLATION);
  const QuotaList quotas = QuotasFor(*p);
  // errno is read after ChangeFolderEntries returns, so the callback's value has to survive that
  // call; the other uses below depend on this too.
  if (!ChangeFolderEntries({{*p, false}}, [&] { return ::unlink(p->c_str()) == 0; }))
    return Fail(ErrnoToError(errno, *p));
  // Only a regular file gives bytes back; a link's target is still there.
  if (S_ISREG(st.st_mode)) Charge(quotas, -static_cast<std::int64_t>(st.st_size));
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Checks both ends first, then copies block by block. An existing destination stays whole until
// Close puts the copy in its place; with failIfExists the copy is written under its final name
// from the start.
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

  // Opening both ends as File objects makes quotas, injected faults and error codes apply to
  // copying as well.
  File in = File::Open(source, OpenMode::Read);
  if (!in.IsOpen()) return false;
  File out = File::Open(dest, failIfExists ? OpenMode::CreateNew : OpenMode::Create);
  if (!out.IsOpen()) return false;

  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // Read returns 0 both at the end of the file and on failure, and sets the code only on
    // failure. Clearing it first tells the two apart.
    SetLastError(ERROR_SUCCESS);
    const std::size_t got = in.Read(buffer.data(), buffer.size());
    std::uint32_t error = GetLastError();
    if (got == 0 && error == ERROR_SUCCESS) break;
    // A block cut short by a read error is not written: the error decides even when some bytes
    // arrived.
    if (error == ERROR_SUCCESS && out.Write(buffer.data(), got) == got) continue;
    // Saved now, because the clean-up below sets the last error itself.
    error = error == ERROR_SUCCESS ? GetLastError() : error;
    // No partial copy is left behind.
    if (failIfExists) {
      // CreateNew wrote under the final name, so the partial file must be deleted. Create wrote
      // beside the old file, which Discard leaves alone.
      out.Close();
      DeleteFile(dest);
    } else {
      out.Discard();
    }
    return Fail(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
  if (!out.Close()) return false;
  // Done after Close, when dst names the new contents and no further write can move the time.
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
  std::size_t pos = 0;
  const auto next = [&] {
    // A last item without its terminator runs to the end of the data.
    const std::size_t end = std::min(list.find('\0', pos), list.size());
    std::string item = list.substr(pos, end - pos);
    // This can step one past the end, which is why pos is compared with the size before each read.
    pos = end + 1;
    return item;
  };
  std::vector<PendingRename> renames;
  // Reading the items a, nothing, b, !c, nothing gives a with an empty target and b with !c; the
  // last empty source ends the list.
  while (pos < list.size()) {
    std::string source = next();
    if (source.empty()) break;
    std::string target = pos < list.size() ? next() : std::string();
    renames.push_back({std::move(source), std::move(target)});
  }
  return renames;
}

std::vector<PendingRename> ReadPendingRenames(HKEY key) {
  const auto data = QueryValue(key, PendingRenamesValue);
  // A missing value or one of another type counts as an empty list, and AddPendingRename then
  // writes a new one in its place.
  if (!data || data->type != REG_MULTI_SZ) return {};
  return ParsePendingRenames(data->bytes);
}

// Appends a source and target pair to the pending renames, as NT keeps them: a
// REG_MULTI_SZ of pairs, the target empty for a delete and marked "!" when it may be
// replaced. The list reaches the disk before the call returns.
bool AddPendingRename(std::string_view source, std::string_view dest, bool replace) {
  // An empty dest is allowed and means a delete; one that is given but cannot be normalised is
  // refused.
  if (NormalizeWindowsPath(source).empty() || (!dest.empty() && NormalizeWindowsPath(dest).empty()))
    return Fail(ERROR_INVALID_NAME);
  RegKey key;
  LSTATUS rc = key.Create(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<std::uint32_t>(rc));
  // The value is read, extended and written back whole, which keeps earlier entries and their
  // order.
  auto renames = ReadPendingRenames(key.get());
  renames.push_back({NtPathName(source), dest.empty() ? std::string() : (replace ? "!" : "") + NtPathName(dest)});
  std::string list;
  for (const auto& r : renames) {
    list += r.source;
    list += '\0';
    list += r.target;
    list += '\0';
  }
  // Reads as an empty source, the mark at which ParsePendingRenames stops.
  list += '\0';
  rc =
      RegSetValueEx(key.get(), PendingRenamesValue, REG_MULTI_SZ, list.data(), static_cast<std::uint32_t>(list.size()));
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

// Moves by renaming, and copies only when the rename reports another volume and the flags allow
// it. Flags, source, destination and quota room are checked before the disk is touched, and the
// quotas are charged after the rename has succeeded, so a refused move changes no count.
bool MoveFileEx(std::string_view source, std::string_view dest, std::uint32_t flags) {
  constexpr std::uint32_t known =
      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH | MOVEFILE_DELAY_UNTIL_REBOOT;
  if ((flags & ~known) != 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
    // A delayed move cannot become a copy, so Windows refuses the two flags together.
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
  // A link is moved itself, even when its target is gone, so it is not followed.
  if (::lstat(src->c_str(), &srcStat) != 0) return Fail(ErrnoToError(errno, *src));
  const bool isDir = S_ISDIR(srcStat.st_mode);
  // A file another program holds open can be neither renamed nor replaced.
  if (IsInUse(*src) || (replace && IsInUse(*dst))) return Fail(ERROR_SHARING_VIOLATION);
  // Moving 100 bytes over a file of 30 needs room for only 70 more.
  std::uint64_t replacedSize = 0;  // the destination file that goes
  struct stat dstStat {};
  if (::lstat(dst->c_str(), &dstStat) == 0) {
    // Device and inode alone would also match two hard links of one file, which are separate
    // entries; the canonical paths tell them apart.
    const bool sameEntry =
        dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino && Canonical(*dst) == Canonical(*src);
    // For a move of Readme.txt to README.TXT, Locate found the existing entry for both, so dst
    // still has the old spelling here.
    if (sameEntry) {
      // Only the letter case changes: the name is taken as the caller wrote it.
      dst = dst->parent_path() / HostNameFromAnsi(LastComponent(dest));
      if (*dst == *src) return SetLastError(ERROR_SUCCESS), true;
    } else {
      if (!replace) return Fail(ERROR_ALREADY_EXISTS);
      // Neither a folder nor a read-only file is replaced, and a folder replaces nothing.
      if (isDir || S_ISDIR(dstStat.st_mode) || IsReadOnly(dstStat)) return Fail(ERROR_ACCESS_DENIED);
      if (S_ISREG(dstStat.st_mode)) replacedSize = static_cast<std::uint64_t>(dstStat.st_size);
    }
  }
  // A folder cannot move into itself. A mere change of its case passes, because IsUnder compares
  // the components exactly.
  if (isDir && IsUnder(Canonical(*dst), Canonical(*src))) return Fail(ERROR_ACCESS_DENIED);

  const QuotaList srcQuotas = QuotasFor(*src);
  const QuotaList dstQuotas = QuotasFor(*dst);
  // A quota that covers both ends keeps its total; only one that covers a single end gains or
  // loses the source's bytes.
  const QuotaList gaining = Without(dstQuotas, srcQuotas);
  const QuotaList losing = Without(srcQuotas, dstQuotas);
  // Measuring walks the whole tree, so it is done only when some quota's total will change.
  const std::uint64_t size = gaining.empty() && losing.empty() ? 0 : TreeSize(*src);
  // The replaced file's room comes back to the quotas of the destination.
  if (size > replacedSize && Room(gaining) < size - replacedSize) return Fail(ERROR_DISK_FULL);

  const bool moved = ChangeFolderEntries({{*src, false}, {*dst, true}}, [&] {
    // With RENAME_NOREPLACE the kernel itself refuses a destination that appeared after the check
    // above.
    int rc = replace ? ::rename(src->c_str(), dst->c_str())
                     : ::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE);
    // A file system or kernel without that flag answers EINVAL or ENOSYS; the plain rename then
    // relies on the lstat above, which found no other entry there.
    if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(src->c_str(), dst->c_str());
    return rc == 0;
  });
  if (!moved) {
    // A folder is not copied to another volume; it falls through and fails with
    // ERROR_NOT_SAME_DEVICE.
    if (errno == EXDEV && !isDir && (flags & MOVEFILE_COPY_ALLOWED) != 0) {
      // Another volume: Windows copies the file and removes the original.
      if (!CopyFile(source, dest, !replace)) return false;
      return DeleteFile(source);
    }
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToError(errno, *src));
  }
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    // The new name is an entry of the folder, so it is the folder that has to be synced.
    const int dir = ::open(dst->parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  // The replaced file leaves every quota over the destination, including one that also covers the
  // source, so this charge does not go by gaining or losing.
  Charge(dstQuotas, -static_cast<std::int64_t>(replacedSize));
  Charge(losing, -static_cast<std::int64_t>(size));
  Charge(gaining, static_cast<std::int64_t>(size));
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool CreateDirectory(std::string_view path) {
  // Windows holds folders to a shorter limit than files, so that an 8.3 file name still fits
  // inside.
  const auto p = Locate(path, MAX_DIRECTORY_PATH);
  if (!p) return false;
  if (NormalizeWindowsPath(path).size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // a drive's root
  if (!ChangeFolderEntries({{*p, true}}, [&] { return ::mkdir(p->c_str(), 0777) == 0; })) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno, *p));
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Makes each missing level from the drive down: for C:\a\b first C:\a, then C:\a\b. Levels already
// made stay when a deeper one fails.
bool MakeSureDirectoryPathExists(std::string_view path) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string norm = NormalizeWindowsPath(path);
  if (norm.empty()) return Fail(ERROR_INVALID_NAME);
  if (PathIsDirectory(norm)) return true;
  for (std::size_t end = norm.find('\\', 3);; end = norm.find('\\', end + 1)) {
    const std::string part = norm.substr(0, end);
    if (!PathIsDirectory(part) && !CreateDirectory(part)) return false;
    if (end == std::string::npos) break;
  }
  return true;
}

bool RemoveDirectory(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return false;
  struct stat st {};
  if (::lstat(p->c_str(), &st) != 0) return Fail(ErrnoToError(errno, *p));
  // A link to a folder is refused here too, since lstat does not follow it.
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (!ChangeFolderEntries({{*p, false}}, [&] { return ::rmdir(p->c_str()) == 0; })) {
    // POSIX lets rmdir report a folder that still has entries as EEXIST instead of ENOTEMPTY.
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno, *p));
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Gives -1 on failure, with the last error set; 0 is the valid size of an empty file.
std::int64_t GetFileSize(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return -1;
  const auto st = StatOf(*p);
  if (!st) return SetLastError(ErrnoToError(errno, *p)), -1;
  if (S_ISDIR(st->st_mode)) return SetLastError(ERROR_ACCESS_DENIED), -1;
  return st->st_size;
}

bool GetDiskFreeSpaceEx(std::string_view path, std::uint64_t& freeBytesAvailable) {
  const auto p = Locate(path);
  if (!p) return false;
  std::error_code ec;
  // statvfs needs a path that exists, so the loop below climbs to the nearest parent that does.
  fs::path probe = *p;
  while (!fs::exists(probe, ec) && probe.has_relative_path()) probe = probe.parent_path();
  struct statvfs vfs {};
  if (::statvfs(probe.c_str(), &vfs) != 0) return Fail(ErrnoToError(errno, probe));
  // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize, not
  // f_bsize.
  const std::uint64_t disk = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  freeBytesAvailable = std::min(disk, Room(QuotasFor(probe)));
  return true;
}

// --- File ---

File::~File() { Close(); }

// Takes over the descriptor along with an unfinished replacement. The source is left with fd_ at
// -1 and no temporary name, so its destructor neither closes nor places anything.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      position_(std::exchange(other.position_, 0)),
      path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, {})),
      replaced_(std::exchange(other.replaced_, {})),
      quotas_(std::move(other.quotas_)),
      writeError_(std::exchange(other.writeError_, 0)),
      unnamed_(std::exchange(other.unnamed_, false)),
      newFileMode_(std::exchange(other.newFileMode_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Finishes this object's own file first, which may put it in place. The result is lost here,
    // so a caller that needs it calls Close beforehand.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    position_ = std::exchange(other.position_, 0);
    path_ = std::move(other.path_);
    temp_ = std::exchange(other.temp_, {});
    replaced_ = std::exchange(other.replaced_, {});
    quotas_ = std::move(other.quotas_);
    writeError_ = std::exchange(other.writeError_, 0);
    unnamed_ = std::exchange(other.unnamed_, false);
    newFileMode_ = std::exchange(other.newFileMode_, false);
  }
  return *this;
}

namespace {

// A new private temporary file beside target, created and locked; -1 with the last error set.
int CreateTempFileBeside(const fs::path& target, fs::path& temp) {
  for (int tries = 0; tries < 100; ++tries) {
    temp = TempNameBeside(target);
    int fd = -1;
    ChangeFolderEntries({{temp, true}}, [&] { return (fd = OpenTemp(temp)) >= 0; });
    if (fd >= 0) return fd;
    // Only a name already in use is worth another try; any other error would come back each time.
    if (errno != EEXIST) return SetLastError(ErrnoToError(errno, temp)), -1;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

}  // namespace

// Gives a File that is not open on failure, with the last error set. Create writes to a temporary
// file that Close renames; the other modes work on the file itself, and ReadWrite needs it to
// exist.
File File::Open(std::string_view path, OpenMode mode) {
  File file;
  const auto p = Locate(path);
  if (!p) return file;
  if (IsForcedFailure(*p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  const auto st = StatOf(*p);
  if (st && S_ISDIR(st->st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  if (st && mode == OpenMode::CreateNew) {
    SetLastError(ERROR_FILE_EXISTS);
    return file;
  }
  // Checked by hand, because the kernel lets root write to a file without write permission.
  if (st && mode != OpenMode::Read && IsReadOnly(*st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  if (mode == OpenMode::Create) {
    // The old file stays whole (and a link stays unfollowed) until the new one is closed.
    file.fd_ = CreateTempFileBeside(*p, file.temp_);
    // temp_ may hold the last name tried, but Close and Discard act on it only with an open
    // descriptor.
    if (file.fd_ < 0) return file;
    file.replaced_ = *p;
    file.path_ = std::string(path);
    file.quotas_ = QuotasFor(*p);
    // Looked up once, at opening; a fault set later does not reach this file.
    file.writeError_ = InjectedWriteError(*p);
    SetLastError(ERROR_SUCCESS);
    if (st) {
      struct stat own {};
      // A link in this place counts nothing, since replacing it leaves its target on the disk.
      if (::lstat(p->c_str(), &own) == 0 && S_ISREG(own.st_mode))
        Charge(file.quotas_, -static_cast<std::int64_t>(own.st_size));
      SetLastError(ERROR_ALREADY_EXISTS);  // success, but the file was there, as CREATE_ALWAYS says
    }
    return file;
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::CreateNew:
      // O_EXCL makes the kernel refuse a file that appeared since the check above.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case OpenMode::Create:  // made beside, above
      break;
  }
  int fd = -1;
  const auto open = [&] { return (fd = ::open(p->c_str(), flags, 0666)) >= 0; };
  // Only creating a file changes the folder's entries, so the other modes open it directly.
  if ((flags & O_CREAT) != 0)
    ChangeFolderEntries({{*p, true}}, open);
  else
    open();
  if (fd < 0) {
    // Gives the same code as the earlier check for CreateNew, where ErrorFromErrno would choose
    // ERROR_ALREADY_EXISTS.
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno, *p));
    return file;
  }
  file.fd_ = fd;
  file.path_ = std::string(path);
  file.quotas_ = QuotasFor(*p);
  file.writeError_ = InjectedWriteError(*p);
  SetLastError(ERROR_SUCCESS);
  return file;
}

// Reads until count bytes have arrived, the file ends or an error occurs. A short count alone does
// not tell which: the last error is set on failure but not cleared on success.
std::size_t File::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), 0;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    // A signal came before any byte was read, so the call is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToError(errno, {}));
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Kept in step with the kernel's offset, so Position needs no system call.
  position_ += static_cast<std::int64_t>(done);
  return done;
}

// Writes what the quotas have room for and returns that number; a result below count comes with
// the last error set.
std::size_t File::Write(const void* buffer, std::size_t count) {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), 0;
  if (writeError_ != 0 && count > 0) return SetLastError(ErrnoToError(writeError_, {})), 0;
  std::size_t allowed = count;
  std::int64_t sizeBefore = 0, position = 0;
  if (!quotas_.empty()) {
    sizeBefore = Size();
    position = Position();
    const std::uint64_t room = Room(quotas_);
    // Overwriting costs no room, so a write may reach the present size plus the room: with size
    // 100, room 20 and position 90, a write of 50 is cut to 30.
    const std::uint64_t maxEnd = static_cast<std::uint64_t>(sizeBefore) + room;
    const auto pos = static_cast<std::uint64_t>(position);
    allowed = maxEnd > pos ? static_cast<std::size_t>(std::min<std::uint64_t>(count, maxEnd - pos)) : 0;
  }
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  std::uint32_t error = ERROR_SUCCESS;
  while (done < allowed) {
    const ssize_t n = ::write(fd_, in + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // EBADF on an open descriptor means the file was opened for reading only, which Windows
      // calls access denied. A write that takes no bytes counts as a full disk.
      error = n < 0 && errno == EBADF ? ERROR_ACCESS_DENIED : (n < 0 ? ErrnoToError(errno, {}) : ERROR_DISK_FULL);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  position_ += static_cast<std::int64_t>(done);
  if (!quotas_.empty()) {
    const std::int64_t end = position + static_cast<std::int64_t>(done);
    // Only bytes past the old end are charged: in the example above 20 of the 30.
    if (end > sizeBefore) Charge(quotas_, end - sizeBefore);
  }
  // Fewer bytes without a kernel error means that a quota cut the write short.
  if (done < count) SetLastError(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  return done;
}

std::int64_t File::Seek(std::int64_t offset, SeekOrigin origin) {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // lseek answers EINVAL for a target before the start and leaves the offset alone, so position_
  // stays right.
  if (result < 0) return SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToError(errno, {})), -1;
  return position_ = result;
}

std::int64_t File::Position() const {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  return position_;
}

std::int64_t File::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  return st.st_size;
}

// Makes the file end at the current position, cutting it or extending it with zeros. Only growth
// needs room; a cut from 100 to 40 bytes gives 60 back.
bool File::Truncate() {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  const std::int64_t before = Size();
  const std::int64_t position = Position();
  if (position > before && Room(quotas_) < static_cast<std::uint64_t>(position - before)) return Fail(ERROR_DISK_FULL);
  // Mostly the file already ends there.
  if (position == before) return true;
  if (::ftruncate(fd_, position) != 0) return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToError(errno, {}));
  Charge(quotas_, position - before);
  return true;
}

DosFileDate File::GetDate() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  return UnixToFileDate(st.st_mtime);
}

bool File::SetDate(DosFileDate date) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  if (date == -1) return Fail(ERROR_INVALID_PARAMETER);
  const timespec times[2] = {{0, UTIME_OMIT}, {FileDateToUnix(date), 0}};
  if (::futimens(fd_, times) != 0) return Fail(ErrnoToError(errno, {}));
  return true;
}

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
    // Reading from offset 0 each time makes the kernel write the status afresh, and the shared
    // offset does not move.
    const ssize_t got = ::pread(status, text, sizeof text - 1, 0);
    if (got > 0) {
      text[got] = '\0';
      unsigned mask = 0;
      // The kernel prints the mask in octal, hence %o: 0022 turns a mode of 0666 into 0644.
      if (const char* line = std::strstr(text, "\nUmask:"); line && std::sscanf(line, "\nUmask: %o", &mask) == 1)
        return static_cast<mode_t>(mask);
    }
  }
  // umask can be read only by setting it, so the second call puts the old value back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

namespace {

// An unnamed file is given its name through its descriptor's entry in /proc.
bool UnnamedFilesCanBeLinked() {
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  // The mount is looked up once, while the tests' switch is read at every call and so takes effect
  // at once.
  return procMounted && !Faults().noUnnamedFiles;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// Opens a file that gets the name dest only when Close calls TakePlace. An unnamed file comes
// first, because it vanishes with its descriptor if the program ends early. Whether an old file
// may be replaced is decided in TakePlace, not here.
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
  // The EOPNOTSUPP set above sends a skipped attempt down the same fallback as a refusing file
  // system. A missing folder ends the call, as a named file could not be made there either.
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
  // Sends Close through TakePlace, which gives the mode of a new file instead of keeping the old
  // file's.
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
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW linkat would try to link that
    // instead of the file.
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  const auto dropTemp = [&] {
    // An unnamed file has no entry to remove; it goes when its descriptor is closed.
    if (!unnamed_) ChangeFolderEntries({{temp_, false}}, [&] { return ::unlink(temp_.c_str()) == 0; });
  };
  if (const int err = PlacingError(replaced_)) {
    dropTemp();
    return Fail(ErrnoToError(err, replaced_));
  }
  // The temporary file was made private, so it gets the usual mode here; an unnamed one received
  // it from open.
  if (!unnamed_ && ::fchmod(fd_, 0666 & ~ProcessUmask()) != 0) {
    const int err = errno;
    dropTemp();
    return Fail(ErrnoToError(err, replaced_));
  }
  // Nothing has the name: the new file gets it in one step.
  if (unnamed_) {
    // linkat does not replace an entry, so EEXIST means the name is in use and the way through
    // rename follows.
    if (ChangeFolderEntries({{replaced_, true}}, [&] { return link(replaced_); })) return true;
    if (errno != EEXIST) return Fail(ErrnoToError(errno, replaced_));
  }
  struct stat old {};
  const bool hadFile = ::lstat(replaced_.c_str(), &old) == 0;
  std::uint32_t refused = ERROR_SUCCESS;
  // rename asks only for rights on the folder and would replace a read-only file, so the refusals
  // Windows makes are checked here.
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
    // unlink may overwrite errno, and the caller has to translate the one from rename.
    const int err = errno;
    ::unlink(temp_.c_str());
    errno = err;
    return false;
  };
  // For an unnamed file the private name comes and goes inside the callback, so only the final
  // name is announced.
  const bool placed = linkFirst ? ChangeFolderEntries({{replaced_, true}}, replace)
                                : ChangeFolderEntries({{temp_, false}, {replaced_, true}}, replace);
  if (!placed) return Fail(ErrnoToError(errno, replaced_));
  // The old file's bytes are freed only now; had the placing failed, it would still be there.
  if (hadFile && S_ISREG(old.st_mode)) Charge(quotas_, -static_cast<std::int64_t>(old.st_size));
  return true;
}

// Finishes the file and resets the object. False means that a replacement could not take its name:
// the old file stays and the new contents are gone. A second call finds nothing to do and returns
// true, so the first answer is the one to check.
bool File::Close() {
  bool placed = true;
  if (newFileMode_ && fd_ >= 0) {
    placed = TakePlace();
  } else if (!temp_.empty() && fd_ >= 0) {
    struct stat old {};
    const bool hadFile = ::lstat(replaced_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // An existing file passes its mode on, as overwriting it in place would; otherwise the new
    // file gets 0666 less the umask.
    const mode_t mode = hadFile ? old.st_mode & 07777 : 0666 & ~ProcessUmask();
    placed = ::fchmod(fd_, mode) == 0 &&
             ChangeFolderEntries({{temp_, false}, {replaced_, true}},
                                 [&] { return ::rename(temp_.c_str(), replaced_.c_str()) == 0; });
    if (!placed) {
      // Translated before the unlink, which may change errno.
      SetLastError(ErrnoToError(errno, replaced_));
      ::unlink(temp_.c_str());
    }
  }
  // Closed after the rename, so a lock held through the descriptor lasts until the file has its
  // final name.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  temp_.clear();
  replaced_.clear();
  quotas_.clear();
  writeError_ = 0;
  unnamed_ = newFileMode_ = false;
  return placed;
}

// Drops a replacement and keeps the old file; a file opened in another mode is merely closed. Only
// one of the two charges applies, since an unnamed file has an empty temp_.
void File::Discard() {
  if (unnamed_ && fd_ >= 0) Charge(quotas_, -Size());
  // Cleared before Close is called, which would otherwise put the file in place.
  unnamed_ = newFileMode_ = false;
  if (!temp_.empty() && fd_ >= 0) {
    // What the dropped contents took goes back to the quotas.
    Charge(quotas_, -Size());
    ChangeFolderEntries({{temp_, false}}, [&] { return ::unlink(temp_.c_str()) == 0; });
  }
  temp_.clear();
  Close();
}

// --- Temporary files, short names, system folders ---

std::string GetTempPath() {
  const std::string profile = "C:\\users\\" + HostNameToAnsi(Prefix::UserName());
  // The first of these that exists is used, and nothing is created while either is there.
  const std::string candidates[] = {profile + "\\Temp", profile + "\\AppData\\Local\\Temp"};
  std::string chosen;
  for (const auto& c : candidates) {
    if (PathIsDirectory(c)) {
      chosen = c;
      break;
    }
  }
  // Neither exists, so the first is created, or failing that the one in the Windows folder. An
  // empty result means that both attempts failed.
  if (chosen.empty()) {
    if (MakeSureDirectoryPathExists(candidates[0])) {
      chosen = candidates[0];
    } else if (MakeSureDirectoryPathExists("C:\\windows\\temp")) {
      chosen = "C:\\windows\\temp";
    } else {
      return {};
    }
  }
  // The folder as the disk spells it, so names built on it compare equal later.
  return ToWindowsPath(*ResolvePath(chosen)) + "\\";
}

namespace {

// "<dir>\<prefix>", the temporary names' common part; nothing when the names would be too long.
std::optional<std::string> TempNameStem(std::string_view dir, std::string_view prefix) {
  std::string base(dir);
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  // Covers three characters of prefix, four hexadecimal digits, ".tmp" and the closing zero.
  if (base.size() > MAX_PATH - 14) return SetLastError(ERROR_BUFFER_OVERFLOW), std::nullopt;
  return base + std::string(prefix.substr(0, 3));
}

// n is at most 0xFFFF, so four digits and the zero fit the buffer. The stem C:\t\abc with 0x1A2B
// gives C:\t\abc1A2B.tmp.
std::string TempName(const std::string& stem, unsigned n) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", n);
  return stem + hex + ".tmp";
}

// A new file "<prefix><hex>.tmp" in dir, made exclusively and readable by the owner
// only; its descriptor, or -1 with the last error set.
int CreateTempFileIn(std::string_view dir, std::string_view prefix, std::string& name, fs::path& linuxPath) {
  const auto stem = TempNameStem(dir, prefix);
  if (!stem) return -1;
  const auto folder = Locate(dir.empty() ? std::string_view(".") : dir);
  if (!folder) return -1;
  const auto folderStat = StatOf(*folder);
  if (!folderStat || !S_ISDIR(folderStat->st_mode)) return SetLastError(ERROR_DIRECTORY), -1;

  // Start from the clock, as Windows does, and from where this process left off.
  static unsigned next = 0;
  if (next == 0) {
    const auto ms = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    // Numbers run from 1 to 0xFFFF, and 0xFFFF is followed by 1. Zero is left out: here it means
    // not started, and GetTempFileName takes it as a request to choose a number.
    next = static_cast<unsigned>(ms) % 0xFFFF + 1;
  }
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    const unsigned n = next;
    next = next % 0xFFFF + 1;
    name = TempName(*stem, n);
    const auto p = Locate(name);
    if (!p) return -1;
    int fd = -1;
    ChangeFolderEntries({{*p, true}},
                        [&] { return (fd = ::open(p->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) >= 0; });
    if (fd >= 0) {
      SetLastError(ERROR_SUCCESS);
      linuxPath = *p;
      return fd;
    }
    // A name in use moves on to the next number; any other error ends the search.
    if (errno != EEXIST) return SetLastError(ErrnoToError(errno, *p)), -1;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

}  // namespace

// With a number it only puts the name together, without creating or looking for the file. With 0
// it creates an empty file, which keeps the name reserved. Just the low 16 bits count, so 0x10000
// is taken as 0.
std::string GetTempFileName(std::string_view dir, std::string_view prefix, unsigned unique) {
  unique &= 0xFFFF;
  if (unique != 0) {
    const auto stem = TempNameStem(dir, prefix);
    if (!stem) return {};
    SetLastError(ERROR_SUCCESS);
    return TempName(*stem, unique);
  }
  std::string name;
  fs::path linuxPath;
  const int fd = CreateTempFileIn(dir, prefix, name, linuxPath);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Hands over the descriptor that created the file, so it need not be opened again by name. temp_
// stays empty, so Close leaves the file there and deleting it is up to the caller.
File File::CreateTemp(std::string_view dir, std::string_view prefix, std::string& name) {
  File file;
  fs::path linuxPath;
  const int fd = CreateTempFileIn(dir, prefix, name, linuxPath);
  if (fd < 0) return file;
  file.fd_ = fd;
  file.path_ = name;
  file.quotas_ = QuotasFor(linuxPath);
  return file;
}

namespace {

bool IsShortNameChar(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Accepts up to eight characters, then optionally one dot and one to three more, in either case.
// README.TXT passes; a.b.c and a name ending in a dot do not.
bool IsValidShortName(std::string_view name) {
  if (name == "." || name == "..") return true;
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.find('.') != std::string_view::npos)) return false;
  const auto valid = [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); };
  return std::all_of(stem.begin(), stem.end(), valid) && std::all_of(ext.begin(), ext.end(), valid);
}

// The part a mangled short name keeps of a long name: up to six characters of its
// stem and three of its last extension, upper-cased, without spaces or dots.
struct Mangled {
  std::string stem;
  std::string ext;
  bool operator==(const Mangled&) const = default;
};

// "My Long File.tar.gz" gives the stem MYLONG and the extension GZ: the last dot divides the name,
// and spaces are dropped before the six characters are counted.
Mangled MangleParts(std::string_view longName) {
  std::string name = CharUpper(longName);
  // Leading dots do not start an extension: .profile becomes the stem PROFIL with none. A name of
  // dots alone ends up empty and gets "_" below.
  name.erase(0, name.find_first_not_of('.'));
  const auto lastDot = name.find_last_of('.');
  const auto clean = [](std::string_view s, std::size_t max) {
    std::string out;
    for (char c : s) {
      if (out.size() == max) break;
      if (c == ' ' || c == '.') continue;
      out += IsShortNameChar(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
  };
  Mangled m;
  m.stem = clean(std::string_view(name).substr(0, lastDot), 6);
  if (lastDot != std::string::npos) m.ext = clean(std::string_view(name).substr(lastDot + 1), 3);
  if (m.stem.empty()) m.stem = "_";
  return m;
}

// The stem gives way to the number so that both fit eight characters: MYLONG becomes MYLONG~1, and
// with 10 it becomes MYLON~10.
std::string ShortNameFor(const Mangled& m, unsigned n) {
  const std::string number = "~" + std::to_string(n);
  std::string name = m.stem.substr(0, 8 - number.size()) + number;
  if (!m.ext.empty()) name += "." + m.ext;
  return name;
}

// The short names of the long names of a folder that share the mangled parts m, numbered
// in name order, skipping numbers that a real 8.3 entry of the folder already holds.
std::vector<std::pair<std::string, std::string>> GroupShortNames(const std::vector<std::string>& entries,
                                                                 const Mangled& m) {
  std::vector<std::string> group;
  std::unordered_set<std::string> taken;
  for (const auto& e : entries) {
    // An entry that already fits 8.3 keeps its own name, so it blocks that name for the generated
    // ones.
    if (IsValidShortName(e)) {
      taken.insert(CharUpper(e));
    } else if (MangleParts(e) == m) {
      group.push_back(e);
    }
  }
  // The order decides the numbers, so it must not depend on how the disk lists the folder. Names
  // that differ only in case are ordered by their bytes.
  std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
    const int c = lstrcmpi(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::pair<std::string, std::string>> names;
  unsigned n = 0;
  for (const auto& e : group) {
    std::string name;
    // n runs on through the group: if ~1 is taken by a real entry, two long names get ~2 and ~3.
    do {
      name = ShortNameFor(m, ++n);
    } while (taken.count(name) != 0);
    names.emplace_back(e, name);
  }
  return names;
}

std::string ShortNameIn(const std::vector<std::string>& entries, const std::string& target) {
  const Mangled mine = MangleParts(target);
  for (const auto& [name, shortName] : GroupShortNames(entries, mine))
    if (name == target) return shortName;
  // For a target that is not among the entries.
  return ShortNameFor(mine, 1);
}

// The entry of a folder that a path component names: itself in any case, or the long
// name whose short name it is.
std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component) {
  const auto same =
      std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
  if (same != entries.end()) return *same;
  const auto tilde = component.find('~');
  // Generated names contain a tilde and fit 8.3, so anything else cannot stand for a long name.
  if (tilde == std::string::npos || !IsValidShortName(component)) return std::nullopt;
  const std::string stem = CharUpper(component.substr(0, tilde));
  const auto dot = component.find('.');
  const std::string ext = dot == std::string::npos ? std::string() : CharUpper(component.substr(dot + 1));
  // Each group of long names is numbered once, however many entries it holds.
  std::vector<Mangled> groups;
  for (const auto& e : entries) {
    if (IsValidShortName(e)) continue;
    const Mangled m = MangleParts(e);
    // Compares only the start, because a longer number shortens the stem: MYLON~10 has to find the
    // group MYLONG.
    if (m.ext == ext && m.stem.starts_with(stem) && std::find(groups.begin(), groups.end(), m) == groups.end())
      groups.push_back(m);
  }
  for (const Mangled& m : groups)
    for (const auto& [name, shortName] : GroupShortNames(entries, m))
      if (lstrcmpi(shortName, component) == 0) return name;
  return std::nullopt;
}

// Names come back in the ANSI code page, ready to compare with parts of a Windows path. An error
// ends the list early, so a folder that cannot be read looks empty.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(HostNameToAnsi(it->path().filename().string()));
  }
  return names;
}

}  // namespace

namespace {

// The spelling of one path component in a folder's entries and the entry it stands
// for; nothing when the folder holds no such entry.
struct ComponentSpelling {
  std::string spelling;
  // The name on the disk, used to step into the next folder; it differs from spelling when that is
  // a short name.
  std::string entry;
};
using SpellComponent = std::function<std::optional<ComponentSpelling>(const std::vector<std::string>& entries,
                                                                      const std::string& component)>;

// An existing path with each component spelt by Spell; "" with missingError when a
// component is not there.
std::string RespellPath(std::string_view path, const SpellComponent& Spell, std::uint32_t missingError) {
  const std::string norm = NormalizeWindowsPath(path);
  // Needs a path that Locate has accepted, as both callers make sure: the drive is used without a
  // check.
  fs::path dir = *CurrentPrefix().DriveRoot(norm[0]);
  std::string out = norm.substr(0, 2);
  if (norm.size() <= 3) return out + "\\";
  // Starts after the drive's backslash. In C:\ab\c the components begin at 3 and 6, and the last
  // one moves start past the end, which stops the loop.
  for (std::size_t start = 3; start <= norm.size();) {
    std::size_t end = norm.find('\\', start);
    if (end == std::string::npos) end = norm.size();
    const std::optional<ComponentSpelling> name = Spell(FolderEntries(dir), norm.substr(start, end - start));
    start = end + 1;
    if (!name) return SetLastError(missingError), std::string();
    out += '\\';
    out += name->spelling;
    dir /= HostNameFromAnsi(name->entry);
  }
  SetLastError(ERROR_SUCCESS);
  return out;
}

}  // namespace

// Short names are not stored anywhere but worked out from the folder's present entries, so adding
// or deleting a file can change the number another one gets.
std::string GetShortPathName(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return {};
  std::error_code ec;
  if (!fs::exists(*p, ec)) return SetLastError(NotFoundCode(*p)), std::string();
  const auto spell = [](const std::vector<std::string>& entries,
                        const std::string& component) -> std::optional<ComponentSpelling> {
    // An exact match goes first, since a host folder can hold names that differ only in case.
    auto match = std::find(entries.begin(), entries.end(), component);
    if (match == entries.end()) {
      match = std::find_if(entries.begin(), entries.end(),
                           [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
    }
    if (match == entries.end()) return std::nullopt;
    // A component that already fits 8.3 stays as the caller typed it; a long one is replaced by
    // its generated name.
    return ComponentSpelling{IsValidShortName(component) ? component : ShortNameIn(entries, *match), *match};
  };
  return RespellPath(path, spell, ERROR_PATH_NOT_FOUND);
}

// Accepts long and short components mixed, and gives each one as the disk spells it.
std::string GetLongPathName(std::string_view path) {
  if (!Locate(path)) return {};
  const auto spell = [](const std::vector<std::string>& entries,
                        const std::string& component) -> std::optional<ComponentSpelling> {
    std::optional<std::string> name = LongNameIn(entries, component);
    if (!name) return std::nullopt;
    return ComponentSpelling{*name, *name};
  };
  return RespellPath(path, spell, ERROR_FILE_NOT_FOUND);
}

std::string GetWindowsDirectory() { return "C:\\windows"; }
std::string GetSystemDirectory() { return "C:\\windows\\system32"; }

namespace testing {

// Counts what the folder holds now as used, and replaces an earlier quota on the same root. A File
// that is already open keeps the quota objects it took at opening, so a quota has to be set before
// the files it should limit are opened.
void SetFolderQuota(std::string_view folder, std::uint64_t bytes) {
  const auto p = ResolvePath(folder);
  if (!p) return;
  auto quota = std::make_shared<FolderQuota>();
  quota->root = Canonical(*p);
  quota->capacity = bytes;
  quota->used = TreeSize(quota->root);
  auto& quotas = Faults().quotas;
  std::erase_if(quotas, [&](const auto& q) { return q->root == quota->root; });
  quotas.push_back(std::move(quota));
}

void FailOpen(std::string_view path) {
  if (const auto p = ResolvePath(path)) Faults().failOpen.push_back(Canonical(*p));
}

void FailPlacing(std::string_view path, int error) {
  if (const auto p = ResolvePath(path)) Faults().failPlacing.emplace_back(Canonical(*p), error);
}

void HoldOpen(std::string_view path) {
  if (const auto p = ResolvePath(path)) Faults().inUse.push_back(Canonical(*p));
}

// Files that are still open keep the quotas and the write error they took at opening.
void ClearFaults() {
  Faults().quotas.clear();
  Faults().failOpen.clear();
  Faults().failPlacing.clear();
  Faults().inUse.clear();
  ClearWriteFaults();
  Faults().noUnnamedFiles = false;
}

void WithoutUnnamedFiles() { Faults().noUnnamedFiles = true; }

}  // namespace testing

}  // namespace win
