/*
 * Tests the page on which the user picks the kind of installation and its destination directory.
 * The tests set up the installation object, make a page for it, work its tabs, text box and
 * buttons, and then check what reached the object. They keep apart what the page merely shows and
 * what the user chose: filling the page must change nothing, while a typed or browsed directory
 * replaces the configured one. Folder browsing goes through a global hook, which its own fixture
 * clears after each test.
 */
#include "dialogs/ordlg_InstallType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dlgcmp_TInstallType.h"
#include "dialogs/ordlg_BrowseDestination.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TPathSpecifier.h"
#include "pages_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sonabird::test;
using dialogs::TInstallTypeForm;
using engine::TInstallType;
using engine::TInstallTypeSet;

// Component names are compared because, unlike captions, they do not depend on the language shown.
std::vector<std::string> Names(const std::vector<vcl::TTabSheet*>& tabs) {
  std::vector<std::string> names;
  for (const vcl::TTabSheet* t : tabs) names.push_back(t->Name());
  return names;
}

class InstallTypePage : public PagesTest {
 protected:
  // No page is made here: each test makes its own, some of them one per case, after the
  // installation object has been set up.
  void SetUp() override {
    PagesTest::SetUp();
    ReadProduct();
  }
};

// The tabs keep the page's own order, Typical, Compact, Full, Custom, however the offered set is
// written; itDefault belongs to TypicalTab.
TEST_F(InstallTypePage, TabsFollowTheOfferedTypesAndTheCurrentOne) {
  struct Case {
    TInstallTypeSet offered;
    TInstallType current;
    std::vector<std::string> tabs;
    const char* active;
  };
  using enum TInstallType;
  const Case cases[] = {
      {{itFull, itDefault, itCompact}, itDefault, {"TypicalTab", "CompactTab", "FullTab"}, "TypicalTab"},
      {{itFull, itDefault, itCompact}, itCompact, {"TypicalTab", "CompactTab", "FullTab"}, "CompactTab"},
      {{itDefault, itCustom}, itCustom, {"TypicalTab", "CustomTab"}, "CustomTab"},
      // itAlways picks the Custom sheet, also when its tab is not offered.
      {{itFull}, itAlways, {"FullTab"}, "CustomTab"},
  };
  for (const Case& c : cases) {
    Install().SetInstallTypes(c.offered);
    Install().SetCurrentInstallType(c.current);
    auto page = MakePage<TInstallTypeForm>(&Install());
    EXPECT_EQ(Names(page->PageControl->VisibleTabs()), c.tabs);
    EXPECT_EQ(page->PageControl->ActivePage()->Name(), c.active);
    EXPECT_FALSE(page->SkipPage());
    // Filling the page chose nothing.
    EXPECT_EQ(Install().CurrentInstallType(), c.current);
  }
  // With itAlways as the sole offer there is nothing to choose, and without a container nothing to
  // choose for; both skip the page.
  Install().SetInstallTypes({itAlways});
  EXPECT_TRUE(MakePage<TInstallTypeForm>(&Install())->SkipPage());
  EXPECT_TRUE(MakePage<TInstallTypeForm>(nullptr)->SkipPage());
}

TEST_F(InstallTypePage, ATabChosenSetsItsTypeOnEveryObject) {
  auto page = MakePage<TInstallTypeForm>(&Install());
  page->PageControl->SelectTab(page->FullTab);
  // The list mixes the installation itself with files, groups, a link and a dialog, since the type
  // has to reach objects of every one of these kinds, nested ones too.
  for (const char* name : {"Install1", "AppFile", "Skins", "SkinFile", "MainGroup", "AppLink", "Welcome"})
    EXPECT_EQ(Get<engine::TInstallContainer>(name)->CurrentInstallType(), TInstallType::itFull) << name;
  page->PageControl->SelectTab(page->CompactTab);
  EXPECT_EQ(Get<engine::TInstallContainer>("SkinFile")->CurrentInstallType(), TInstallType::itCompact);
}

TEST_F(InstallTypePage, TheShownDestinationStaysUntilTheUserTypesOne) {
  // Kept to prove later that the same specifier is still attached, not merely some specifier.
  auto* specifier = Install().DestDirType();
  auto page = MakePage<TInstallTypeForm>(&Install());
  EXPECT_TRUE(page->DirectoryGroupBox->Visible());
  EXPECT_EQ(page->edDestDir->Text(), "c:\\program files\\quorvane\\sonabird32");
  // Translating the page must not count as typing, or the shown full path would replace the
  // specifier and the relative directory.
  page->Translate();
  EXPECT_EQ(page->edDestDir->Text(), "c:\\program files\\quorvane\\sonabird32");
  EXPECT_EQ(Install().DestDirType(), specifier);
  EXPECT_EQ(Install().DestDir(), "\\Quorvane\\Sonabird32");

  Type(*page->edDestDir, "D:\\Program Files\\Sonabird32");
  EXPECT_EQ(Install().DestDirType(), nullptr);
  EXPECT_EQ(Install().DestDir(), "d:\\program files\\sonabird32");
  // With the specifier gone the stored directory is already the full one, and nothing is put in
  // front of it.
  EXPECT_EQ(Install().GetFullDestDir(), "d:\\program files\\sonabird32");

  // No destination at all: nothing to show or refuse.
  Install().SetDestDir("");
  // The directory was emptied on the container, not in the page, so the page has to be filled
  // again to notice it.
  page->UpdateForm();
  EXPECT_FALSE(page->DirectoryGroupBox->Visible());
}

