// The restart of Windows and the privilege calls it needs on Windows NT. A restart asked
// here marks the prefix as waiting for one; the project's restart tool does what a boot does.
#pragma once

#include <cstdint>
#include <string_view>

namespace win {

using HANDLE = std::uintptr_t;

struct LUID {
  std::uint32_t LowPart = 0;
  std::int32_t HighPart = 0;
  bool operator==(const LUID&) const = default;
};

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  std::uint32_t Attributes = 0;
};

// One privilege, as the callers here ever pass.
struct TOKEN_PRIVILEGES {
  std::uint32_t PrivilegeCount = 0;
  LUID_AND_ATTRIBUTES Privileges[1];
};

enum : std::uint32_t {
  TOKEN_ADJUST_PRIVILEGES = 0x0020,
  TOKEN_QUERY = 0x0008,
  SE_PRIVILEGE_ENABLED = 0x00000002,
  ERROR_NO_SUCH_PRIVILEGE = 1313,
  ERROR_PRIVILEGE_NOT_HELD = 1314,
  ERROR_NOT_ALL_ASSIGNED = 1300,
};

enum : std::uint32_t {
  EWX_LOGOFF = 0x0,
  EWX_SHUTDOWN = 0x1,
  EWX_REBOOT = 0x2,
  EWX_FORCE = 0x4,
  EWX_POWEROFF = 0x8,
};

inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

// The running process's own pseudo handle.
HANDLE GetCurrentProcess();
// Only the own process's token opens; false with ERROR_ACCESS_DENIED otherwise.
bool OpenProcessToken(HANDLE Process, std::uint32_t DesiredAccess, HANDLE& Token);
bool CloseHandle(HANDLE Object);
// SystemName empty or null for the local machine; ERROR_NO_SUCH_PRIVILEGE for an unknown name.
bool LookupPrivilegeValue(const char* SystemName, std::string_view Name, LUID& Luid);
// Needs a token opened with TOKEN_ADJUST_PRIVILEGES.
bool AdjustTokenPrivileges(HANDLE Token, bool DisableAllPrivileges, const TOKEN_PRIVILEGES& NewState);

// EWX_REBOOT marks the prefix as waiting for a restart and answers true; the caller then
// ends. On Windows NT the process must have enabled the shutdown privilege first
// (ERROR_PRIVILEGE_NOT_HELD otherwise), as there. Logging off or switching off is not
// something a prefix can do: ERROR_CALL_NOT_IMPLEMENTED.
bool ExitWindowsEx(std::uint32_t Flags, std::uint32_t Reserved);

// The file in the prefix's folder that tells a restart is waiting.
inline constexpr const char* RestartPendingFile = "restart-pending";
// The prefix waits for a restart.
bool RestartPending();
// The restart has been done.
void ClearRestartPending();

// With wine on the PATH, the restart this process asked of ExitWindowsEx is Wine's own:
// everything this process changed is written first, then "wineboot --restart" on the
// prefix applies the pending renames and "WININIT.INI" and starts the RunOnce entries (the
// setup program's own, with "-r", among them). Waits until that is done and the prefix's
// server has ended, then reads the registry afresh. False, with nothing done, when this
// process asked for no restart or wine is missing: the project's restart tool does it then.
bool RestartWithWine();

class PrefixRunLock;
// Keeps the run lock of the program that ends for the restart it asked of ExitWindowsEx, instead
// of letting it go: RestartWithWine hands it to what Wine's restart starts (the setup program's
// resume among them), so that no other program takes the prefix between the two. Held until
// then, else until the process ends. Without Wine the lock goes at once: the restart tool's
// later run takes it itself.
void KeepRunLockForRestart(PrefixRunLock&& Lock);

namespace testing {
// Makes the named call ("OpenProcessToken", "LookupPrivilegeValue",
// "AdjustTokenPrivileges", "ExitWindowsEx") fail with Error; empty name clears.
void FailRestartCall(std::string_view Call, std::uint32_t Error);
// Forgets the enabled privilege, any failing call and the restart this process asked for.
void ResetRestartCalls();
}  // namespace testing

}  // namespace win
