/*
 * Runs the three closing pages, good, bad and reboot, inside a wizard read from form text, and
 * checks what each shows and what its buttons change. A test reads the form, sets up the install
 * component or a dialog, and queues user steps in a script before it triggers the page, because
 * the page is handled inside the triggering call. The pages are reached by a whole run through
 * Process, by the NotifyGoodInstall and NotifyBadInstall calls, or by a broadcast code. Results
 * are read afterwards from the component's Ending and Reboot and from values the steps collected.
 */
#include "dialogs/dlgcmp_TBadInstallationDlg.h"
#include "dialogs/dlgcmp_TGoodInstallationDlg.h"
#include "dialogs/dlgcmp_TReboot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cmp_TTranslator.h"
#include "foundation/exceptions_Kestrine.h"
#include "platform/win/restart.h"
#include "support/wait_until.h"
#include "wizard_fixture.h"

namespace sonabird::test {
namespace {

using engine::TInstallEnding;

// A wizard before the installation and the three closing pages, each with its manager.
constexpr std::string_view kRunWithClosingPages = R"(  object BeforeInstall: TDialogManager
    Container = Install1
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object AfterGood: TDialogManager
    Container = Install1
    ManagerType = dmAfterGoodInstall
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object AfterBad: TDialogManager
    Container = Install1
    ManagerType = dmAfterBadInstall
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object RebootQuestion: TDialogManager
    Container = Install1
    ManagerType = dmReboot
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object Welcome: TTestPageDlg
    Container = Install1
    DialogManager = BeforeInstall
    Order = 10
    Title = 'Welcome'
  end
  object GoodInstallationDlg1: TGoodInstallationDlg
    Container = Install1
    DialogManager = AfterGood
    Order = 10
    ThemeBitmap.Data = {}
  end
  object BadInstallationDlg1: TBadInstallationDlg
    Container = Install1
    DialogManager = AfterBad
    Order = 10
  end
  object RebootDlg1: TRebootDlg
    Container = Install1
    DialogManager = RebootQuestion
    Order = 10
  end
)";

class ClosingPagesTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Cleared both before and after each test, so restart calls recorded by one test cannot be
    // counted in another.
    win::testing::ResetRestartCalls();
    vcl::Application().SetCommandLine("C:\\Temp\\setup", {});
  }
  void TearDown() override {
    WizardTest::TearDown();
    win::testing::ResetRestartCalls();
  }

  // The run as the message loop calls it: what leaves it goes to the application's handler.
  void Run() {
    try {
      Install().Process();
    } catch (...) {
      vcl::Application().HandleException(&Install(), std::current_exception());
    }
  }
};

// What a closing page shows as the only page of its wizard: Finish alone.
void ExpectOnlyFinish(const std::string& Caption) {
  EXPECT_EQ(CurrentCaption(), Caption);
  auto* page = dynamic_cast<dialogs::TClosingPageForm*>(CurrentPage());
  // ASSERT leaves only this helper, not the step that called it, so a caller that needs the page
  // makes its own cast and check.
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->BackBtn->Visible());
  EXPECT_FALSE(page->ProceedBtn->Visible());
  EXPECT_TRUE(page->FinishBtn->Visible());
}

