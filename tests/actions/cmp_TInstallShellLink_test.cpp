/*
 * Installs a form of shortcuts into a test prefix and checks the link files, the uninstall log and
 * the errors that result. ReadInstallation writes the source files, reads the form text and packs
 * the files; a test then runs the whole TInstall with Process or a single shortcut with Install.
 * The results are read back from outside: link files through ExpectLink and
 * ExpectInternetShortcut, logged paths through LoggedFiles. Windows version, COM faults, disk
 * faults and registry faults are switches outside the fixture, so they must be set before the call
 * they affect and cleared after it.
 */
#include "actions/cmp_TInstallShellLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "actions/cmp_TProgramManager.h"
#include "actions_fixture.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_Registry.h"
#include "link_export.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/atomic_file.h"
#include "platform/win/com_shell_link.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"

namespace {

namespace fs = std::filesystem;
using actions::IEInstallShellLink;
using actions::TInstallMainLink;
using actions::TInstallShellLink;
using sonabird::test::ExpectInternetShortcut;
using sonabird::test::ExpectLink;
using sonabird::test::TActionForm;
using sonabird::test::WriteAll;

// The leading backslash matters twice: subkeys are formed by appending "\\Files", and the fault
// tests put "HKLM" directly in front to name the whole key.
constexpr const char* kLinkUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
// The folder that the installation is expected to use. It is also what %i stands for in a
// shortcut's parameters, so '-play "%i\Tracks"' must come out as -play "C:\Program
// Files\Quorvane\Sonabird32\Tracks".
constexpr const char* kApp = "C:\\Program Files\\Quorvane\\Sonabird32";

// The product with its files, its Start-menu folder and sub folder, shortcuts of every
// kind, and one file that the installation leaves out.
const std::string kLinkForm = std::string(sonabird::test::kProductFormHead) + R"(  object ExtraFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'Extra.exe'
    FileName = 'Extra.exe'
    IncludeFromDir = 'C:\Src'
    Include = False
    Order = 2
  end
  object UninstFile: TUninstallEXE
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'uninstall.exe'
    FileName = 'uninstall.exe'
    IncludeFromDir = 'C:\Src'
    Order = 3
  end
  object MainGroup: TMainLinkGroup
    Container = Install1
    DestDir = '\Sonabird32'
  end
  object SubGroup: TSubLinkGroup
    Container = MainGroup
    DestDir = '\Extras'
  end
  object AppLink: TInstallMainLink
    HotKey = 1601
    LinkName = 'Sonabird32.lnk'
    ObjectLink = AppFile
    ObjectLocationType = psObjectLink
    Parameters = '-play "%i\Tracks"'
  end
  object HelpLink: TInstallSubLink
    Container = SubGroup
    HotKey = 0
    LinkName = 'Help.lnk'
    ObjectLink = HelpFile
    ObjectLocationType = psObjectLink
  end
  object ExtraLink: TInstallSubLink
    Container = SubGroup
    HotKey = 0
    LinkName = 'Extra.lnk'
    ObjectLink = ExtraFile
    ObjectLocationType = psObjectLink
  end
  object DesktopLink: TInstallShellLink
    Container = MainGroup
    DestDirType = psDesktopMenu
    HotKey = 0
    LinkName = 'Sonabird32.lnk'
    ObjectLink = AppFile
    ObjectLocationType = psObjectLink
  end
  object UninstallLink: TInstallMainLink
    HotKey = 0
    LinkName = 'Uninstall Sonabird32.lnk'
    ObjectLink = UninstFile
    ObjectLocationType = psObjectLink
    Parameters = '-whatever'
  end
  object WebLink: TInstallMainLink
    HotKey = 0
    LinkName = 'Sonabird32 on the Web.url'
    ObjectLocation = 'http://www.quorvane.example/sonabird?from=setup'
  end
end
)";

