// Whole installation runs of the install component: a stored installation packed by the
// engine's own writer and installed headless, its endings, the clean-up of the loader's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TInstall_build.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/registry.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/restart.h"
#include "platform/win/system_profile.h"
#include "platform/win/wine_server.h"
#include "support/child_program.h"
#include "support/held_in_child.h"
#include "support/prefix_snapshot.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

namespace fs = std::filesystem;
using engine::TCustomInstall;
using engine::TInstallEnding;
using sonabird::test::Minus;
using sonabird::test::ReadAll;
using sonabird::test::Snapshot;
using sonabird::test::Take;
using sonabird::test::WriteAll;

// What a dialog helper does on a broadcast code; the tests set it.
std::map<int, std::function<void(TCustomInstall&)>> onCode;
std::vector<std::string> runTrail;

// A dialog helper of the install component: answers broadcasts as the wizard would.
class TScriptedDialog : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  using TInstallObject::TInstallObject;
  int GetRegisteredType() const override { return engine::rtDialog; }
  void Notify(vcl::TObject* sender, int code, vcl::TObject*) override {
    runTrail.push_back(std::to_string(code));
    auto it = onCode.find(code);
    if (it != onCode.end()) it->second(*dynamic_cast<TCustomInstall*>(sender));
  }
};
const vcl::TClassInfo& TScriptedDialog::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TScriptedDialog> b("TScriptedDialog", &engine::TInstallObject::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    return b.Build();
  }();
  return info;
}

class TSetupForm : public sonabird::test::TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  explicit TSetupForm(vcl::TComponent* owner) : TTestFormBase(owner) {
    PublishMethod<vcl::TNotifyEvent>("GoodInstall", [](vcl::TObject*) { runTrail.push_back("good"); });
    PublishMethod<vcl::TNotifyEvent>("BadInstall", [](vcl::TObject*) { runTrail.push_back("bad"); });
  }
};
const vcl::TClassInfo& TSetupForm::StaticClass() { return FormClass<TSetupForm>("TSetupForm"); }

// The product: loose files of the install component, a group of codecs and a group
// of help files below the product's folder, all in the main archive.
constexpr std::string_view kSetupForm = R"(object SetupForm: TSetupForm
  object Install1: TInstall
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '3.2'
    DestDir = '\Quorvane\Sonabird32'
    DestDirType = psProgramFiles
    RunAutomatic = False
    OnAfterNotifyGoodInstall = GoodInstall
    OnAfterNotifyBadInstall = BadInstall
  end
  object Wizard: TScriptedDialog
    Container = Install1
  end
  object MainProgram: TInstallFile
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Sonabird.exe'
    FileName = 'Sonabird.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object ReadMe: TInstallFile
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Read Me.txt'
    FileName = 'Read Me.txt'
    IncludeFromDir = 'C:\Src'
    Order = 1
  end
  object Codecs: TInstallFileGroup
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestDir = '\Codecs'
    GroupName = 'Codecs'
    Order = 0
  end
  object Mp3Codec: TInstallFile
    Container = Codecs
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'mp3codec.dll'
    FileName = 'mp3codec.dll'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object WavCodec: TInstallFile
    Container = Codecs
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'wavcodec.dll'
    FileName = 'wavcodec.dll'
    IncludeFromDir = 'C:\Src'
    Order = 1
  end
  object HelpFiles: TInstallFileGroup
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestDir = '\Help'
    GroupName = 'Help'
    Order = 1
  end
  object HelpFile: TInstallFile
    Container = HelpFiles
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Sonabird.HLP'
    FileName = 'Sonabird.HLP'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
end
)";

// The product with one more object of its install component.
std::string WithObject(std::string_view object) {
  std::string text(kSetupForm);
  text.insert(text.rfind("end"), object);
  return text;
}

// With its uninstall program.
const std::string kSetupFormWithUninstaller = WithObject(R"(  object Uninstaller: TUninstallEXE
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'uninstall.exe'
    FileName = 'uninstall.exe'
    IncludeFromDir = 'C:\Src'
    Net = False
    Order = 2
  end
)");

// With a COM server that registers itself.
const std::string kSetupFormWithServer = WithObject(R"(  object Server: TInstallFile
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Player.dll'
    FileName = 'Player.dll'
    IncludeFromDir = 'C:\Src'
    ActiveX = True
    Order = 2
  end
)");

constexpr const char* kProduct = "C:\\Program Files\\Quorvane\\Sonabird32";
constexpr const char* kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
constexpr const char* kProgram = "C:\\Temp\\ldr1\\setup";

// What a good run leaves, relative to the product's folder, in the order it is
// installed: the groups before the loose files.
const std::vector<std::string> kInstalled = {"Codecs\\mp3codec.dll", "Codecs\\wavcodec.dll", "Help\\Sonabird.HLP",
                                             "Sonabird.exe", "Read Me.txt"};

fs::path ComServer() { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "com" / "server64.dll"; }

