// The main form offscreen: the earlier uninstaller at start, the feature lights, the
// layout, the buttons and the exit codes.
#include "setup/BrevanesFrm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/extra_controls.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/files.h"
#include "platform/win/system_profile.h"
#include "setup/Globalv.h"
#include "setup/setup_fixture.h"
#include "support/held_in_child.h"
#include "support/message_box.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::SetupFormTest;
using sonabird::test::WriteClassesRoot;

// The trailing backslash lets a test append a product's key name directly: with "Sonabird32" it
// gives the key whose UninstallString the form reads at start.
constexpr const char* kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Writes one string value under HKEY_LOCAL_MACHINE; the second argument of OpenKey lets it create
// a key that is not there yet. An ASSERT in a helper leaves only the helper, so after a failure
// here the calling test still runs on, already marked as failed.
void WriteMachineValue(const std::string& key, const std::string& name, const std::string& value) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(key, true));
  registry.WriteString(name, value);
}

// Each case arranges registry values and files in a prefix of its own, then creates the form,
// which does its search during creation, and clicks the button if it is on. The launch recorded in
// starts is then compared with the program and arguments of the case. A case with an empty program
// expects no launch at all.
TEST_F(SetupFormTest, AtStartTheEarlierUninstallerIsFoundAndTheButtonRunsIt) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool enabled;
    std::string program;  // what the button starts; empty when nothing
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"no earlier version", [] {}, false, "", {}},
      {"the first key's command names the program up to \".exe \"",
       [] {
         Touch("C:\\Old\\unwise.exe");
         WriteMachineValue(std::string(kUninstallKey) + "Sonabird", "UninstallString",
                           "C:\\Old\\unwise.exe C:\\Old\\INSTALL.LOG");
       },
       true,
       "C:\\Old\\unwise.exe",
       {"C:\\Old\\INSTALL.LOG"}},
      {"\".EXE \" only in capitals: the settings file names the program, the button runs the registry's command",
       [] {
         Touch("C:\\Old\\UNWISE.EXE");
         WriteMachineValue(std::string(kUninstallKey) + "Sonabird", "UninstallString",
                           "C:\\Old\\UNWISE.EXE C:\\Old\\INSTALL.LOG");
         // This line alone turns the button on, but it holds no arguments. The expected
         // INSTALL.LOG can therefore only come from the registry's command, which shows that the
         // two sources are used side by side.
         Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Old\\UNWISE.EXE\r\n");
       },
       true,
       "C:\\Old\\UNWISE.EXE",
       {"C:\\Old\\INSTALL.LOG"}},
      {"the second key's command is the program",
       [] {
         // The path has a blank in "Program Files" and no quotes. Since nothing follows ".exe",
         // the whole string has to be taken as the program, with an empty argument list, and not
         // be cut at the first blank.
         Touch("C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe");
         WriteMachineValue(std::string(kUninstallKey) + "Sonabird32", "UninstallString",
                           "C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe");
       },
       true,
       "C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe",
       {}},
      {"the second key's command as the installation writes it: the quoted program, then the product",
       [] {
         // Here the quotes mark where the program ends. They must not reach the launched path, and
         // the word after them, Sonabird32, is passed on as the argument.
         Touch("C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe");
         WriteMachineValue(std::string(kUninstallKey) + "Sonabird32", "UninstallString",
                           "\"C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe\" Sonabird32");
       },
       true,
       "C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe",
       {"Sonabird32"}},
      {"the settings file's uninstaller, in a folder with blanks, gets the product's name",
       [] {
         // The settings file stores a bare path, so the expected argument Sonabird32 is added by
         // setup itself. The blank in the folder name must not split the path.
         Touch("C:\\Program Files\\Quorvane\\Sonabird32\\UNInstall.EXE");
         Touch("C:\\windows\\Sonabird.ini",
               "[Global]\r\nUnInstallFileName=C:\\Program Files\\Quorvane\\Sonabird32\\UNInstall.EXE\r\n");
       },
       true,
       "C:\\Program Files\\Quorvane\\Sonabird32\\UNInstall.EXE",
       {"Sonabird32"}},
      {"the settings file's uninstaller waits to be deleted at the next start",
       [] {
         Touch("C:\\Program Files\\Quorvane\\Sonabird32\\UNInstall.EXE");
         Touch("C:\\windows\\Sonabird.ini",
               "[Global]\r\nUnInstallFileName=C:\\Program Files\\Quorvane\\Sonabird32\\UNInstall.EXE\r\n");
         // An empty target with this flag marks the file for deletion at the next start. The file
         // still exists now, so finding it on disk is not enough to turn the button on. The path
         // is spelled uninstall.exe here and UNInstall.EXE in the settings file, so the two have
         // to be matched without regard to case.
         ASSERT_TRUE(win::MoveFileEx("C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe", "",
                                     win::MOVEFILE_DELAY_UNTIL_REBOOT));
       },
       false,
       "",
       {}},
      {"the settings file names a missing file",
       [] { Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Gone\\UNInstall.EXE\r\n"); },
       false,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A prefix per case keeps one case's registry values and files from being found by the next.
    // It has to stand before arrange() and Create(), which write to it and read from it.
    sonabird::test::TempPrefix casePrefix;
    // The record belongs to the fixture and outlasts a case; without clearing it, the count below
    // would include earlier launches.
    starts.clear();
    c.arrange();
    Create();
    auto* button = Get<vcl::TBitBtn>("UnInstallBtn");
    EXPECT_EQ(button->Enabled(), c.enabled);
    // An uninstaller found this way is only offered through the button; creating the form must not
    // raise a question about it.
    EXPECT_TRUE(questions->Asked().empty());
    if (c.enabled) button->Click();
    // A fatal check, because the lines below index starts[0], which does not exist if nothing was
    // started.
    ASSERT_EQ(starts.size(), c.program.empty() ? 0u : 1u);
    if (!c.program.empty()) {
      // SameText ignores case, as Windows paths do. The arguments, in contrast, have to match
      // exactly.
      EXPECT_TRUE(vcl::SameText(starts[0].program, c.program)) << starts[0].program;
      EXPECT_EQ(starts[0].arguments, c.arguments);
    }
    EXPECT_FALSE(button->Enabled()) << "the button is off once the uninstaller ran";
    EXPECT_TRUE(Get<vcl::TBitBtn>("SetupBtn")->Enabled()) << "the set-up button is back after the wait";
    // The form is a member of the fixture and would outlive casePrefix, which ends with this
    // round, so it is let go first.
    form.reset();
  }
}

