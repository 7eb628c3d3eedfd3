// Install files: registrations after placing and the uninstall log of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "path_fixture.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using engine::TInstallFile;
using foundation::hkLocalMachine;
using sonabird::test::WriteAll;

// Both keys start with a backslash, so "HKLM" + kU gives the full name that RefuseKey takes, and a
// subkey is made by appending "\\Files" or "\\ActiveX".
constexpr const char* kU = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
constexpr const char* kSharedDLLs = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string Value(const std::string& key, const std::string& name) {
  std::string value;
  foundation::ReadRegString(hkLocalMachine, key, name, value, "<none>");
  return value;
}

// Gives -1 when the key or the value is missing, the same mark the case table of the shared counts
// uses. Opening read-only keeps the question from creating the key it asks about.
int Count(const std::string& name) {
  vcl::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(kSharedDLLs) || !reg.ValueExists(name)) return -1;
  return reg.ReadInteger(name);
}

fs::path ComFixture(const char* name) { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "com" / name; }

// Members are built from top to bottom and destroyed in reverse, so the engine session outlives
// the specifiers, the owner with its group and files, and the fake install that refers to the
// group. The files belong to owner; a test that deletes one itself does so to reuse its name in
// the next case or to see it leave a list.
class Registrations : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    group->SetDestDir("C:\\App");
    // Program starts are recorded instead of carried out. The lambda holds this, so TearDown has
    // to take it out before the fixture is destroyed.
    win::testing::SetLauncher([this](const win::testing::LaunchRecord& r) { starts.push_back(r); });
  }
  // The launcher and the prepared registration answers are kept outside the fixture and would
  // otherwise reach the next test.
  void TearDown() override {
    win::testing::SetLauncher(nullptr);
    win::testing::ClearRegisterServerResults();
  }
  // A file of the group in C:\App; ActiveX files are placed by the rules where COM
  // servers go, so each test asks the file where it is.
  TInstallFile* File(const std::string& name, const std::string& fileName, bool activeX = false) {
    // ActiveX is set last because it moves the destination to where servers go; a DestDirType set
    // after it moves the file back, which the test of program servers uses. The name server.ocx
    // makes a file a server without the flag, while server.exe is passed with it.
    auto* f = new TInstallFile(&owner);
    f->SetName(name);
    f->SetContainer(group);
    f->SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
    f->SetFileName(fileName);
    if (activeX) f->SetActiveX(true);
    return f;
  }
  // Puts a copy of a fixture (or text) at the file's destination.
  void Place(TInstallFile* f, const char* fixture) {
    // The destination is a Windows path, and the copy needs the host path behind it in the test
    // prefix.
    const fs::path dest = *win::ResolvePath(f->GetDestFileName());
    fs::create_directories(dest.parent_path());
    // Overwriting lets a test mend a file that an earlier step left unusable, as the retry test
    // does with plain.ocx.
    fs::copy_file(ComFixture(fixture), dest, fs::copy_options::overwrite_existing);
  }
  // Leaves a file that exists but cannot be loaded as a library, so trying to register it has to
  // fail.
  void PlaceText(TInstallFile* f) { WriteAll(*win::ResolvePath(f->GetDestFileName()), "not a program"); }

  engine::TEngineSession session;
  vcl::TComponent specs{nullptr};
  // The comma expression runs CreateStandardSpecifiers while the members are being built, after
  // specs and before any file exists; the stored true has no other use. File relies on it when it
  // asks for the TpsContainerDestDir specifier.
  bool made = (engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, &specs, true), true);
  vcl::TComponent owner{nullptr};
  // Owned by owner, which frees it together with the files, so the fixture never deletes it.
  engine::TInstallFileGroup* group = new engine::TInstallFileGroup(&owner);
  sonabird::test::TFakeInstall install{*group};
  std::vector<win::testing::LaunchRecord> starts;
};

// ---- The uninstall log ----

