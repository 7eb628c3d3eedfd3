/*
 * Reads the system version once and tests its platform id against the two accepted ones.
 */
#include "setup/Win95.h"

#include "platform/win/system_profile.h"

namespace setup {

bool IsWin95OrNT() {
  win::OSVERSIONINFO info;
  if (!win::GetVersionEx(info)) return false;
  return info.dwPlatformId == win::VER_PLATFORM_WIN32_WINDOWS || info.dwPlatformId == win::VER_PLATFORM_WIN32_NT;
}

}  // namespace setup