TEST_F(InstallTypePage, NextRefusesABlankOrRelativeDestinationAndStays) {
  struct Case {
    const char* typed;
    bool refused;
  };
  // A path needs a drive or a server to pass. "c:music" is refused because it depends on the
  // current directory of drive C, and "\music" because it names no drive; a bare "c:" is accepted.
  const Case cases[] = {{"", true},        {"   ", true}, {"music", true},          {"\\music", true},
                        {"c:music", true}, {"c:", false}, {"c:\\music\\sb", false}, {"\\\\server\\share\\sb", false}};
  auto page = MakePage<TInstallTypeForm>(&Install());
  // Shown on its own, as its dialog shows it: Next's modal result would end the page.
  page->ProceedBtn->SetModalResult(vcl::mrOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A valid path comes first so that each text, also a blank one, arrives as a change and no
    // case inherits the text before it.
    Type(*page->edDestDir, "x:\\other");
    Type(*page->edDestDir, c.typed);
    // Clears the mrOk or mrNone of the case before, so the result checked below comes from this
    // click.
    page->SetModalResult(vcl::mrNone);
    if (c.refused) questions_->Expect("full path of the destination directory", {vcl::IDOK, ""});
    page->ProceedBtn->Click();
    EXPECT_TRUE(questions_->Pending().empty());
    EXPECT_EQ(page->ModalResult(), c.refused ? vcl::mrNone : vcl::mrOk);
  }
}

// A page without a container is merely skipped, but its dialog raises an exception when shown,
// with the dialog's component name in the text.
TEST_F(InstallTypePage, TheDialogNeedsAContainerToShowItsPage) {
  auto* dlg = Get<dialogs::TInstallTypeDlg>("SetupType");
  dlg->SetContainer(nullptr);
  try {
    dlg->ShowDialog();
    FAIL() << "shown without a container";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot run this dialog SetupType with a blank Container property");
  }
}

}  // namespace

namespace {

// What the folder browser did in one Browse.
struct TBrowse {
  bool existed = false;  // the destination was there when the browser opened
  std::string opened;    // the folder it opened on
};

class InstallTypeBrowse : public InstallTypePage {
 protected:
  void TearDown() override {
    dialogs::SetBrowseForFolder(nullptr);
    InstallTypePage::TearDown();
  }
};

TEST_F(InstallTypeBrowse, BrowseMakesTheDestinationForTheBrowserAndTakesItsChoice) {
  struct Case {
    const char* name;
    bool confirm;
    std::string choice;     // what the user picks
    bool makeInside;        // the user made a folder inside the destination meanwhile
    std::string destDir;    // the container's destination afterwards
    bool destinationStays;  // the folder made for the browser is still there
  };
  const std::string made = "C:\\Program Files\\Quorvane\\Sonabird32";
  const Case cases[] = {
      {"cancelled", false, "", false, "\\Quorvane\\Sonabird32", false},
      {"other folder", true, "C:\\Music\\", false, "C:\\Music", false},
      {"drive root", true, "D:\\", false, "D:", false},
      {"kept with content", true, "C:\\Music", true, "C:\\Music", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folders of the case before, parents included, have to go; otherwise the browser would
    // find a destination that Browse did not make.
    fs::remove_all(Linux("C:\\Program Files\\Quorvane"));
    // A confirmed choice detaches the specifier and overwrites the directory, so both are put back
    // for each case.
    Install().SetDestDirType(Get<engine::TCustomPathSpecifier>("psProgramFiles"));
    Install().SetDestDir("\\Quorvane\\Sonabird32");
    auto page = MakePage<TInstallTypeForm>(&Install());
    TBrowse seen;
    // The argument works both ways: it brings the folder to open on and takes the choice back.
    // Existence is recorded here because the folder may be gone again once Browse returns.
    dialogs::SetBrowseForFolder([&](std::string& directory) {
      seen = {vcl::DirectoryExists(directory), directory};
      if (c.makeInside) fs::create_directories(Linux(directory + "\\Skins"));
      // Set for a cancelled browse as well, where the empty text must be ignored because the
      // function returns false.
      directory = c.choice;
      return c.confirm;
    });
    page->BrowseBtn->Click();
    EXPECT_TRUE(seen.existed);
    EXPECT_EQ(seen.opened, made);
    // A trailing backslash is cut, even from a drive root: "D:\" becomes "D:", a form that Next
    // accepts.
    EXPECT_EQ(Install().DestDir(), c.destDir);
    EXPECT_EQ(Install().DestDirType() == nullptr, c.confirm);
    if (c.confirm) {
      EXPECT_EQ(page->edDestDir->Text(), vcl::AnsiLowerCase(c.destDir));
    }
    // The folder made for the browser is removed afterwards unless it has content; the Skins
    // folder made inside keeps it in the last case, though the user chose C:\Music.
    EXPECT_EQ(vcl::DirectoryExists(made), c.destinationStays);
    // Only the last folder goes again; the parents made with it stay.
    EXPECT_TRUE(vcl::DirectoryExists("C:\\Program Files\\Quorvane"));
  }
}

}  // namespace