TEST_F(Registrations, FilesAndServersAreNumberedInTheirOwnKeys) {
  // A braced list is evaluated from left to right, so the files are created and later logged in
  // the order written here.
  std::vector<TInstallFile*> files{File("F1", "a.txt"), File("F2", "b.txt"), File("F3", "c.txt"),
                                   File("Lib", "server.ocx"), File("Exe", "server.exe", true)};
  for (TInstallFile* f : files) f->WriteUninstallInformation(kU);
  const std::string files_ = std::string(kU) + "\\Files";
  const std::string activeX = std::string(kU) + "\\ActiveX";
  struct Case {
    std::string key, name, value;
  };
  // "Entries" holds the last number given out, as text. The two servers start again at File1 in
  // their own key and leave File4 of the Files key free. A server's value ends in ";0" for the
  // library and ";1" for the program.
  const Case cases[] = {
      {files_, "File1", "C:\\App\\a.txt"},
      {files_, "File2", "C:\\App\\b.txt"},
      {files_, "File3", "C:\\App\\c.txt"},
      {files_, "Entries", "3"},
      {files_, "File4", "<none>"},
      {activeX, "File1", files[3]->GetDestFileName() + ";0"},
      {activeX, "File2", files[4]->GetDestFileName() + ";1"},
      {activeX, "Entries", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.key, c.name), c.value) << c.key << " " << c.name;

  // A second installation goes on with the numbering.
  File("F4", "d.txt")->WriteUninstallInformation(kU);
  // "Entries" stood at 3, so the next file becomes File4 and the counter moves to 4; nothing is
  // renumbered.
  EXPECT_EQ(Value(files_, "File4"), "C:\\App\\d.txt");
  EXPECT_EQ(Value(files_, "Entries"), "4");
}

TEST_F(Registrations, ASkippedFileIsLoggedUnderTheProductsKeyToo) {
  TInstallFile* f = File("Skipped", "a.txt");
  // EAbort is the silent exception: it ends the installation of this file without leaving Process,
  // and the log entry is still written.
  f->OnBeforeInstall = [](engine::TCustomInstallFile*) { throw vcl::EAbort(); };
  f->Process();
  EXPECT_EQ(Value(std::string(kU) + "\\Files", "File1"), "C:\\App\\a.txt");
  EXPECT_EQ(Value(std::string(kU) + "\\Files", "Entries"), "1");
}

TEST_F(Registrations, AKeyThatTakesNoMoreGoesOnToTheNextNumber) {
  struct Case {
    const char* label;
    std::vector<std::string> refused;  // below U
    std::string badEntries;            // "Entries" of U\Files beforehand
    std::string takenBy;
  };
  // With "Files" and "Files1" refused, the file lands in "Files2". An unusable "Entries" has the
  // same effect as a refused key: "many" is no number, 4294967297 is 2^32 + 1, and 2147483647 has
  // no successor in a signed 32-bit integer. In the new key the numbering starts at File1.
  const Case cases[] = {
      {"refused", {"Files"}, "", "Files1"},
      {"two refused", {"Files", "Files1"}, "", "Files2"},
      {"no number", {}, "many", "Files1"},
      // Outside 32 bits: taken as a number it would wrap onto File2, or overflow.
      {"beyond 32 bits", {}, "4294967297", "Files1"},
      {"no next 32-bit number", {}, "2147483647", "Files1"},
  };
  // The cases share one registry, so each starts by lifting the faults and deleting what the case
  // before it wrote.
  for (const Case& c : cases) {
    win::testing::ClearRegistryFaults();
    foundation::DeleteRegKeyTree(hkLocalMachine, kU);
    if (!c.badEntries.empty())
      foundation::WriteRegString(hkLocalMachine, std::string(kU) + "\\Files", "Entries", c.badEntries);
    const std::string uninstallKey = std::string("HKLM") + kU;
    // Keys are refused after the bad "Entries" has been written, so the preparation itself meets
    // no fault.
    for (const std::string& k : c.refused) win::testing::RefuseKey(uninstallKey + "\\" + k);
    // The pointer difference is the index of the case, giving the names F0 to F4.
    TInstallFile* f = File(std::string("F") + std::to_string(&c - cases), "a.txt");
    f->WriteUninstallInformation(kU);
    const std::string key = std::string(kU) + "\\" + c.takenBy;
    EXPECT_EQ(Value(key, "File1"), "C:\\App\\a.txt") << c.label;
    EXPECT_EQ(Value(key, "Entries"), "1") << c.label;
    // The key that was passed over must stay as it was: its "Entries" is not repaired and no File2
    // appears in it.
    if (!c.badEntries.empty()) {
      EXPECT_EQ(Value(std::string(kU) + "\\Files", "Entries"), c.badEntries) << c.label;
      EXPECT_EQ(Value(std::string(kU) + "\\Files", "File2"), "<none>") << c.label;
    }
    delete f;
  }
}

