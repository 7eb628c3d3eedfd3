/*
 * Tests TUserScript, which reads a text file of user steps and carries them out while the
 * application processes messages. The first test feeds it lines it must reject on construction;
 * the second runs a real click against two overlapping forms. Both write their script to a
 * temporary file, which has to be complete before the TUserScript object is built.
 */
#include "platform/vcl/user_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// A script that cannot be followed is refused before anything runs, naming its file and line;
// a session that runs is covered by the product's end-to-end tests.
TEST(UserScript, RefusesAStepItCannotReadNamingFileAndLine) {
  struct Case {
    const char* line;
    const char* why;
  };
  // The expected text is only the start of the reason, placed right after the file and line.
  // Several rows fail on shape alone: SetupBtn, .SetupBtn and SetupFrm all lack one side of the
  // dot.
  const Case cases[] = {
      {"answer Maybe Continue?", "unknown answer Maybe"},
      {"answer Yes", "expected two parts"},
      {"click SetupBtn", "expected two parts"},
      {"click .SetupBtn", "expected two parts"},
      {"see SetupFrm.Title", "expected two parts"},
      {"grab SetupFrm", "expected two parts"},
      {"wait", "expected a form"},
      {"timeout soon", "expected seconds"},
      {"press SetupFrm.SetupBtn", "unknown step press"},
  };
  // The process id keeps test runs that share the temporary folder apart.
  const fs::path file = fs::temp_directory_path() / ("user-script-" + std::to_string(::getpid()) + ".txt");
  for (const Case& c : cases) {
    std::ofstream(file) << "# a session\n\nwait SetupFrm\n" << c.line << "\n";
    try {
      vcl::testing::TUserScript script(file.string());
      ADD_FAILURE() << c.line << " was taken";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.string() + ":4: " + c.why), std::string::npos) << message;
    }
  }
  fs::remove(file);
  // The file was removed just above, so the same path now stands for a script that does not exist.
  EXPECT_THROW(vcl::testing::TUserScript(file.string()), std::runtime_error) << "a missing script";
}

// Two pages lie on top of each other inside one window, as a wizard's do: a click on the page
// beneath waits until that page is brought to the front.
TEST(UserScript, AClickOnAPageUnderAnotherWaitsUntilItIsInFront) {
  vcl::testing::ResetApplication();
  vcl::TForm wizard(nullptr);
  wizard.SetClientWidth(300);
  wizard.SetClientHeight(200);
  int clicks = 0;
  // Builds a borderless form that fills the wizard and has a button Next at the same spot on each
  // page. The page is owned by the wizard, so the raw pointers need no delete here.
  const auto page = [&](const char* Name) {
    auto* form = new vcl::TForm(&wizard);
    form->SetName(Name);
    form->SetBorderStyle(vcl::TFormBorderStyle::bsNone);
    form->SetParent(&wizard);
    form->SetBounds(0, 0, 300, 200);
    auto* next = new vcl::TButton(form);
    next->SetName("Next");
    next->SetParent(form);
    next->SetBounds(10, 10, 80, 25);
    // The pages add different amounts, 1 for Beneath and 100 for Above, so the total shows which
    // button was pressed and how often.
    next->OnClick = [&clicks, Name](vcl::TObject*) { clicks += std::string(Name) == "Beneath" ? 1 : 100; };
    form->Show();
    return form;
  };
  vcl::TForm* beneath = page("Beneath");
  // Created and shown second, so it lies over Beneath.
  page("Above");
  wizard.Show();

  const fs::path file = fs::temp_directory_path() / ("user-script-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << "click Beneath.Next\n";
  {
    const vcl::testing::TUserScript script(file.string());
    // Processing messages is what gives the script its chance to act; the wait ends at the first
    // click on either page.
    const auto pumped = [&] {
      vcl::Application().ProcessMessages();
      return clicks != 0;
    };
    EXPECT_FALSE(sonabird::test::WaitUntil(pumped, std::chrono::milliseconds(500))) << "clicked while covered";
    beneath->BringToFront();
    EXPECT_TRUE(sonabird::test::WaitUntil(pumped));
    // Exactly 1 means one click on Beneath and none on Above; a click that hit the covering page
    // would have added 100.
    EXPECT_EQ(clicks, 1);
  }
  // This service is global, so it is reset once the script object is gone and does not carry over
  // to later tests.
  vcl::SetQuestionService(nullptr);
  fs::remove(file);
  vcl::testing::ResetApplication();
}

}  // namespace
