// The product's wizard before the installation, page by page, and what its choices do to the run.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <set>
#include <string>
#include <vector>

#include "dialogs/dlgcmp_TInstallFileGroup.h"
#include "dialogs/dlgcmp_TInstallType.h"
#include "dialogs/dlgcmp_TSelectFolder.h"
#include "dialogs/dlgcmp_TWelcomeDlg.h"
#include "dialogs/ordlg_FileGroupSelect.h"
#include "dialogs/ordlg_InstallType.h"
#include "dialogs/ordlg_License.h"
#include "dialogs/ordlg_SelectFolder.h"
#include "dialogs/ordlg_WelcomeDlg.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "pages_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sonabird::test;
using dialogs::TFileGroupSelectForm;
using dialogs::TInstallTypeForm;
using dialogs::TSelectFolderForm;
using engine::TInstallType;

// Casts the open wizard's page to the class a step expects. With another page showing, or no
// wizard open, the cast gives null and the throw names what was there, so a step never works on a
// wrong page.
template <class Page>
Page& Current() {
  auto* page = dynamic_cast<Page*>(CurrentPage());
  if (!page) throw std::runtime_error("the current page is " + CurrentCaption());
  return *page;
}

class WizardPages : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // "-s" names the folder of the distribution, here C:\Dist.
    vcl::Application().SetCommandLine("Z:\\media\\cd\\SETUP.EXE", {"-sC:\\Dist"});
    for (const char* name : {"Sonabird32.exe", "Blue.skn"})
      WriteAll(Linux(std::string("C:\\Src\\") + name), std::string("contents of ") + name);
    // The folder page lists these two by name, not in the order they are made here: the tests
    // expect Accessories in row 0 and Games in row 1.
    for (const char* folder : {"Games", "Accessories"}) fs::create_directories(Linux(Programs() + "\\" + folder));
    // The distribution, packed from the stored installation; the run reads the form afresh.
    ReadProduct();
    Install().Compress(engine::TCompressOptions{engine::TCompressOption::coForceNetFilesLocal});
    ReadProduct();
  }
  static std::string Programs() { return engine::GetProgramsMenuDir(); }

  // The install type of every install object of the run.
  std::set<TInstallType> TypesOfAllObjects() const {
    // A set folds equal types into one, so a result with a single member proves that all six
    // objects agree. One object left on another type would add a second member and fail the
    // comparison.
    std::set<TInstallType> types;
    for (const char* name : {"Install1", "AppFile", "Skins", "SkinFile", "MainGroup", "AppLink"})
      types.insert(Get<engine::TInstallContainer>(name)->CurrentInstallType());
    return types;
  }
};