TEST_F(Registrations, WhenNoKeyTakesTheFileTheLogFails) {
  // Refusing the uninstall key itself leaves no numbered key below it that could take the file.
  win::testing::RefuseKey(std::string("HKLM") + kU);
  try {
    File("F1", "a.txt")->WriteUninstallInformation(kU);
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    // The search also matches a numbered name such as "Files1", so this pins the stem of the key
    // and not which attempt is reported.
    EXPECT_NE(std::string(e.what()).find(std::string(kU) + "\\Files"), std::string::npos) << e.what();
  }
  // Servers have one key only: its failure goes to the caller.
  EXPECT_THROW(File("Lib", "server.ocx")->WriteUninstallInformation(kU), foundation::EIRCannotWriteValue);
}

// The same values that send a plain file on to "Files1" are an error here, because servers have no
// further key to move to.
TEST_F(Registrations, AServersEntriesThatIsNoNumberRaises) {
  TInstallFile* lib = File("Lib", "server.ocx");
  // One file serves all three rounds, since each attempt fails before "Entries" is changed.
  for (const char* entries : {"x", "4294967297", "2147483647"}) {
    foundation::WriteRegString(hkLocalMachine, std::string(kU) + "\\ActiveX", "Entries", entries);
    EXPECT_THROW(lib->WriteUninstallInformation(kU), vcl::EConvertError) << entries;
    EXPECT_EQ(Value(std::string(kU) + "\\ActiveX", "Entries"), entries);
  }
}

// ---- Help files and shared counts ----

TEST_F(Registrations, HelpFilesAreFoundByTheirUpperCaseName) {
  TInstallFile* f = File("Help", "help.hlp");
  // Nothing in the test sets this; the .hlp name alone turned it on.
  ASSERT_TRUE(f->RegisterAsHelp);
  f->PostInstall();
  // The value is named after the file in upper case and holds the folder without the file name.
  EXPECT_EQ(Value("\\SOFTWARE\\Microsoft\\Windows\\Help", "HELP.HLP"), "C:\\App");
}

TEST_F(Registrations, SharedLibrariesAreCountedUnderTheNameTheyWereCountedBefore) {
  // The folder name has a space and is longer than eight characters, so the short path differs
  // from the long one. The ASSERT_NE below guards this, since with equal names the cases would
  // prove nothing.
  group->SetDestDir("C:\\Program Files\\Sonabird Audio");
  struct Case {
    const char* label;
    int shortBefore, longBefore;  // -1: no value
    int shortAfter, longAfter;
  };
  // An existing short name wins: 4 becomes 5 and a long count of 7 beside it stays untouched. With
  // the long name alone 2 becomes 3, and with neither a new count of 1 starts under the long name.
  const Case cases[] = {
      {"first count", -1, -1, -1, 1},
      {"counted long", -1, 2, -1, 3},
      {"counted short", 4, -1, 5, -1},
      {"both", 4, 7, 5, 7},
  };
  for (const Case& c : cases) {
    TInstallFile* f = File("Shared", "shared.dll");
    f->UpdateDLLCounter = true;
    // A short name belongs to a file on disk, so the file is placed before GetShortPath is asked.
    PlaceText(f);
    const std::string longName = f->GetDestFileName();
    const std::string shortName = foundation::GetShortPath(longName);
    ASSERT_NE(shortName, longName);
    // Removes the counts of the previous case, so that -1 really means no value.
    foundation::DeleteRegKeyTree(hkLocalMachine, kSharedDLLs);
    if (c.shortBefore >= 0) foundation::WriteRegInteger(hkLocalMachine, kSharedDLLs, shortName, c.shortBefore);
    if (c.longBefore >= 0) foundation::WriteRegInteger(hkLocalMachine, kSharedDLLs, longName, c.longBefore);
    f->PostInstall();
    EXPECT_EQ(Count(shortName), c.shortAfter) << c.label;
    EXPECT_EQ(Count(longName), c.longAfter) << c.label;
    delete f;
  }
}