// Shared ground for the shortcut tests: a base fixture with a prefix, a fixed Windows version, and
// helpers that build the installation and read back what it left on disk and in the registry.
class ShellLinks : public sonabird::test::ActionsTest {
 protected:
  // Version 4.0 is the normal case, in which link files are written directly. Tests of the Program
  // Manager route change it to 3.51 themselves, after this has run.
  void SetUp() override {
    ActionsTest::SetUp();
    win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 4, 0);
  }
  // COM faults and the Windows version are held outside the fixture object, so they would carry
  // over into the next test if they were not reset here.
  void TearDown() override {
    win::testing::ClearComFaults();
    win::testing::ResetSystemProfile();
    ActionsTest::TearDown();
  }

  // The form with its files packed into the distribution's archive, as a build leaves them.
  std::unique_ptr<TActionForm> ReadInstallation() {
    // The names and the folder must match FileName and IncludeFromDir = 'C:\Src' in the form. Each
    // file's text contains its own name, so the four differ in content.
    for (const char* name : {"Sonabird32.exe", "Sonabird.hlp", "Extra.exe", "uninstall.exe"})
      WriteAll(prefix_.driveC() / "Src" / name, std::string("contents of ") + name);
    fs::create_directories(prefix_.driveC() / "Dist");
    auto form = Read(kLinkForm);
    // The files are fetched by their common base type because UninstFile is a TUninstallEXE while
    // ExtraFile is a TInstallFile. ExtraFile is packed as well, although its Include is False;
    // leaving it out is decided when the installation runs.
    for (const char* name : {"AppFile", "HelpFile", "ExtraFile", "UninstFile"})
      form->Get<engine::TCustomInstallFile>(name)->Compress();
    return form;
  }

  static std::string Programs() { return engine::GetProgramsMenuDir(); }
  static bool Exists(const std::string& windowsPath) { return vcl::FileExists(windowsPath); }
  static bool IsFolder(const std::string& windowsPath) { return vcl::DirectoryExists(windowsPath); }

  // Collects the data of the key's values, which are the logged paths; the value names serve only
  // to reach them. A key that cannot be opened gives an empty set. Equal paths fold into one, so
  // the size of the set counts different files.
  static std::set<std::string> LoggedFiles(const std::string& key = std::string(kLinkUninstallKey) + "\\Files") {
    vcl::TRegistry reg;
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    std::set<std::string> files;
    if (!reg.OpenKeyReadOnly(key)) return files;
    // "Entries" holds the number of logged files, not a path. Without the check, a log of eight
    // files would yield a ninth element, "8".
    for (const std::string& name : reg.GetValueNames())
      if (name != "Entries") files.insert(reg.ReadString(name));
    return files;
  }
};

TEST_F(ShellLinks, StoredInstallationMakesItsFoldersAndLinks) {
  auto form = ReadInstallation();
  auto* install = form->Get<engine::TInstall>("Install1");
  install->Process();

  const std::string group = Programs() + "\\Sonabird32";
  EXPECT_TRUE(IsFolder(group));
  EXPECT_TRUE(IsFolder(group + "\\Extras"));
  const std::string app = std::string(kApp) + "\\Sonabird32.exe";
  // The hot key is written as 1601 in the form and as 0x0641 here; both are the same number, 6 *
  // 256 + 65. The working folder is the folder of the target.
  ExpectLink(group + "\\Sonabird32.lnk", {app, "-play \"" + std::string(kApp) + "\\Tracks\"", kApp, 0x0641});
  ExpectLink(group + "\\Extras\\Help.lnk",
             {std::string(kApp) + "\\Help\\Sonabird.hlp", "", std::string(kApp) + "\\Help"});
  // DesktopLink sits in MainGroup, but its psDesktopMenu specifier decides the place, so the file
  // lands on the desktop and not in the group's folder.
  ExpectLink(engine::GetDesktopDir() + "\\Sonabird32.lnk", {app, "", kApp});
  // The uninstaller is started with the product's name, whatever the form said.
  ExpectLink(group + "\\Uninstall Sonabird32.lnk", {std::string(kApp) + "\\uninstall.exe", "Sonabird32", kApp});
  ExpectInternetShortcut(group + "\\Sonabird32 on the Web.url", "http://www.quorvane.example/sonabird?from=setup");
  // The file that was left out gets no shortcut.
  EXPECT_FALSE(Exists(group + "\\Extras\\Extra.lnk"));
  EXPECT_FALSE(Exists(std::string(kApp) + "\\Extra.exe"));

  // Every shortcut is logged with the installed files, the one that made nothing too.
  const std::set<std::string> logged = LoggedFiles();
  // Seven paths are looked up by name: the six shortcuts of the form and the program. The left-out
  // Extra.lnk is among them.
  for (const std::string& link : {group + "\\Sonabird32.lnk", group + "\\Extras\\Help.lnk",
                                  group + "\\Extras\\Extra.lnk", engine::GetDesktopDir() + "\\Sonabird32.lnk",
                                  group + "\\Uninstall Sonabird32.lnk", group + "\\Sonabird32 on the Web.url", app})
    EXPECT_EQ(logged.count(link), 1u) << link;
  // The uninstaller does not list itself: the uninstall command names it.
  EXPECT_EQ(logged.count(std::string(kApp) + "\\uninstall.exe"), 0u);
  // One more than the seven paths above, so an additional or a lost entry shows up even if it is
  // not named here.
  EXPECT_EQ(logged.size(), 8u);
  std::string entries;
  foundation::ReadRegString(foundation::hkLocalMachine, std::string(kLinkUninstallKey) + "\\Files", "Entries", entries,
                            "");
  // The stored count must agree with the number of different paths found. A path logged twice
  // would raise the count but not the size of the set.
  EXPECT_EQ(entries, "8");
  // Every link object created during the installation has been released again.
  EXPECT_EQ(win::testing::LiveShellLinkObjects(), 0);
}