// The old uninstaller in 8.3: a file of that name, or the one long name it stands for; where
// it could stand for two, neither is taken for it.
TEST_F(SetupFormTest, AnOldUninstallerIsOfferedAtOnce) {
  // An 8.3 name keeps the first six letters: Uninstall.exe shortens to UNINST~1.EXE, and
  // readme.txt does not compete for it. Uninstaller.exe begins with the same six letters, so with
  // both files present the short name is ambiguous and no launch is expected.
  const struct {
    const char* what;
    std::vector<std::string> files;
    bool offered;
  } cases[] = {
      {"the file of that name", {"UNINST~1.EXE"}, true},
      {"the one long name it stands for", {"Uninstall.exe", "readme.txt"}, true},
      {"two long names it could stand for", {"Uninstall.exe", "Uninstaller.exe"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share the fixture's prefix, so the folder left by the previous case is removed.
    // Otherwise its Uninstall.exe would still be there beside the new files. The setup state and
    // the launch record are reset for the same reason.
    fs::remove_all(prefix_.driveC() / "Quorvane");
    for (const std::string& file : c.files) Touch("C:\\Quorvane\\Sonabird\\" + file);
    setup::testing::ResetSetupState();
    starts.clear();
    // The question comes up while the form is being created, so its answer has to be queued before
    // Create(). In the ambiguous case nothing is queued, as no question is expected.
    if (c.offered) Expect("the previous version must be uninstalled", vcl::IDYES);
    Create();
    // An empty queue shows that the expected question was really asked and answered.
    EXPECT_TRUE(questions->Pending().empty());
    form.reset();
    ASSERT_EQ(starts.size(), c.offered ? 1u : 0u);
    if (!c.offered) continue;
    // The program is started under its short name even in the case where only the long name
    // Uninstall.exe is on disk.
    EXPECT_TRUE(vcl::SameText(starts[0].program, "C:\\Quorvane\\Sonabird\\UNINST~1.EXE"));
    EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"Sonabird32"});
    EXPECT_EQ(questions->Asked().back().caption, "Must UnInstall");
  }
}

