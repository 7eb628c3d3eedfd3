// Where in a prefix its run lock lies, for the Linux programs and for the Windows build of
// the uninstall program under Wine alike. Only constants: both builds include it.
#pragma once

#include <cstdint>

namespace win {

// The file in a prefix whose lock one run (an installation, an uninstall, the restart's
// work) holds while it writes the prefix.
inline constexpr const char* RunLockFile = "install.lock";

// Bytes of RunLockFile locked as record locks: POSIX record locks and Wine's locks of
// Windows programs (LockFileEx, kept by the Wine server as record locks) see each other.
// The holder of RunLockByte is the prefix's one run; its kind's byte, taken first and held
// as long, tells a refused program who that is.
inline constexpr std::uint32_t RunLockByte = 0;
inline constexpr std::uint32_t SetupLockByte = 1;
inline constexpr std::uint32_t UninstallLockByte = 2;
inline constexpr std::uint32_t RestartLockByte = 3;

}  // namespace win