// The program and the uninstaller are in use: their new copies wait under numbered names
// for the restart, which gives them their own. Links, log and uninstall command name those.
TEST_F(ShellLinks, LinksToFilesInUseNameTheFilesWhereTheRestartPutsThem) {
  auto form = ReadInstallation();
  SetupProgramInDistribution();
  const std::string app = std::string(kApp) + "\\Sonabird32.exe";
  const std::string uninstaller = std::string(kApp) + "\\uninstall.exe";
  // The old copies must exist and be held open before Process runs, since that is what forces the
  // new copies under other names.
  for (const std::string& file : {app, uninstaller}) {
    WriteAll(*win::ResolvePath(file), "the running program");
    win::testing::HoldOpen(file);
  }
  form->Get<engine::TInstall>("Install1")->Process();
  win::testing::ClearFaults();
  // The number takes the place of the extension: Sonabird32.exe waits as Sonabird32.1. These are
  // asserted first because the checks below mean nothing unless the files really were in use.
  ASSERT_TRUE(Exists(std::string(kApp) + "\\Sonabird32.1"));
  ASSERT_TRUE(Exists(std::string(kApp) + "\\uninstall.1"));

  const std::string group = Programs() + "\\Sonabird32";
  ExpectLink(group + "\\Sonabird32.lnk", {app, "-play \"" + std::string(kApp) + "\\Tracks\"", kApp, 0x0641});
  ExpectLink(engine::GetDesktopDir() + "\\Sonabird32.lnk", {app, "", kApp});
  ExpectLink(group + "\\Uninstall Sonabird32.lnk", {uninstaller, "Sonabird32", kApp});
  const std::set<std::string> logged = LoggedFiles();
  EXPECT_EQ(logged.count(app), 1u);
  // A log entry with the numbered name would point to a file that no longer exists after the
  // restart.
  EXPECT_EQ(logged.count(std::string(kApp) + "\\Sonabird32.1"), 0u);
  std::string command;
  foundation::ReadRegString(foundation::hkLocalMachine, kLinkUninstallKey, "UninstallString", command, "");
  // The path contains blanks, so it has to be quoted; the product name follows as the argument,
  // the same one that the uninstall shortcut carries.
  EXPECT_EQ(command, "\"" + uninstaller + "\" Sonabird32");
}