// Three AutoPlay values are set up, each with its backup in a subkey. After the uninstaller has
// run, a usable backup is copied into the default value of the parent key and its subkey is
// deleted. The subkeys are spelled OrginalIcon and OrginalCommand in the registry, and the tests
// have to use that spelling.
TEST_F(SetupFormTest, TheUninstallButtonPutsBackTheAutoPlayPlayer) {
  Touch("C:\\Old\\uninstall.exe");
  Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Old\\uninstall.exe\r\n");
  WriteClassesRoot("cdafile\\DefaultIcon", "C:\\Sb\\Sonabird32.exe,0");
  WriteClassesRoot("cdafile\\DefaultIcon\\OrginalIcon", "C:\\windows\\cdplayer.exe,1");
  WriteClassesRoot("AudioCD\\shell\\play\\command", "\"C:\\Sb\\Sonabird32.exe\" /play \"%1\"");
  WriteClassesRoot("AudioCD\\shell\\play\\command\\OrginalCommand", "C:\\windows\\cdplayer.exe /play %1");
  // A backup too long for the handler's buffer stays where it is.
  WriteClassesRoot("cdafile\\shell\\play\\command", "kept");
  // With 300 characters this backup is not put back: the value stays "kept" and, unlike the other
  // two, the backup's subkey is not deleted, so its content is not lost.
  WriteClassesRoot("cdafile\\shell\\play\\command\\OrginalCommand", std::string(300, 'x'));
  Create();
  Get<vcl::TBitBtn>("UnInstallBtn")->Click();

  // The icon and the AudioCD command now hold the cdplayer.exe values that stood in their backups
  // a moment ago.
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), "C:\\windows\\cdplayer.exe /play %1");
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\play\\command"), "kept");
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  EXPECT_FALSE(registry.KeyExists("cdafile\\DefaultIcon\\OrginalIcon"));
  EXPECT_FALSE(registry.KeyExists("AudioCD\\shell\\play\\command\\OrginalCommand"));
  EXPECT_TRUE(registry.KeyExists("cdafile\\shell\\play\\command\\OrginalCommand"));
}