// The walk goes back twice: once from the licence, to see Back hidden again on the first page, and
// once from the folder page, to see that both pages keep their choices when left and entered
// again.
TEST_F(WizardPages, TheProductsPagesComeInOrderAndTheirChoicesReachTheRun) {
  // Nothing in the script runs yet. The steps wait until Process opens the wizard's modal loop,
  // and then run one per timer tick, so each step must end by pressing a button that brings the
  // page the next step expects.
  TUserScript script({
      [] {
        EXPECT_EQ(CurrentCaption(), "Welcome");
        EXPECT_FALSE(Button(*CurrentPage(), "BackBtn")->Visible());
        CurrentPage()->GrabToPng(ArtifactPng("pages_welcome"));
        Press("ProceedBtn");
      },
      [] {
        EXPECT_EQ(CurrentCaption(), "Software license agreement");
        CurrentPage()->GrabToPng(ArtifactPng("pages_licence"));
        Press("BackBtn");
      },
      [] {
        EXPECT_EQ(CurrentCaption(), "Welcome");
        EXPECT_FALSE(Button(*CurrentPage(), "BackBtn")->Visible());
        Press("ProceedBtn");
      },
      [] { Press("ProceedBtn"); },
      [this] {
        auto& page = Current<TInstallTypeForm>();
        EXPECT_EQ(CurrentCaption(), "Setup type");
        EXPECT_EQ(page.PageControl->ActivePage(), page.TypicalTab);
        EXPECT_EQ(page.edDestDir->Text(), "c:\\program files\\quorvane\\sonabird32");
        page.PageControl->SelectTab(page.FullTab);
        // The page turns the folder into lower case: this text reads c:\music\sonabird32 when the
        // page is shown again, and DestDir holds the same spelling after the run.
        Type(*page.edDestDir, "C:\\Music\\SONABIRD32");
        page.GrabToPng(ArtifactPng("pages_setup_type"));
        Press("ProceedBtn");
      },
      [] {
        // Full needs no choice of components: that page is passed by.
        auto& page = Current<TSelectFolderForm>();
        EXPECT_EQ(page.FolderEdit->Text(), "Sonabird32");
        // A failed ASSERT returns from this step only, not from the test. It keeps the read of row
        // 0 below from running on a list of another length.
        ASSERT_EQ(page.FolderListBox->Items().Count(), 3);
        EXPECT_EQ(page.FolderListBox->Items()[0], "Accessories");
        page.GrabToPng(ArtifactPng("pages_start_menu"));
        // A path of two levels: the run has to make Quorvane and, inside it, the folder for the
        // link.
        Type(*page.FolderEdit, "Quorvane\\Sonabird32 Player");
        Press("BackBtn");
      },
      [] {
        auto& page = Current<TInstallTypeForm>();
        EXPECT_EQ(page.PageControl->ActivePage(), page.FullTab);
        EXPECT_EQ(page.edDestDir->Text(), "c:\\music\\sonabird32");
        Press("ProceedBtn");
      },
      [] {
        // The typed folder outlives leaving the page by Back; the default Sonabird32 must not
        // return.
        EXPECT_EQ(Current<TSelectFolderForm>().FolderEdit->Text(), "Quorvane\\Sonabird32 Player");
        Press("ProceedBtn");
      },
  });
  // Shows the wizard and then installs, returning only when the run is over. Steps still left in
  // the script afterwards mean that the wizard closed before its last expected page.
  Install().Process();
  EXPECT_TRUE(script.Done());

  EXPECT_EQ(TypesOfAllObjects(), std::set<TInstallType>{TInstallType::itFull});
  EXPECT_EQ(Install().DestDir(), "c:\\music\\sonabird32");
  // DestDir now holds a full path, so no base folder type goes with it.
  EXPECT_EQ(Install().DestDirType(), nullptr);
  // This spelling differs in case from both the typed SONABIRD32 and the stored sonabird32, so the
  // lookup must find the folder whatever its case.
  EXPECT_TRUE(fs::exists(Linux("C:\\Music\\Sonabird32\\Sonabird32.exe")));
  EXPECT_TRUE(fs::exists(Linux("C:\\Music\\Sonabird32\\Skins\\Blue.skn")));
  EXPECT_TRUE(fs::exists(Linux(Programs() + "\\Quorvane\\Sonabird32 Player\\Sonabird32.lnk")));
  // The typed folder replaces the default one; a link folder under the old name would mean that
  // both were made.
  EXPECT_FALSE(fs::exists(Linux(Programs() + "\\Sonabird32")));
}