TEST_F(ShellLinks, OnWindowsNT351AProgramManagerItemIsMade) {
  // Replaces the version 4.0 from SetUp and must come before Process, because the version decides
  // whether a link file or a Program Manager item is made.
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 3, 51);
  auto form = ReadInstallation();
  // A shortcut placed directly in the Programs menu becomes an item of its group.
  auto* item = new TInstallShellLink(form.get());
  // The component is owned by the form and put into the installation as its container, so that
  // Process reaches it like the shortcuts read from the form text.
  item->SetName("ProgmanLink");
  item->SetContainer(form->Get<engine::TInstall>("Install1"));
  item->SetDestDirType(engine::StandardSpecifier<engine::TpsProgramMenu>());
  item->SetDestDir("\\Sona Tools");
  item->SetObjectLink(form->Get<engine::TInstallFile>("AppFile"));
  item->Parameters = "-x";
  form->Get<engine::TInstall>("Install1")->Process();

  ASSERT_TRUE(actions::ProgramManager->Connected());
  // The group's name is the destination folder without its leading backslash: "\\Sona Tools"
  // becomes "Sona Tools".
  EXPECT_EQ(actions::ProgramManager->CurrentGroup(), "Sona Tools");
  // No LinkName was set, so the item is named after its target, Sonabird32.exe without the
  // extension. FindItem gives -1 for an item that is not there.
  EXPECT_NE(actions::ProgramManager->FindItem("Sonabird32"), -1);
  // Program Manager keeps its groups as folders of the Start menu.
  ExpectLink(Programs() + "\\Sona Tools\\Sonabird32.lnk", {std::string(kApp) + "\\Sonabird32.exe", "-x", kApp});
  // Shortcuts elsewhere make nothing, yet are logged.
  EXPECT_FALSE(Exists(Programs() + "\\Sonabird32\\Sonabird32.lnk"));
  EXPECT_FALSE(Exists(engine::GetDesktopDir() + "\\Sonabird32.lnk"));
  // AppLink made no file on this version, but its path is in the log all the same.
  EXPECT_EQ(LoggedFiles().count(Programs() + "\\Sonabird32\\Sonabird32.lnk"), 1u);
}

// ---- Failures of the link object ----

// A link file that cannot be written is named with the cause, as the file copies name theirs.
TEST_F(ShellLinks, AFailedCallOfTheLinkObjectNamesTheShortcutAndTheCode) {
  auto form = ReadInstallation();
  const std::string file = Programs() + "\\Sonabird32\\Sonabird32.lnk";
  const std::string cannotWrite = "Cannot write the file " + file + ": ";
  // One way for Install to fail, with the code and the explanation that the message must then
  // show.
  struct Case {
    const char* call;  // made to fail with code; nullptr: the disk fails with writeError
    win::HRESULT code;
    std::string explanation;
    int writeError = 0;
  };
  // The rows cover creating the object, its setters, asking for another interface, and saving. A
  // failure to create or to set carries just the explanation, while a failure to write the file
  // also names that file. The last two rows fail the disk itself, and their text ends with the
  // system's own wording in brackets.
  const Case cases[] = {
      {"CoCreateInstance", win::REGDB_E_CLASSNOTREG,
       "Indicates that a specified class is not registered in the registration database"},
      {"CoCreateInstance", win::CLASS_E_NOAGGREGATION,
       "Indicates this class cannot be created as part of an aggregate"},
      {"SetPath", win::E_UNEXPECTED, "Indicates an unexpected error occurred"},
      {"SetHotkey", win::E_OUTOFMEMORY, "Out of memory"},
      {"SetArguments", win::E_INVALIDARG, "Indicates one or more arguments are invalid"},
      {"SetWorkingDirectory", win::E_FAIL, "Unspecified error"},
      {"QueryInterface", win::E_NOINTERFACE, "No such interface supported"},
      {"Save", win::HRESULT_FROM_WIN32(win::ERROR_ACCESS_DENIED), cannotWrite + "Access is denied"},
      // An I/O error is neither a denied access nor a full disk.
      {nullptr, win::HRESULT_FROM_WIN32(win::ERROR_IO_DEVICE),
       cannotWrite + "The request could not be performed because of an I/O device error (Input/output error)", EIO},
      {nullptr, win::HRESULT_FROM_WIN32(win::ERROR_DISK_FULL),
       cannotWrite + "There is not enough space on the disk (No space left on device)", ENOSPC},
  };
  auto* link = form->Get<TInstallMainLink>("AppLink");
  // Marks the target as installed without running its installation. A shortcut to a file that was
  // left out makes nothing, so Install might otherwise never reach the failing call.
  form->Get<engine::TInstallFile>("AppFile")->Processed = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call ? c.call : c.explanation);
    // A row uses either a COM fault or a write fault, so both kinds are cleared; one left from the
    // row before could fail first and hide the fault under test.
    win::testing::ClearComFaults();
    win::testing::ClearFaults();
    // A row without a call name makes writes below the group's folder fail with its errno value,
    // for instance ENOSPC for the full disk.
    if (c.call)
      win::testing::FailComCall(c.call, c.code);
    else
      win::testing::FailWrites(win::ResolvePathOrNowhere(Programs() + "\\Sonabird32"), c.writeError);
    try {
      link->Install();
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const IEInstallShellLink& e) {
      // The message gives the base class name TCustomInstallShellLink, although AppLink is a
      // TInstallMainLink, and ends with the code in decimal.
      EXPECT_EQ(std::string(e.what()),
                "The TCustomInstallShellLink AppLink name could not be installed. The following "
                "error was reported " +
                    c.explanation + ". Error code " + std::to_string(c.code));
    }
    // A failed shortcut leaves no file behind, even when the failure comes as late as Save.
    EXPECT_FALSE(Exists(file));
    // The link object must be released on each failing path, including those where it was created
    // before the fault struck.
    EXPECT_EQ(win::testing::LiveShellLinkObjects(), 0);
  }
  win::testing::ClearFaults();
}

