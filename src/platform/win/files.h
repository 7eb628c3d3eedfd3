// Windows file and folder calls over the prefix, with Windows results and last-error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/datetime.h"
#include "platform/win/errors.h"

namespace win {

constexpr std::size_t MAX_PATH = 260;
// A folder's own name must leave room for an 8.3 file inside it.
constexpr std::size_t MAX_DIRECTORY_PATH = MAX_PATH - 12;

struct FolderQuota;

constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
enum : std::uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,  // a file with no other attribute
};
// INVALID_FILE_ATTRIBUTES when nothing of that name exists.
std::uint32_t GetFileAttributes(std::string_view path);
bool PathIsDirectory(std::string_view path);
// What GetFileAttributesExA gives, with the write time as the DOS date the engine keeps.
struct WIN32_FILE_ATTRIBUTE_DATA {
  std::uint32_t dwFileAttributes = 0;
  DosFileDate lastWriteTime = -1;
  std::int64_t fileSize = 0;
};
bool GetFileAttributesEx(std::string_view path, WIN32_FILE_ATTRIBUTE_DATA& data);
bool DeleteFile(std::string_view path);
// Copies content and date; with failIfExists an existing destination is an error.
bool CopyFile(std::string_view source, std::string_view dest, bool failIfExists);
// Files and folders; an existing destination is ERROR_ALREADY_EXISTS, except a
// change of letter case only. A file may move to another volume (copied, then deleted).
bool MoveFile(std::string_view source, std::string_view dest);

enum : std::uint32_t {
  MOVEFILE_REPLACE_EXISTING = 0x1,
  MOVEFILE_COPY_ALLOWED = 0x2,
  MOVEFILE_DELAY_UNTIL_REBOOT = 0x4,
  MOVEFILE_WRITE_THROUGH = 0x8,
};
// MoveFile with flags: REPLACE_EXISTING replaces a file (not a folder, not a read-only
// file) in one step; without COPY_ALLOWED another volume is ERROR_NOT_SAME_DEVICE.
// DELAY_UNTIL_REBOOT moves nothing now: it adds the pair to the pending renames that
// the restart applies (HKLM "PendingFileRenameOperations"); an empty dest deletes the
// source then. It needs no existing source, refuses COPY_ALLOWED
// (ERROR_INVALID_PARAMETER) and is ERROR_CALL_NOT_IMPLEMENTED on the 95 family.
// Unknown flags are ERROR_INVALID_PARAMETER.
bool MoveFileEx(std::string_view source, std::string_view dest, std::uint32_t flags);
// One delayed move as the restart applies it: NT paths ("\??\C:\..."), the target
// empty for a delete and led by "!" when it may be replaced.
struct PendingRename {
  std::string source;
  std::string target;
  bool operator==(const PendingRename&) const = default;
};
// The pending renames in the order they were added; none when the list is missing or
// unreadable.
std::vector<PendingRename> ReadPendingRenames();
// A path as the pending renames name it, as a Windows path: without the "!" of a target that
// may be replaced and NT's "\??\".
std::string PendingRenamePath(std::string_view name);
// Takes each pair out of the pending renames (its first occurrence, as read); the list left
// reaches the disk before the call returns, and an emptied list goes. Pairs no longer there
// are passed over.
bool RemovePendingRenames(const std::vector<PendingRename>& gone);
// The file is to be deleted at the next restart (a delayed move to nowhere, or a WININIT.INI
// rename onto NUL): as good as gone.
bool DeletedAtRestart(std::string_view path);
bool CreateDirectory(std::string_view path);
// Creates every missing folder of the path (the last one too); true when the folder
// exists afterwards.
bool MakeSureDirectoryPathExists(std::string_view path);
bool RemoveDirectory(std::string_view path);      // an empty folder only
std::int64_t GetFileSize(std::string_view path);  // -1 when there is no such file
// Free bytes for the caller where path lies (the nearest existing folder counts); a
// folder quota set by a test counts.
bool GetDiskFreeSpaceEx(std::string_view path, std::uint64_t& freeBytesAvailable);

// Create: create or replace, read and write. The new contents are written beside the file
// under a private temporary name and take its place when the file is closed, so the old
// file stays whole until then and a link at the name is replaced, never written through.
enum class OpenMode { Read, ReadWrite, Create, CreateNew };
enum class SeekOrigin { Begin, Current, End };