class InstallRun : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    runTrail.clear();
    onCode.clear();
    vcl::testing::ResetApplication();
    vcl::RegisterClass(TScriptedDialog::StaticClass());
    vcl::RegisterClass(TSetupForm::StaticClass());
    win::testing::SetLauncher([this](const win::testing::LaunchRecord& r) { starts.push_back(r); });
    win::testing::ResetRestartCalls();
    Prepare();
  }
  void TearDown() override {
    form.reset();
    win::testing::SetLauncher(nullptr);
    win::testing::ResetRestartCalls();
    win::testing::ResetSystemProfile();
    vcl::UnregisterClass(TSetupForm::StaticClass());
    vcl::UnregisterClass(TScriptedDialog::StaticClass());
    vcl::testing::ResetApplication();
  }

  fs::path Linux(const std::string& windowsPath) const { return win::ResolvePathOrNowhere(windowsPath); }
  fs::path Product(const std::string& relative) const {
    std::string windowsPath = kProduct;
    windowsPath.append("\\").append(relative);
    return Linux(windowsPath);
  }

  // The setup program and the product's sources in the current prefix.
  void Prepare() {
    WriteAll(Linux(kProgram), "the setup program");
    WriteSources();
  }
  void WriteSources() {
    for (const std::string& file : kInstalled) {
      const std::string name = file.substr(file.find_last_of('\\') + 1);
      WriteAll(Linux("C:\\Src\\" + name), "contents of " + name + std::string(3000, 'x'));
    }
    WriteAll(Linux("C:\\Src\\uninstall.exe"), "MZ the uninstall program");
    fs::copy_file(ComServer(), Linux("C:\\Src\\Player.dll"), fs::copy_options::overwrite_existing);
  }

  // The distribution, packed by the engine from the stored installation into C:\Dist.
  void BuildDistribution() {
    Start({"-sC:\\Dist"});
    install().Compress(engine::TCompressOptions{engine::TCompressOption::coForceNetFilesLocal});
    form.reset();
    ASSERT_TRUE(fs::exists(Linux("C:\\Dist\\files.1")));
  }

  // The setup program started with Args: its stored form read, as at start-up.
  void Start(std::vector<std::string> args, const std::string& program = kProgram) {
    form.reset();
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine(program, std::move(args));
    form = vcl::CreateRootComponent<TSetupForm>(vcl::TFormText{"setup.dfm", formText});
    runTrail.clear();
  }

  TCustomInstall& install() const { return *form->Get<engine::TInstall>("Install1"); }

  // Process called from the message loop: what leaves it goes to the application's handler.
  void RunFromMessageLoop() {
    try {
      install().Process();
    } catch (...) {
      vcl::Application().HandleException(&install(), std::current_exception());
    }
  }

  static bool KeyExists(const std::string& key) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    return registry.KeyExists(key);
  }
  static std::vector<std::string> RunOnceValues() {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(foundation::RunOnceKey)) return {};
    return registry.GetValueNames();
  }
  // The paths the uninstall key logs under "Files".
  static std::vector<std::string> LoggedFiles() {
    std::vector<std::string> files;
    const std::string key = std::string(kUninstallKey) + "\\Files";
    std::string count;
    foundation::ReadRegString(foundation::hkLocalMachine, key, "Entries", count, "0");
    for (int i = 1; i <= std::stoi(count); ++i) {
      std::string path;
      foundation::ReadRegString(foundation::hkLocalMachine, key, "File" + std::to_string(i), path, "");
      files.push_back(path);
    }
    return files;
  }
  std::vector<std::string> InstalledFiles() const {
    std::vector<std::string> present;
    for (const std::string& file : kInstalled)
      if (fs::exists(Product(file))) present.push_back(file);
    return present;
  }

  // The uninstall program of this build (its Linux form) on the test's prefix; true when
  // it removed everything it was asked to.
  bool RunUninstallProgram() const {
    const fs::path program = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "uninstall";
    const std::string run = "WINEPREFIX='" + prefix_.root().string() + "' SONABIRD_UNINSTALL_ANSWERS=yes '" +
                            program.string() + "' Sonabird32 >/dev/null";
    return std::system(run.c_str()) == 0;
  }

  std::string formText{kSetupForm};
  engine::TEngineSession session;
  std::unique_ptr<TSetupForm> form;
  std::vector<win::testing::LaunchRecord> starts;
};

// ---- The whole run ----

TEST_F(InstallRun, HeadlessInstallationPutsEveryFileInPlaceAndLogsIt) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();

  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  for (const std::string& file : kInstalled) {
    const std::string name = file.substr(file.find_last_of('\\') + 1);
    EXPECT_EQ(ReadAll(Product(file)), ReadAll(Linux("C:\\Src\\" + name))) << file;
  }
  std::vector<std::string> expected;
  for (const std::string& file : kInstalled) expected.push_back(std::string(kProduct) + "\\" + file);
  EXPECT_EQ(LoggedFiles(), expected);
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine")) << "the install record is gone";
  EXPECT_TRUE(RunOnceValues().empty());
  EXPECT_FALSE(win::RestartPending());
  EXPECT_EQ(vcl::Application().ExitCode, 0);
  // The archive information, the wizard before the work, the good pages after it.
  const std::vector<std::string> broadcasts(runTrail.begin(), runTrail.begin() + 11);
  EXPECT_EQ(broadcasts, (std::vector<std::string>{"-984", "-974", "-973", "-983", "-986", "-976", "-975", "-982",
                                                  "-981", "-977", "-980"}));
  EXPECT_EQ(std::vector<std::string>(runTrail.end() - 3, runTrail.end()),
            (std::vector<std::string>{"-995", "-979", "good"}));
}

