// The set-up button's machine checks over system profiles: which encoder build is taken,
// what leaves the run, which questions come and which programs start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "actions/actions_Startup.h"
#include "dialogs/dialogs_Pages.h"
#include "dialogs/dialogs_Startup.h"
#include "dialogs/wizard_walk.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/cd_libraries.h"
#include "platform/win/cpu_info.h"
#include "platform/win/modules.h"
#include "setup/InstallData.h"
#include "setup/setup_fixture.h"

namespace {

namespace fs = std::filesystem;

// The form text that the checks change. Four encoder builds end up as bladeenc.dll, and just
// bladegen starts out included, so choosing another build has to switch bladegen off as well.
// COMCTL32update is the one file here with Net = True, and Install1 is stored as dtTraditionalNet
// to go with it.
constexpr const char* kComponents = R"(  object NetLocation: TNetInstallLocation
    LoginInformation.Directory = '/files'
    LoginInformation.Hostname = 'www.quorvane.example'
  end
  object Install1: TInstall
    DestDir = '\Quorvane'
    DestDirType = psProgramFiles
    DistributeType = dtTraditionalNet
    NetLocation = NetLocation
    RunAutomatic = False
    OnBeforeNotifyBadInstall = Install1BeforeNotifyBadInstall
  end
  object FileGroup2: TInstallFileGroup
    Container = Install1
    DestDirType = psSystem
    Order = 2
  end
  object psapidll: TInstallFile
    Container = FileGroup2
    FileName = 'Psapi.dll'
    Order = 0
  end
  object bladegen: TInstallFile
    Container = FileGroup2
    FileName = 'bladeenc.dll'
    Order = 1
  end
  object bladep: TInstallFile
    Container = FileGroup2
    FileName = 'bladeenc.dll.pentium'
    DestName = 'bladeenc.dll'
    Include = False
    Order = 7
  end
  object bladep2: TInstallFile
    Container = FileGroup2
    FileName = 'bladeenc.dll.pentium2'
    DestName = 'bladeenc.dll'
    Include = False
    Order = 8
  end
  object bladep3: TInstallFile
    Container = FileGroup2
    FileName = 'bladeenc.dll.pentium3'
    DestName = 'bladeenc.dll'
    Include = False
    Order = 9
  end
  object COMCTL32update: TInstallFile
    Container = Install1
    FileName = '40Comupd.exe'
    Net = True
    NetLocation = NetLocation
    RunAfterInstall = True
    Order = 3
  end
)";

// Two drives, one per tab-separated column: sr1 has 0 under "Can play audio" and sr0 has 1. So the
// list holds a drive that reads audio, but not in its first column.
constexpr const char* kCdromInfo =
    "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\ndrive speed:\t\t24\t24\n"
    "Can play audio:\t\t0\t1\n";

// The path lies in the build tree, so the build must have put the library there before Arrange
// copies it.
fs::path Fixture(const std::string& name) { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "setup" / name; }

// A machine as Arrange will fake it. The defaults describe the quietest one: with them the checks
// ask nothing but the WinASPI question before the run, so a case has to change just the fields it
// is about.
struct Profile {
  std::uint32_t platform = win::VER_PLATFORM_WIN32_NT;
  bool admin = true;
  // Arrange looks at the first character, so "no library" is written as an empty string; a null
  // pointer must not be used here or in psapi.
  const char* comctl32 = "comctl32.dll";  // the fixture in the system folder; empty: none
  const char* psapi = "comctl32.dll";     // a library of version 4.72 as "PSAPI.DLL"
  bool updaterBeside = false;
  bool aspi = false;
  std::string cdrom;  // the kernel's CD list
  // Family 4 brings no question about an enhanced CPU; the cases below get that question from
  // family 5 upwards.
  std::uint16_t family = 4;
  std::uint32_t features = 0;
  int width = 1024, height = 768, depth = 16;
};

// The plain profile with Change made.
template <class F>
Profile With(F Change) {
  // Change works on a fresh copy, so one case cannot alter the profile of another.
  Profile p;
  Change(p);
  return p;
}