TEST_F(Registrations, ACountKeyThatCannotBeOpenedRaisesBeforeCounting) {
  win::testing::RefuseKey(std::string("HKLM") + kSharedDLLs);
  TInstallFile* f = File("Shared", "shared.dll");
  f->UpdateDLLCounter = true;
  try {
    // No file was placed, so the error comes from the key and not from a missing library.
    f->PostInstall();
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    // The message has to name both the key and the component.
    EXPECT_NE(std::string(e.what()).find("SharedDLLs key in the registry. File component Shared."), std::string::npos)
        << e.what();
  }
}

// ---- COM servers ----

TEST_F(Registrations, LibrariesAreJudgedByTheirRegistrationExport) {
  // One row gives what lies at the destination, what the registration is made to answer, and a
  // part of the expected message.
  struct Case {
    const char* fixture;                      // nullptr: text, "": nothing placed
    std::optional<win::ExportAnswer> answer;  // nothing: the registration succeeds
    std::string error;                        // empty: registered
  };
  const std::string died = "the registration helper C:\\windows\\KestrineRegServer32.exe ended with exit code 3";
  // The two real servers need no prepared answer. The text file fails earlier, while being loaded,
  // with Windows error 193 (not a valid executable image), and a missing file is reported as a
  // blank destination.
  const Case cases[] = {
      {"server32.dll", {}, ""},
      {"server64.dll", {}, ""},
      {"plain32.dll", {}, "because the DllRegisterServer function could not be found. The file component is Lib."},
      {"server32.dll", win::ExportAnswer{7, {}},
       "because the DllRegisterServer function returned a value of 7. The file component is Lib"},
      // The library took the helper down: no value was returned, and none is made up.
      {"server32.dll", win::ExportAnswer{std::nullopt, died},
       "because its DllRegisterServer function gave no result: " + died + ". The file component is Lib"},
      {nullptr,
       {},
       "procedure returned a value of 0. The file component is Lib. The following value is the value "
       "of the GetLastError function: 193"},
      {"", {}, "destination directory is blank. File is :Lib"},
  };
  for (const Case& c : cases) {
    TInstallFile* f = File("Lib", "server.ocx");
    ASSERT_TRUE(f->ActiveX());
    if (!c.fixture)
      PlaceText(f);
    else if (*c.fixture)
      Place(f, c.fixture);
    if (c.answer) win::testing::SetRegisterServerAnswer(f->GetDestFileName(), *c.answer);
    // Set to a folder that is not the server's, so the check after the call shows that
    // RegisterSelf puts the current directory back, after a failure too.
    win::SetCurrentDirectory("C:\\Users");
    try {
      f->RegisterSelf();
      // Reached when nothing was raised, which is right just for the rows with an empty error.
      EXPECT_EQ(c.error, "") << "registered";
    } catch (const engine::IECustomInstallFile& e) {
      // Needed besides the search below: an empty text is found in any message, so an unexpected
      // failure would pass without this line.
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(win::GetCurrentDirectory(), "C:\\Users") << (c.fixture ? c.fixture : "text");
    // The prepared answer and the file are removed because the next case uses the same
    // destination. Removing a file that was never placed does no harm.
    win::testing::ClearRegisterServerResults();
    fs::remove(*win::ResolvePath(f->GetDestFileName()));
    delete f;
  }
}

TEST_F(Registrations, ProgramsRegisterByTheirSwitchHiddenAndUnwaited) {
  TInstallFile* f = File("Exe", "server.exe", true);
  // A program server in a folder with spaces, not where the rules put servers.
  group->SetDestDir("C:\\Program Files\\Sonabird");
  // SetActiveX had moved the server; these two calls bring it back into the folder of the group.
  f->SetFileType(engine::TInstallFileType::iftNormal);
  f->SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
  PlaceText(f);
  win::SetCurrentDirectory("C:\\Users");
  f->RegisterSelf();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(vcl::SameText(starts[0].program, "C:\\Program Files\\Sonabird\\server.exe")) << starts[0].program;
  // The path contains spaces, yet it arrives whole as the program, and the switch is the sole
  // argument.
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"/REGSERVER"});
  EXPECT_EQ(starts[0].showCmd, win::SW_HIDE);
  // The program starts in its own folder although the caller's directory is C:\Users, which the
  // next line finds unchanged.
  EXPECT_EQ(starts[0].directory, "C:\\Program Files\\Sonabird");
  EXPECT_EQ(win::GetCurrentDirectory(), "C:\\Users");

  // Without wine nothing can start it.
  win::testing::SetLauncher(nullptr);
  // With the launcher gone a real start is tried, and this search path holds no wine. The old PATH
  // returns at the end of the test.
  const sonabird::test::ScopedEnv path("PATH", prefix_.outside().c_str());
  try {
    f->RegisterSelf();
    // ADD_FAILURE goes on where FAIL would leave the test, so the current directory is still
    // checked below.
    ADD_FAILURE() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    EXPECT_NE(std::string(e.what()).find("WinExec(C:\\Program Files\\Sonabird\\server.exe,SW_HIDE) function returned "
                                         "a value < 32. The file component is Exe"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(win::GetCurrentDirectory(), "C:\\Users");
}

TEST_F(Registrations, DuringARunFailuresWaitForTheRetryThatRaises) {
  // Three outcomes: a library without the export, a real server, and a file that cannot be loaded.
  TInstallFile* plain = File("Plain", "plain.ocx");
  TInstallFile* good = File("Good", "good.ocx");
  TInstallFile* broken = File("Broken", "broken.ocx");
  Place(plain, "plain32.dll");
  Place(good, "server32.dll");
  PlaceText(broken);

  // Before a run a failure raises at once.
  EXPECT_THROW(plain->PostInstall(), engine::IECustomInstallFile);

  // From here on PostInstall puts a failed registration on the list instead of raising it.
  engine::BeginRegistrationRetries();
  for (TInstallFile* f : {broken, good, plain}) f->PostInstall();
  // A reference to the live list, so the later counts see files leave it without asking again.
  const auto& list = engine::RetryRegistrationList();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0), broken);
  EXPECT_EQ(list.Items(1), plain);

  // The retry raises the first failure, in the order of failure.
  try {
    engine::RetryFailedRegistrations();
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    // "LoadLibrary" belongs to the file that cannot be loaded. The other entry would fail over its
    // missing export, so the text shows which file was tried first.
    EXPECT_NE(std::string(e.what()).find("LoadLibrary"), std::string::npos) << e.what();
  }
  // A file freed before the retry leaves the list; a mended one registers.
  delete broken;
  Place(plain, "server32.dll");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_NO_THROW(engine::RetryFailedRegistrations());

  // The next run starts with an empty list.
  PlaceText(plain);
  // Collecting is still on, so this failure is listed and not raised, which gives the next call
  // something to clear.
  plain->PostInstall();
  engine::BeginRegistrationRetries();
  EXPECT_EQ(list.Count(), 0);
}