// The uninstall program the run installed takes away exactly what the run put in, and
// leaves what the user added.
TEST_F(InstallRun, UninstallProgramRemovesExactlyWhatTheRunInstalled) {
  formText = kSetupFormWithUninstaller;
  BuildDistribution();
  const Snapshot before = Take(prefix_.driveC());
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);
  std::string command;
  foundation::ReadRegString(foundation::hkLocalMachine, kUninstallKey, "UninstallString", command, "");
  ASSERT_EQ(command, "\"" + std::string(kProduct) + "\\uninstall.exe\" Sonabird32");
  form.reset();
  WriteAll(Product("Help\\My notes.txt"), "mine");
  win::FlushRegistry();
  win::ResetRegistry();

  ASSERT_TRUE(RunUninstallProgram());
  win::ResetRegistry();
  const Snapshot after = Take(prefix_.driveC());
  // The user's file keeps its folders; the machine's key of uninstall information stays, empty.
  Snapshot expected = before;
  expected.insert({"Program Files/Quorvane/", "Program Files/Quorvane/Sonabird32/",
                   "Program Files/Quorvane/Sonabird32/Help/",
                   "Program Files/Quorvane/Sonabird32/Help/My notes.txt=mine",
                   "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
  EXPECT_EQ(Minus(after, expected), std::vector<std::string>{});
  EXPECT_EQ(Minus(expected, after), std::vector<std::string>{});
}

// "-e": the main archive is read from inside the self-extracting program, where its
// trailer says; a damaged trailer ends the run before anything is installed.
TEST_F(InstallRun, SelfExtractingProgramIsInstalledFromWhereItsTrailerSays) {
  BuildDistribution();
  WriteAll(Linux("C:\\Dist\\setup.exe"), "the loader program");
  WriteAll(Linux("C:\\Dist\\setup.1"), "the setup archive");
  engine::MakeSelfExtractor("C:\\Dist\\setup.exe", "C:\\Dist\\setup.1", "C:\\Dist\\files.1");
  fs::remove(Linux("C:\\Dist\\files.1"));
  const std::string whole = ReadAll(Linux("C:\\Dist\\setup.exe"));
  const auto damaged = [&](std::size_t at, char byte) {
    std::string bytes = whole;
    bytes[whole.size() - engine::TSfxTrailer::Size + at] = byte;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string program;
    TInstallEnding ending;
  };
  const Case cases[] = {
      {"whole", whole, TInstallEnding::ieGood},
      {"no signature", damaged(1, 'X'), TInstallEnding::ieError},
      {"files past the end", damaged(31, 0x40), TInstallEnding::ieError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Linux(kProduct));
    WriteAll(Linux("C:\\Dist\\setup.exe"), c.program);
    Start({"-sC:\\Dist", "-esetup.exe"});
    RunFromMessageLoop();
    EXPECT_EQ(install().Ending(), c.ending);
    EXPECT_EQ(InstalledFiles(), c.ending == TInstallEnding::ieGood ? kInstalled : std::vector<std::string>{});
  }
}

// ---- The endings ----

struct EndingCase {
  const char* name;
  std::function<void()> arrange;  // after the distribution is built, before the run
  TInstallEnding ending;
  int installed;  // files of kInstalled in the product's folder
  int logged;     // files in the uninstall log
  bool record;    // the install record stays
  bool runOnce;   // the command after the restart is registered
  bool restartPending;
  int exitCode;
};

TEST_F(InstallRun, WhatEachEndingLeavesOnDiskAndInTheRegistry) {
  const auto cancelOnFirstPage = [] {
    onCode[engine::ncBeforeInstallDialogs] = [](TCustomInstall& install) {
      if (install.UserAbort()) throw foundation::EAIUserAbort();
    };
  };
  const auto programInUse = [this] {
    WriteAll(Product("Sonabird.exe"), "the running program");
    win::testing::HoldOpen(std::string(kProduct) + "\\Sonabird.exe");
  };
  const EndingCase cases[] = {
      {"good", [] {}, TInstallEnding::ieGood, 5, 5, false, false, false, 0},
      {"user abort on the first page", cancelOnFirstPage, TInstallEnding::ieUserAbort, 0, 0, false, false, false, 1},
      // The help group's folder is full: the codecs are in, the help file is not (logged
      // before it was written, it is in the log all the same).
      {"error while extracting", [] { win::testing::SetFolderQuota(std::string(kProduct) + "\\Help", 100); },
       TInstallEnding::ieError, 2, 3, true, false, false, 1},
      {"restart wanted", programInUse, TInstallEnding::ieRestart, 5, 5, true, true, true, 1},
      {"restart declined",
       [&] {
         programInUse();
         onCode[engine::ncReboot] = [](TCustomInstall& install) { install.SetReboot(false); };
       },
       TInstallEnding::ieRestart, 5, 5, true, true, false, 1},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    onCode.clear();
    Prepare();
    BuildDistribution();
    c.arrange();
    Start({"-sC:\\Dist"});
    RunFromMessageLoop();

    EXPECT_EQ(install().Ending(), c.ending);
    EXPECT_EQ(static_cast<int>(InstalledFiles().size()), c.installed);
    EXPECT_EQ(static_cast<int>(LoggedFiles().size()), c.logged);
    EXPECT_EQ(KeyExists(std::string(engine::InstallRecordsKey) + "\\Install0"), c.record);
    EXPECT_EQ(KeyExists("\\Software\\Kestrine"), c.record);
    EXPECT_EQ(RunOnceValues(), c.runOnce ? std::vector<std::string>{"KestrineUnfinished"} : std::vector<std::string>{});
    EXPECT_EQ(win::RestartPending(), c.restartPending);
    EXPECT_EQ(vcl::Application().ExitCode, c.exitCode);
    // Only the ends of the program itself stop it: with RunAutomatic cleared a cancel leaves
    // the main form open for another run.
    EXPECT_EQ(vcl::Application().Terminated(),
              c.ending == TInstallEnding::ieError || c.ending == TInstallEnding::ieRestart);
    EXPECT_EQ(install().Running(), c.ending == TInstallEnding::ieRestart);
    form.reset();
    win::testing::ClearFaults();
  }
}

TEST_F(InstallRun, BadEndingsShowTheFailurePagesAndTheErrorKeepsTheRecord) {
  BuildDistribution();
  win::testing::SetFolderQuota(std::string(kProduct) + "\\Help", 100);
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  EXPECT_EQ(std::vector<std::string>(runTrail.end() - 3, runTrail.end()),
            (std::vector<std::string>{"-994", "-978", "bad"}));
  EXPECT_FALSE(install().Running());
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, std::string(engine::InstallRecordsKey) + "\\Install0");
}

