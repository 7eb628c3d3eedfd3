/*
 * Builds installation wizards from form text and checks which pages they hold, in what order, and
 * how a user moves through them. Read loads the objects and Get finds them by component name;
 * BuiltPages then collects the captions without running a wizard, while the other tests call
 * Execute and let a TUserScript play the user. The script has to exist before Execute, because
 * Execute comes back only when the wizard has ended. The global CurrentDialogManager names the
 * manager whose pages a container collects, and it is expected to be null again after a run.
 */
#include "dialogs/cmp_TBaseInstallForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/exceptions_Kestrine.h"
#include "wizard_fixture.h"

namespace sonabird::test {
namespace {

using dialogs::CurrentDialogManager;
using dialogs::TBaseFormContainer;

// Four pages read out of their order; the page "Options" may be skipped.
constexpr std::string_view kFourPages = R"(  object Wizard: TDialogManager
    Container = Install1
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object Finish: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
    Order = 40
    Title = 'Ready'
  end
  object Welcome: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
    Order = 10
    Title = 'Welcome'
  end
  object Options: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
    Order = 30
    Title = 'Options'
  end
  object Licence: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
    Order = 20
    Title = 'Licence'
  end
)";

// The captions of the pages a manager's wizard builds, in display order.
std::vector<std::string> BuiltPages(dialogs::TDialogManager* Manager) {
  // CreatePages takes the manager from this global and raises without one, so it must be set
  // before the container is built. It is cleared afterwards so that later code finds no manager
  // left over.
  CurrentDialogManager = Manager;
  TBaseFormContainer container(nullptr);
  container.AfterConstruction();
  container.CreatePages();
  CurrentDialogManager = nullptr;
  std::vector<std::string> captions;
  // The pages are read while the container is still in scope; the captions are copied out because
  // the container ends with this function.
  for (dialogs::TBaseInstallForm* page : container.Pages) captions.push_back(page->Caption());
  return captions;
}

TEST_F(WizardTest, PagesAreBuiltInOrderWhateverTheirStreamOrder) {
  // The third row traced: P0 = 10, P1 = 10, P2 = 5. P0 and P1 are equal and stay, then P2 is lower
  // than P0 and the two change places, giving P2, P1, P0. A stable sort would give P2, P0, P1, so
  // this row pins the exchange sort.
  struct Case {
    const char* name;
    std::vector<int> orders;  // of pages P0, P1 ... in stream order
    std::vector<std::string> shown;
  };
  // The exchange sort is not stable: equal orders may change places.
  const Case cases[] = {
      {"ascending", {1, 2, 3}, {"P0", "P1", "P2"}},
      {"descending", {30, 20, 10}, {"P2", "P1", "P0"}},
      {"two equal before a lower one", {10, 10, 5}, {"P2", "P1", "P0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "  object Wizard: TDialogManager\n    Container = Install1\n  end\n";
    // The loop index is the stream position and is also the page's name and title, so the expected
    // captions tell where each page came from.
    for (std::size_t i = 0; i < c.orders.size(); ++i)
      body += "  object P" + std::to_string(i) +
              ": TTestPageDlg\n    Container = Install1\n    DialogManager = Wizard\n    Order = " +
              std::to_string(c.orders[i]) + "\n    Title = 'P" + std::to_string(i) + "'\n  end\n";
    Read(body);
    EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("Wizard")), c.shown);
  }
}

// kFourPages beside two file groups, Licence editing the first: the install component's
// renumbering of its helpers reaches only the other pages.
std::string PagesOfTwoContainers() {
  // Order = 20 is part of the search text only to pick out Licence, since all four pages begin
  // with the same two lines. The replacement covers just the length of the Container line, so the
  // manager and the Order stay as they were.
  std::string pages(kFourPages);
  const std::string_view licences = "Container = Install1\n    DialogManager = Wizard\n    Order = 20";
  pages.replace(pages.find(licences), std::string_view("Container = Install1").size(), "Container = Group");
  return R"(  object Group: TInstallFileGroup
    Container = Install1
    Order = 0
  end
  object Other: TInstallFileGroup
    Container = Install1
    Order = 1
  end
)" + pages;
}