TEST_F(WizardPages, ACustomRunShowsTheComponentsAndLeavesOutAGroupSwitchedOff) {
  TUserScript script({
      [] { Press("ProceedBtn"); },
      [] { Press("ProceedBtn"); },
      [] {
        auto& page = Current<TInstallTypeForm>();
        // Custom is the choice that brings up the components page, which a Full setup passes by.
        page.PageControl->SelectTab(page.CustomTab);
        Press("ProceedBtn");
      },
      [this] {
        auto& page = Current<TFileGroupSelectForm>();
        EXPECT_EQ(CurrentCaption(), "Select components to install");
        const auto& boxes = page.IncludeList->Boxes();
        ASSERT_GE(boxes.size(), 2u);
        // Makes sure that the second box stands for the Skins group before it is clicked, as the
        // checks after the run depend on which group was switched off.
        EXPECT_EQ(boxes[1]->FileContainer, Get<engine::TFileContainer>("Skins"));
        EXPECT_TRUE(boxes[1]->Checked());
        // The click goes to the Qt widget itself, as a user's would. The group's Include changes
        // at once, before Next is pressed.
        static_cast<QCheckBox*>(boxes[1]->Widget())->click();
        EXPECT_FALSE(Get<engine::TFileContainer>("Skins")->Include);
        ASSERT_EQ(page.DriveList->ItemCount(), 1);
        EXPECT_EQ(page.DriveList->Item(0).Caption, "C");
        page.GrabToPng(ArtifactPng("pages_components"));
        Press("ProceedBtn");
      },
      [] {
        auto& page = Current<TSelectFolderForm>();
        // The row is selected first and then clicked, and the edit takes over the row's text: row
        // 1 gives Games.
        page.FolderListBox->SetItemIndex(1);
        page.FolderListBox->Click();
        EXPECT_EQ(page.FolderEdit->Text(), "Games");
        Press("ProceedBtn");
      },
  });
  Install().Process();
  EXPECT_TRUE(script.Done());

  // Skins and SkinFile are among the objects asked, so a group that is switched off still gets the
  // run's install type.
  EXPECT_EQ(TypesOfAllObjects(), std::set<TInstallType>{TInstallType::itCustom});
  // No folder was typed in this walk, so the files go to the product's default place under Program
  // Files.
  const std::string product = engine::GetProgramFilesDir() + "\\Quorvane\\Sonabird32";
  EXPECT_TRUE(fs::exists(Linux(product + "\\Sonabird32.exe")));
  EXPECT_FALSE(fs::exists(Linux(product + "\\Skins\\Blue.skn")));
  // An existing folder is used as it is: the link lies directly in Games, with no product folder
  // below it.
  EXPECT_TRUE(fs::exists(Linux(Programs() + "\\Games\\Sonabird32.lnk")));
}

// The welcome page and the licence in the target language; the agreement keeps its own words.
TEST_F(PagesTest, TheWelcomePageSpeaksTheTargetLanguage) {
  struct Case {
    foundation::TKtrnLanguage language;
    const char* png;
    std::string caption, first, next, cancel;
    int charset;
  };
  // The expected texts are compared byte for byte, and the font's charset must change with the
  // language: 0 for German, 128 for Japanese.
  const Case cases[] = {
      {foundation::klGerman, "pages_welcome_german", "Willkommen",
       "Dieses Programm installiert die Software auf Ihrem Computer.", "Weiter >", "Abbrechen", 0},
      {foundation::klJapanese, "pages_welcome_japanese", "\x82\xE6\x82\xA4\x82\xB1\x82\xBB",
       "\x82\xB1\x82\xCC\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xCD\x83\x5C\x83\x74\x83\x67\x83\x45\x83\x46\x83"
       "\x41\x82\xF0\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x82\xC9\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B"
       "\x83\x8B\x82\xB5\x82\xDC\x82\xB7\x81\x42",
       "\x8E\x9F\x82\xD6\x20\x3E", "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B", 128},
  };
  ReadProduct();
  // Answers the Cancel pressed in the second step: with quit set to true, Execute ends in
  // EAIUserAbort.
  Install().OnUserAbort = [](engine::TCustomInstall*, bool& quit) { quit = true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    // The language is chosen before Execute opens the wizard. The form is read once and the same
    // manager runs for both languages.
    translator_->SetTranslateIntoLanguage(c.language);
    // Declared inside the loop, so it starts empty for each language and a heading read in the
    // first round cannot satisfy the check in the second.
    std::string agreement;
    TUserScript script({
        [&] {
          auto& page = Current<dialogs::TWelcomeForm>();
          EXPECT_EQ(page.Caption(), c.caption);
          EXPECT_EQ(CurrentCaption(), c.caption);
          EXPECT_EQ(dynamic_cast<vcl::TControl*>(page.FindComponent("Label1"))->Caption(), c.first);
          EXPECT_EQ(page.ProceedBtn->Caption(), c.next);
          EXPECT_EQ(page.CancelBtn->Caption(), c.cancel);
          EXPECT_EQ(page.Font().Charset, c.charset);
          page.GrabToPng(ArtifactPng(c.png));
          Press("ProceedBtn");
        },
        [&] {
          agreement = Current<dialogs::TLicenseForm>().Agreement->Lines()[0];
          Press("CancelBtn");
        },
    });
    // Cancel on the licence page leaves Execute as an exception, so the wizard ends after two
    // pages and installs nothing here.
    EXPECT_THROW(Get<dialogs::TDialogManager>("Wizard")->Execute(), foundation::EAIUserAbort);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(agreement, "SONABIRD32 AND YOUR INTERNET CONNECTION");
  }
}