// ---- Checkpoints ----

// What the run has written to the registry at each of its steps is in the hive files by
// the next step: a crash there loses none of it.
TEST_F(InstallRun, EachStepOfTheRunIsOnDiskBeforeTheNext) {
  // The hive file as a crash would leave it, in lower case.
  const auto onDisk = [] {
    std::string text = ReadAll(win::CurrentPrefix().Root() / "system.reg");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const std::string record = "[software\\\\kestrine\\\\install\\\\install0]";
  const std::string lastLogged = "\"file5\"=";
  const std::string runOnce = "\"kestrineunfinished\"=";
  struct Case {
    const char* name;
    bool restart;
    int code;  // the broadcast at which the disk is looked at; 0: after the run
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"the record, before the wizard", false, engine::ncWelcome, {record}, {}},
      {"the uninstall log, before the good pages", false, engine::ncGoodInstall, {record, lastLogged}, {}},
      {"the record's removal, after the good ending", false, 0, {lastLogged}, {"kestrine"}},
      {"the command after the restart, before the restart", true, engine::ncReboot, {record, lastLogged, runOnce}, {}},
      // The codecs are in, the help file is not.
      {"the uninstall log, before the failure pages", false, engine::ncBadInstall, {record, "\"file2\"="}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    onCode.clear();
    Prepare();
    BuildDistribution();
    if (c.restart) {
      WriteAll(Product("Sonabird.exe"), "the running program");
      win::testing::HoldOpen(std::string(kProduct) + "\\Sonabird.exe");
    }
    if (c.code == engine::ncBadInstall) win::testing::SetFolderQuota(std::string(kProduct) + "\\Help", 100);
    Start({"-sC:\\Dist"});
    std::string seen;
    if (c.code) onCode[c.code] = [&](TCustomInstall&) { seen = onDisk(); };
    RunFromMessageLoop();
    if (!c.code) seen = onDisk();
    for (const std::string& text : c.present) EXPECT_NE(seen.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent) EXPECT_EQ(seen.find(text), std::string::npos) << text;
    form.reset();
    win::testing::ClearFaults();
  }
}

// ---- A second run ----

TEST_F(InstallRun, ASecondRunAfterACancelledOneInstalls) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  // The copy window's Cancel during the first run, with the user agreeing.
  onCode[engine::ncBeforeInstallDialogs] = [](TCustomInstall& install) {
    engine::CancelRun();
    engine::GlobalCompressor().Abort = true;
    if (install.UserAbort()) throw foundation::EAIUserAbort();
  };
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieUserAbort);

  ASSERT_EQ(vcl::Application().ExitCode, 1);

  onCode.clear();
  RunFromMessageLoop();
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_EQ(InstalledFiles(), kInstalled);
  EXPECT_EQ(vcl::Application().ExitCode, 0) << "the good run is what the program reports";
}

TEST_F(InstallRun, ProcessIsRefusedWhileARunGoesOn) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  int refused = 0;
  onCode[engine::ncBeforeInstallDialogs] = [&](TCustomInstall& install) {
    // The set-up button pressed again while the wizard is shown.
    try {
      install.Process();
    } catch (const engine::IEInstallRunning& e) {
      ++refused;
      EXPECT_STREQ(e.what(), "An installation is already running");
      vcl::Application().HandleException(&install, std::current_exception());
    }
  };
  RunFromMessageLoop();
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood) << "the running installation went on";
  EXPECT_EQ(InstalledFiles(), kInstalled);
}

// Another run of the prefix holds its lock: this one says so and ends as a failed run
// without writing; once the other run is gone (even killed), a run installs.
TEST_F(InstallRun, ASecondRunInTheSamePrefixFailsAndWritesNothing) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  const fs::path root = prefix_.root();
  sonabird::test::HeldInChild otherRun([&] {
    static win::PrefixRunLock lock(root);
    return lock.state() == win::PrefixRunLock::State::Held;
  });
  ASSERT_TRUE(otherRun.held());
  const Snapshot before = Take(prefix_.driveC());
  try {
    install().Process();
    ADD_FAILURE() << "the second run went on";
  } catch (const engine::IEInstall& e) {
    EXPECT_NE(std::string(e.what()).find("Another installation is running in the Windows prefix"), std::string::npos)
        << e.what();
    vcl::Application().HandleException(&install(), std::current_exception());
  }
  EXPECT_EQ(install().Ending(), TInstallEnding::ieError);
  EXPECT_EQ(vcl::Application().ExitCode, 1);
  EXPECT_FALSE(install().Running());
  const Snapshot after = Take(prefix_.driveC());
  EXPECT_EQ(Minus(after, before), std::vector<std::string>{});
  EXPECT_EQ(Minus(before, after), std::vector<std::string>{});

  otherRun.Kill();
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_EQ(InstalledFiles(), kInstalled);
  // The lock went with the good ending: a next run of this program is not refused.
  EXPECT_EQ(win::PrefixRunLock(root).state(), win::PrefixRunLock::State::Held);
}