// The pages' Order values must survive whatever happens to the helpers. If the pages held by
// Install1 were given small consecutive numbers, Licence, held by Group, would keep its 20 and end
// up behind Finish.
TEST_F(WizardTest, AHelperThatLeavesJoinsOrMovesKeepsEveryPageInItsPlace) {
  struct Case {
    const char* name;
    // The objects are looked up when the change runs, which is after Read has loaded them for the
    // case.
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a helper leaves", [this] { Get<engine::TInstallObject>("Other")->SetContainer(nullptr); }},
      {"a helper joins", [this] { (new engine::TInstallFileGroup(form_.get()))->SetContainer(&Install()); }},
      {"a helper changes its Order", [this] { Get<engine::TInstallObject>("Group")->SetOrder(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(PagesOfTwoContainers());
    c.change();
    EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("Wizard")),
              (std::vector<std::string>{"Welcome", "Licence", "Options", "Ready"}));
    // These are component names, not captions: the component Finish is the page titled Ready in
    // the list above.
    for (const auto& [name, order] : {std::pair{"Welcome", 10}, {"Licence", 20}, {"Options", 30}, {"Finish", 40}})
      EXPECT_EQ(Get<TTestPageDlg>(name)->Order, order) << name;
  }
}

TEST_F(WizardTest, PagesOfOtherManagersAndPagesThatCannotShowStayOut) {
  Read(R"(  object Before: TDialogManager
    Container = Install1
  end
  object After: TDialogManager
    Container = Install1
    ManagerType = dmAfterGoodInstall
  end
  object Mine: TTestPageDlg
    Container = Install1
    DialogManager = Before
    Title = 'Mine'
  end
  object Theirs: TTestPageDlg
    Container = Install1
    DialogManager = After
    Title = 'Theirs'
  end
)");
  EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("Before")), std::vector<std::string>{"Mine"});
  EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("After")), std::vector<std::string>{"Theirs"});

  // A free page goes to the wizard of the manager its own constructor finds.
  const dialogs::TBIFEntry* free = dialogs::RegisterInstallForm(&TTestPage::StaticClass(), nullptr);
  // The free page was registered without a dialog, so no Order places it among the others; it
  // comes after the page that names this manager.
  EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("Before")), (std::vector<std::string>{"Mine", "Test page"}));
  // The same registration is still in force here, yet the page stays out, because its constructor
  // finds the other manager.
  EXPECT_EQ(BuiltPages(Get<dialogs::TDialogManager>("After")), std::vector<std::string>{"Theirs"});
  // The registry outlives this test, so an entry left in it would add a page to wizards built
  // later.
  dialogs::UnregisterInstallForm(free);

  // BuiltPages has already cleared the global; it is set again so that the case does not depend on
  // that. The exact message is compared, which a plain check for an exception would not do.
  CurrentDialogManager = nullptr;
  TBaseFormContainer container(nullptr);
  try {
    container.CreatePages();
    ADD_FAILURE() << "pages built without a manager";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), "The current dialog manager is not defined");
  }
}

// Each row: what the user sees on a page, then what the user does there.
struct Visit {
  std::string caption;
  bool backShown;
  const char* press;
};

// Runs the wizard of kFourPages while the user makes the visits; the last one must finish it.
void Walk(dialogs::TDialogManager& Wizard, const std::vector<Visit>& Visits,
          const std::function<void()>& BeforeEach = {}) {
  // One step for each visit, each holding its own copy of the visit and of BeforeEach, so the
  // steps do not depend on the caller's list.
  std::vector<std::function<void()>> steps;
  for (const Visit& v : Visits)
    steps.push_back([v, BeforeEach] {
      // Runs while the page is on screen and before the button is pressed, so it sees the wizard
      // in the state the user would.
      if (BeforeEach) BeforeEach();
      EXPECT_EQ(CurrentCaption(), v.caption);
      dialogs::TBaseInstallForm* page = CurrentPage();
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(Button(*page, "BackBtn")->Visible(), v.backShown) << v.caption;
      Press(v.press);
    });
  // Queued before Execute, which keeps control until a step ends the wizard.
  TUserScript script(std::move(steps));
  Wizard.Execute();
  // A wizard that finishes early leaves visits unused, and this check reports them.
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(OpenWizard(), nullptr);
}