// Each page dialog without a manager shows its page on its own code, without Back; Next ends it.
TEST_F(PagesTest, WithoutAManagerEachPageShowsOnItsOwnCode) {
  struct Case {
    const char* body;
    int code;
    const char* caption;
  };
  // The first three dialogs sit on Install1, but the folder dialog sits on a link group. Its code
  // is therefore the one sent as that group installs, and the test broadcasts it from the group.
  const Case cases[] = {
      {"  object Dlg: TWelcomeDlg\n    Container = Install1\n  end\n", engine::ncWelcome, "Welcome"},
      {"  object Dlg: TInstallTypeDlg\n    Container = Install1\n  end\n", engine::ncProcess, "Setup type"},
      {"  object Dlg: TInstallFileGroupsDlg\n    Container = Install1\n  end\n", engine::ncInstallFileGroup,
       "Select components to install"},
      {"  object Group: TMainLinkGroup\n    Container = Install1\n    DestDir = '\\Sonabird32'\n  end\n"
       "  object Dlg: TSelectFolderDlg\n    Container = Group\n  end\n",
       engine::ncInstallLinkGroup, "Select folder in start menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ReadProduct(c.body);
    auto* dlg = Get<dialogs::TCustomBaseInstallDlg>("Dlg");
    EXPECT_EQ(dlg->DialogManager(), nullptr);
    // Set only when the step has found the page. Without it, a broadcast that opened no page at
    // all would go unnoticed.
    bool shown = false;
    TUserScript script({[&] {
      // The page is taken from the dialog, because CurrentPage finds pages only through a wizard
      // window. Form is set only while the dialog shows its page, so it is read inside the step
      // and is null again after the broadcast.
      auto* page = dynamic_cast<dialogs::TButtonPage*>(dlg->Form);
      ASSERT_NE(page, nullptr);
      shown = true;
      EXPECT_EQ(page->Caption(), c.caption);
      EXPECT_FALSE(page->BackBtn->Visible());
      page->ProceedBtn->Click();
    }});
    // The code comes from the dialog's container, as that object installs.
    EXPECT_NO_THROW(dlg->Container()->Broadcast(dlg->Container(), c.code, nullptr));
    EXPECT_TRUE(shown);
    EXPECT_EQ(dlg->Form, nullptr);
  }
}

TEST_F(PagesTest, WithoutAWelcomePageTheLicenceOpensTheWizardWithoutBack) {
  // The body names a manager and no page dialogs, yet the licence page appears. It is both first
  // and last here: Back is hidden, and one Next ends the wizard.
  ReadProduct("  object Wizard: TDialogManager\n    Container = Install1\n  end\n");
  TUserScript script({[] {
    EXPECT_EQ(CurrentCaption(), "Software license agreement");
    EXPECT_FALSE(Button(*CurrentPage(), "BackBtn")->Visible());
    Press("ProceedBtn");
  }});
  EXPECT_NO_THROW(Get<dialogs::TDialogManager>("Wizard")->Execute());
  EXPECT_TRUE(script.Done());
}

TEST_F(PagesTest, TheAgreementIsThePlainTextOfThreeParts) {
  ReadProduct();
  auto page = MakePage<dialogs::TLicenseForm>(nullptr);
  const vcl::TStrings& lines = page->Agreement->Lines();
  std::size_t characters = 0;
  std::vector<std::string> headings;
  for (int i = 0; i < lines.Count(); ++i) {
    characters += lines[i].size();
    // A heading is a non-empty line that upper-casing leaves unchanged and that does not begin
    // with a digit. "LEGAL NOTICE" counts; "1. LICENSE." is in capitals too, but its digit keeps
    // it out, and the numbered terms are looked for separately below.
    if (!lines[i].empty() && lines[i] == vcl::AnsiUpperCase(lines[i]) && !std::isdigit(lines[i][0]))
      headings.push_back(lines[i]);
  }
  // Lower bounds, not exact counts: they catch a text that was cut short or lost a part, while
  // small edits still pass.
  EXPECT_GT(lines.Count(), 250);
  EXPECT_GT(characters, 9000u);
  EXPECT_EQ(headings, (std::vector<std::string>{"SONABIRD32 AND YOUR INTERNET CONNECTION", "PRIVACY STATEMENT",
                                                "LEGAL NOTICE", "LICENSE TERMS"}));
  for (const char* term :
       {"1. LICENSE.", "2. AUTHORISED USE.", "3. TERM.", "4. LIMITED WARRANTY.", "5. DISCLAIMER OF OTHER",
        "6. LIMITATION OF REMEDIES.", "7. GENERAL PROVISIONS.", "8. ENTIRE CONTRACT."}) {
    bool found = false;
    // Compares only the start of a line, so a term may go on after the words given, and stops at
    // the first match.
    for (int i = 0; i < lines.Count() && !found; ++i) found = lines[i].starts_with(term);
    EXPECT_TRUE(found) << term;
  }
  // The heading is 39 characters long, so the shown text must begin with it and have nothing in
  // front.
  EXPECT_EQ(page->Agreement->ShownText().substr(0, 39), "SONABIRD32 AND YOUR INTERNET CONNECTION");
}

}  // namespace

