#include "dialogs/routines_FileSystem.h"

#include <gtest/gtest.h>

#include "platform/win/files.h"
#include "support/temp_prefix.h"

namespace {

TEST(GetExistingFolder, AnswersTheNearestExistingFolder) {
  sonabird::test::TempPrefix prefix;
  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Program Files\\Quorvane\\"));
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"C:\\Program Files\\Quorvane", "C:\\Program Files\\Quorvane"},
      {"C:\\Program Files\\Quorvane\\Missing\\Deeper", "C:\\Program Files\\Quorvane"},
      {"c:\\program files\\NotThere", "c:\\program files"},
      {"C:", "C:"},
      {"Q:\\Nowhere", ""},
      {"   ", ""},
      {"", ""},
      {"NoBackslash", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::GetExistingFolder(c.path), c.expected) << c.path;
}

}  // namespace
