// The Windows system error codes the layer sets, and the thread's last error.
#pragma once

#include <cstdint>
#include <string>

namespace win {

enum : std::uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_BADDB = 1009,
  ERROR_BADKEY = 1010,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_KEY_DELETED = 1018,
  ERROR_IO_DEVICE = 1117,
  ERROR_NO_ASSOCIATION = 1155,
  ERROR_FILE_CORRUPT = 1392,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
};

std::uint32_t GetLastError();
// Setting the code that ErrorFromErrno just gave keeps the system's own text of the error
// for ErrorText; setting the same code again keeps it too; any other code drops it.
void SetLastError(std::uint32_t code);
// The system's text for an error code, as a message names its cause ("Access is denied.").
std::string ErrorMessage(std::uint32_t code);

// The Windows code of a system error (an errno value), as near as Windows has one (ENOENT:
// ERROR_FILE_NOT_FOUND; an error Windows has no code for: ERROR_GEN_FAILURE).
std::uint32_t ErrorFromErrno(int err);
// What went wrong, for a message: Windows' text of the code ("The request could not be
// performed because of an I/O device error"), and when the last error is this code and came
// from the system, the system's own text after it ("... (Input/output error)").
std::string ErrorText(std::uint32_t code);
inline std::string LastErrorText() { return ErrorText(GetLastError()); }

}  // namespace win