// One press of the set-up button and what must be true afterwards. Cases are filled in by
// position, so a new field belongs at the end with a default, like runs and toldToEnd; otherwise
// the existing cases shift.
struct CheckCase {
  const char* name;
  Profile profile;
  // The text is a fragment of the message, not the whole of it. Both a question that is missing
  // and one that comes out of turn go against the script.
  std::vector<std::pair<const char*, int>> script;  // questions in order, with the answer
  const char* encoder;                              // the one encoder build included
  // Stands for three things checked together: the update has no container, is not included, and
  // Install1 has become dtTraditional.
  bool comctlDetached;
  bool psapiDetached;
  std::vector<std::string> started;  // programs started, by file name
  bool runs = true;                  // the installation was started
  bool toldToEnd = false;            // the program was told to end before the button
};

constexpr int Yes = vcl::IDYES, No = vcl::IDNO, Ok = vcl::IDOK;
// The checks ask this when no ASPI layer is found, when its test is skipped and when the test
// finds no usable drive. That is why it closes most scripts, and why the case with an audio drive
// lacks it.
constexpr const char* kWinAspi = "did not detect a version of WinASPI";
// The test's run fails at once: the program was not started by the loader.
constexpr const char* kRunStarted = "loading program was not passed";

class MachineChecks : public sonabird::test::SetupFormTest {
 protected:
  void SetUp() override {
    SetupFormTest::SetUp();
    // Gives the program a place inside the faked drive, the same folder where Arrange puts the
    // files that lie beside it.
    win::testing::SetModuleFileName("C:\\setup\\setup.exe");
  }
  void TearDown() override {
    SetupFormTest::TearDown();
    win::testing::SetModuleFileName("");
    // The CPU and CD list settings are kept outside the fixture object, so they are put back here
    // or later tests would start with the last profile's values.
    win::testing::ResetCpu();
    win::testing::SetCdromInfoFile("");
  }

  // Needs a fresh prefix for each profile: fs::copy_file throws if the target exists, so a second
  // call in the same prefix would fail at COMCTL32.DLL. It must also run before the form is
  // created and the button pressed, as those are to meet the faked machine.
  void Arrange(const Profile& p) {
    win::testing::SetWindowsVersion(p.platform, 4, 0);
    win::testing::SetAdministrator(p.admin);
    Touch("C:\\setup\\setup.exe");
    Touch("C:\\setup\\CPUINF32.DLL");
    Touch("C:\\setup\\akrip32.dll");
    Touch("C:\\windows\\Control.EXE");
    const std::string system = win::GetSystemDirectory();
    // fs::copy_file does not create missing folders, so the system folder has to exist before the
    // libraries are copied.
    fs::create_directories(win::ResolvePathOrNowhere(system));
    if (*p.comctl32) {
      fs::copy_file(Fixture(p.comctl32), win::ResolvePathOrNowhere(system + "\\COMCTL32.DLL"));
    }
    if (*p.psapi) fs::copy_file(Fixture(p.psapi), win::ResolvePathOrNowhere(system + "\\PSAPI.DLL"));
    if (p.updaterBeside) Touch("C:\\setup\\40Comupd.exe");
    if (p.aspi) Touch(system + "\\WNASPI32.DLL");
    const fs::path info = win::ResolvePathOrNowhere("C:\\cdrom-info");
    // Written even when the list is empty. The checks then read an empty list, which gives no
    // drives, and do not depend on the drives of the computer running the test.
    sonabird::test::WriteAll(info, p.cdrom);
    win::testing::SetCdromInfoFile(info);
    win::testing::SetCpuFamily(p.family);
    win::testing::SetCpuFeatures(p.features);
    vcl::testing::SetScreenMetrics(p.width, p.height, p.depth);
    vcl::testing::ResetApplication();
    // Follows the reset so that it applies to the new state. WalkAfterTheChecks later replaces it
    // with a command line that has an argument.
    vcl::Application().SetCommandLine("C:\\setup\\setup.exe", {});
  }

  // The web server's host is a build setting; the message names the configured one.
  std::string VisitHost() {
    // A form without extra components is enough to read the configured host. It is dropped again
    // before the first case creates its own.
    Create();
    const std::string text = "please visit " + form->ProductWebHost + " to download";
    form.reset();
    return text;
  }

  // Joins the names of all included builds, so one comparison covers both kinds of mistake: with
  // bladegen and bladep both included the result is "bladegenbladep", and with none it is empty.
  // Neither equals a single expected name.
  static std::string Included(setup::TSetupFrm& f) {
    std::string names;
    for (const char* name : {"bladegen", "bladep", "bladep2", "bladep3"})
      if (f.Find<engine::TCustomInstallFile>(name)->Include) names += name;
    return names;
  }

