// The status window: a stack of status texts, the top one shown, translated from English each time.
#include "dialogs/dlgcmp_TInstallStatusDlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/dialogs_Startup.h"
#include "dialogs/ordlg_InstallStatus.h"
#include "engine/engine_Startup.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/screen.h"

namespace {

using dialogs::TInstallStatusDlg;
using dialogs::TInstallStatusForm;

constexpr const char* kReading = "Reading file information...";
constexpr const char* kFloppies = "Transferring this installation to floppies. Please wait...";

// Drives the dialog directly through Notify, with no install component in between. The members are
// destroyed in reverse order, so the owner, and with it the dialog it owns, goes before the two
// sessions.
class StatusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = new TInstallStatusDlg(&owner);
    // The name matters: the error texts expected further down begin or end with it.
    dlg->SetName("StatusDlg");
  }
  void Push(const std::string& text) {
    engine::TMessageParameter message;
    message.Text = text;
    dlg->Notify(nullptr, engine::ncPushStatus, &message);
  }
  void Pop() { dlg->Notify(nullptr, engine::ncPopStatus, nullptr); }
  // The cast gives null while Form is null, so a null result also tells that no window has been
  // made yet.
  TInstallStatusForm* Window() const { return dynamic_cast<TInstallStatusForm*>(dlg->Form); }
  bool Shown() const { return Window() && Window()->Visible(); }
  // Reads through Window() unchecked, so call it only once a push has made the window.
  std::string Text() const { return Window()->lblMessage->Caption(); }

  engine::TEngineSession session;
  dialogs::TDialogsSession dialogs;
  vcl::TComponent owner{nullptr};
  TInstallStatusDlg* dlg = nullptr;
};

TEST_F(StatusWindow, ShowsTheTopOfItsStackSizedToTheTextAndHidesWhenEmpty) {
  Pop();  // an empty stack: nothing to show, no window made
  EXPECT_EQ(Window(), nullptr);

  Push(kReading);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Text(), kReading);
  // Kept as a reference so that the last check can tell that a later push reuses this very window.
  TInstallStatusForm& window = *Window();
  std::filesystem::create_directories(std::string(SONABIRD_BINARY_DIR) + "/artifacts");
  EXPECT_TRUE(window.GrabToPng(std::string(SONABIRD_BINARY_DIR) + "/artifacts/status_window.png"));
  const int shortWidth = window.Width();

  Push(kFloppies);
  EXPECT_EQ(Text(), kFloppies);
  EXPECT_EQ(dlg->CurrentText, kFloppies);
  const int longWidth = window.Width();
  EXPECT_GT(longWidth, shortWidth);
  // The window takes the text's width and a fixed margin, and stays centred on the screen.
  EXPECT_EQ(longWidth, window.lblMessage->Width() + 80);
  // nearbyint rounds halves to the even number under the default rounding mode: 361.5 becomes 362,
  // but 360.5 becomes 360. A plain integer division would differ from it by a pixel in the first
  // case.
  EXPECT_EQ(window.Left(), static_cast<int>(std::nearbyint((vcl::Screen().Width() - longWidth) * 0.5)));

  Pop();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Text(), kReading);
  EXPECT_EQ(window.Width(), shortWidth);
  EXPECT_EQ(window.Left(), static_cast<int>(std::nearbyint((vcl::Screen().Width() - shortWidth) * 0.5)));

  Pop();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(dlg->Messages().Count(), 0);
  // Unlike the first pop, this one meets an empty stack with a hidden window already made; it must
  // stay hidden.
  Pop();
  EXPECT_FALSE(Shown());
  // The same window comes back for the next text.
  Push(kFloppies);
  EXPECT_EQ(Window(), &window);
  EXPECT_TRUE(Shown());
}

TEST_F(StatusWindow, APushWithoutAMessageParameterRaisesAndShowsNothing) {
  // A valid parameter object of the wrong class, to reach the second message rather than the nil
  // one.
  engine::TDiskParameter disk;
  struct Case {
    vcl::TObject* po;
    const char* message;
  } cases[] = {{nullptr, "StatusDlg got a nil PO parameter"},
               {&disk, "The PO object passed to StatusDlg is not a TMessageParameter object"}};
  for (const Case& c : cases) {
    try {
      dlg->Notify(nullptr, engine::ncPushStatus, c.po);
      // Reached only when Notify returns normally, which would mean the bad parameter was
      // accepted.
      ADD_FAILURE() << c.message;
    } catch (const foundation::IException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(dlg->Messages().Count(), 0);
  EXPECT_EQ(Window(), nullptr);
}

TEST_F(StatusWindow, WithADialogManagerTheCodesAreIgnored) {
  // Owned by the fixture's owner, so nothing here deletes it.
  auto* manager = new dialogs::TDialogManager(&owner);
  dlg->SetDialogManager(manager);
  Push(kReading);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(dlg->Messages().Count(), 0);
}

TEST_F(StatusWindow, EveryTextIsTranslatedFromEnglish) {
  foundation::TTranslator translator(nullptr);
  // The number before the semicolon pairs the entries: the English text is found under 75, and the
  // German text under 75 replaces it.
  translator.FindLanguage(foundation::klEnglish)->Strings().Assign({std::string("75;") + kReading});
  translator.FindLanguage(foundation::klGerman)->Strings().Assign({"75;Dateiinformationen werden gelesen..."});
  translator.SetTranslateIntoLanguage(foundation::klGerman);
  Push(kReading);
  EXPECT_EQ(Text(), "Dateiinformationen werden gelesen...");
  // A text the tables do not hold stays English; the one below it is German again after the pop.
  Push(kFloppies);
  EXPECT_EQ(Text(), kFloppies);
  Pop();
  EXPECT_EQ(Text(), "Dateiinformationen werden gelesen...");
  // CurrentText keeps the English text as pushed; only the label shows the translation.
  EXPECT_EQ(dlg->CurrentText, kReading);
}

}  // namespace