TEST_F(InstallRun, LoadingProgramWithoutSourceFailsBeforeTheRecordIsTouched) {
  Start({});
  RunFromMessageLoop();
  EXPECT_EQ(install().Ending(), TInstallEnding::ieError);
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine"));
}

// ---- Across a restart ----

// What a boot does with what the run left, done here by hand: the pending moves, then the
// run-once command, taken out of the list before it runs.
std::vector<std::string> BootAndTakeRunOnce() {
  for (const win::PendingRename& move : win::ReadPendingRenames()) {
    const std::string source = move.source.substr(4);  // "\??\"
    const std::string target = move.target.substr(move.target.find('C'));
    EXPECT_TRUE(win::MoveFileEx(source, target, win::MOVEFILE_REPLACE_EXISTING)) << source;
  }
  std::string command;
  foundation::ReadRegString(foundation::hkLocalMachine, foundation::RunOnceKey, "KestrineUnfinished", command, "");
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  if (registry.OpenKey(foundation::RunOnceKey, false)) registry.DeleteValue("KestrineUnfinished");
  std::vector<std::string> args;
  std::string word;
  bool quoted = false;
  for (char c : command + " ") {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return args;
}

TEST_F(InstallRun, AFileInUseIsInPlaceAfterTheRestartAndTheResumeFinishes) {
  BuildDistribution();
  WriteAll(Product("Sonabird.exe"), "the running program");
  win::testing::HoldOpen(std::string(kProduct) + "\\Sonabird.exe");
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieRestart);
  form.reset();
  // The setup program has ended, and with it the lock it kept for Wine's restart.
  win::testing::ResetRestartCalls();
  win::testing::ClearFaults();  // the program that held it has ended with Windows

  const std::vector<std::string> command = BootAndTakeRunOnce();
  ASSERT_EQ(command, (std::vector<std::string>{kProgram, "-r", "-sC:\\Dist"}));
  EXPECT_EQ(ReadAll(Product("Sonabird.exe")), ReadAll(Linux("C:\\Src\\Sonabird.exe")));
  win::ClearRestartPending();
  Start(std::vector<std::string>(command.begin() + 1, command.end()), command[0]);
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine")) << "the install record is gone";
  EXPECT_TRUE(RunOnceValues().empty());
  EXPECT_FALSE(install().Running());
}

// Started by the loader, the run's command after the restart names the program in the
// loader's folder: the folder is marked to stay for the resume, whose clean-up removes it
// (without Wine, where no batch runs, the program itself).
TEST_F(InstallRun, TheLoadersFolderStaysForTheResumeWhichRemovesIt) {
  BuildDistribution();
  WriteAll(Linux("C:\\Temp\\ldr1\\" + std::string(engine::LoaderFolderMarker)), "");
  WriteAll(Product("Sonabird.exe"), "the running program");
  win::testing::HoldOpen(std::string(kProduct) + "\\Sonabird.exe");
  Start({"-sC:\\Dist", "-c"});
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieRestart);
  form.reset();
  // The setup program has ended, and with it the lock it kept for Wine's restart.
  win::testing::ResetRestartCalls();
  win::testing::ClearFaults();
  EXPECT_TRUE(fs::exists(Linux("C:\\Temp\\ldr1\\" + std::string(engine::LoaderResumeMark))));

  const std::vector<std::string> command = BootAndTakeRunOnce();
  ASSERT_EQ(command, (std::vector<std::string>{kProgram, "-r", "-sC:\\Dist", "-c"}));
  win::ClearRestartPending();
  win::testing::SetLauncher(nullptr);
  const sonabird::test::ScopedEnv path("PATH", prefix_.outside().c_str());  // no wine
  Start(std::vector<std::string>(command.begin() + 1, command.end()), command[0]);
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_TRUE(fs::exists(Linux(kProgram))) << "only after the end";
  const std::string batch = install().BatchFile;
  form.reset();
  EXPECT_FALSE(fs::exists(Linux("C:\\Temp\\ldr1")));
  EXPECT_FALSE(fs::exists(Linux(batch)));
  EXPECT_EQ(ReadAll(Product("Sonabird.exe")), ReadAll(Linux("C:\\Src\\Sonabird.exe")));
}

