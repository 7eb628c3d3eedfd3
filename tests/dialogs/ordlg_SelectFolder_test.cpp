/*
 * Opens the Start menu folder page on a shortcut group and compares the group's place before and
 * after typing, picking and Next. The fixture reads the product's form first, because the group
 * the tests work on is one of its objects. Folders are made on disk before a page is opened, so
 * that its list can show them. A place is compared as one string made of the kind of destination
 * and the folder.
 */
#include "dialogs/ordlg_SelectFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialogs/dlgcmp_TSelectFolder.h"
#include "engine/cmp_TPathSpecifier.h"
#include "pages_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sonabird::test;
using dialogs::TSelectFolderForm;

class SelectFolderPage : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    ReadProduct();
    group = Get<actions::TCustomShellLinkGroup>("MainGroup");
  }
  void MakeFolders(std::initializer_list<const char*> names) {
    // Missing parents are made too and a folder already there is no error, so the menu folder need
    // not exist beforehand.
    for (const char* name : names) fs::create_directories(Linux(engine::GetProgramsMenuDir() + "\\" + name));
  }
  // The group's place: in the Programs menu or elsewhere, and its folder.
  static std::string Destination(const engine::TInstallContainer& Group) {
    // A group in the Programs menu with the folder "\Games" gives "Programs\Games"; with another
    // destination type it gives "other\Games".
    const bool programs = engine::IsSpecifier<engine::TpsProgramMenu>(Group.DestDirType());
    return (programs ? "Programs" : "other") + Group.DestDir();
  }
  std::string Destination() const { return Destination(*group); }
  actions::TCustomShellLinkGroup* group = nullptr;
};

TEST_F(SelectFolderPage, TheListHoldsTheFoldersOfTheProgramsMenu) {
  MakeFolders({"Games", ".hidden", "accessories"});
  WriteAll(Linux(engine::GetProgramsMenuDir() + "\\Read me.lnk"), "a shortcut, not a folder");
  vcl::TStringList list;
  // This entry is absent from the expected names, so the call has to empty the list before filling
  // it.
  list.Add("left over");
  dialogs::GetProgramFolders(list);
  std::set<std::string> names;
  // The set drops order and duplicates; the count and index checks on the page below cover those.
  for (int i = 0; i < list.Count(); ++i) names.insert(list[i]);
  // The prefix's own StartUp folder is one of them.
  EXPECT_EQ(names, (std::set<std::string>{".hidden", "Games", "StartUp", "accessories"}));

  auto page = MakePage<TSelectFolderForm>(group);
  const vcl::TStrings& shown = page->FolderListBox->Items();
  ASSERT_EQ(shown.Count(), 4);
  // Sorting ignores case: by plain character codes "Games" would stand here, before "accessories".
  EXPECT_EQ(shown[1], "accessories");
  page->GrabToPng(ArtifactPng("pages_start_menu_folders"));
}

// Showing the page writes nothing into the group; the name shown is written on Next.
TEST_F(SelectFolderPage, TheGroupChangesOnlyByTheUsersNameOrOnNext) {
  // A sub-group lies in its container's folder, not in the Programs menu.
  auto* sub = new actions::TSubLinkGroup(form_.get());
  // The form given as owner frees the sub-group; the container only decides where its folder lies.
  sub->SetContainer(group);
  struct Case {
    const char* name;
    actions::TCustomShellLinkGroup* group;
    const char* destDir;
    std::vector<const char*> folders;
    const char* shown;
    std::string afterNext;
  };
  // Outside the Programs menu the first listed folder is offered, so Next turns "\Extras" into
  // "\Accessories". With an empty list the edit stays empty and Next keeps "\Extras".
  const Case cases[] = {
      // The whole path below the Programs menu is the name.
      {"whole path",
       group,
       "\\Quorvane\\Sonabird32",
       {"Games"},
       "Quorvane\\Sonabird32",
       "Programs\\Quorvane\\Sonabird32"},
      {"other place", sub, "\\Extras", {"Games", "Accessories"}, "Accessories", "other\\Accessories"},
      {"nothing to offer", sub, "\\Extras", {}, "", "other\\Extras"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folders of the case before and the StartUp folder, which would otherwise be
    // offered in the last case.
    fs::remove_all(Linux(engine::GetProgramsMenuDir()));
    fs::create_directories(Linux(engine::GetProgramsMenuDir()));
    for (const char* f : c.folders) MakeFolders({f});
    c.group->SetDestDir(c.destDir);
    const std::string before = Destination(*c.group);
    auto page = MakePage<TSelectFolderForm>(c.group);
    EXPECT_EQ(page->FolderEdit->Text(), c.shown);
    EXPECT_EQ(Destination(*c.group), before);
    page->ProceedBtn->Click();
    EXPECT_EQ(Destination(*c.group), c.afterNext);
  }
}

TEST_F(SelectFolderPage, TypingAndPickingWriteTheGroupAtOnce) {
  MakeFolders({"Games"});
  auto page = MakePage<TSelectFolderForm>(group);
  Type(*page->FolderEdit, "Quorvane\\Player");
  EXPECT_EQ(Destination(), "Programs\\Quorvane\\Player");
  EXPECT_EQ(group->GetFullDestDir(), engine::GetProgramsMenuDir() + "\\Quorvane\\Player");
  page->FolderListBox->SetItemIndex(0);
  page->FolderListBox->Click();
  EXPECT_EQ(page->FolderEdit->Text(), "Games");
  // The picked name replaces the whole typed path and is not appended to it.
  EXPECT_EQ(Destination(), "Programs\\Games");
  // An empty name puts the links straight into the Programs menu.
  Type(*page->FolderEdit, "");
  EXPECT_EQ(Destination(), "Programs\\");
}

TEST_F(SelectFolderPage, TheDialogsContainerMustBeAShortcutGroup) {
  auto* dlg = Get<dialogs::TSelectFolderDlg>("StartMenu");
  EXPECT_EQ(dlg->GetLinkGroup(), group);
  // Any container is accepted here; its class is checked only when the dialog is shown.
  EXPECT_NO_THROW(dlg->SetLinkGroup(&Install()));
  try {
    dlg->ShowDialog();
    FAIL() << "shown for the install component";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The container for StartMenu must be a TCustomShellLinkGroup");
  }
  // Without a group the page can still be made, shown and updated, and it asks to be skipped.
  dlg->SetLinkGroup(nullptr);
  EXPECT_EQ(dlg->GetLinkGroup(), nullptr);
  EXPECT_TRUE(MakePage<TSelectFolderForm>(nullptr)->SkipPage());
}

}  // namespace