namespace {

// Before a dialog hands over its container, each page edits its own start object.
TEST_F(PagesTest, EachPageStartsWithItsInstallObjectAndPlace) {
  // The form must be read before the table is filled, as the table takes pointers to Install1 and
  // MainGroup from it.
  ReadProduct();
  struct Case {
    dialogs::TFormClass page;
    engine::TInstallContainer* container;
    int order;
  };
  // The welcome and licence pages edit no install object, hence the null containers. The rising
  // orders 5, 20, 40, 50, 60 match the sequence in which the wizard shows the pages.
  const Case cases[] = {
      {&dialogs::TWelcomeForm::StaticClass(), nullptr, 5},
      {&dialogs::TLicenseForm::StaticClass(), nullptr, 20},
      {&dialogs::TInstallTypeForm::StaticClass(), &Install(), 40},
      {&dialogs::TFileGroupSelectForm::StaticClass(), &Install(), 50},
      {&dialogs::TSelectFolderForm::StaticClass(), Get<engine::TInstallContainer>("MainGroup"), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page->name);
    // The page is made from its class alone, with neither an owner nor a dialog, so its container,
    // order and manager are the ones it finds for itself. Having no owner, it is freed by the
    // unique_ptr.
    std::unique_ptr<vcl::TCustomForm> form(dialogs::CreateFormOfClass(c.page, nullptr));
    auto* page = dynamic_cast<dialogs::TBaseInstallForm*>(form.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Container, c.container);
    EXPECT_EQ(page->Order, c.order);
    EXPECT_EQ(page->DM, Get<dialogs::TDialogManager>("Wizard"));
  }
}

}  // namespace