// The restart does what the boot does: the held file's move, then the run-once command,
// which starts the setup program natively. That program is this test binary running only
// Resume.StartedByTheRestart, as the setup program with the command's arguments.
class RestartRoad : public InstallRun {
 protected:
  // A run that ends for a restart, as the COM server it installs is held open; the
  // server's path.
  std::string RunUntilRestart() {
    formText = kSetupFormWithServer;
    // The setup program is the same file before and after the restart: its record is found by it.
    WriteAll(Linux(kProgram),
             sonabird::test::ChildProgramScript(prefix_.root(), prefix_.outside(), "Resume.StartedByTheRestart"));
    fs::permissions(Linux(kProgram), fs::perms::owner_all);
    BuildDistribution();
    Start({"-sC:\\Dist"});
    const std::string server = form->Get<engine::TInstallFile>("Server")->GetDestFileName();
    WriteAll(Linux(server), "the running server");
    win::testing::HoldOpen(server);
    RunFromMessageLoop();
    EXPECT_EQ(install().Ending(), TInstallEnding::ieRestart);
    EXPECT_TRUE(win::RestartPending());
    form.reset();
    win::testing::ClearFaults();  // the program that held it has ended with Windows
    EXPECT_EQ(ReadAll(Linux(server)), "the running server");
    return server;
  }
  // The resumed run registered the server in its place and finished; the first run's
  // uninstall log is intact.
  void ExpectResumed(const std::string& server) {
    EXPECT_EQ(ReadAll(prefix_.outside() / "prefix-at-resume.txt"), "held")
        << "another program could come between the restart and the resume";
    win::ResetRegistry();
    const std::string started = ReadAll(prefix_.outside() / "child-args.txt");
    const std::size_t firstLine = started.find('\n');
    EXPECT_TRUE(fs::equivalent(started.substr(0, firstLine), Linux(kProgram))) << started;
    EXPECT_EQ(started.substr(firstLine), "\n-r\n-sC:\\Dist\n");
    EXPECT_EQ(ReadAll(Linux(server)), ReadAll(ComServer())) << "moved at the restart";
    EXPECT_TRUE(win::ReadPendingRenames().empty());
    EXPECT_FALSE(KeyExists("\\Software\\Kestrine")) << "the install record is gone";
    EXPECT_TRUE(RunOnceValues().empty());
    EXPECT_FALSE(win::RestartPending());
    EXPECT_EQ(LoggedFiles().size(), kInstalled.size());
  }
  std::string ChildOutput() const { return ReadAll(prefix_.outside() / "child-output.txt"); }
};

TEST_F(RestartRoad, RestartProgramAppliesTheMoveAndTheResumeFinishes) {
  const std::string server = RunUntilRestart();
  // The setup program has ended, and with it the lock it kept for Wine's restart.
  win::testing::ResetRestartCalls();
  win::FlushRegistry();
  win::ResetRegistry();
  const fs::path restart = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "restart";
  const fs::path log = prefix_.outside() / "restart.log";
  const std::string command =
      "'" + restart.string() + "' '" + prefix_.root().string() + "' >'" + log.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(log) << ChildOutput();
  ExpectResumed(server);
}

// With Wine installed the restart is Wine's own: its boot moves the file and starts the
// resume natively, which writes the registry while Wine's server runs.
TEST_F(RestartRoad, WineRestartAppliesTheMoveAndTheResumeFinishes) {
  if (!win::FindOnPath("wine")) GTEST_SKIP() << "wine is not installed: the restart through wineboot is not run";
  const std::string server = RunUntilRestart();
  EXPECT_TRUE(win::RestartWithWine());
  ExpectResumed(server);
  if (HasFailure()) ADD_FAILURE() << ChildOutput();
}

// The setup program started by the restart program.
class ResumeStartedByTheRestart : public InstallRun {
 public:
  // What an uninstall started now, before this program takes the lock, finds; what the restart
  // handed to this program stays for it.
  static std::string PrefixAsAnUninstallFindsIt(const fs::path& prefix) {
    const char* handed = std::getenv(win::RunLockHandOverVariable);
    const std::string kept = handed ? handed : "";
    ::unsetenv(win::RunLockHandOverVariable);
    const win::PrefixRunLock uninstall(prefix, win::PrefixRunLock::Runner::Uninstall);
    if (handed) ::setenv(win::RunLockHandOverVariable, kept.c_str(), 1);
    return uninstall.state() == win::PrefixRunLock::State::Held ? "free" : "held";
  }
  void TestBody() override {
    const sonabird::test::ChildStart start = sonabird::test::ThisChild();
    WriteAll(fs::path(std::getenv("SONABIRD_CHILD_ARGS")).parent_path() / "prefix-at-resume.txt",
             PrefixAsAnUninstallFindsIt(start.prefix));
    win::SetCurrentPrefix(start.prefix);
    formText = kSetupFormWithServer;
    // The resume runs while the form is read.
    Start(start.arguments, win::ToWindowsPath(start.program));
    EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
    form.reset();
    win::FlushRegistry();
  }
};
const bool resumeRegistered =
    sonabird::test::RegisterChildTest<ResumeStartedByTheRestart>("Resume", "StartedByTheRestart");

// ---- The command after the restart ----

TEST_F(InstallRun, RunOnceCommandInItsForms) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* command;
    std::vector<std::string> arguments;  // as the command starts the program again
  };
  const Case cases[] = {
      {"C:\\Temp\\ldr1\\setup.exe", {"-sC:\\Dist"}, R"("C:\Temp\ldr1\setup.exe" -r "-sC:\Dist")", {"-r", "-sC:\\Dist"}},
      {"C:\\Temp Files\\ldr 1\\setup.exe",
       {"-sC:\\My Dist", "-c"},
       R"("C:\Temp Files\ldr 1\setup.exe" -r "-sC:\My Dist" -c)",
       {"-r", "-sC:\\My Dist", "-c"}},
      {"C:\\Temp\\ldr1\\setup.exe",
       {"-sD:\\", "-esetup.exe"},
       R"("C:\Temp\ldr1\setup.exe" -r "-esetup.exe" "-sD:")",
       {"-r", "-esetup.exe", "-sD:"}},
      {"C:\\Temp Files\\ldr 1\\setup.exe",
       {"-sD:\\Sona Bird", "-eSetup Self.exe", "-c"},
       R"("C:\Temp Files\ldr 1\setup.exe" -r "-eSetup Self.exe" "-sD:\Sona Bird" -c)",
       {"-r", "-eSetup Self.exe", "-sD:\\Sona Bird", "-c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WriteAll(Linux(c.program), "the setup program");
    Start(c.args, c.program);
    EXPECT_EQ(install().RunOnceCommand(), c.command);
    // Started again as the restart would start it, each path is one argument.
    starts.clear();
    ASSERT_GT(win::WinExec(install().RunOnceCommand(), win::SW_SHOWNORMAL), 31u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, c.program);
    EXPECT_EQ(starts[0].arguments, c.arguments);
  }
}

TEST_F(InstallRun, RunOnceCommandRefusesAQuoteThatWouldEndItsQuoting) {
  Start({"-sC:\\Dist\" -b"});
  try {
    install().RegisterRunOnce();
    ADD_FAILURE() << "registered";
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(), "Cannot register the install to be run on reboot in the RunOnce key in the registry");
  }
  EXPECT_TRUE(RunOnceValues().empty());
}

