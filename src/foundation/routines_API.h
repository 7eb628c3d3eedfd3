// Windows routines the engine shares: short paths, the Windows class, temporary files, system folders.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The 8.3 form of an existing path; the path itself when Windows gives no short form.
std::string GetShortPath(std::string_view path);
// 0 Win32s, 1 Windows 95 family, 2 Windows NT, 3 Windows NT 3.5x, 4 any other platform.
int GetWindowsVersion();
// A new name "bat<hex>.tmp" in the temporary folder. With keep the empty file stays
// (created for the owner alone); without, only the free name is returned.
std::string GetTempFile(bool keep);
std::string GetSystemDir();
std::string GetWindowsDir();

}  // namespace foundation