TEST_F(ShellLinks, ComThatCannotBeInitialisedIsReported) {
  auto form = ReadInstallation();
  auto* link = form->Get<TInstallMainLink>("AppLink");
  // Lets the very first step fail, before there is any link object to release.
  win::testing::FailComCall("CoInitialize", win::E_OUTOFMEMORY);
  try {
    link->InitializeShellLink();
    FAIL() << "no error";
  } catch (const IEInstallShellLink& e) {
    EXPECT_EQ(std::string(e.what()), "Could not initialize IShellLink with following error code returned: " +
                                         std::to_string(win::E_OUTOFMEMORY));
  }
  // The flag must stay false after a failure, as there is no successful CoInitialize that would
  // need its CoUninitialize.
  EXPECT_FALSE(link->ComInitialized);
  win::testing::ClearComFaults();
  // The same component can try again once the fault is gone; the first failure leaves nothing that
  // blocks it.
  link->InitializeShellLink();
  EXPECT_TRUE(link->ComInitialized);
  // COM asks for one CoUninitialize for each successful CoInitialize, and the call above
  // succeeded.
  win::CoUninitialize();
}

// ---- Outside data stays data ----

TEST_F(ShellLinks, OutsideTextCannotMoveOrRestructureWhatIsWritten) {
  auto form = ReadInstallation();
  auto* install = form->Get<engine::TInstall>("Install1");
  form->Get<engine::TInstallFile>("AppFile")->Processed = true;
  auto* group = form->Get<actions::TMainLinkGroup>("MainGroup");
  // Makes a named main shortcut. The form owns it, so the test never deletes it.
  auto link = [&](const char* name) {
    auto* l = new TInstallMainLink(form.get());
    l->SetName(name);
    return l;
  };
  (void)install;

  // A name with a path in it would put the file outside its folder.
  TInstallMainLink* escaping = link("Escaping");
  escaping->SetObjectLocation("C:\\Tools\\tool.exe");
  // The name is set after the location, so it replaces the name derived from tool.exe and is the
  // one Install has to judge.
  escaping->SetLinkName("..\\..\\Startup\\tool.lnk");
  EXPECT_THROW(escaping->Install(), IEInstallShellLink);
  EXPECT_FALSE(Exists(engine::GetStartupDir() + "\\tool.lnk"));

  // An address names its shortcut, but only as a file name of the folder.
  TInstallMainLink* web = link("Web");
  web->SetObjectLocation("http://www.quorvane.example/../../x:y/page");
  // The scheme goes, slashes turn into hyphens and the colon is dropped, so "/../../x:y/page"
  // becomes "-..-..-xy-page". The dots may stay: without a separator beside them they no longer
  // climb out of a folder.
  EXPECT_EQ(web->LinkName(), "www.quorvane.example-..-..-xy-page.URL");
  web->Install();
  // The cleaning applies to the file name only; the address inside the file is kept exactly as it
  // was set.
  ExpectInternetShortcut(group->GetFullDestDir() + "\\" + web->LinkName(),
                         "http://www.quorvane.example/../../x:y/page");

  // A line break in an address would write lines of its own into the file.
  TInstallMainLink* broken = link("Broken");
  broken->SetLinkName("Broken.url");
  // Written as it stands, this would add a second [InternetShortcut] section whose URL line names
  // a local program.
  broken->SetObjectLocation("http://x.example/\r\n[InternetShortcut]\r\nURL=file:///C:/evil.exe");
  EXPECT_THROW(broken->Install(), vcl::Exception);
  EXPECT_FALSE(Exists(group->GetFullDestDir() + "\\Broken.url"));

  // A quote in a Program Manager target would end the program early.
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 3, 51);
  auto* quoted = new TInstallShellLink(form.get());
  quoted->SetName("Quoted");
  quoted->SetDestDirType(engine::StandardSpecifier<engine::TpsProgramMenu>());
  quoted->SetDestDir("\\Sona Tools");
  // Put between quotes, this would read "C:\Tools\a" /evil "b.exe": a program called a, with the
  // rest as its arguments. The whole text is refused rather than passed on with the quotes
  // removed.
  quoted->SetObjectLocation("C:\\Tools\\a\" /evil \"b.exe");
  EXPECT_THROW(quoted->Install(), IEInstallShellLink);
  EXPECT_FALSE(IsFolder(Programs() + "\\Sona Tools") && Exists(Programs() + "\\Sona Tools\\a.lnk"));
}

