/*
 * Checks how dialog managers place windows, keep their lists of dialogs and answer the codes
 * broadcast by the install component. Small copy-time and change-disk forms stand for real ones:
 * they are registered by class, and the manager creates them when a status code arrives. A code
 * travels from Broadcast to the managers and dialogs on the component, and bad parameters come
 * back as exceptions whose text is compared. Forms that wait for the user are driven by a
 * TUserScript set up beforehand. The registries are global, so a test that adds an entry has to
 * take it out again.
 */
#include "dialogs/cmp_TDialogManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ProbeForm.dfm.h"
#include "dialogs/cmp_TBaseKestrineForm.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/screen.h"
#include "wizard_fixture.h"

namespace sonabird::test {
namespace {

using dialogs::TDialogManager;
using dialogs::TKestrineDialogPosition;
using dialogs::TManagerType;

// A small engine form with an OK and an Abort button, for the copy-time and change-disk roles.
class TProbeForm : public TTestFormBase<dialogs::TBaseKestrineForm> {
 public:
  static const vcl::TClassInfo& StaticClass() { return FormClass<TProbeForm>("TProbeForm"); }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TProbeForm(vcl::TComponent* AOwner) : TTestFormBase(AOwner) {
    // The form loads its own contents, since a manager creates it from its class alone. The
    // derived forms get the OK and Abort buttons through this constructor too.
    vcl::ReadRootComponent(*this, forms::ProbeForm);
  }
};

// The form looks up its manager while it is being constructed, so a manager of the copy type must
// already be on the install component; otherwise DM is null.
class TTestCopyForm : public TProbeForm, public dialogs::IDuringCopyForm {
 public:
  static const vcl::TClassInfo& StaticClass() {
    return CreatableClass<TTestCopyForm>("TTestCopyForm", TProbeForm::StaticClass());
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TTestCopyForm(vcl::TComponent* AOwner)
      : TProbeForm(AOwner), DM(dialogs::FindDialogManager(TManagerType::dmDuringCopyFiles)) {}
  TDialogManager* FormDialogManager() const override { return DM; }
  void UpdateStatus(engine::TFileStatusParameter* FileStatus,
                    engine::TDownloadStatusParameter* DownloadStatus) override {
    // One of the two parameters is expected to be set, and FileStatus wins if both are. Both kinds
    // go into one list, which keeps the order in which they arrived.
    percents.push_back(FileStatus ? FileStatus->TotalPercent : DownloadStatus->Percent);
  }
  TDialogManager* DM;
  std::vector<int> percents;
};

class TTestDiskForm : public TProbeForm, public dialogs::IChangeDiskForm {
 public:
  static const vcl::TClassInfo& StaticClass() {
    return CreatableClass<TTestDiskForm>("TTestDiskForm", TProbeForm::StaticClass());
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TTestDiskForm(vcl::TComponent* AOwner)
      : TProbeForm(AOwner), DM(dialogs::FindDialogManager(TManagerType::dmChangeDisk)) {
    // Counted in a static member because a test cannot hold on to a form that is made and
    // dismissed inside a single broadcast.
    OnShow = [](vcl::TObject*) { ++shown; };
  }
  TDialogManager* FormDialogManager() const override { return DM; }
  void SetDiskParameter(engine::TDiskParameter* Value) override { disk = Value; }
  TDialogManager* DM;
  // Points to the requester's own object and is not owned; a path written through it is what the
  // requester reads afterwards.
  engine::TDiskParameter* disk = nullptr;
  static inline int shown = 0;
};

// The copy-progress window's component: its form goes where its size and placement say.
class TTestCopyDlg : public dialogs::TCustomBaseInstallDlg {
 public:
  static const vcl::TClassInfo& StaticClass() {
    return CreatableClass<TTestCopyDlg>("TTestCopyDlg", dialogs::TCustomBaseInstallDlg::StaticClass());
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TTestCopyDlg(vcl::TComponent* AOwner) : dialogs::TCustomBaseInstallDlg(AOwner) {
    Width = 474;
    Height = 146;
    Position = TKestrineDialogPosition::kdpBottomCenter;
    RelativeTopOffset = 30;
    // Ties the form class to this dialog, which is how the form gets its size and place. A virtual
    // call in a constructor reaches this class's GetFormClass, not that of a class derived from
    // it.
    entry_ = dialogs::RegisterDuringCopyForm(GetFormClass(), this);
  }
  // The entry refers to this dialog, so it must leave the list before the dialog is gone.
  ~TTestCopyDlg() override { dialogs::DuringCopyFormList().Remove(entry_); }
  dialogs::TFormClass GetFormClass() const override { return &TTestCopyForm::StaticClass(); }

 private:
  dialogs::TDCFEntry* entry_;
};

// Returns a marker text when nothing is raised, so a missing exception shows up as a readable
// mismatch.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

class DialogManagerTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // The counter is static and would otherwise carry over from the test before.
    TTestDiskForm::shown = 0;
  }
  TDialogManager* Manager(const char* Name) const { return Get<TDialogManager>(Name); }
  void Broadcast(int Code, vcl::TObject* PO = nullptr) { Install().Broadcast(&Install(), Code, PO); }
};

TEST(PlaceWindow, FollowsTheRowAndColumnOfThePosition) {
  using enum TKestrineDialogPosition;
  // Offsets count inwards from the edge the window sits at, and are added to a centred position.
  // The first row traced: left is (800 - 474) / 2 = 163, top is 600 - 146 - 19 - 30 = 405. The
  // caption height counts only at the bottom; kdpTopRight has left 800 - 478 - 10 = 312 and keeps
  // its top at 20.
  struct Case {
    TKestrineDialogPosition position;
    int width, height, left, top;
    dialogs::TFormBounds placed;
  };
  // An 800 x 600 screen whose captions are 19 high.
  const Case cases[] = {
      {kdpBottomCenter, 474, 146, 0, 30, {163, 405, 474, 146}},
      {kdpCenter, 478, 395, 0, 0, {161, 102, 478, 395}},  // 102.5 goes to the even 102
      {kdpCenter, 477, 395, 5, 7, {167, 109, 477, 395}},  // 161.5 goes to the even 162
      {kdpTopLeft, 478, 395, 10, 20, {10, 20, 478, 395}},
      {kdpTopRight, 478, 395, 10, 20, {312, 20, 478, 395}},
      {kdpCenterLeft, 478, 395, 10, 20, {10, 122, 478, 395}},
      {kdpBottomRight, 478, 395, 10, 20, {312, 166, 478, 395}},
  };
  // In the third row, rounding comes before the offset: 161.5 becomes 162 and 162 + 5 gives 167,
  // while 102.5 becomes 102 and 102 + 7 gives 109.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    EXPECT_EQ(dialogs::PlaceWindow(c.position, c.width, c.height, c.left, c.top, 800, 600, 19), c.placed);
  }
}

TEST_F(DialogManagerTest, PageEntriesOutsideTheRegistryRaiseWithTheirIndex) {
  const dialogs::TBIFEntry* entry = dialogs::RegisterInstallForm(&TTestPage::StaticClass(), nullptr);
  // The new entry is at index 0, so the registry was empty before. Index 1 is then the first one
  // past the end, and -1 the nearest one below.
  EXPECT_EQ(dialogs::GetInstallFormEntry(0), entry);
  EXPECT_EQ(MessageOf([] { dialogs::GetInstallFormEntry(-1); }), "-1 is an invalid index in the BIFList");
  EXPECT_EQ(MessageOf([] { dialogs::GetInstallFormEntry(1); }), "1 is an invalid index in the BIFList");
  dialogs::UnregisterInstallForm(entry);
  EXPECT_EQ(dialogs::GetInstallFormCount(), 0);
}

TEST_F(DialogManagerTest, FindDialogManagerTakesTheFirstOfItsTypeOnTheInstallComponent) {
  Read(R"(  object Stray: TDialogManager
    ManagerType = dmReboot
  end
  object First: TDialogManager
    Container = Install1
    ManagerType = dmReboot
  end
  object Second: TDialogManager
    Container = Install1
    ManagerType = dmReboot
  end
)");
  // Stray comes first in the text but has no Container, so the search through the install
  // component does not meet it.
  EXPECT_EQ(dialogs::FindDialogManager(TManagerType::dmReboot), Manager("First"));
  EXPECT_EQ(dialogs::FindDialogManager(TManagerType::dmChangeDisk), nullptr);
}

TEST_F(DialogManagerTest, ADialogJoinsItsManagerOnceAndForgetsAManagerThatGoes) {
  Read(R"(  object Wizard: TDialogManager
    Container = Install1
  end
  object Other: TDialogManager
    Container = Install1
  end
  object Page: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
  end
)");
  auto* page = Get<TTestPageDlg>("Page");
  using Dialogs = std::vector<dialogs::TCustomBaseInstallDlg*>;
  // The page already belongs to Wizard; setting the same manager again must not list it twice.
  page->SetDialogManager(Manager("Wizard"));
  EXPECT_EQ(Manager("Wizard")->Dialogs(), Dialogs{page});
  page->SetDialogManager(Manager("Other"));
  EXPECT_EQ(Manager("Wizard")->Dialogs(), Dialogs{});
  EXPECT_EQ(Manager("Other")->Dialogs(), Dialogs{page});
  // The page outlives its manager here, and its reference has to become null instead of pointing
  // to freed memory.
  delete Manager("Other");
  EXPECT_EQ(page->DialogManager(), nullptr);
  page->SetDialogManager(Manager("Wizard"));
  // The other way round: the manager outlives the page and must drop it from its list.
  delete page;
  EXPECT_EQ(Manager("Wizard")->Dialogs(), Dialogs{});
}

TEST_F(DialogManagerTest, CopyStatusCodesNeedTheirParameterObjects) {
  Read(R"(  object Copy: TDialogManager
    Container = Install1
    ManagerType = dmDuringCopyFiles
  end
  object Disk: TDialogManager
    Container = Install1
    ManagerType = dmChangeDisk
  end
)");
  // Each object serves as the wrong class in one row, so a mere check for null would not be
  // enough.
  engine::TDiskParameter disk;
  engine::TFileStatusParameter file;
  struct Case {
    int code;
    vcl::TObject* po;
    std::string raised;
  };
  const Case cases[] = {
      {engine::ncFileStatus, nullptr, "Copy got a nil PO parameter"},
      {engine::ncDownloadStatus, nullptr, "Copy got a nil PO parameter"},
      {engine::ncFileStatus, &disk, "The PO object passed to Copy is not a TFileStatusParameter object"},
      {engine::ncDownloadStatus, &file, "The PO object passed to Copy is not a TDownloadStatusParameter object"},
  };
  // The messages name the component Copy, so with several managers on a form the text tells which
  // of them objected.
  for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { Broadcast(c.code, c.po); }), c.raised);
  // Codes of another type are not the change-disk manager's to check.
  Manager("Copy")->ManagerType = TManagerType::dmReboot;
  // The same broadcast raised an error above. Now that Copy has another type, no manager on the
  // component checks the parameter, Disk included.
  EXPECT_NO_THROW(Broadcast(engine::ncFileStatus, nullptr));
}