// Its new copy waits as server.1; the log names the file the restart makes of it.
TEST_F(Registrations, AServerInUseIsLoggedWhereTheRestartPutsIt) {
  TInstallFile* f = File("Lib", "server.ocx");
  PlaceText(f);
  // Taken before ReplaceFile, which changes the file's DestName to server.1.
  const std::string dest = f->GetDestFileName();
  win::testing::HoldOpen(dest);
  f->ReplaceFile();
  ASSERT_EQ(f->DestName(), "server.1");
  f->WriteUninstallInformation(kU);
  EXPECT_EQ(Value(std::string(kU) + "\\ActiveX", "File1"), dest + ";0");
}

TEST_F(Registrations, AServerInUseRegistersAfterTheRestart) {
  TInstallFile* f = File("Lib", "server.ocx");
  PlaceText(f);  // registering it now would fail
  f->ReplaceAtReboot = true;
  f->PostInstall();
  // The fake install records the file as unfinished instead of having it registered.
  EXPECT_EQ(install.unfinished, std::vector<std::string>{"Lib 0"});
  // Waiting for the restart is no failure, so the file must not be on the retry list as well.
  EXPECT_EQ(engine::RetryRegistrationList().Count(), 0);

  // The run after the restart registers it, and a failure raises.
  EXPECT_THROW(f->ResumeAfterReboot(), engine::IECustomInstallFile);
  Place(f, "server64.dll");
  EXPECT_NO_THROW(f->ResumeAfterReboot());
  // A file that is no server has nothing to do then.
  EXPECT_NO_THROW(File("Plain", "a.txt")->ResumeAfterReboot());
}

}  // namespace
