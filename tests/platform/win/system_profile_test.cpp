#include "platform/win/system_profile.h"

#include <gtest/gtest.h>

#include "support/temp_prefix.h"

namespace {

using sonabird::test::PrefixTest;

class SystemProfileTest : public PrefixTest {
 protected:
  void TearDown() override { win::testing::ResetSystemProfile(); }
};

TEST(LangIdFromLocaleName, Cases) {
  struct Case {
    const char* locale;
    std::uint16_t langId;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT.UTF-8@euro", 0x0c07}, {"de_LU.UTF-8", 0x0407},
      {"fr_CA", 0x0c0c},       {"pt_BR.UTF-8", 0x0416},      {"zh_TW.Big5", 0x0404},
      {"en_GB.UTF-8", 0x0809}, {"C", 0x0409},                {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},     {"xx_YY", 0x0409},            {"", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(win::LangIdFromLocaleName(c.locale), c.langId) << c.locale;
}

TEST_F(SystemProfileTest, VersionCallChecksSizeField) {
  win::OSVERSIONINFO info;
  info.dwOSVersionInfoSize = 156;
  EXPECT_FALSE(win::GetVersionEx(info));
  info.dwOSVersionInfoSize = 148;
  EXPECT_TRUE(win::GetVersionEx(info));
}

TEST_F(SystemProfileTest, SettersOverrideAndResetRestores) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222);
  win::testing::SetUserDefaultLangID(0x0407);
  win::testing::SetAdministrator(false);
  win::OSVERSIONINFO info;
  ASSERT_TRUE(win::GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, win::VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 10u);
  EXPECT_EQ(info.dwBuildNumber, 2222u);
  EXPECT_EQ(win::GetUserDefaultLangID(), 0x0407);
  EXPECT_FALSE(win::IsUserAdministrator());

  win::testing::FailGetVersionEx(true);
  EXPECT_FALSE(win::GetVersionEx(info));

  win::testing::ResetSystemProfile();
  EXPECT_TRUE(win::GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, win::VER_PLATFORM_WIN32_NT);
  EXPECT_TRUE(win::IsUserAdministrator());
}

}  // namespace