  // As members, the sessions exist before SetUp and until after TearDown, so they span each form a
  // test creates.
  engine::TEngineSession engineSession;
  actions::TActionsSession actionsSession;
};

TEST_F(MachineChecks, WhatTheSetupButtonDoesOnEachMachine) {
  // The cases keep a pointer into this string through c_str(), so it must stay alive and unchanged
  // until the loop is done.
  const std::string visitHost = VisitHost();
  const Profile base;
  const CheckCase cases[] = {
      {"a plain NT machine with current common controls",
       base,
       {{kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"NT without administrator rights: Abort ends the handler",
       With([](Profile& p) { p.admin = false; }),
       {{"REQUIRES the current User has Administrator rights", vcl::IDABORT}},
       "bladegen",
       false,
       false,
       {},
       false},
      {"NT without administrator rights: Ignore goes on",
       With([](Profile& p) { p.admin = false; }),
       {{"Administrator rights", vcl::IDIGNORE}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"the 95 family: no rights test, the process-status library always leaves",
       With([](Profile& p) {
         // Compare with the NT cases: without administrator rights there is no rights question
         // here, and psapidll leaves the run although the system folder has no such library. On NT
         // the same lack keeps it in the run.
         p.platform = win::VER_PLATFORM_WIN32_WINDOWS;
         p.admin = false;
         p.psapi = "";
       }),
       {{kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"NT without a process-status library: it is installed",
       With([](Profile& p) { p.psapi = ""; }),
       {{kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       false,
       {}},
      {"no common controls, No: as if 4.70 were there",
       With([](Profile& p) { p.comctl32 = ""; }),
       {{"unable to locate COMCTL32.DLL", No}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"old common controls, the updater beside the setup program starts at once",
       With([](Profile& p) {
         // The updater is started straight from the setup folder, so the update must leave the run
         // or it would be installed a second time. Without the updater beside it, the same old
         // library leads to the Internet question instead.
         p.comctl32 = "comctl32old.dll";
         p.updaterBeside = true;
       }),
       {{"You currently have version 4 of COMCTL32.DLL", Ok}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {"40Comupd.exe"}},
      {"old common controls, no updater, online: the update stays in the run",
       With([](Profile& p) { p.comctl32 = "comctl32old.dll"; }),
       {{"Are you connected to the Internet now?", Yes}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       false,
       true,
       {}},
      {"old common controls, no updater, not online: local archives only",
       With([](Profile& p) { p.comctl32 = "comctl32old.dll"; }),
       {{"Are you connected to the Internet now?", No}, {visitHost.c_str(), Ok}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"an ASPI layer, the user skips the test and visits the page",
       With([](Profile& p) { p.aspi = true; }),
       {{"Do you want to perform the ASPI check?", No}, {kWinAspi, Yes}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {"xdg-open"}},
      {"an ASPI layer without CD drives",
       With([](Profile& p) { p.aspi = true; }),
       {{"ASPI check", Yes}, {"could not find any CD devices", Ok}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"an ASPI layer and a drive that reads audio",
       With([](Profile& p) {
         p.aspi = true;
         // The second drive, sr0, reads audio, and one such drive is enough: neither the "none of
         // your drives" message nor the WinASPI question follows.
         p.cdrom = kCdromInfo;
       }),
       {{"ASPI check", Yes}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"nine drives, none reading audio: eight are asked",
       With([](Profile& p) {
         p.aspi = true;
         // Nine names a to i, and just the ninth, i, has a 1. The message "none of your drives" is
         // still expected, which pins the limit: the eight drives a to h are asked and i is not
         // reached.
         p.cdrom = "drive name:\ta b c d e f g h i\nCan play audio:\t0 0 0 0 0 0 0 0 1\n";
       }),
       {{"ASPI check", Yes}, {"none of your drives", Ok}, {kWinAspi, No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"640 x 480: the display message and the control panel",
       With([](Profile& p) {
         // The size alone is below 800x600, so this case does not tell whether a depth of 8 would
         // bring the message by itself. The next case tests the depth separately.
         p.width = 640;
         p.height = 480;
         p.depth = 8;
       }),
       {{kWinAspi, No}, {"works best at 800x600", Ok}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {"Control.EXE"}},
      {"800 x 600 in 16 colours",
       With([](Profile& p) {
         p.width = 800;
         p.height = 600;
         // The size is just large enough, so the depth of 4 bits, 2^4 = 16 colours, is what brings
         // the message.
         p.depth = 4;
       }),
       {{kWinAspi, No}, {"works best at 800x600", Ok}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {"Control.EXE"}},
      {"family 5: the Pentium build",
       With([](Profile& p) { p.family = 5; }),
       {{kWinAspi, No}, {"enhanced CPU", Yes}, {"Optimizing for a Pentium(r)", Ok}, {kRunStarted, Ok}},
       "bladep",
       true,
       true,
       {}},
      {"family 6 without MMX: the Pentium build",
       With([](Profile& p) { p.family = 6; }),
       {{kWinAspi, No}, {"enhanced CPU", Yes}, {"Optimizing for a Pentium(r)", Ok}, {kRunStarted, Ok}},
       "bladep",
       true,
       true,
       {}},
      {"family 6 with MMX: the Pentium II build",
       With([](Profile& p) {
         p.family = 6;
         // MMX lifts family 6 from bladep to bladep2; the case before it has the same family
         // without the bit.
         p.features = win::CPU_FEATURE_MMX;
       }),
       {{kWinAspi, No}, {"enhanced CPU", Yes}, {"Pentium II(r)", Ok}, {kRunStarted, Ok}},
       "bladep2",
       true,
       true,
       {}},
      {"family 6 with MMX and SSE: the Pentium III build",
       With([](Profile& p) {
         p.family = 6;
         // SSE on top of MMX moves the choice on from bladep2 to bladep3. SSE without MMX is not
         // covered by these cases.
         p.features = win::CPU_FEATURE_MMX | win::CPU_FEATURE_SSE;
       }),
       {{kWinAspi, No}, {"enhanced CPU", Yes}, {"Pentium III(r)", Ok}, {kRunStarted, Ok}},
       "bladep3",
       true,
       true,
       {}},
      {"an enhanced CPU, but No keeps the stored build",
       With([](Profile& p) {
         p.family = 6;
         // The same machine as in the Pentium II case. After No there is no "Optimizing" message,
         // and bladegen stays the included build.
         p.features = win::CPU_FEATURE_MMX;
       }),
       {{kWinAspi, No}, {"enhanced CPU", No}, {kRunStarted, Ok}},
       "bladegen",
       true,
       true,
       {}},
      {"told to end (a signal) while the checks ask: no run starts",
       base,
       {{kWinAspi, No}},
       "bladegen",
       true,
       true,
       {},
       false,
       true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case an empty file system of its own, so files from the case before, such as an
    // updater or an ASPI layer, cannot change the answers.
    sonabird::test::TempPrefix casePrefix;
    // The fixture collects the started programs over the whole test, so the list is emptied for
    // each case.
    starts.clear();
    Arrange(c.profile);
    Create(kComponents);
    // Queued before the click, because the button's handler asks its questions while Click is
    // still running.
    for (const auto& [text, answer] : c.script) Expect(text, answer);
    // Has to come after Arrange, which resets the application. The checks still ask and still
    // change the components; what must not happen is the start of the run.
    if (c.toldToEnd) vcl::Application().Terminate();
    Get<vcl::TBitBtn>("SetupBtn")->Click();

    // Leftover entries are questions that never came. The text after << is evaluated on failure
    // alone, so front() is not called on an empty list.
    EXPECT_TRUE(questions->Pending().empty()) << questions->Pending().front().textContains;
    EXPECT_EQ(Included(*form), c.encoder);
    auto* update = Get<engine::TCustomInstallFile>("COMCTL32update");
    EXPECT_EQ(update->Container() == nullptr, c.comctlDetached);
    EXPECT_EQ(update->Include, !c.comctlDetached);
    // Once the update is out, Install1 must drop from the stored dtTraditionalNet to
    // dtTraditional. When the user aborts at the rights question or is online, it must keep the
    // stored type.
    EXPECT_EQ(Get<engine::TCustomInstall>("Install1")->DistributeType() == engine::TDistributeType::dtTraditional,
              c.comctlDetached);
    EXPECT_EQ(Get<engine::TCustomInstallFile>("psapidll")->Container() == nullptr, c.psapiDetached);
    std::vector<std::string> started;
    // Just the file name is compared, since the folder part can differ from case to case. Order
    // and letter case count.
    for (const auto& s : starts) started.push_back(vcl::ExtractFileName(s.program));
    EXPECT_EQ(started, c.started);
    // A run that fails at once still leaves an ending, so any value but ieNone proves that it was
    // started. This matches the scripts, where kRunStarted is missing exactly when runs is false.
    EXPECT_EQ(Get<engine::TCustomInstall>("Install1")->Ending() != engine::TInstallEnding::ieNone, c.runs);
    // Whatever way the handler took, including Abort and a failed ASPI test, drive handles must be
    // closed and the ASPI library unloaded again.
    EXPECT_EQ(win::testing::OpenCdHandles(), 0);
    EXPECT_EQ(win::testing::LoadCount("WNASPI32.DLL"), 0);
    EXPECT_TRUE(Get<vcl::TBitBtn>("SetupBtn")->Enabled()) << "the button is back after the run";
    // The form belongs to the fixture and would outlive casePrefix, so it is dropped while the
    // case's files still exist.
    form.reset();
  }
}

// Without a program to open web pages, a web page the user asks for (the product's, the WinASPI
// page) is not passed over in silence: a message says so, naming the page.
TEST_F(MachineChecks, WithoutAWebPageOpenerTheUserIsToldWhichPageWasNotOpened) {
  // An empty folder as the whole PATH means that no opener, such as xdg-open, can be found there.
  // It is declared before the variable that points to it, so PATH is restored before the folder
  // goes.
  const sonabird::test::TempDir emptyPath;
  const sonabird::test::ScopedEnv path("PATH", emptyPath.path().c_str());
  win::testing::SetLauncher(nullptr);
  Arrange(Profile{});
  Create(kComponents);
  const auto naming = [](const std::string& page) {
    // The page is captured by value because this check runs later, when the message appears.
    return [page](const vcl::TQuestion& q) {
      // The spaces on both sides make the page match as a whole word, so a longer address that
      // merely contains it does not pass.
      EXPECT_NE(q.text.find(" " + page + " "), std::string::npos) << q.text;
      EXPECT_EQ(q.caption, vcl::Application().Title);
      EXPECT_EQ(q.flags, vcl::MB_OK | vcl::MB_ICONSTOP);
    };
  };
  constexpr const char* kNoOpener = "No program to open web pages was found";
  questions->Expect(kNoOpener, {Ok, {}}, naming(form->ProductWebPage));
  Get<vcl::TLabel>("WWWLbl")->Click();
  // Checked before the second half is queued, since both halves expect the same message; this ties
  // the first one to the click on the label.
  EXPECT_TRUE(questions->Pending().empty());

  Expect(kWinAspi, Yes);
  questions->Expect(kNoOpener, {Ok, {}}, naming(form->AspiDownloadPage));
  // The page that could not be opened does not stop the set-up: after the message the run is still
  // started.
  Expect(kRunStarted, Ok);
  Get<vcl::TBitBtn>("SetupBtn")->Click();
  EXPECT_TRUE(questions->Pending().empty()) << questions->Pending().front().textContains;
}

// The product as the program reads it, its wizard included; the walk ends with Cancel on the
// last page, so nothing is installed.
class WizardAfterChecks : public MachineChecks {
 protected:
  // The captions of the wizard's pages as the user meets them, pressing Next on each; PNGs of the
  // wizard under Pictures (empty: none).
  std::vector<std::string> WalkAfterTheChecks(const std::string& Pictures) {
    // Replaces the command line without arguments that Arrange set, so Arrange must be called
    // first. With this argument the scripts of the roads expect no kRunStarted message.
    vcl::Application().SetCommandLine("C:\\setup\\setup.exe", {"-sC:\\Dist"});
    Create(std::string(setup::InstallDataForm().text) + std::string(setup::InstallDialogsForm().text));
    // The walk is what is looked at, not the distribution: its file information counts as read.
    Get<engine::TCustomInstall>("Install1")->ArchiveInfoRead = true;
    std::vector<std::string> met;
    std::vector<std::function<void()>> steps;
    // Four steps, one per page: pages 0 to 2 press Next and page 3 presses Cancel. Pictures are
    // numbered from 1, so the prefix "checks_wizard_wine_road_" ends in 1 to 4.
    for (int page = 0; page < 4; ++page)
      steps.push_back([&met, &Pictures, page] {
        met.push_back(sonabird::test::CurrentCaption());
        if (!Pictures.empty())
          sonabird::test::OpenWizard()->GrabToPng(sonabird::test::ArtifactPng(Pictures + std::to_string(page + 1)));
        sonabird::test::Press(page < 3 ? "ProceedBtn" : "CancelBtn");
      });
    // A fifth step, after Cancel, presses FinishBtn to close what is then open. It records no
    // caption, so met holds four entries.
    steps.push_back([] { sonabird::test::Press("FinishBtn"); });
    // Must exist before the click, which returns only when the wizard has ended; the steps act
    // while it runs. They refer to met and Pictures, and both outlive the script.
    const sonabird::test::TUserScript script(std::move(steps));
    Get<vcl::TBitBtn>("SetupBtn")->Click();
    // Shows that all five steps were used, so a wizard that ended early is noticed even if the
    // captions so far were right.
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(questions->Pending().empty()) << questions->Pending().front().textContains;
    return met;
  }

  dialogs::TDialogsSession dialogsSession;
  dialogs::TWizardPagesSession pagesSession;
};

TEST_F(WizardAfterChecks, ThePagesComeInTheirOrderOnEveryRoadOfTheChecks) {
  const std::string visitHost = VisitHost();
  // Scripts here stop at the last question of the checks; what follows is the wizard, which the
  // walk handles. An empty pictures prefix means none are taken.
  struct Road {
    const char* name;
    Profile profile;
    std::vector<std::pair<const char*, int>> script;
    const char* pictures;
  };
  const Profile base;
  const Profile missing = With([](Profile& p) { p.comctl32 = ""; });
  const Profile old = With([](Profile& p) { p.comctl32 = "comctl32old.dll"; });
  const Road roads[] = {
      {"current common controls, as in a prefix made by Wine", base, {{kWinAspi, No}}, "checks_wizard_wine_road_"},
      {"no common controls, No", missing, {{"unable to locate COMCTL32.DLL", No}, {kWinAspi, No}}, ""},
      {"no common controls, Yes, connected",
       missing,
       {{"unable to locate COMCTL32.DLL", Yes}, {"Are you connected to the Internet now?", Yes}, {kWinAspi, No}},
       ""},
      {"no common controls, Yes, not connected",
       missing,
       {{"unable to locate COMCTL32.DLL", Yes},
        {"Are you connected to the Internet now?", No},
        {visitHost.c_str(), Ok},
        {kWinAspi, No}},
       ""},
      {"old common controls, the updater beside the setup program",
       With([](Profile& p) {
         p.comctl32 = "comctl32old.dll";
         p.updaterBeside = true;
       }),
       {{"You currently have version 4 of COMCTL32.DLL", Ok}, {kWinAspi, No}},
       ""},
      {"old common controls, connected", old, {{"Are you connected to the Internet now?", Yes}, {kWinAspi, No}}, ""},
      {"old common controls, not connected",
       old,
       {{"Are you connected to the Internet now?", No}, {visitHost.c_str(), Ok}, {kWinAspi, No}},
       ""},
      {"the 95 family: the process-status library leaves too",
       With([](Profile& p) {
         p.platform = win::VER_PLATFORM_WIN32_WINDOWS;
         p.psapi = "";
       }),
       {{kWinAspi, No}},
       ""},
  };
  // One caption for each of the four page steps. The same list holds for all roads, so what the
  // checks take out of the run must not add, drop or move a page.
  const std::vector<std::string> inOrder{"Welcome", "Software license agreement", "Setup type",
                                         "Select folder in start menu"};
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    sonabird::test::TempPrefix roadPrefix;
    Arrange(r.profile);
    // Queued before the form exists, which works because the expectations belong to the fixture
    // and not to the form.
    for (const auto& [text, answer] : r.script) Expect(text, answer);
    EXPECT_EQ(WalkAfterTheChecks(r.pictures), inOrder);
    // Proves that the walk left through Cancel and not through an error that happened to show the
    // same pages.
    EXPECT_EQ(Get<engine::TCustomInstall>("Install1")->Ending(), engine::TInstallEnding::ieUserAbort);
    form.reset();
  }
}

TEST(HostCdDrives, TheKernelsListGivesOneDrivePerColumn) {
  const std::vector<win::HostCdDrive> drives = win::ParseCdromInfo(kCdromInfo);
  // ASSERT ends the test here on a wrong count, as the lines below would otherwise index past the
  // end.
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].name, "sr1");
  EXPECT_FALSE(drives[0].readsAudio);
  EXPECT_EQ(drives[1].name, "sr0");
  EXPECT_TRUE(drives[1].readsAudio);
  EXPECT_TRUE(win::ParseCdromInfo("").empty());
  // A name line without any column gives no drives, not one drive with an empty name.
  EXPECT_TRUE(win::ParseCdromInfo("CD-ROM information\n\ndrive name:\n").empty());
}

}  // namespace
