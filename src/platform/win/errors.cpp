/*
 * Keeps each thread's last Windows error code together with the errno it came from, and turns
 * codes into English text. ErrorFromErrno translates an errno and parks the pair as pending; the
 * next SetLastError takes the errno over if it sets that same code. ErrorText can then add the
 * system's own wording to the Windows text. The two calls therefore belong together, with no other
 * SetLastError between them.
 */
#include "platform/win/errors.h"

#include <cerrno>
#include <cstring>

namespace win {
namespace {

struct LastError {
  std::uint32_t code = ERROR_SUCCESS;
  int systemError = 0;  // the errno behind code, 0 when it came from no system call
  // The code that pendingError was translated to; comparing it keeps an unrelated code from
  // inheriting the errno.
  std::uint32_t pendingCode = ERROR_SUCCESS;
  int pendingError = 0;  // given by ErrorFromErrno, taken by the SetLastError of its code
};

LastError& Slot() {
  // One slot for each thread, so a failure on one thread does not overwrite the code another is
  // about to read.
  thread_local LastError last;
  return last;
}

// Gives null for a code it has no text for, and both callers then fall back to the number, as in
// "System error 1009". The texts have no full stop because ErrorText may append to them;
// ErrorMessage adds its own.
const char* WindowsText(std::uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file";
    case ERROR_ACCESS_DENIED:
      return "Access is denied";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory resources are available to process this command";
    case ERROR_NOT_SAME_DEVICE:
      return "The system cannot move the file to a different disk drive";
    case ERROR_WRITE_PROTECT:
      return "The media is write protected";
    case ERROR_NOT_READY:
      return "The device is not ready";
    case ERROR_GEN_FAILURE:
      return "A device attached to the system is not functioning";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process";
    case ERROR_HANDLE_DISK_FULL:
      return "The disk is full";
    case ERROR_FILE_EXISTS:
      return "The file exists";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect";
    case ERROR_BUFFER_OVERFLOW:
      return "The file name is too long";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk";
    case ERROR_CALL_NOT_IMPLEMENTED:
      return "This function is not supported on this system";
    case ERROR_INSUFFICIENT_BUFFER:
      return "The data area passed to a system call is too small";
    case ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect";
    case ERROR_NEGATIVE_SEEK:
      return "An attempt was made to move the file pointer before the beginning of the file";
    case ERROR_DIR_NOT_EMPTY:
      return "The directory is not empty";
    case ERROR_BAD_PATHNAME:
      return "The specified path is invalid";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The filename or extension is too long";
    case ERROR_DIRECTORY:
      return "The directory name is invalid";
    case ERROR_REGISTRY_IO_FAILED:
      return "An I/O operation initiated by the registry failed unrecoverably";
    case ERROR_IO_DEVICE:
      return "The request could not be performed because of an I/O device error";
    case ERROR_NO_ASSOCIATION:
      return "No application is associated with the specified file for this operation";
    case ERROR_FILE_CORRUPT:
      return "The file or directory is corrupted and unreadable";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "The name of the file cannot be resolved by the system";
    default:
      return nullptr;
  }
}

}  // namespace

std::uint32_t GetLastError() { return Slot().code; }

void SetLastError(std::uint32_t code) {
  LastError& last = Slot();
  // After ErrorFromErrno(ENOENT), setting code 2 records ENOENT. Setting 2 once more matches
  // neither branch and leaves it in place, while setting 5 clears it, since that code has no errno
  // behind it.
  if (last.pendingError != 0 && last.pendingCode == code)
    last.systemError = last.pendingError;
  else if (code != last.code)
    last.systemError = 0;
  last.code = code;
  // The pair is spent even when its code did not match, so an old errno cannot attach itself to a
  // later error that happens to have the same code.
  last.pendingError = 0;
}

std::uint32_t ErrorFromErrno(int err) {
  // Stays for an errno the switch does not list. The errno is parked below all the same, so
  // ErrorText can still name the cause.
  std::uint32_t code = ERROR_GEN_FAILURE;
  switch (err) {
    case ENOENT:
      code = ERROR_FILE_NOT_FOUND;
      break;
    case ENOTDIR:
      code = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
      code = ERROR_ACCESS_DENIED;
      break;
    case EROFS:
      code = ERROR_WRITE_PROTECT;
      break;
    case EEXIST:
      code = ERROR_ALREADY_EXISTS;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = ERROR_DISK_FULL;
      break;
    case ENOTEMPTY:
      code = ERROR_DIR_NOT_EMPTY;
      break;
    case ENAMETOOLONG:
      code = ERROR_FILENAME_EXCED_RANGE;
      break;
    case EXDEV:
      code = ERROR_NOT_SAME_DEVICE;
      break;
    case EBUSY:
    case ETXTBSY:
      code = ERROR_SHARING_VIOLATION;
      break;
    case EINVAL:
      code = ERROR_INVALID_PARAMETER;
      break;
    case EBADF:
      code = ERROR_INVALID_HANDLE;
      break;
    case ENOMEM:
      code = ERROR_NOT_ENOUGH_MEMORY;
      break;
    case EMFILE:
    case ENFILE:
      code = ERROR_TOO_MANY_OPEN_FILES;
      break;
    case EIO:
      code = ERROR_IO_DEVICE;
      break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      code = ERROR_NOT_READY;
      break;
    case ELOOP:
      code = ERROR_CANT_RESOLVE_FILENAME;
      break;
    case EUCLEAN:
      code = ERROR_FILE_CORRUPT;
      break;
    default:
      break;
  }
  // Only the pending pair changes here; the last error itself stays as it was until the caller
  // sets it.
  LastError& last = Slot();
  last.pendingCode = code;
  last.pendingError = err;
  return code;
}

std::string ErrorText(std::uint32_t code) {
  const char* windows = WindowsText(code);
  std::string text = windows ? windows : "System error " + std::to_string(code);
  const LastError& last = Slot();
  // The errno is known for the thread's current error alone. For any other code it would describe
  // a different failure, so the text stays without it.
  if (last.code == code && last.systemError != 0) text += std::string(" (") + std::strerror(last.systemError) + ")";
  return text;
}

std::string ErrorMessage(std::uint32_t code) {
  const char* windows = WindowsText(code);
  return windows ? std::string(windows) + "." : "System error " + std::to_string(code) + ".";
}

}  // namespace win
