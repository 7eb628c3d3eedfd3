// What the engine asks of the running Windows: version, language, rights, screen, processor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

enum : std::uint32_t {
  VER_PLATFORM_WIN32s = 0,
  VER_PLATFORM_WIN32_WINDOWS = 1,
  VER_PLATFORM_WIN32_NT = 2,
};

struct OSVERSIONINFO {
  std::uint32_t dwOSVersionInfoSize = 148;
  std::uint32_t dwMajorVersion = 0;
  std::uint32_t dwMinorVersion = 0;
  std::uint32_t dwBuildNumber = 0;
  std::uint32_t dwPlatformId = 0;
  std::string szCSDVersion;
};

// False (ERROR_INVALID_PARAMETER) when the size field is not 148, as Windows answers.
bool GetVersionEx(OSVERSIONINFO& info);
std::uint16_t GetUserDefaultLangID();
// The ANSI code page of the user's locale: the one the system draws its own texts in (window
// titles), as a Windows of that language does.
unsigned GetACP();
// True when this user may write the prefix's machine-wide part ("system.reg" and the
// Windows folder).
bool IsUserAdministrator();

// The language of a POSIX locale name ("de_AT.UTF-8"); US English when unknown.
std::uint16_t LangIdFromLocaleName(std::string_view locale);

namespace testing {
// Overrides what the prefix says; a test resets with ResetSystemProfile.
void SetWindowsVersion(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0);
void FailGetVersionEx(bool fail);
void SetUserDefaultLangID(std::uint16_t langId);
void SetAdministrator(bool isAdmin);
void ResetSystemProfile();
}  // namespace testing

}  // namespace win