// ---- Names ----

TEST_F(ShellLinks, NamesFollowTheTarget) {
  auto form = ReadInstallation();
  // The first three fields are inputs, applied in the order in which they stand; an empty one
  // means that its setter is not called.
  struct Case {
    std::string before;  // LinkName first
    std::string location;
    std::string linkName;  // set after the location, when not empty
    std::string want;
  };
  const Case cases[] = {
      {"", "C:\\Prog\\Tool.exe", "", "Tool.LNK"},
      {"", "HTTP://www.quorvane.example", "", "www.quorvane.example.URL"},
      {"", "see ftp://files.quorvane.example", "", "files.quorvane.example.URL"},
      {".LNK", "C:\\Prog\\Tool.exe", "", "Tool.LNK"},
      {"Chosen.lnk", "C:\\Prog\\Tool.exe", "", "Chosen.lnk"},
      {"Old.LNK", "", "Readme.txt", "Readme.LNK"},
      {"", "", "Readme", "Readme.LNK"},
      {"Old.URL", "", "Readme", "Readme.URL"},
      {"", "", "Site.url", "Site.url"},
  };
  for (const Case& c : cases) {
    auto* l = new TInstallShellLink(form.get());
    if (!c.before.empty()) l->SetLinkName(c.before);
    if (!c.location.empty()) l->SetObjectLocation(c.location);
    if (!c.linkName.empty()) l->SetLinkName(c.linkName);
    EXPECT_EQ(l->LinkName(), c.want) << c.before << " | " << c.location << " | " << c.linkName;
    // Deleted at once although the form owns it; a component takes itself out of its owner's list
    // when it is destroyed.
    delete l;
  }
  // An object link names the shortcut after the installed file and gives its folder.
  auto* l = new TInstallShellLink(form.get());
  l->SetObjectLink(form->Get<engine::TInstallFile>("HelpFile"));
  EXPECT_EQ(l->LinkName(), "Sonabird.lnk");
  // Setting the target also made the installed file the container, and so the link file name below
  // falls into the target's own Help folder.
  EXPECT_EQ(l->Container(), form->Get<engine::TInstallFile>("HelpFile"));
  EXPECT_EQ(l->GetObjectPath(), std::string(kApp) + "\\Help\\Sonabird.hlp");
  EXPECT_EQ(l->GetLinkFileName(), std::string(kApp) + "\\Help\\Sonabird.lnk");
  // An internet shortcut name drops the object link.
  l->SetLinkName("Web.URL");
  // An address cannot point to an installed file, so the new extension and the old target could
  // not both hold.
  EXPECT_EQ(l->ObjectLink(), nullptr);
}

