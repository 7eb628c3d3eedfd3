/*
 * Takes a program through restarting Windows: open the process token, look up the shutdown
 * privilege, enable it, then call ExitWindowsEx. The NT family needs that order, while the 95
 * family goes straight to the last call. An accepted request shows as a file named restart-pending
 * in the prefix root, and that file alone makes RestartPending true. The chosen Windows version,
 * the privilege and injected failures outlive a single call, so the fixture resets them around the
 * tests.
 */
#include "platform/win/restart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/errors.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"
#include "support/win_calls.h"

namespace {

using sonabird::test::ExpectWinCalls;

class Restart : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override { win::testing::ResetRestartCalls(); }
  void TearDown() override {
    win::testing::ResetRestartCalls();
    win::testing::ResetSystemProfile();
  }
  // The steps a program takes on Windows NT before it may restart.
  static bool EnableShutdown(std::uint32_t access = win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY) {
    win::HANDLE token = 0;
    if (!win::OpenProcessToken(win::GetCurrentProcess(), access, token)) return false;
    win::TOKEN_PRIVILEGES p;
    p.PrivilegeCount = 1;
    // The lookup fills in the Luid that the adjustment then uses, so && must keep this order. The
    // result is held in ok so that the token is closed on failure too; callers still read the
    // failed step's error after that close.
    p.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
    const bool ok = win::LookupPrivilegeValue(nullptr, win::SE_SHUTDOWN_NAME, p.Privileges[0].Luid) &&
                    win::AdjustTokenPrivileges(token, false, p);
    win::CloseHandle(token);
    return ok;
  }
};

TEST_F(Restart, OnNTTheShutdownPrivilegeComesFirst) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 5, 1);
  win::LUID luid;
  win::HANDLE token = 0;
  // The steps share one process state, so their order counts: the first must run before the
  // privilege is enabled. Logging off comes after it, so its refusal is about the unsupported
  // request and not about the privilege.
  ExpectWinCalls({
      {"restart without the privilege", [] { return win::ExitWindowsEx(win::EWX_REBOOT, 0); }, false,
       win::ERROR_PRIVILEGE_NOT_HELD},
      {"unknown privilege", [&] { return win::LookupPrivilegeValue(nullptr, "SeDebugPrivilege2", luid); }, false,
       win::ERROR_NO_SUCH_PRIVILEGE},
      {"another machine", [&] { return win::LookupPrivilegeValue("\\\\host", win::SE_SHUTDOWN_NAME, luid); }, false,
       win::ERROR_ACCESS_DENIED},
      {"another process's token", [&] { return win::OpenProcessToken(1234, win::TOKEN_QUERY, token); }, false,
       win::ERROR_ACCESS_DENIED},
      {"token only for queries", [] { return EnableShutdown(win::TOKEN_QUERY); }, false, win::ERROR_ACCESS_DENIED},
      {"closing a handle twice", [] { return win::CloseHandle(0x4242); }, false, win::ERROR_INVALID_HANDLE},
      {"privilege enabled", [] { return EnableShutdown(); }, true, 0},
      {"logging off", [] { return win::ExitWindowsEx(win::EWX_LOGOFF, 0); }, false, win::ERROR_CALL_NOT_IMPLEMENTED},
  });
  EXPECT_FALSE(win::RestartPending());
  EXPECT_TRUE(win::ExitWindowsEx(win::EWX_REBOOT | win::EWX_FORCE, 0));
  EXPECT_TRUE(win::RestartPending());
  EXPECT_TRUE(std::filesystem::exists(prefix_.root() / "restart-pending"));
  win::ClearRestartPending();
  EXPECT_FALSE(win::RestartPending());
}

TEST_F(Restart, The95FamilyRestartsWithoutPrivileges) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  EXPECT_TRUE(win::ExitWindowsEx(win::EWX_REBOOT, 0));
  EXPECT_TRUE(win::RestartPending());
}

TEST_F(Restart, TestsCanRefuseEachStep) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 5, 1);
  for (const char* call : {"OpenProcessToken", "LookupPrivilegeValue", "AdjustTokenPrivileges"}) {
    SCOPED_TRACE(call);
    // Clears the failure set in the previous round, so that just the named call is refused and the
    // error can be traced to it.
    win::testing::ResetRestartCalls();
    win::testing::FailRestartCall(call, win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(EnableShutdown());
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  }
  win::testing::ResetRestartCalls();
  // The privilege is enabled first, so the refusal below can come only from the injected failure
  // of ExitWindowsEx.
  ASSERT_TRUE(EnableShutdown());
  win::testing::FailRestartCall("ExitWindowsEx", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(win::ExitWindowsEx(win::EWX_REBOOT, 0));
  EXPECT_FALSE(win::RestartPending());
}

// Wine's restart is only for the restart this process asked for, and only with wine: the
// waiting restart is otherwise left, untouched, for the project's restart tool.
TEST_F(Restart, WithoutWineOrItsOwnRequestTheRestartIsLeftWaiting) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  // A file written by hand counts as pending but was not requested through ExitWindowsEx here,
  // which separates the two conditions.
  sonabird::test::WriteAll(prefix_.root() / "restart-pending", "asked by another program");
  EXPECT_FALSE(win::RestartWithWine()) << "not asked by this process";
  EXPECT_TRUE(win::RestartPending());

  // Now the request is this process's own, leaving the absence of wine on PATH as the reason to
  // refuse.
  ASSERT_TRUE(win::ExitWindowsEx(win::EWX_REBOOT, 0));
  // Declared outside the block so that PATH is restored before the result is checked; starting at
  // true, it must be changed by the call to pass.
  bool restarted = true;
  {
    const sonabird::test::ScopedEnv path("PATH", prefix_.outside().c_str());
    restarted = win::RestartWithWine();
  }
  EXPECT_FALSE(restarted) << "no wine";
  EXPECT_TRUE(win::RestartPending());
}

}  // namespace
