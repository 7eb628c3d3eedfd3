/*
 * Checks where the engine finds the Windows folders and how ExpandMetaVariables puts them, and the
 * folders of install objects, into a text. The ShellFolders tests change or delete registry values
 * in their own prefix and call the lookups again, which shows the values read, the trimming and
 * the fallbacks. The MetaVariables tests build a chain of install, group and file, then expand
 * letters against the file. Only a test that creates a TFakeInstall has an install component; the
 * error cases count on there being none.
 */
#include "engine/routines_ExpandPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/routines_Registry.h"
#include "path_fixture.h"
#include "platform/vcl/registry.h"

namespace {

using engine::ExpandMetaVariables;
using sonabird::test::PathTest;
using sonabird::test::TFakeInstall;
using sonabird::test::TPathTestObject;

// The lookup is kept as a function and called in the loop, after the registry has been prepared.
// The expected path is a string because some are put together from the prefix's user name.
struct FolderCase {
  const char* name;
  std::function<std::string()> lookup;
  std::string expected;
};

// Deletes a value that has to exist. A failed assertion marks the test as failed but leaves only
// this helper, so the calling test runs on.
void DeleteValue(win::HKEY root, const std::string& key, const std::string& value) {
  vcl::TRegistry registry;
  registry.SetRootKey(root);
  // Opened without creating, so a wrong key shows up here instead of as an empty new one.
  ASSERT_TRUE(registry.OpenKey(key, false)) << key;
  ASSERT_TRUE(registry.DeleteValue(value)) << value;
}

class ShellFolders : public PathTest {
 protected:
  // The current folder is the process's; the next test gets it back.
  void TearDown() override {
    // Goes first, while the prefix that the saved folder belongs to is still in use.
    win::SetCurrentDirectory(savedCurrentDirectory_);
    PathTest::TearDown();
  }
  // Read while the fixture is constructed, before a test body can change the folder.
  const std::string savedCurrentDirectory_ = win::GetCurrentDirectory();
};

TEST_F(ShellFolders, FreshPrefixGivesWhatWineKeeps) {
  const std::vector<FolderCase> cases = {
      {"StartMenu", engine::GetStartMenuDir, StartMenu()},
      {"ProgramsMenu", engine::GetProgramsMenuDir, StartMenu() + "\\Programs"},
      {"Desktop", engine::GetDesktopDir, UserProfile() + "\\Desktop"},
      {"Startup", engine::GetStartupDir, StartMenu() + "\\Programs\\StartUp"},
      {"ProgramFiles", engine::GetProgramFilesDir, "C:\\Program Files"},
      {"CommonFiles", engine::GetCommonFilesDir, "C:\\Program Files\\Common Files"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(), c.expected) << c.name;
}

// Every call reads the registry again; one trailing backslash goes.
TEST_F(ShellFolders, ChangedValuesAreReadAgainWithoutTheirTrailingBackslash) {
  // Read once before the changes, so that a lookup keeping its first answer would fail below.
  EXPECT_EQ(engine::GetDesktopDir(), UserProfile() + "\\Desktop");
  using foundation::WriteRegString;
  WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Start Menu", "E:\\Menu\\");
  // Ends in two backslashes to show that just one is taken off: the expected folder still ends in
  // the other.
  WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Programs", "E:\\Menu\\Progs\\\\");
  WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Desktop", "E:\\Desk");
  WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Startup", "E:\\Auto\\");
  WriteRegString(foundation::hkLocalMachine, engine::CurrentVersionKey, "ProgramFilesDir", "F:\\Apps\\");
  WriteRegString(foundation::hkLocalMachine, engine::CurrentVersionKey, "CommonFilesDir", "F:\\Apps\\Shared");
  const std::vector<FolderCase> cases = {
      {"StartMenu", engine::GetStartMenuDir, "E:\\Menu"},
      {"ProgramsMenu", engine::GetProgramsMenuDir, "E:\\Menu\\Progs\\"},
      {"Desktop", engine::GetDesktopDir, "E:\\Desk"},
      {"Startup", engine::GetStartupDir, "E:\\Auto"},
      {"ProgramFiles", engine::GetProgramFilesDir, "F:\\Apps"},
      {"CommonFiles", engine::GetCommonFilesDir, "F:\\Apps\\Shared"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(), c.expected) << c.name;
}

TEST_F(ShellFolders, MissingValuesFallBackToTheWindowsFolderAndTheCurrentDrive) {
  for (const char* value : {"Start Menu", "Programs", "Desktop", "Startup"})
    DeleteValue(win::HKEY_CURRENT_USER, engine::ShellFoldersKey, value);
  for (const char* value : {"ProgramFilesDir", "CommonFilesDir"})
    DeleteValue(win::HKEY_LOCAL_MACHINE, engine::CurrentVersionKey, value);
  // Gives the prefix a drive D: so that the current drive differs from the one Windows is on. The
  // two program folders then have to follow D:, while the menu folders stay below C:\windows.
  std::filesystem::create_directory_symlink(prefix_.outside(), prefix_.root() / "dosdevices" / "d:");
  win::SetCurrentDirectory("D:\\");

  const std::vector<FolderCase> cases = {
      {"StartMenu", engine::GetStartMenuDir, "C:\\windows\\Start Menu"},
      {"ProgramsMenu", engine::GetProgramsMenuDir, "C:\\windows\\Start Menu\\Programs"},
      {"Desktop", engine::GetDesktopDir, "C:\\windows\\Desktop"},
      {"Startup", engine::GetStartupDir, "C:\\windows\\Startup"},
      {"ProgramFiles", engine::GetProgramFilesDir, "D:\\Program Files"},
      {"CommonFiles", engine::GetCommonFilesDir, "D:\\Program Files\\Common Files"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(), c.expected) << c.name;

  // The Programs default follows the Start Menu value when only that one is there.
  foundation::WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Start Menu", "E:\\Menu\\");
  EXPECT_EQ(engine::GetProgramsMenuDir(), "E:\\Menu\\Programs");
}

TEST_F(ShellFolders, AnEmptyValueGivesAnEmptyFolder) {
  // A value that is there but empty counts as set, so the C:\windows\Desktop fallback is not used.
  // In the expansion %d then adds nothing, and the text starts with its own backslash.
  foundation::WriteRegString(foundation::hkCurrentUser, engine::ShellFoldersKey, "Desktop", "");
  EXPECT_EQ(engine::GetDesktopDir(), "");
  EXPECT_EQ(ExpandMetaVariables("%d\\Sonabird.lnk", nullptr), "\\Sonabird.lnk");
}

// An install component, a group in it and a file in the group, each with its folder.
class MetaVariables : public PathTest {
 protected:
  // Links the chain from the outside in, so that %a, %c and %i each have a different folder to
  // answer with. The install and the file get a trailing backslash and the group none, yet the
  // expansions end without one in all three cases.
  MetaVariables() {
    install_->SetDestDir("C:\\Program Files\\Sonabird\\");
    group_->SetContainer(install_);
    group_->SetDestDir("C:\\Program Files\\Sonabird\\Data");
    file_->SetContainer(group_);
    file_->SetDestDir("C:\\Target\\");
  }
  // Owns the three objects below and is declared before them, because their constructors take it
  // as owner.
  sonabird::test::TPathTestForm form_{nullptr};
  TPathTestObject* install_ = new TPathTestObject(&form_);
  TPathTestObject* group_ = new TPathTestObject(&form_);
  TPathTestObject* file_ = new TPathTestObject(&form_);
};

TEST_F(MetaVariables, EachLetterInEitherCase) {
  // Its AsContainer answers install_, which is what gives %i a folder. It lives only for this
  // test, so the tests without an install are not affected.
  TFakeInstall install(*install_);
  struct Case {
    const char* text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%a", "C:\\Target"},
      {"%A\\bin", "C:\\Target\\bin"},
      {"%c", "C:\\Program Files\\Sonabird\\Data"},
      {"%C", "C:\\Program Files\\Sonabird\\Data"},
      {"%i", "C:\\Program Files\\Sonabird"},
      {"%I", "C:\\Program Files\\Sonabird"},
      {"%b", StartMenu() + "\\Programs"},
      {"%B", StartMenu() + "\\Programs"},
      {"%d", UserProfile() + "\\Desktop"},
      {"%D", UserProfile() + "\\Desktop"},
      {"%f", "C:\\Program Files\\Common Files"},
      {"%F", "C:\\Program Files\\Common Files"},
      {"%m", StartMenu()},
      {"%M", StartMenu()},
      {"%p", "C:\\Program Files"},
      {"%P", "C:\\Program Files"},
      {"%s", "C:\\windows\\system32"},
      {"%S", "C:\\windows\\system32"},
      {"%w\\app", "C:\\windows\\app"},
      {"%W\\app", "C:\\windows\\app"},
      {"\"%a\\Sonabird.exe\" /play", "\"C:\\Target\\Sonabird.exe\" /play"},
  };
  // Expanded against the file: %a is its own folder, %c that of its group and %i that of the
  // install. As the folders come without a trailing backslash, %A\bin gives C:\Target\bin with a
  // single one.
  for (const auto& c : cases) EXPECT_EQ(ExpandMetaVariables(c.text, file_), c.expected) << c.text;
}

TEST_F(MetaVariables, PercentSignsAndUnknownLetters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The text is read from left to right. A pair of percent signs gives one sign, so %%p is a sign
  // and a plain p, and %%% is a pair followed by a lone sign that vanishes. An unknown letter or
  // digit goes together with its sign: a%xb%1c loses %x and %1 and leaves abc.
  const std::vector<Case> cases = {
      {"100%%", "100%"}, {"50%", "50"},      {"%x", ""},
      {"%1", ""},        {"a%xb%1c", "abc"}, {"no percent sign", "no percent sign"},
      {"", ""},          {"%%%%", "%%"},     {"%%%", "%"},
      {"%%p", "%p"},     {"%", ""},
  };
  // None of these asks for a component or the install component.
  for (const auto& c : cases) EXPECT_EQ(ExpandMetaVariables(c.text, nullptr), c.expected) << c.text;
}

TEST_F(MetaVariables, MissingComponentContainerOrInstallIsAnError) {
  // A component that exists but has no container, which separates the error for %c from the one
  // for a Nil component.
  auto* orphan = new TPathTestObject(&form_);
  struct Case {
    const char* text;
    TPathTestObject* component;
    // True when the error for a missing install component is expected, false for the one about the
    // component or its container. Each handler checks it, so the right message in the wrong class
    // still fails.
    bool installDir;
    const char* message;
  };
  // The messages name the letter in lower case even when the text has it in upper case. For %i it
  // makes no difference whether a component is passed, as only the install component counts.
  const std::vector<Case> cases = {
      {"%a", nullptr, false, "Cannot expand the %a meta variable because the component is Nil"},
      {"x%A", nullptr, false, "Cannot expand the %a meta variable because the component is Nil"},
      {"%c", nullptr, false, "Cannot expand the %c meta variable because the component is Nil"},
      {"%C", orphan, false, "Cannot expand the %c meta variable because the Container property is Nil"},
      {"%i", file_, true, "Cannot expand the %i meta variable because there is no TInstall component"},
      {"%I", nullptr, true, "Cannot expand the %i meta variable because there is no TInstall component"},
  };
  for (const auto& c : cases) {
    try {
      ExpandMetaVariables(c.text, c.component);
      ADD_FAILURE() << c.text;
    } catch (const engine::EAICannotExpandInstallDirMV& e) {
      EXPECT_TRUE(c.installDir) << c.text;
      EXPECT_EQ(e.Message(), c.message) << c.text;
    } catch (const engine::EAICannotExpandContainerDirMV& e) {
      EXPECT_FALSE(c.installDir) << c.text;
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
  // Both belong to the engine's abort family.
  EXPECT_THROW(ExpandMetaVariables("%a", nullptr), foundation::EAI);
  EXPECT_THROW(ExpandMetaVariables("%i", nullptr), foundation::EAI);
}

// A specifier that refuses its object makes the expansion fail with its own error.
TEST_F(MetaVariables, DestinationRefusalsComeThrough) {
  // With this type DestDir is a part added to the container's folder, so \Bin ends up below the
  // group's Data folder.
  file_->SetDestDirType(engine::StandardPathSpecList().FindByClass(engine::TpsContainerDestDir::StaticClass()));
  file_->SetDestDir("\\Bin");
  EXPECT_EQ(ExpandMetaVariables("%a", file_), "C:\\Program Files\\Sonabird\\Data\\Bin");
  // Without a container the specifier has nothing to start from. Its own error comes out, not one
  // of the two expansion errors above.
  file_->SetContainer(nullptr);
  EXPECT_THROW(ExpandMetaVariables("%a", file_), engine::IEPathSpecifier);
}

}  // namespace