// The uninstall program the button starts takes the prefix's lock itself: setup lets its own
// go meanwhile and takes it back after. Taken by another program meanwhile, setup says who
// holds the prefix, writes nothing more (the player stays as it is) and ends with 1.
TEST_F(SetupFormTest, TheUninstallButtonLetsTheRunLockGoWhileTheUninstallRuns) {
  using Lock = win::PrefixRunLock;
  const std::string product = "\"C:\\Sb\\Sonabird32.exe\" /play \"%1\"";
  // Both rounds run the same steps; the flag decides only whether the lock is free again when the
  // launch returns, and with it how setup ends.
  for (const bool takenMeanwhile : {false, true}) {
    SCOPED_TRACE(takenMeanwhile ? "another program takes the prefix meanwhile" : "the prefix is free after");
    sonabird::test::TempPrefix casePrefix;
    // Terminated and ExitCode belong to the one application object, so a round must not start with
    // the values an earlier one left.
    vcl::testing::ResetApplication();
    Touch("C:\\Old\\uninstall.exe");
    Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Old\\uninstall.exe\r\n");
    WriteClassesRoot("AudioCD\\shell\\play\\command", product);
    WriteClassesRoot("AudioCD\\shell\\play\\command\\OrginalCommand", "C:\\windows\\cdplayer.exe /play %1");
    const fs::path root = win::CurrentPrefix().Root();
    // Stands for the lock the running setup program holds. Keeping it in an optional lets the
    // round give it up explicitly at its end.
    std::optional<win::ProgramRunLock> program(std::in_place, root, Lock::Runner::Setup);
    ASSERT_TRUE(program->held());
    std::optional<sonabird::test::HeldInChild> other;
    bool freeWhileItRan = false;
    // The launcher is called in place of starting a program and plays the uninstaller: it tries to
    // take the lock at the very moment setup should have let it go. It refers to this round's
    // locals, so it is set anew in each round before the click.
    win::testing::SetLauncher([&](const win::testing::LaunchRecord&) {
      other.emplace([&] {
        // Static, so that the lock lives on after this function has returned. A local lock would
        // be released on return, and the prefix would look free again at once.
        static std::optional<Lock> uninstall;
        uninstall.emplace(root, Lock::Runner::Uninstall);
        return uninstall->state() == Lock::State::Held;
      });
      // Noted during the launch, since after the click setup may hold the lock again and the
      // answer could no longer be had.
      freeWhileItRan = other->held();
      // Ending the other holder here makes the prefix free before setup tries to take its lock
      // back. In the second round it is kept, so that attempt has to fail.
      if (!takenMeanwhile) other.reset();
    });
    Create();
    // Queued only for the round in which the lock is lost. The message names the uninstall program
    // because the other holder took the lock as Runner::Uninstall.
    if (takenMeanwhile) Expect("The uninstall program is removing a product from the Windows prefix", vcl::IDOK);
    Get<vcl::TBitBtn>("UnInstallBtn")->Click();

    EXPECT_TRUE(freeWhileItRan) << "the uninstall program found the prefix held by setup";
    // The same lock object is held again after the click, unless another program has the prefix.
    EXPECT_EQ(program->held(), !takenMeanwhile);
    EXPECT_EQ(vcl::Application().Terminated(), takenMeanwhile);
    if (takenMeanwhile) {
      EXPECT_EQ(vcl::Application().ExitCode, 1);
    }
    // Putting the player back is a write to the prefix and may happen only once the lock is
    // regained. Without it the product's command stays, even though a backup is there.
    EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"),
              takenMeanwhile ? product : "C:\\windows\\cdplayer.exe /play %1");
    EXPECT_TRUE(questions->Pending().empty());
    // All three are let go before casePrefix ends, so that no form and no lock is left on a prefix
    // that is going away.
    form.reset();
    other.reset();
    program.reset();
  }
}

