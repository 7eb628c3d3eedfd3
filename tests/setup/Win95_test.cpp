/*
 * Simulates each Windows platform and checks that setup::IsWin95OrNT accepts the 95 family and NT
 * but not Win32s.
 */
#include "setup/Win95.h"

#include <gtest/gtest.h>

#include "platform/win/system_profile.h"

namespace {

TEST(IsWin95OrNT, TheTwoWin32Platforms) {
  struct Case {
    std::uint32_t platform;
    // When the version query itself fails, the answer is false even on NT.
    bool failVersion;
    bool expected;
  } cases[] = {
      {win::VER_PLATFORM_WIN32_WINDOWS, false, true},
      {win::VER_PLATFORM_WIN32_NT, false, true},
      {win::VER_PLATFORM_WIN32s, false, false},
      {win::VER_PLATFORM_WIN32_NT, true, false},
  };
  for (const auto& c : cases) {
    win::testing::SetWindowsVersion(c.platform, 4, 0);
    win::testing::FailGetVersionEx(c.failVersion);
    EXPECT_EQ(setup::IsWin95OrNT(), c.expected) << c.platform << " " << c.failVersion;
  }
  win::testing::ResetSystemProfile();
}

}  // namespace