// An open file. Reads and writes report short counts instead of throwing; a write
// that finds the disk (or the folder's quota) full writes what fits and sets
// ERROR_DISK_FULL.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Not open on failure; GetLastError tells why.
  static File Open(std::string_view path, OpenMode mode);
  // Creates a new file as GetTempFileName does and keeps it open for reading and
  // writing; name gets its name. Not open on failure.
  static File CreateTemp(std::string_view dir, std::string_view prefix, std::string& name);
  // A new file that takes dest's place when closed, with the permissions any new file of
  // the user gets (0666 less the umask) whatever dest had. It is written unnamed where the
  // file system allows it (a kill leaves nothing), else under a private temporary name
  // beside dest. A link at dest is replaced, never followed; a folder, a read-only file or
  // a file in use there fails the Close as MoveFileEx would. Not open on failure
  // (ERROR_PATH_NOT_FOUND: dest's folder is missing).
  static File CreateReplacing(std::string_view dest);

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);
  // At an offset, as pread and pwrite: the position stays where it was.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;
  std::size_t WriteAt(std::int64_t offset, const void* buffer, std::size_t count);
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin);  // new position, -1 on failure
  std::int64_t Position() const;
  std::int64_t Size() const;
  bool Truncate();  // the file ends at the current position
  DosFileDate GetDate() const;
  // Attributes, date and size from one look at the open file (GetFileInformationByHandle).
  bool GetInformation(WIN32_FILE_ATTRIBUTE_DATA& data) const;
  bool SetDate(DosFileDate date);
  // A file opened with Create takes its name's place here: false (GetLastError tells why)
  // when it could not, and then the old file stays.
  bool Close();
  // A file opened with Create is dropped instead and the old file stays; any other is closed.
  void Discard();

 private:
  int fd_ = -1;
  std::int64_t position_ = 0;  // kept here: asking the system costs a call each time
  std::string path_;
  std::filesystem::path temp_, replaced_;             // Create: the temporary file and the name it takes
  std::vector<std::shared_ptr<FolderQuota>> quotas_;  // the test quotas the file lies under
  int writeError_ = 0;                                // the system error a test makes writes fail with
  bool unnamed_ = false;                              // the new contents have no name yet (CreateReplacing)
  bool newFileMode_ = false;                          // CreateReplacing: the user's mode, not the old file's
  bool TakePlace();
  // At the position (read, write) or at an offset (pread, pwrite).
  std::size_t Get(std::int64_t at, void* buffer, std::size_t count, bool positioned) const;
  std::size_t Put(std::int64_t at, const void* buffer, std::size_t count, bool positioned);
};

// The temporary folder, ending in a backslash, as GetTempPathA gives it; laid out when missing.
std::string GetTempPath();
// Creates a new empty file "<prefix><hex>.tmp" in dir, exclusively and readable by
// the owner only, and returns its name; "" on failure. A non-zero unique number
// only forms the name and creates nothing, as Windows does.
std::string GetTempFileName(std::string_view dir, std::string_view prefix, unsigned unique);
// The 8.3 form of an existing path, which every file call takes as the path itself; ""
// (with GetLastError) when it does not exist.
std::string GetShortPathName(std::string_view path);
// The long form of an existing path, each component as the folder spells it; 8.3 names
// are taken back to the long names they stand for. "" (with GetLastError) when it does
// not exist.
std::string GetLongPathName(std::string_view path);
std::string GetWindowsDirectory();
std::string GetSystemDirectory();

namespace testing {
// Gives a folder (and all below it) a capacity, as a floppy or a nearly full disk.
void SetFolderQuota(std::string_view folder, std::uint64_t bytes);
// The file systems behind the drives report this many bytes free, whatever the machine's
// disks hold, so that a figure a test checks is the test's own. ClearFaults restores them.
void SetFileSystemFreeSpace(std::uint64_t bytes);
// Makes every open of this path fail with ERROR_ACCESS_DENIED until cleared.
void FailOpen(std::string_view path);
// A file written through CreateReplacing cannot take this name: its Close fails with the
// system error (errno) error, and the old file stays. Writes that fail: FailWrites
// (atomic_file.h), which ClearFaults clears too.
void FailPlacing(std::string_view path, int error);
// The file (or folder) is open in another program: deleting, moving or replacing it, or
// removing the folder, fails with ERROR_SHARING_VIOLATION.
void HoldOpen(std::string_view path);
// The file lies on a failing disk: writing or deleting it fails with the system's I/O error
// (FailWrites with EIO; a delete fails with what writes get).
void FailWithIoError(std::string_view path);
void ClearFaults();
// As on a file system without unnamed files (a floppy's): CreateReplacing writes under a
// private temporary name instead. ClearFaults restores them.
void WithoutUnnamedFiles();
}  // namespace testing

}  // namespace win