TEST_F(WizardTest, NextAndBackFollowOrderPassSkippedPagesAndFinishOnTheLast) {
  Read(kFourPages);
  auto* wizard = Get<dialogs::TDialogManager>("Wizard");
  Get<TTestPageDlg>("Options")->Skip = true;
  // Options, with Order 30, is passed over both ways: Next on Licence leads to Ready and Back on
  // Ready leads to Licence. Back is hidden on Welcome also when the user returns to it, so it
  // depends on the page's place and not on the path taken.
  Walk(*wizard, {{"Welcome", false, "ProceedBtn"},
                 {"Licence", true, "ProceedBtn"},
                 {"Ready", true, "BackBtn"},
                 {"Licence", true, "BackBtn"},
                 {"Welcome", false, "ProceedBtn"},
                 {"Licence", true, "ProceedBtn"},
                 {"Ready", true, "ProceedBtn"}});

  // A skipped first page: the wizard opens on the next one, which hides Back; a page that
  // becomes skipped on the way is passed over from then on.
  Get<TTestPageDlg>("Welcome")->Skip = true;
  // Changed between two runs of the same manager; the second Execute must take the new Skip
  // values.
  Get<TTestPageDlg>("Options")->Skip = false;
  Walk(*wizard, {{"Licence", false, "ProceedBtn"},
                 {"Options", true, "BackBtn"},
                 {"Licence", false, "ProceedBtn"},
                 {"Options", true, "ProceedBtn"},
                 {"Ready", true, "ProceedBtn"}});
}

TEST_F(WizardTest, NextOnAPageFollowedOnlyBySkippedPagesFinishes) {
  Read(kFourPages);
  Get<TTestPageDlg>("Options")->Skip = true;
  Get<TTestPageDlg>("Finish")->Skip = true;
  // Licence is entry 2 of 4, so IsLastPage is false there, but both entries after it are skipped
  // and Next has nowhere to go: it finishes the wizard instead of staying.
  Walk(*Get<dialogs::TDialogManager>("Wizard"), {{"Welcome", false, "ProceedBtn"}, {"Licence", true, "ProceedBtn"}},
       [] {
         // Not the last entry, so a page shows Next there.
         EXPECT_FALSE(OpenWizard()->IsLastPage());
       });
}

TEST_F(WizardTest, AWizardWithNothingToShowReturnsAsFinished) {
  Read(kFourPages);
  auto* wizard = Get<dialogs::TDialogManager>("Wizard");
  // No script is set up, so nothing would press a button if a page did appear.
  for (const char* name : {"Welcome", "Licence", "Options", "Finish"}) Get<TTestPageDlg>(name)->Skip = true;
  EXPECT_NO_THROW(wizard->Execute());
  // The global is cleared on this early way out as well.
  EXPECT_EQ(CurrentDialogManager, nullptr);

  // No page names the manager at all.
  auto* other = new dialogs::TDialogManager(form_.get());
  other->SetContainer(&Install());
  other->ManagerType = dialogs::TManagerType::dmAfterGoodInstall;
  EXPECT_NO_THROW(other->Execute());
}

TEST_F(WizardTest, CancelAsksUserAbortAndStaysWhenRefused) {
  Read(kFourPages);
  int asked = 0;
  // The handler reads this at each call through its reference capture, so a later step can change
  // the answer while the wizard is running.
  bool allow = false;
  // The handler decides through quitOut: false keeps the wizard on its page, true lets the cancel
  // go through.
  Install().OnUserAbort = [&](engine::TCustomInstall*, bool& quitOut) {
    ++asked;
    quitOut = allow;
  };
  TUserScript script({[] { Press("ProceedBtn"); }, [] { Press("CancelBtn"); },
                      [&] {
                        EXPECT_EQ(asked, 1);
                        EXPECT_EQ(CurrentCaption(), "Licence");
                        allow = true;
                        Press("CancelBtn");
                      }});
  // A granted cancel leaves Execute as an exception, so the code that started the wizard does not
  // go on as if the user had finished.
  EXPECT_THROW(Get<dialogs::TDialogManager>("Wizard")->Execute(), foundation::EAIUserAbort);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(OpenWizard(), nullptr);
  // The exception must not leave the global pointing at this manager.
  EXPECT_EQ(CurrentDialogManager, nullptr);
}