// Where the product took the player over with nothing to back up, or only its own earlier
// value (a second installation), the removed program does not stay the player: its value
// goes, with the keys that then hold nothing. Another program's value stays.
TEST_F(SetupFormTest, TheUninstallButtonTakesAwayThePlayerWithNothingToPutBack) {
  // The value starts with the quoted path of the product's program; that path is what tells the
  // product's own values from those of another program.
  const std::string product = "\"C:\\Program Files\\Quorvane\\Sonabird32\\Sonabird32.exe\"";
  const struct {
    const char* what;
    // With nullopt no backup subkey is written at all, which differs from a backup that holds an
    // empty string.
    std::optional<std::string> backup;  // of every AutoPlay value
    std::string value;
    bool stays;
  } cases[] = {
      {"no backup", std::nullopt, product + " /play \"%1\"", false},
      {"the backup names the product", product + " /play \"%1\"", product + " /play \"%1\"", false},
      {"another program took over since", std::nullopt, "C:\\Other\\player.exe /play %1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sonabird::test::TempPrefix casePrefix;
    Touch("C:\\Old\\uninstall.exe");
    Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Old\\uninstall.exe\r\n");
    // A neighbour of the play key. It has to survive, and it keeps AudioCD\shell from becoming
    // empty when play is removed.
    WriteClassesRoot("AudioCD\\shell\\open", "Open");
    for (const char* key : {"cdafile\\DefaultIcon", "cdafile\\shell\\play\\command", "AudioCD\\shell\\play\\command"}) {
      WriteClassesRoot(key, c.value);
      // The backup's subkey depends on the kind of value: cdafile\DefaultIcon ends in "Icon" and
      // gets OrginalIcon, while the two command keys get OrginalCommand.
      if (c.backup)
        WriteClassesRoot(std::string(key) + (std::string(key).ends_with("Icon") ? "\\OrginalIcon" : "\\OrginalCommand"),
                         *c.backup);
    }
    Create();
    Get<vcl::TBitBtn>("UnInstallBtn")->Click();

    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_CLASSES_ROOT);
    for (const char* key : {"cdafile\\DefaultIcon", "cdafile\\shell\\play\\command", "AudioCD\\shell\\play\\command"}) {
      // A nullopt from the read means that there is no default value; together with the KeyExists
      // check it shows that the key is gone too, not merely emptied.
      EXPECT_EQ(setup::ReadClassesRootDefault(key), c.stays ? std::optional<std::string>(c.value) : std::nullopt)
          << key;
      EXPECT_EQ(registry.KeyExists(key), c.stays) << key;
    }
    EXPECT_FALSE(registry.KeyExists("cdafile\\DefaultIcon\\OrginalIcon"));
    // cdafile\shell held nothing but play\command. Once the command is removed, play and then
    // shell are empty and go as well. With another program's value the whole chain stays.
    EXPECT_EQ(registry.KeyExists("cdafile\\shell"), c.stays);
    // The keys that hold something else stay, and so do those at the root.
    EXPECT_TRUE(registry.KeyExists("AudioCD\\shell\\open"));
    // After the removal cdafile holds nothing here, yet it stays, because the clearing of empty
    // keys stops below the classes root's own entries.
    EXPECT_TRUE(registry.KeyExists("cdafile"));
    form.reset();
  }
}

TEST_F(SetupFormTest, TheLightsChaseInEightStepsAndATickNoticesAGoneUninstaller) {
  Touch("C:\\windows\\Sonabird.ini", "[Global]\r\nUnInstallFileName=C:\\Old\\uninstall.exe\r\n");
  Touch("C:\\Old\\uninstall.exe");
  Create();
  auto* timer = Get<vcl::TTimer>("FlashLED");
  EXPECT_EQ(timer->Interval(), 1000u);
  // Returns the numbers of the lit lights as one string: "3" when only the third is on, "" when
  // none is. Two lights on together would show up as "34", so each step also proves that the
  // previous light went out.
  const auto lit = [this] {
    std::string on;
    for (int line = 1; line <= 7; ++line)
      if (Get<vcl::TLEDCheck>(("Feature" + std::to_string(line) + "LED").c_str())->Checked())
        on += std::to_string(line);
    return on;
  };
  std::vector<std::string> steps;
  // The handler is called directly, so the test need not wait for the one-second interval. Nine
  // ticks cover the seven lights, the dark eighth step and the return to the first light.
  for (int tick = 0; tick < 9; ++tick) {
    timer->OnTimer(timer);
    steps.push_back(lit());
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "", "1"}));

  EXPECT_TRUE(Get<vcl::TBitBtn>("UnInstallBtn")->Enabled());
  // The file is removed behind the form's back, through its path on the host. The button was on
  // just before, so the single tick that follows must be what turns it off.
  fs::remove(win::ResolvePathOrNowhere("C:\\Old\\uninstall.exe"));
  timer->OnTimer(timer);
  EXPECT_FALSE(Get<vcl::TBitBtn>("UnInstallBtn")->Enabled());
}

