// The File object: opening, reading, writing, seeking and dating an open file.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

// A file opened with Create takes its name here too if nobody closed it, and a failure then goes
// unseen. Call Close to learn the result, or Discard to keep the old file.
File::~File() { Close(); }

// The source is left not open and without a temporary file, so the two objects never both own one.
// The paths are exchanged for empty ones because a moved-from path has no specified content.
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

// The file held so far is closed first, which lets a pending Create file take its name. The self
// check keeps an object from closing the file it is about to keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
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

// A new private temporary file beside target, created and locked; -1 with the last error set.
int CreateTempFileBeside(const fs::path& target, fs::path& temp) {
  // Only a name already taken is worth another try; any other error ends the loop at once. After
  // 100 taken names the call gives up with ERROR_FILE_EXISTS.
  for (int tries = 0; tries < 100; ++tries) {
    temp = TempNameBeside(target);
    int fd = -1;
    // The descriptor leaves the callback through fd, and the errno of a failed OpenTemp is read
    // after ChangeFolderEntries returns.
    ChangeFolderEntries({{temp, true}}, [&] { return (fd = OpenTemp(temp)) >= 0; });
    if (fd >= 0) return fd;
    if (errno != EEXIST) return SetLastError(ErrnoToError(errno, temp)), -1;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

// Every failure returns the file with fd_ still -1 and the last error set. The checks on an
// existing file come before anything is created, so a refused open leaves no temporary file.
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
  // Replacing counts as writing: Create on a read-only file is refused even though its contents
  // would go to another file first. Read still opens it.
  if (st && mode != OpenMode::Read && IsReadOnly(*st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  if (mode == OpenMode::Create) {
    // The old file stays whole (and a link stays unfollowed) until the new one is closed.
    file.fd_ = CreateTempFileBeside(*p, file.temp_);
    if (file.fd_ < 0) return file;
    // replaced_ holds the host path the new file will take, path_ the name as the caller spelled
    // it. Quotas and injected errors follow the final name, not the temporary one.
    file.replaced_ = *p;
    file.path_ = std::string(path);
    file.quotas_ = QuotasFor(*p);
    file.writeError_ = InjectedWriteError(*p);
    SetLastError(ERROR_SUCCESS);
    // The old file's bytes are given back now, so the new contents may use them: with 20 bytes
    // free and an old file of 80, 100 can be written. lstat keeps a link's target from being
    // counted.
    if (st) {
      struct stat own {};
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
      // O_EXCL makes the kernel refuse a file created after the StatOf check above.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case OpenMode::Create:  // made beside, above
      break;
  }
  int fd = -1;
  const auto open = [&] { return (fd = ::open(p->c_str(), flags, 0666)) >= 0; };
  // Only CreateNew adds a name to the folder, so only it goes through ChangeFolderEntries.
  if ((flags & O_CREAT) != 0)
    ChangeFolderEntries({{*p, true}}, open);
  else
    open();
  if (fd < 0) {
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

// The system's own file offset does the work; position_ follows it by the bytes really read, so
// the two stay equal after a short read.
std::size_t File::Read(void* buffer, std::size_t count) {
  const std::size_t done = Get(position_, buffer, count, false);
  position_ += static_cast<std::int64_t>(done);
  return done;
}

std::size_t File::Write(const void* buffer, std::size_t count) {
  const std::size_t done = Put(position_, buffer, count, false);
  position_ += static_cast<std::int64_t>(done);
  return done;
}

std::size_t File::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) {
  return Put(offset, buffer, count, true);
}

// at is used for the quota sums in both forms, but only pwrite takes it as the place to write; a
// plain write goes to the descriptor's own offset, which Write keeps equal to position_.
std::size_t File::Put(std::int64_t at, const void* buffer, std::size_t count, bool positioned) {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), 0;
  // A write of no bytes still succeeds under an injected error.
  if (writeError_ != 0 && count > 0) return SetLastError(ErrnoToError(writeError_, {})), 0;
  std::size_t allowed = count;
  std::int64_t sizeBefore = 0;
  // Overwriting existing bytes costs no room; only growth does. With a size of 100 and 20 free the
  // file may end at 120, so 50 bytes at 90 are cut to 30, and a write starting at 130 gets none.
  if (!quotas_.empty()) {
    sizeBefore = Size();
    const std::uint64_t room = Room(quotas_);
    const std::uint64_t maxEnd = static_cast<std::uint64_t>(sizeBefore) + room;
    const auto pos = static_cast<std::uint64_t>(at);
    allowed = maxEnd > pos ? static_cast<std::size_t>(std::min<std::uint64_t>(count, maxEnd - pos)) : 0;
  }
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  std::uint32_t error = ERROR_SUCCESS;
  while (done < allowed) {
    const ssize_t n = positioned
                          ? ::pwrite(fd_, in + done, allowed - done, static_cast<off_t>(at) + static_cast<off_t>(done))
                          : ::write(fd_, in + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // EBADF on an open descriptor means it was not opened for writing, hence access denied. A
      // write that takes nothing without an error counts as a full disk.
      error = n < 0 && errno == EBADF ? ERROR_ACCESS_DENIED : (n < 0 ? ErrnoToError(errno, {}) : ERROR_DISK_FULL);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Only the growth is charged: in the example above the write ends at 120, which costs 20. Bytes
  // written before an error count too.
  if (!quotas_.empty()) {
    const std::int64_t end = at + static_cast<std::int64_t>(done);
    if (end > sizeBefore) Charge(quotas_, end - sizeBefore);
  }
  // A write cut short by the quota alone has no system error, so it reports a full disk. A
  // complete write leaves the last error as it was.
  if (done < count) SetLastError(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  return done;
}

std::size_t File::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
  return Get(offset, buffer, count, true);
}

std::size_t File::Get(std::int64_t at, void* buffer, std::size_t count, bool positioned) const {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), 0;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = positioned
                          ? ::pread(fd_, out + done, count - done, static_cast<off_t>(at) + static_cast<off_t>(done))
                          : ::read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToError(errno, {}));
      break;
    }
    // The end of the file gives a short count and leaves the last error alone, so a caller who
    // must tell it from a failure clears the error first, as CopyFile does.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// position_ changes only when lseek succeeds, so a failed seek leaves both offsets where they
// were. A position past the end is allowed; the file grows only when something is written there or
// Truncate is called.
std::int64_t File::Seek(std::int64_t offset, SeekOrigin origin) {
  if (fd_ < 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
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

// Works both ways: a position past the end lengthens the file, which needs quota room, and one
// before it cuts the file.
bool File::Truncate() {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  const std::int64_t before = Size();
  const std::int64_t position = Position();
  if (position > before && Room(quotas_) < static_cast<std::uint64_t>(position - before)) return Fail(ERROR_DISK_FULL);
  // Mostly the file already ends there.
  if (position == before) return true;
  if (::ftruncate(fd_, position) != 0) return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToError(errno, {}));
  // Negative when the file was cut: from 100 bytes down to 40 charges -60, which gives the room
  // back.
  Charge(quotas_, position - before);
  return true;
}

DosFileDate File::GetDate() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return SetLastError(ERROR_INVALID_HANDLE), -1;
  return UnixToFileDate(st.st_mtime);
}

bool File::GetInformation(WIN32_FILE_ATTRIBUTE_DATA& data) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
  data = {AttributesOf(st), UnixToFileDate(st.st_mtime), st.st_size};
  return true;
}

bool File::SetDate(DosFileDate date) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  // -1 is what GetDate returns on failure, so passing that result on is refused instead of being
  // set as a date.
  if (date == -1) return Fail(ERROR_INVALID_PARAMETER);
  // The access time stays as it is. A later write sets the modification time anew, so the date
  // belongs after the last write.
  const timespec times[2] = {{0, UTIME_OMIT}, {FileDateToUnix(date), 0}};
  if (::futimens(fd_, times) != 0) return Fail(ErrnoToError(errno, {}));
  return true;
}

}  // namespace win