// ---- Structure ----

TEST_F(ShellLinks, GroupsAndShortcutsKeepTheirPlaces) {
  auto form = ReadInstallation();
  auto* main = form->Get<actions::TMainLinkGroup>("MainGroup");
  EXPECT_EQ(actions::MainLinkGroup(), main);
  // There is one main group at a time; a second one is refused while the first exists.
  EXPECT_THROW(actions::TMainLinkGroup{form.get()}, actions::IEShellLinkGroup);
  // AppLink, UninstallLink and WebLink. DesktopLink is a plain TInstallShellLink and is not
  // counted, although it sits in the same group.
  EXPECT_EQ(actions::MainLinkList().Count(), 3);
  EXPECT_EQ(actions::SubLinkGroupList().Count(), 1);
  EXPECT_TRUE(engine::IsSpecifier<engine::TpsProgramMenu>(main->DestDirType()));
  // Setting another place has no effect and raises no error: the main group remains in the
  // Programs menu, as the next check shows.
  main->SetDestDirType(engine::StandardSpecifier<engine::TpsDesktopMenu>());
  EXPECT_TRUE(engine::IsSpecifier<engine::TpsProgramMenu>(main->DestDirType()));
  auto* appLink = form->Get<TInstallMainLink>("AppLink");
  // The two kinds of shortcut are bound to their kind of group: a main link refuses a sub group,
  // and a sub link refuses the main group.
  EXPECT_THROW(appLink->SetContainer(form->Get<actions::TSubLinkGroup>("SubGroup")), IEInstallShellLink);
  auto* helpLink = form->Get<actions::TInstallSubLink>("HelpLink");
  EXPECT_THROW(helpLink->SetContainer(main), IEInstallShellLink);
  EXPECT_EQ(form->FindComponent("psObjectLink")->ClassName(), "TpsObjectLink");

  // A target that goes takes its shortcuts along; a group its sub groups and shortcuts.
  delete form->FindComponent("HelpFile");
  // The deleted target was HelpFile, and HelpLink went with it.
  EXPECT_EQ(form->FindComponent("HelpLink"), nullptr);
  delete main;
  // Deleting the main group reaches SubGroup and, through it, ExtraLink, as well as DesktopLink,
  // which has the group as its container. HelpLink is not in the list because it was already gone.
  for (const char* name : {"SubGroup", "ExtraLink", "AppLink", "UninstallLink", "WebLink", "DesktopLink"})
    EXPECT_EQ(form->FindComponent(name), nullptr) << name;
  EXPECT_EQ(actions::MainLinkGroup(), nullptr);
  EXPECT_EQ(actions::MainLinkList().Count(), 0);
  EXPECT_EQ(actions::SubLinkGroupList().Count(), 0);
  // Without a main group there is nothing to hold a sub group or a main link, and without a sub
  // group nothing to hold a sub link, so the constructors refuse.
  EXPECT_THROW(actions::TSubLinkGroup{form.get()}, actions::IEShellLinkGroup);
  EXPECT_THROW(actions::TInstallSubLink{form.get()}, IEInstallShellLink);
  EXPECT_THROW(actions::TInstallMainLink{form.get()}, IEInstallShellLink);
}