TEST_F(DialogManagerTest, CopyFormsAreMadeAtTheFirstStatusPlacedByTheirDialogAndHiddenWhenDone) {
  // Needed for the text below, which names the class; it is taken back at the end of the test.
  vcl::RegisterClass(TTestCopyDlg::StaticClass());
  Read(R"(  object Copy: TDialogManager
    Container = Install1
    ManagerType = dmDuringCopyFiles
  end
  object CopyDlg: TTestCopyDlg
  end
)");
  auto* copy = Manager("Copy");
  Broadcast(engine::ncOperationDone);  // nothing open: nothing to close
  EXPECT_TRUE(copy->OpenForms().empty());

  engine::TFileStatusParameter file;
  file.TotalPercent = 40;
  engine::TDownloadStatusParameter download(10, "files.1", 100, 70);
  Broadcast(engine::ncFileStatus, &file);
  // The second status goes to the form the first one created, so there is one form with both
  // percentages, 40 and then 70.
  Broadcast(engine::ncDownloadStatus, &download);
  ASSERT_EQ(copy->OpenForms().size(), 1u);
  auto* first = dynamic_cast<TTestCopyForm*>(copy->OpenForms()[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->percents, (std::vector<int>{40, 70}));
  EXPECT_TRUE(first->Visible());
  // GetFormBounds takes the screen height before the width, the reverse of PlaceWindow.
  const dialogs::TFormBounds placed =
      Get<TTestCopyDlg>("CopyDlg")->GetFormBounds(vcl::Screen().Height(), vcl::Screen().Width());
  EXPECT_EQ(first->BoundsRect(), (vcl::TRect{placed.Left, placed.Top, placed.Left + 474, placed.Top + 146}));

  Broadcast(engine::ncOperationDone);
  EXPECT_TRUE(copy->OpenForms().empty());
  // The manager has let go of the form but has not freed it, so the pointer may still be used: the
  // form is only hidden.
  EXPECT_FALSE(first->Visible());
  Broadcast(engine::ncFileStatus, &file);
  ASSERT_EQ(copy->OpenForms().size(), 1u);
  // The old form still exists, so a different address really means that a new form was made for
  // the next operation.
  EXPECT_NE(copy->OpenForms()[0], first);
  vcl::UnregisterClass(TTestCopyDlg::StaticClass());
}

TEST_F(DialogManagerTest, TheChangeDiskFormIsShownOnlyForAWellFormedRequest) {
  Read(R"(  object Disk: TDialogManager
    Container = Install1
    ManagerType = dmChangeDisk
  end
)");
  auto* file = new engine::TInstallFile(form_.get());
  engine::TDiskParameter disk;
  disk.DiskNumber = 2;
  disk.Path = "A:";
  // Even the missing parameter goes unnoticed here, because with no form to show the request is
  // not examined.
  Broadcast(engine::ncNewDisk, nullptr);  // no change-disk form registered: nothing to show

  const dialogs::TBCDFEntry* entry = dialogs::RegisterChangeDiskForm(&TTestDiskForm::StaticClass(), nullptr);
  // A proper request is a list with the file first and the disk second. These lists break one rule
  // each: too few items, a disk in first place, a file in second place.
  vcl::TList onlyFile{file}, twoDisks{&disk, &disk}, twoFiles{file, file};
  struct Case {
    vcl::TObject* po;
    std::string raised;
  };
  const Case cases[] = {
      {nullptr, "The ParameterObject is Nil in the TDialogManager. Cannot show the change disk form"},
      {&disk, "TChangeDiskDlg--PO is not a TList object"},
      {&onlyFile, "TChangeDiskDlg--Not engouh parameters for status event"},
      {&twoDisks, "TChangeDiskDlg says bad first parameter"},
      {&twoFiles, "TChangeDiskDlg says bad second parameter"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { Broadcast(engine::ncNewDisk, c.po); }), c.raised);
  // Each request is refused before a form appears, and the file's Tag, which an accepted request
  // sets, is untouched.
  EXPECT_EQ(TTestDiskForm::shown, 0);
  EXPECT_EQ(file->Tag, 0);
  EXPECT_EQ(dialogs::CurrentDialogManager, nullptr);

  // The user puts the disk elsewhere and says OK; then refuses the next one.
  vcl::TList request{file, &disk};
  TUserScript script({[] {
                        // While the form is open the global names the change-disk manager, and it
                        // is null again after both outcomes.
                        EXPECT_EQ(dialogs::CurrentDialogManager,
                                  dialogs::FindDialogManager(TManagerType::dmChangeDisk));
                        // The manager creates the form inside the broadcast and hands it to
                        // nobody, so the step finds it through the list of open base forms.
                        for (vcl::TComponent* c : engine::InstallContainerUnit().BaseFormList)
                          if (auto* f = dynamic_cast<TTestDiskForm*>(c)) {
                            EXPECT_EQ(f->disk->DiskNumber, 2);
                            // Written into the object the request carries, so the path is seen in
                            // disk once the broadcast returns.
                            f->disk->Path = "D:\\Disk2";
                            Button(*f, "OkBtn")->Click();
                          }
                      },
                      [] {
                        for (vcl::TComponent* c : engine::InstallContainerUnit().BaseFormList)
                          if (auto* f = dynamic_cast<TTestDiskForm*>(c)) Button(*f, "AbortBtn")->Click();
                      }});
  Broadcast(engine::ncNewDisk, &request);
  EXPECT_EQ(disk.Path, "D:\\Disk2");
  // A confirmed disk is reported back through the file's Tag, which goes from 0 to 1.
  EXPECT_EQ(file->Tag, 1);
  // The same request again, but the second step presses Abort, which leaves the broadcast as an
  // exception.
  EXPECT_THROW(Broadcast(engine::ncNewDisk, &request), foundation::EAIUserAbort);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(dialogs::CurrentDialogManager, nullptr);
  dialogs::ChangeDiskFormList().Remove(entry);
}

TEST_F(DialogManagerTest, ADialogWithoutManagerShowsItsPageOnItsOwnCode) {
  Read(R"(  object Wizard: TDialogManager
    Container = Install1
  end
  object Alone: TTestPageDlg
    Container = Install1
    Title = 'Alone'
  end
  object Managed: TTestPageDlg
    Container = Install1
    DialogManager = Wizard
    Title = 'Managed'
  end
)");
  auto* alone = Get<TTestPageDlg>("Alone");
  std::vector<std::string> trail;
  alone->OnBeforeExecute = [&](vcl::TObject*) { trail.push_back("before"); };
  alone->OnAfterExecute = [&](vcl::TObject*) { trail.push_back("after"); };
  // Looked up anew in each step, because Form is set only while the page is showing and is null
  // again afterwards.
  auto pageOfAlone = [alone]() -> dialogs::TBaseInstallForm& {
    return *dynamic_cast<dialogs::TBaseInstallForm*>(alone->Form);
  };
  TUserScript script({[&] {
                        dialogs::TBaseInstallForm& page = pageOfAlone();
                        trail.push_back(page.Caption());
                        // On its own the page is neither first nor last and Next goes nowhere.
                        EXPECT_FALSE(page.IsFirstPage() || page.IsLastPage());
                        // Without a wizard around the page this call changes nothing; the page
                        // stays open, and the button press after it closes the page as accepted.
                        page.NextPage();
                        Button(page, "ProceedBtn")->Click();
                      },
                      [&] { pageOfAlone().Close(); }});
  // Each broadcast uses one step of the script: this one ends through the button, the next one
  // through Close.
  Broadcast(engine::ncWelcome);
  EXPECT_EQ(trail, (std::vector<std::string>{"before", "Alone", "after"}));
  EXPECT_EQ(alone->Form, nullptr);

  // The close box cancels the installation.
  EXPECT_THROW(Broadcast(engine::ncWelcome), foundation::EAIUserAbort);
  EXPECT_TRUE(script.Done());

  // A silent abort before the showing skips it.
  alone->OnBeforeExecute = [](vcl::TObject*) { vcl::Abort(); };
  // Abort raises the silent exception, which Execute turns into a false result. Both steps of the
  // script are used up by now, so nobody could dismiss a page if one were shown.
  EXPECT_FALSE(alone->Execute());
}

}  // namespace
}  // namespace sonabird::test
