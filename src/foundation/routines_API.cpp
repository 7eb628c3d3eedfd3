/*
 * Asks Windows for short paths, its version, temporary names and system folders, and turns a
 * failed query into an EAPIRoutines. GetShortPath alone does not raise but hands back its
 * argument. The folder and temporary-name routines accept an answer only after one shared length
 * check.
 */
#include "foundation/routines_API.h"

#include "foundation/exceptions_Kestrine.h"
#include "platform/win/files.h"
#include "platform/win/system_profile.h"

namespace foundation {
namespace {

// The size of the buffers the routines hand to Windows; an answer that does not fit
// would be garbage, so it counts as a failure.
constexpr std::size_t kPathBuffer = 261;

// The terminating null needs a place too, so 260 characters pass and 261 fail; an empty answer
// means the call failed.
bool Fits(const std::string& answer) { return !answer.empty() && answer.size() < kPathBuffer; }

}  // namespace

std::string GetShortPath(std::string_view path) {
  std::string shortPath = win::GetShortPathName(path);
  return shortPath.empty() ? std::string(path) : shortPath;
}

int GetWindowsVersion() {
  win::OSVERSIONINFO info;
  // Windows requires the structure's size to be filled in before the call.
  info.dwOSVersionInfoSize = 148;
  if (!win::GetVersionEx(info)) {
    throw EAPIRoutines("Could not get information about the current version of Windows");
  }
  const std::string version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
  switch (info.dwPlatformId) {
    case win::VER_PLATFORM_WIN32s:
      return 0;
    case win::VER_PLATFORM_WIN32_WINDOWS:
      return 1;
    case win::VER_PLATFORM_WIN32_NT:
      // Version 3.51 gives the text "3.51", which contains "3.5", so 3; "4.0" gives 2.
      return version.find("3.5") != std::string::npos ? 3 : 2;
    default:
      return 4;
  }
}

std::string GetTempFile(bool keep) {
  const std::string folder = win::GetTempPath();
  if (!Fits(folder)) throw EAPIRoutines("Cannot create a temporary file");
  const std::string name = win::GetTempFileName(folder, "bat", 0);
  if (!Fits(name)) throw EAPIRoutines("Cannot create a temporary file");
  // With 0 as its number, GetTempFileName creates the file to reserve the name, so it must be
  // removed when just the name is wanted.
  if (!keep) win::DeleteFile(name);
  return name;
}

std::string GetSystemDir() {
  const std::string dir = win::GetSystemDirectory();
  if (!Fits(dir)) throw EAPIRoutines("Could not retrieve the system directroy from windows");
  return dir;
}

std::string GetWindowsDir() {
  const std::string dir = win::GetWindowsDirectory();
  if (!Fits(dir)) throw EAPIRoutines("Could not retrieve the windows directory from windows");
  return dir;
}

}  // namespace foundation