TEST_F(ShellLinks, ObjectLinkSpecifierNeedsAShortcutWithATarget) {
  auto form = ReadInstallation();
  auto* spec = engine::StandardSpecifier<actions::TpsObjectLink>();
  auto* group = form->Get<actions::TMainLinkGroup>("MainGroup");
  try {
    // A group is a component with a destination but has no target, so the specifier cannot serve
    // it.
    spec->Validate(*group);
    FAIL() << "no error";
  } catch (const engine::IEPathSpecifier& e) {
    EXPECT_STREQ(e.what(), "MainGroup must be a TCustomInstallShellLink to use the psObjectLink path specifier");
  }
  auto* web = form->Get<TInstallMainLink>("WebLink");
  try {
    // WebLink is a shortcut, but it has an address in ObjectLocation and no ObjectLink.
    spec->Validate(*web);
    FAIL() << "no error";
  } catch (const engine::IEPathSpecifier& e) {
    EXPECT_STREQ(e.what(), "Cannot use ddObjectLink for WebLink unless you assign a value to ObjectLink");
  }
  // The path found is that of the target with its file name, not just the folder.
  EXPECT_EQ(spec->GetPath(*form->Get<TInstallMainLink>("AppLink")), std::string(kApp) + "\\Sonabird32.exe");
}

// ---- The uninstall log ----

// A shortcut is logged before it is made: a log that cannot be written stops it before its
// file is there, where the uninstaller would never find it.
TEST_F(ShellLinks, NoShortcutIsMadeBeforeItIsLogged) {
  // Each fault is kept as a function so that it takes effect only when called, after the program
  // has been installed.
  const struct {
    const char* what;
    std::function<void()> fault;
  } faults[] = {
      {"the uninstall key refused", [] { win::testing::RefuseKey(std::string("HKLM") + kLinkUninstallKey); }},
      {"a full disk", [] { win::testing::FailHiveWrites(true); }},
  };
  // Covers a link file in the group, one on the desktop and an internet shortcut, so that no kind
  // writes its file ahead of the log.
  const struct {
    const char* link;
    std::string file;
  } links[] = {
      {"AppLink", Programs() + "\\Sonabird32\\Sonabird32.lnk"},
      {"DesktopLink", engine::GetDesktopDir() + "\\Sonabird32.lnk"},
      {"WebLink", Programs() + "\\Sonabird32\\Sonabird32 on the Web.url"},
  };
  for (const auto& f : faults) {
    auto form = ReadInstallation();
    // Installs the target while the registry still works, so that the shortcuts are what meets the
    // fault and not the program's own log entry.
    form->Get<engine::TCustomInstallFile>("AppFile")->Process();
    f.fault();
    for (const auto& l : links) {
      SCOPED_TRACE(std::string(f.what) + ": " + l.link);
      EXPECT_ANY_THROW(form->Get<actions::TCustomInstallShellLink>(l.link)->Process());
      EXPECT_FALSE(Exists(l.file));
    }
    // The next round installs AppFile again and needs a working registry to do so.
    win::testing::ClearRegistryFaults();
  }
}

TEST_F(ShellLinks, TheLogMovesOnAndEndsWithTheKeyNamed) {
  auto form = ReadInstallation();
  auto* link = form->Get<TInstallMainLink>("WebLink");
  // Refuses just the Files key; the uninstall key above it still accepts other subkeys.
  win::testing::RefuseKey(std::string("HKLM") + kLinkUninstallKey + "\\Files");
  link->WriteUninstallInformation(kLinkUninstallKey);
  const std::string file = Programs() + "\\Sonabird32\\Sonabird32 on the Web.url";
  // With Files refused, the entry goes to the numbered key Files1 instead of being lost.
  EXPECT_EQ(LoggedFiles(std::string(kLinkUninstallKey) + "\\Files1"), std::set<std::string>{file});

  // Now the uninstall key itself is refused, so moving on to another number cannot help and the
  // search has to end in an error.
  win::testing::RefuseKey(std::string("HKLM") + kLinkUninstallKey);
  try {
    link->WriteUninstallInformation(kLinkUninstallKey);
    FAIL() << "no error";
  } catch (const IEInstallShellLink& e) {
    // Looks for the key as a part of the message, so a numbered key such as Files1 would satisfy
    // it too.
    EXPECT_NE(std::string(e.what()).find(std::string(kLinkUninstallKey) + "\\Files"), std::string::npos) << e.what();
  }
}

}  // namespace
