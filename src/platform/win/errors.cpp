#include "platform/win/errors.h"

namespace win {
namespace {

std::uint32_t& LastErrorSlot() {
  thread_local std::uint32_t code = ERROR_SUCCESS;
  return code;
}

}  // namespace

std::uint32_t GetLastError() { return LastErrorSlot(); }
void SetLastError(std::uint32_t code) { LastErrorSlot() = code; }

std::string ErrorMessage(std::uint32_t code) {
  struct Text {
    std::uint32_t code;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
      {ERROR_WRITE_PROTECT, "The media is write protected."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_HANDLE_DISK_FULL, "The disk is full."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_REGISTRY_IO_FAILED, "The registry could not be written."},
      {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
  };
  for (const Text& t : kTexts)
    if (t.code == code) return t.text;
  return "System error " + std::to_string(code) + ".";
}

}  // namespace win