TEST_F(ClosingPagesTest, EachEndingOfARunShowsItsClosingPage) {
  struct Case {
    const char* name;
    const char* pressInWizard;  // on the page before the installation
    bool reboot;                // wanted by the run
    std::vector<std::string> shown;
    TInstallEnding ending;
  };
  const Case cases[] = {
      {"good", "ProceedBtn", false, {"Setup complete"}, TInstallEnding::ieGood},
      {"cancelled", "CancelBtn", false, {"Setup incomplete"}, TInstallEnding::ieUserAbort},
      {"restart", "ProceedBtn", true, {"Reboot windows"}, TInstallEnding::ieRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh application; its command line is lost with the reset and has
    // to be set again before the form is read.
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine("C:\\Temp\\setup", {});
    Read(kRunWithClosingPages);
    // Captures the case by reference, which holds because the run ends within the same pass of the
    // loop.
    Install().OnAfterInitialized = [&](vcl::TObject*) { Install().Reboot = c.reboot; };
    std::vector<std::string> shown;
    // The first step answers the wizard page before the installation, the second the closing page
    // that follows. In the cancelled case the first press ends the run early, and the bad page is
    // what comes next.
    TUserScript script({[&] { Press(c.pressInWizard); },
                        [&] {
                          shown.push_back(CurrentCaption());
                          ExpectOnlyFinish(shown.back());
                          // Enter presses Finish on the good and bad pages.
                          if (!c.reboot) {
                            // The window becomes active when the system gets to it, the focus with it.
                            auto* finish = dynamic_cast<dialogs::TClosingPageForm*>(CurrentPage())->FinishBtn;
                            EXPECT_TRUE(sonabird::test::WaitUntil([&] {
                              vcl::Application().ProcessMessages();
                              return finish->Focused();
                            }));
                          }
                          ASSERT_TRUE(OpenWizard()->GrabToPng(ArtifactPng(std::string("closing_") + c.name)));
                          Press("FinishBtn");
                        }});
    Run();
    EXPECT_TRUE(script.Done());
    // Stays empty if the second step never ran, so this also fails when no closing page appeared.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Install().Ending(), c.ending);
  }
}

TEST_F(ClosingPagesTest, TheRestartPagesChoiceSetsReboot) {
  struct Case {
    const char* name;
    std::vector<int> choices;  // items selected in turn: 0 Yes, 1 No
    bool reboot;
  };
  const Case cases[] = {
      {"left as it opened", {}, true},
      {"no", {1}, false},
      {"no, then yes again", {1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(kRunWithClosingPages);
    Install().Reboot = true;
    TUserScript script({[&] {
      ExpectOnlyFinish("Reboot windows");
      auto* page = dynamic_cast<dialogs::TRebootForm*>(CurrentPage());
      ASSERT_NE(page, nullptr);
      // Yes is preselected, which is why finishing without a choice leaves Reboot true.
      EXPECT_EQ(page->RG->ItemIndex(), 0);
      // For {1, 0} the selection goes from Yes to No and back to Yes, so Reboot must end true: the
      // last choice counts, not the first change.
      for (int choice : c.choices) page->RG->SetItemIndex(choice);
      Press("FinishBtn");
    }});
    // Asks the reboot question by its code alone, without an installation run.
    Install().Broadcast(&Install(), engine::ncReboot, nullptr);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Install().Reboot, c.reboot);
  }
}

TEST_F(ClosingPagesTest, TheCloseBoxOfAClosingPageActsAsFinish) {
  Read(kRunWithClosingPages);
  // In the wizard's window.
  TUserScript inWizard({[] { OpenWizard()->Close(); }});
  // Closing the page must not leave the call as an abort would, hence the check that nothing is
  // thrown.
  EXPECT_NO_THROW(Install().NotifyGoodInstall());
  EXPECT_TRUE(inWizard.Done());

  // On its own, without a manager: the page ends with OK, so the component's Execute succeeds.
  auto* dialog = Get<dialogs::TBadInstallationDlg>("BadInstallationDlg1");
  // Without its manager the dialog answers the broadcast itself and shows its page in a window of
  // its own.
  dialog->SetDialogManager(nullptr);
  TUserScript onItsOwn({[&] {
    // The page is taken from the dialog's Form here, since no wizard holds it.
    auto* page = dynamic_cast<dialogs::TClosingPageForm*>(dialog->Form);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), "Setup incomplete");
    EXPECT_FALSE(page->BackBtn->Visible());
    ASSERT_TRUE(page->GrabToPng(ArtifactPng("closing_on_its_own")));
    page->Close();
  }});
  bool executed = false;
  // The flag turns true only if the close box ended the page as a success.
  dialog->OnAfterExecute = [&](vcl::TObject*) { executed = true; };
  EXPECT_NO_THROW(Install().Broadcast(&Install(), engine::ncBadInstall, nullptr));
  EXPECT_TRUE(onItsOwn.Done());
  EXPECT_TRUE(executed);
  EXPECT_EQ(dialog->Form, nullptr);
}