// ---- Clean-up of the loader's copy ----

struct CleanupCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* marker;  // where the loader's marker lies, or nullptr
  bool cleaned;
  std::uint32_t platform = win::VER_PLATFORM_WIN32_NT;
  // The batch's command for the folder (each family has its own); nullptr: no batch, since the
  // folder's name would change what the command does.
  const char* removeTree = "RMDIR /S /Q";
};

TEST_F(InstallRun, CleanupRemovesOnlyTheLoadersOwnFolder) {
  const CleanupCase cases[] = {
      {"the loader's folder", kProgram, {"-sC:\\Dist", "-c"}, "C:\\Temp\\ldr1", true},
      {"the loader's folder, 95 family",
       kProgram,
       {"-sC:\\Dist", "-c"},
       "C:\\Temp\\ldr1",
       true,
       win::VER_PLATFORM_WIN32_WINDOWS,
       "DELTREE /Y"},
      {"no marker", kProgram, {"-sC:\\Dist", "-c"}, nullptr, false},
      {"without -c", kProgram, {"-sC:\\Dist"}, "C:\\Temp\\ldr1", false},
      {"debug run", kProgram, {"-sC:\\Dist", "-c", "-d"}, "C:\\Temp\\ldr1", false},
      {"a drive's root", "C:\\setup", {"-sC:\\Dist", "-c"}, "C:", false},
      {"a folder name the interpreter expands",
       "C:\\Temp\\ldr%PATH%\\setup",
       {"-sC:\\Dist", "-c"},
       "C:\\Temp\\ldr%PATH%",
       true,
       win::VER_PLATFORM_WIN32_NT,
       nullptr},
  };
  BuildDistribution();
  for (const CleanupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string(c.program).substr(0, std::string(c.program).rfind('\\'));
    WriteAll(Linux(c.program), "the setup program");
    WriteAll(Linux(folder + "\\CPUINF32.DLL"), "pre-setup file");
    WriteAll(Linux(folder + "\\user.txt"), "not the engine's");
    for (const char* m : {"C:\\Temp\\ldr1", "C:", "C:\\Temp\\ldr%PATH%"})
      fs::remove(Linux(std::string(m) + "\\" + engine::LoaderFolderMarker));
    if (c.marker) WriteAll(Linux(std::string(c.marker) + "\\" + engine::LoaderFolderMarker), "");
    win::testing::SetWindowsVersion(c.platform, 4, c.platform == win::VER_PLATFORM_WIN32_NT ? 0 : 10);
    Start(c.args, c.program);
    vcl::TStringList presetup{"C:\\Eng\\CPUINF32.DLL"};
    install().SetPresetupFiles(presetup);
    RunFromMessageLoop();
    ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);

    EXPECT_EQ(install().BatchWritten, c.cleaned && c.removeTree);
    EXPECT_EQ(fs::exists(Linux(folder + "\\CPUINF32.DLL")), !c.cleaned);
    EXPECT_TRUE(fs::exists(Linux(folder + "\\user.txt"))) << "only the batch removes the folder, after the end";
    const std::string batch = install().BatchFile;
    starts.clear();
    form.reset();
    if (!c.cleaned || !c.removeTree) {
      EXPECT_TRUE(starts.empty());
      continue;
    }
    const std::string pif = batch.substr(0, batch.rfind('.')) + ".PIF";
    EXPECT_EQ(ReadAll(Linux(batch)), "ERASE \"" + std::string(c.program) + "\"\r\n" + c.removeTree + " \"" + folder +
                                         "\"\r\nERASE \"" + pif + "\"\r\nERASE \"" + batch + "\"\r\n");
    // The batch starts, hidden, when the install component goes.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(win::NormalizeWindowsPath(starts[0].program) == win::NormalizeWindowsPath(batch));
    EXPECT_EQ(starts[0].showCmd, win::SW_HIDE);
  }
}

