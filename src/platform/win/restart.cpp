#include "platform/win/restart.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"
#include "platform/win/wine_server.h"

namespace fs = std::filesystem;

namespace win {
namespace {

constexpr HANDLE kCurrentProcess = static_cast<HANDLE>(-1);
// The shutdown privilege's number on every Windows NT.
constexpr LUID kShutdownLuid{19, 0};

struct RestartState {
  std::map<HANDLE, std::uint32_t> tokens;  // open tokens and their access
  HANDLE nextToken = 0x5000;
  bool shutdownEnabled = false;
  bool restartAsked = false;  // by this process, through ExitWindowsEx
  std::map<std::string, std::uint32_t, std::less<>> failing;
  std::optional<PrefixRunLock> keptLock;  // for the restart's programs
};

RestartState& State() {
  static RestartState state;
  return state;
}

// A call that a test makes fail.
bool Fails(std::string_view call) {
  const auto it = State().failing.find(call);
  if (it == State().failing.end()) return false;
  SetLastError(it->second);
  return true;
}

bool Fail(std::uint32_t error) {
  SetLastError(error);
  return false;
}

bool IsNT() {
  OSVERSIONINFO info;
  return GetVersionEx(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

fs::path PendingPath() { return CurrentPrefix().Root() / RestartPendingFile; }

bool MarkPending() {
  return WriteFileAtomically(PendingPath(), "A restart of Windows was asked for; run the restart tool on this prefix.\n") ==
         0;
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

bool OpenProcessToken(HANDLE Process, std::uint32_t DesiredAccess, HANDLE& Token) {
  Token = 0;
  if (Fails("OpenProcessToken")) return false;
  if (Process != kCurrentProcess) return Fail(ERROR_ACCESS_DENIED);
  Token = State().nextToken++;
  State().tokens[Token] = DesiredAccess;
  return true;
}

bool CloseHandle(HANDLE Object) {
  if (State().tokens.erase(Object) == 0) return Fail(ERROR_INVALID_HANDLE);
  return true;
}

bool LookupPrivilegeValue(const char* SystemName, std::string_view Name, LUID& Luid) {
  if (Fails("LookupPrivilegeValue")) return false;
  // Another machine's privileges cannot be looked up from a prefix.
  if (SystemName && *SystemName) return Fail(ERROR_ACCESS_DENIED);
  if (CharUpper(Name) != CharUpper(SE_SHUTDOWN_NAME)) return Fail(ERROR_NO_SUCH_PRIVILEGE);
  Luid = kShutdownLuid;
  return true;
}

bool AdjustTokenPrivileges(HANDLE Token, bool DisableAllPrivileges, const TOKEN_PRIVILEGES& NewState) {
  if (Fails("AdjustTokenPrivileges")) return false;
  const auto it = State().tokens.find(Token);
  if (it == State().tokens.end()) return Fail(ERROR_INVALID_HANDLE);
  if (!(it->second & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
  if (DisableAllPrivileges) {
    State().shutdownEnabled = false;
  } else {
    for (std::uint32_t i = 0; i < NewState.PrivilegeCount && i < 1; ++i) {
      const LUID_AND_ATTRIBUTES& p = NewState.Privileges[i];
      if (!(p.Luid == kShutdownLuid)) return Fail(ERROR_NOT_ALL_ASSIGNED);
      State().shutdownEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool ExitWindowsEx(std::uint32_t Flags, std::uint32_t Reserved) {
  (void)Reserved;
  if (Fails("ExitWindowsEx")) return false;
  if (!(Flags & EWX_REBOOT)) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (IsNT() && !State().shutdownEnabled) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  if (!MarkPending()) return Fail(ERROR_ACCESS_DENIED);
  State().restartAsked = true;
  return true;
}

bool RestartPending() {
  std::error_code ec;
  return fs::is_regular_file(PendingPath(), ec);
}

void ClearRestartPending() {
  std::error_code ec;
  fs::remove(PendingPath(), ec);
}

void KeepRunLockForRestart(PrefixRunLock&& Lock) {
  // Without Wine the restart tool does the restart, later: it takes the lock itself.
  if (State().restartAsked && FindOnPath("wine")) State().keptLock.emplace(std::move(Lock));
}

bool RestartWithWine() {
  if (!State().restartAsked || !RestartPending() || !FindOnPath("wine")) return false;
  FlushRegistry();
  const fs::path prefix = CurrentPrefix().Root();
  // The restart happens now: a resumed program that asks for another one marks the prefix anew.
  State().restartAsked = false;
  ClearRestartPending();
  // Wine does not wait for a native program it starts: the resume may run on after the
  // restart, with the lock it was handed, which this process then leaves to it.
  std::optional<PrefixRunLock> kept = std::exchange(State().keptLock, std::nullopt);
  PrefixRunLock* lock = kept ? &*kept : ProgramRunLock::HandOverToStartedProgram();
  std::optional<WineProcess> boot =
      WineProcess::Start(prefix, {"wineboot", "--restart"}, {.quiet = true, .runLock = lock});
  if (!boot) {
    MarkPending();
    return false;
  }
  const int code = boot->Wait();
  WaitForWineServer(prefix);
  ResetRegistry();
  return code == 0;
}

namespace testing {

void FailRestartCall(std::string_view Call, std::uint32_t Error) {
  if (Call.empty()) {
    State().failing.clear();
    return;
  }
  State().failing[std::string(Call)] = Error;
}

void ResetRestartCalls() {
  State().failing.clear();
  State().shutdownEnabled = false;
  State().restartAsked = false;
  State().tokens.clear();
  State().keptLock.reset();
}

}  // namespace testing

}  // namespace win