// A 2 x 2 picture of one colour (0xRRGGBB), as a 24-bit BMP file.
vcl::TPictureData Bmp(std::uint32_t Colour) {
  // File header, info header and two rows. A row of two pixels takes 6 bytes and is padded to 8,
  // as BMP rows fill whole groups of four, giving 70 bytes in all.
  std::vector<std::uint8_t> b(14 + 40 + 2 * 8, 0);
  // Writes the low byte first, as BMP needs. The colour 0xFF0000 becomes 00 00 FF, that is blue 0,
  // green 0, red 255.
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  // The pixels begin after both headers, at 14 + 40 = 54.
  put(10, 54, 4);
  // Info header: its own size of 40, width 2, height 2, one plane, 24 bits per pixel.
  put(14, 40, 4), put(18, 2, 4), put(22, 2, 4), put(26, 1, 2), put(28, 24, 2);
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t px = 0; px < 2; ++px) put(54 + row * 8 + px * 3, Colour, 3);  // blue, green, red
  return {"", b};
}

TEST_F(ClosingPagesTest, AThemePictureOfTheDialogReplacesTheInstallComponentsOne) {
  Read(kRunWithClosingPages);
  // Red for the install component and blue for the good dialog alone, so the pixel read later
  // tells which picture was used.
  Install().SetDialogThemeBitmap(Bmp(0xFF0000));
  Get<dialogs::TGoodInstallationDlg>("GoodInstallationDlg1")->ThemeBitmap().LoadFromData(Bmp(0x0000FF));
  std::vector<std::uint32_t> colours;
  auto seeTheme = [&] {
    auto* page = dynamic_cast<dialogs::TClosingPageForm*>(CurrentPage());
    ASSERT_NE(page, nullptr);
    // The mask drops the top byte, leaving 0xRRGGBB to compare with the colours given to Bmp.
    colours.push_back(page->ThemeBitmap->Picture().Graphic().Pixel(0, 0) & 0xFFFFFF);
    Press("FinishBtn");
  };
  // The same step serves both pages: the good one is notified first, then the bad one, which has
  // no picture of its own and shows the component's red.
  TUserScript script({seeTheme, seeTheme});
  Install().NotifyGoodInstall();
  Install().NotifyBadInstall();
  EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x0000FF, 0xFF0000}));
}

TEST_F(ClosingPagesTest, ADialogTranslatesItsPageIntoItsOwnLanguage) {
  foundation::TTranslator translator(nullptr);
  translator.FindLanguage(foundation::klEnglish)->Strings().Assign({"72;Finish", "90;Setup complete"});
  translator.FindLanguage(foundation::klGerman)
      ->Strings()
      .Assign({"72;Fertig stellen", "90;Installation abgeschlossen"});
  Read(kRunWithClosingPages);
  auto* dialog = Get<dialogs::TGoodInstallationDlg>("GoodInstallationDlg1");
  // Both settings belong to this dialog alone; the translator's own target language is left
  // untouched, which the last check confirms.
  dialog->OverrideMainTranslator = true;
  dialog->TranslateIntoLanguage = foundation::klGerman;
  TUserScript script({[] {
    EXPECT_EQ(CurrentCaption(), "Installation abgeschlossen");
    auto* page = dynamic_cast<dialogs::TClosingPageForm*>(CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FinishBtn->Caption(), "Fertig stellen");
    // The page carries the dialog's language, not the translator's.
    EXPECT_EQ(page->CurrentLanguage, foundation::klGerman);
    ASSERT_TRUE(OpenWizard()->GrabToPng(ArtifactPng("closing_good_german")));
    Press("FinishBtn");
  }});
  Install().NotifyGoodInstall();
  EXPECT_TRUE(script.Done());
  // Still the value it had without any setting here, so translating one dialog did not switch the
  // others.
  EXPECT_EQ(translator.TranslateIntoLanguage(), foundation::klUser);
}

}  // namespace
}  // namespace sonabird::test