// The form is laid out twice, first too narrow and then wide. The order matters: the narrow pass
// compares positions with those from creation, before a wide layout has moved anything.
TEST_F(SetupFormTest, ResizeLaysTheFormOutForItsWidth) {
  Create();
  // Collects the distinct widths of the framed labels, so a set of size 1 means that they are all
  // equally wide. Title is left out, since its width depends on the logo's position instead.
  const auto framedWidths = [this] {
    std::set<int> widths;
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (auto* label = dynamic_cast<vcl::TrhFramedLabel3D*>(form->Components(i)); label && label->Name() != "Title")
        widths.insert(label->Width());
    return widths;
  };
  auto* logo = Get<vcl::TSmartImage>("QuorvaneLogo");
  auto* setupBtn = Get<vcl::TBitBtn>("SetupBtn");
  auto* exitBtn = Get<vcl::TBitBtn>("ExitBtn");
  auto* uninstallBtn = Get<vcl::TBitBtn>("UnInstallBtn");
  auto* appLogo = Get<vcl::TSmartImage>("AppLogo");
  auto* legal = Get<vcl::TLabel>("legal1Lbl");

  // Narrower than the logo: only the framed labels follow the widest one.
  const vcl::TRect logoBefore = logo->BoundsRect(), setupBefore = setupBtn->BoundsRect();
  // At 120 wide there is no room for the logo, and the layout has to leave the logo and the set-up
  // button exactly where they were.
  form->SetBounds(0, 0, 120, 600);
  EXPECT_EQ(framedWidths().size(), 1u);
  EXPECT_EQ(logo->BoundsRect(), logoBefore);
  EXPECT_EQ(setupBtn->BoundsRect(), setupBefore);

  form->SetBounds(0, 0, 1024, 768);
  // The distances are measured against the client area, as the form's own size includes its frame.
  const int cw = form->ClientWidth(), ch = form->ClientHeight();
  EXPECT_EQ(framedWidths().size(), 1u);
  EXPECT_EQ(logo->Left() + logo->Width(), cw - 2);
  EXPECT_EQ(logo->Top(), 2);
  EXPECT_EQ(appLogo->Top(), logo->Top() + logo->Height() + 2);
  EXPECT_EQ(appLogo->Left() + appLogo->Width(), cw - 2);
  // The buttons keep 35 from the edges. In a client area 1000 wide, the set-up button would end at
  // 965 and the exit button begin at 35.
  EXPECT_EQ(setupBtn->Left() + setupBtn->Width(), cw - 35);
  EXPECT_EQ(setupBtn->Top() + setupBtn->Height(), ch - 35);
  EXPECT_EQ(exitBtn->Left(), 35);
  EXPECT_EQ(exitBtn->Top(), setupBtn->Top());
  EXPECT_EQ(uninstallBtn->Top(), setupBtn->Top());
  // The uninstall button has no fixed position to compare; it only has to lie between the other
  // two without touching either.
  EXPECT_GT(uninstallBtn->Left(), exitBtn->Left() + exitBtn->Width());
  EXPECT_LT(uninstallBtn->Left() + uninstallBtn->Width(), setupBtn->Left());
  // The title reaches from the feature lines to the logo.
  EXPECT_EQ(Get<vcl::TrhFramedLabel3D>("Title")->Left() + Get<vcl::TrhFramedLabel3D>("Title")->Width(),
            logo->Left() - 5);
  EXPECT_EQ(legal->Left(), exitBtn->Left());
  // The legal text has to fit into the strip below the buttons, which is 35 high, without running
  // past the client area's lower edge.
  EXPECT_GT(legal->Top(), setupBtn->Top() + setupBtn->Height());
  EXPECT_LE(legal->Top() + legal->Height(), ch);
  EXPECT_EQ(Get<vcl::TrhFramedLabel3D>("Title")->Left(), Get<vcl::TrhFramedLabel3D>("Feature1")->Left());
}