TEST_F(WizardTest, AnErrorWhileLeavingAPageIsShownAndKeepsThePage) {
  Read(kFourPages);
  auto* licence = Get<TTestPageDlg>("Licence");
  // While this text is set, Licence fails whenever it is left, forwards or backwards.
  licence->LeaveError = "The folder C:\\Quorvane cannot be made";
  // Expected twice, once for Next and once for Back; both are refused and both show the message.
  questions_->Expect("C:\\Quorvane cannot be made", {vcl::IDOK, {}});
  questions_->Expect("C:\\Quorvane cannot be made", {vcl::IDOK, {}});
  int updatesOfLicence = 0;
  TUserScript script({[] { Press("ProceedBtn"); },
                      [&] {
                        // Taken on arrival, before the two refused moves. The equal count later
                        // shows that staying on the page does not update it again, which could
                        // overwrite what the user entered.
                        updatesOfLicence = dynamic_cast<TTestPage*>(CurrentPage())->updates;
                        Press("ProceedBtn");
                      },
                      [] { Press("BackBtn"); },
                      [&] {
                        EXPECT_EQ(CurrentCaption(), "Licence");
                        EXPECT_EQ(dynamic_cast<TTestPage*>(CurrentPage())->updates, updatesOfLicence);
                        ASSERT_TRUE(OpenWizard()->GrabToPng(ArtifactPng("wizard_page_kept")));
                        // With the error gone the same button works, so a refused move leaves the
                        // wizard usable.
                        licence->LeaveError.clear();
                        Press("ProceedBtn");
                      },
                      [] {
                        EXPECT_EQ(CurrentCaption(), "Options");
                        Press("ProceedBtn");
                      },
                      [] { Press("ProceedBtn"); }});
  // The error is dealt with inside the wizard and must not reach the caller.
  EXPECT_NO_THROW(Get<dialogs::TDialogManager>("Wizard")->Execute());
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(questions_->Pending().empty());
}

TEST_F(WizardTest, TheWindowRefusesToCloseUnlessFinishedAndAnEndingProgramCancelsIt) {
  Read(kFourPages);
  TUserScript script({[] {
                        ASSERT_TRUE(OpenWizard()->GrabToPng(ArtifactPng("wizard_welcome")));
                        // Close is refused because the wizard is not finished; the next step still
                        // finds Welcome on screen.
                        OpenWizard()->Close();
                      },
                      [] {
                        EXPECT_EQ(CurrentCaption(), "Welcome");
                        // Ending the program overrides that refusal, and the caller gets the same
                        // exception as for a cancel.
                        vcl::Application().Terminate();
                      }});
  EXPECT_THROW(Get<dialogs::TDialogManager>("Wizard")->Execute(), foundation::EAIUserAbort);
}

TEST_F(WizardTest, TheWizardIsPlacedByItsManager) {
  Read(kFourPages);
  auto* wizard = Get<dialogs::TDialogManager>("Wizard");
  wizard->Position = dialogs::TKestrineDialogPosition::kdpTopLeft;
  wizard->RelativeLeftOffset = 10;
  wizard->RelativeTopOffset = 20;
  // The window exists only while Execute runs, so its position and size are checked from within a
  // step.
  TUserScript script({[] {
    TBaseFormContainer* w = OpenWizard();
    EXPECT_EQ(w->Left(), 10);
    EXPECT_EQ(w->Top(), 20);
    EXPECT_EQ(w->Width(), 478);
    EXPECT_EQ(w->Height(), 395);
    // Every page covers the display area.
    for (dialogs::TBaseInstallForm* page : w->Pages) EXPECT_EQ(page->BoundsRect(), w->DisplayPanel->BoundsRect());
    // This test sets no OnUserAbort handler; Cancel then goes through at the first press and
    // serves to end the run.
    Press("CancelBtn");
  }});
  EXPECT_THROW(wizard->Execute(), foundation::EAIUserAbort);
}

}  // namespace
}  // namespace sonabird::test