// A run killed after it wrote its clean-up batch left the batch behind; the next run removes
// it once the copy and the folder it was for are gone, and no other batch.
TEST_F(InstallRun, ARunRemovesTheCleanupBatchOfAKilledRun) {
  BuildDistribution();
  const std::string temp = foundation::AddBackslash(win::GetTempPath());
  const auto cleanup = [&](const std::string& name, const std::string& removeTree, const std::string& folder) {
    return "ERASE \"" + folder + "\\setup.exe\"\r\n" + removeTree + " \"" + folder + "\"\r\nERASE \"" + temp +
           name.substr(0, name.rfind('.')) + ".PIF\"\r\nERASE \"" + temp + name + "\"\r\n";
  };
  WriteAll(Linux("C:\\Temp\\live\\setup.exe"), "a setup program still there");
  WriteAll(Linux("C:\\Temp\\folder\\other.txt"), "its folder still there");
  const struct {
    std::string name;
    std::string text;
    bool removed;
  } cases[] = {
      {"bat1A2B.bat", cleanup("bat1A2B.bat", "RMDIR /S /Q", "C:\\Temp\\gone"), true},
      {"BAT3C4D.BAT", cleanup("BAT3C4D.BAT", "DELTREE /Y", "C:\\Temp\\gone"), true},
      {"bat5E6F.bat", cleanup("bat5E6F.bat", "RMDIR /S /Q", "C:\\Temp\\live"), false},
      {"bat7A8B.bat", cleanup("bat7A8B.bat", "RMDIR /S /Q", "C:\\Temp\\folder"), false},
      {"bat9C0D.bat", "erase C:\\PROGRA~1\\APP.DLL\r\nmove C:\\PROGRA~1\\APP.1 C:\\PROGRA~1\\APP.DLL\r\n", false},
      {"bat1111.bat", cleanup("bat1111.bat", "RMDIR /S /Q", "C:\\Temp\\gone") + "ERASE \"C:\\mine.txt\"\r\n", false},
      {"notes.bat", cleanup("notes.bat", "RMDIR /S /Q", "C:\\Temp\\gone"), false},
  };
  for (const auto& c : cases) WriteAll(Linux(temp + c.name), c.text);

  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(Linux(temp + c.name)), !c.removed) << c.name;
}

// ---- Programs after the installation ----

TEST_F(InstallRun, InstalledProgramsThatAskForItAreStarted) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  for (const char* name : {"MainProgram", "ReadMe", "HelpFile"})
    form->Get<engine::TInstallFile>(name)->RunAfterInstall = true;
  form->Get<engine::TInstallFile>("ReadMe")->Include = false;  // taken out of the run
  install().OnBeforeRunFile = [](TCustomInstall*, const std::string& file, bool& defaultAction) {
    runTrail.push_back("before run " + file);
    if (file.ends_with(".HLP")) defaultAction = false;
  };
  starts.clear();
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, std::string(kProduct) + "\\Sonabird.exe");
  EXPECT_TRUE(starts[0].arguments.empty());
  EXPECT_EQ(starts[0].showCmd, win::SW_SHOW);
  EXPECT_EQ(
      std::count_if(runTrail.begin(), runTrail.end(), [](const std::string& t) { return t.starts_with("before run"); }),
      2);
}

// ---- The restart of Windows ----

TEST_F(InstallRun, RestartOfWindowsByPlatform) {
  struct Case {
    const char* name;
    std::uint32_t platform, major, minor;
    const char* failingCall;
    bool restarted;
  };
  const Case cases[] = {
      {"95 family", win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, nullptr, true},
      {"NT", win::VER_PLATFORM_WIN32_NT, 5, 0, nullptr, true},
      {"NT, no token", win::VER_PLATFORM_WIN32_NT, 5, 0, "OpenProcessToken", false},
      {"NT, unknown privilege", win::VER_PLATFORM_WIN32_NT, 5, 0, "LookupPrivilegeValue", false},
      {"NT, privilege refused", win::VER_PLATFORM_WIN32_NT, 5, 0, "AdjustTokenPrivileges", false},
      {"NT, restart refused", win::VER_PLATFORM_WIN32_NT, 5, 0, "ExitWindowsEx", false},
      {"95 family, restart refused", win::VER_PLATFORM_WIN32_WINDOWS, 4, 10, "ExitWindowsEx", false},
      {"NT 3.51", win::VER_PLATFORM_WIN32_NT, 3, 51, nullptr, false},
      {"Win32s", win::VER_PLATFORM_WIN32s, 3, 11, nullptr, false},
  };
  Start({"-sC:\\Dist"});
  int failed = 0;
  install().OnFailedReboot = [&](vcl::TObject*) { ++failed; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::ClearRestartPending();
    win::testing::ResetRestartCalls();
    win::testing::SetWindowsVersion(c.platform, c.major, c.minor);
    if (c.failingCall) win::testing::FailRestartCall(c.failingCall, win::ERROR_ACCESS_DENIED);
    failed = 0;
    install().RebootWindows();
    EXPECT_EQ(win::RestartPending(), c.restarted);
    EXPECT_EQ(failed, c.restarted ? 0 : 1);
  }
}

// ---- For the outside check ----

// The registry file of a headless installation with its uninstall program, the files it
// installed (the uninstall program removes itself, unlogged), and the registry file after the uninstall program ran,
// for a parser of Wine's registry format written apart from the store.
class InstallRunForOutsideCheck : public InstallRun {};

TEST_F(InstallRunForOutsideCheck, Export) {
  formText = kSetupFormWithUninstaller;
  BuildDistribution();
  Start({"-sC:\\Dist"});
  RunFromMessageLoop();
  ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);
  form.reset();
  win::FlushRegistry();
  const fs::path dir = sonabird::test::ExportDir();
  fs::copy_file(prefix_.root() / "system.reg", dir / "system.reg", fs::copy_options::overwrite_existing);
  std::string installed;
  for (const std::string& file : kInstalled) installed += std::string(kProduct) + "\\" + file + "\n";
  WriteAll(dir / "installed.txt", installed);
  WriteAll(dir / "uninstaller.txt", std::string(kProduct) + "\\uninstall.exe");

  win::ResetRegistry();
  ASSERT_TRUE(RunUninstallProgram());
  fs::copy_file(prefix_.root() / "system.reg", dir / "uninstalled.reg", fs::copy_options::overwrite_existing);
}

}  // namespace