// Each case ends the form in one way and reads the exit code from the application object. No
// message loop runs: Terminated shows that the loop would end, and ExitCode what it would return.
TEST_F(SetupFormTest, ExitCodesOfTheWaysTheProgramEnds) {
  struct Case {
    const char* name;
    std::function<void(setup::TSetupFrm&)> act;
    int code;  // the message loop ends with it
  };
  const Case cases[] = {
      {"exit button", [](setup::TSetupFrm& f) { f.Find<vcl::TBitBtn>("ExitBtn")->Click(); }, 1},
      {"close box", [](setup::TSetupFrm& f) { f.Close(); }, 255},
      {"close box after a failed run",
       [](setup::TSetupFrm& f) {
         // The notice of a failed installation comes first and the close box second; the code has
         // to be 255 as for a plain close, not 0 or 1.
         f.Install1BeforeNotifyBadInstall(&f);
         f.Close();
       },
       255},
      {"good installation", [](setup::TSetupFrm& f) { f.Install1AfterNotifyGoodInstall(&f); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the Terminated flag and the exit code of the previous case, which would otherwise let
    // a case pass that ends nothing.
    vcl::testing::ResetApplication();
    Create();
    form->Show();
    c.act(*form);
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_EQ(vcl::Application().ExitCode, c.code);
    form.reset();
  }
}

TEST_F(SetupFormTest, TheWebLabelOpensThePageThroughTheDesktop) {
  Create();
  EXPECT_EQ(Get<vcl::TLabel>("WWWLbl")->Cursor(), setup::crHandPointer);
  Get<vcl::TLabel>("WWWLbl")->Click();
  // Fatal, because the next lines read starts[0]. The page is passed as a single argument to
  // xdg-open and is compared with the form's own ProductWebPage.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "xdg-open");
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{form->ProductWebPage});
}

// The online question as the user sees it: Yes, No and Abort, in English, German and Japanese
// prefixes alike; Abort ends the program as No does.
TEST_F(SetupFormTest, TheOnlineQuestionOffersYesNoAndAbort) {
  const struct {
    const char* language;
    std::uint16_t langId;
  } languages[] = {{"english", 0x0409}, {"german", 0x0407}, {"japanese", 0x0411}};
  // Takes away the scripted answers, so that the question appears as a real QMessageBox whose
  // buttons can be read and pictured.
  vcl::SetQuestionService(nullptr);
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language);
    sonabird::test::TempPrefix casePrefix;
    win::testing::SetUserDefaultLangID(l.langId);
    vcl::testing::ResetApplication();
    Create();
    form->SetBounds(0, 0, 800, 600);
    form->Show();
    std::vector<std::string> shown;
    const fs::path png =
        fs::path(SONABIRD_BINARY_DIR) / "artifacts" / (std::string("setup_online_question_") + l.language + ".png");
    fs::create_directories(png.parent_path());
    {
      // Called while the box is open. Captions and picture have to be taken before Abort is
      // clicked, because the click closes the box. The enclosing block limits this answer to the
      // one question.
      sonabird::test::OnMessageBox answer([&](QMessageBox& box) {
        const auto buttons = sonabird::test::ButtonsLeftToRight(box);
        shown = sonabird::test::Captions(buttons);
        EXPECT_TRUE(box.grab().save(QString::fromStdString(png.string()), "PNG"));
        for (QAbstractButton* b : buttons)
          if (b->text() == "&Abort") b->click();
      });
      // Abort does not return an answer to the caller but leaves the handler by an exception. The
      // state it set before throwing is checked afterwards.
      EXPECT_THROW(form->NetLocationBeforeLogin(nullptr), foundation::EAIUserAbort);
    }
    // The captions are compared from left to right, so the order counts as well as the wording.
    // The ampersand marks the access key and is part of the text.
    EXPECT_EQ(shown, (std::vector<std::string>{"&Yes", "&No", "&Abort"}));
    EXPECT_FALSE(form->OnlineConfirmed);
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_EQ(vcl::Application().ExitCode, 255);
    form.reset();
  }
}

// The start screen of a user whose earlier uninstall left its program to Wine's next start:
// the UnInstall button stays off, in German and in Japanese alike (the form is not translated).
TEST_F(SetupFormTest, MainFormPictureWithAnUninstallerGoneAtTheNextStart) {
  const struct {
    const char* language;
    std::uint16_t langId;
  } languages[] = {{"german", 0x0407}, {"japanese", 0x0411}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language);
    sonabird::test::TempPrefix casePrefix;
    win::testing::SetUserDefaultLangID(l.langId);
    Touch("C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe");
    // The registry entry and the file are both in order, so the button would be on. Only the
    // pending deletion set below keeps it off.
    WriteMachineValue(std::string(kUninstallKey) + "Sonabird32", "UninstallString",
                      "C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe");
    ASSERT_TRUE(win::MoveFileEx("C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe", "",
                                win::MOVEFILE_DELAY_UNTIL_REBOOT));
    Create();
    form->SetBounds(0, 0, 800, 600);
    form->Show();
    // Lets the waiting paint events run, so that the picture shows the finished form.
    vcl::Application().ProcessMessages();
    EXPECT_FALSE(Get<vcl::TBitBtn>("UnInstallBtn")->Enabled());
    const fs::path png = fs::path(SONABIRD_BINARY_DIR) / "artifacts" /
                         (std::string("setup_main_form_uninstaller_gone_") + l.language + ".png");
    fs::create_directories(png.parent_path());
    ASSERT_TRUE(form->GrabToPng(png.string()));
    form.reset();
  }
}

// Draws the form on a fresh prefix and keeps the picture among the build's artifacts. The size
// check only catches an empty or nearly empty picture; it does not judge the content.
TEST_F(SetupFormTest, MainFormPicture) {
  Create();
  form->SetBounds(0, 0, 800, 600);
  form->Show();
  vcl::Application().ProcessMessages();
  const fs::path png = fs::path(SONABIRD_BINARY_DIR) / "artifacts" / "setup_main_form.png";
  fs::create_directories(png.parent_path());
  ASSERT_TRUE(form->GrabToPng(png.string()));
  EXPECT_GT(fs::file_size(png), 1000u);
}

// On a fresh prefix there is nothing to uninstall: the button's text is drawn grey, not in its
// font's colour.
TEST_F(SetupFormTest, OnAFreshPrefixTheUninstallButtonLooksDisabled) {
  Create();
  form->SetBounds(0, 0, 800, 600);
  form->Show();
  vcl::Application().ProcessMessages();
  auto* button = Get<vcl::TBitBtn>("UnInstallBtn");
  ASSERT_FALSE(button->Enabled());
  // Counts the button's pixels that have exactly the font's colour. ColorToRGB first turns a
  // system colour into a plain one. A pixel has red in the upper byte, so 0x112233 is taken apart
  // into 0x11, 0x22 and 0x33 and put together again in the order TColor uses.
  const auto inFontColour = [&] {
    const vcl::TBitmapImage shot = button->GrabImage();
    const vcl::TColor font = vcl::ColorToRGB(button->Font().Color);
    return std::count_if(shot.Pixels.begin(), shot.Pixels.end(), [&](std::uint32_t p) {
      return vcl::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == font;
    });
  };
  EXPECT_EQ(inFontColour(), 0);
  // The counter-check: once the button is on, the same count must find text. Without it, a count
  // of 0 could just as well mean that the comparison never matches.
  button->SetEnabled(true);
  vcl::Application().ProcessMessages();
  EXPECT_GT(inFontColour(), 0);
}

}  // namespace
