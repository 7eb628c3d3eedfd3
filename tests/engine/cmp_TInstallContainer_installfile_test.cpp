// Install files: file numbers, the rules of their settings, header data, and placing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "install_fixture.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

namespace fs = std::filesystem;
using engine::TCustomInstallFile;
using engine::TFileContainer;
using engine::TInstallFile;
using engine::TInstallFileType;
using foundation::TOverwriteType;
using sonabird::test::ReadAll;
using sonabird::test::TFakeInstall;
using sonabird::test::WriteAll;

// Holds, in order of occurrence, the codes noted by TNotingGroup as decimal text and the "after
// <name>" entries of the form's AfterInstall handler, so a test can check how the two interleave.
// It has to be emptied after preparatory steps such as reading and packing, or their codes would
// stand before the ones being compared.
std::vector<std::string> installFileEvents;

// A file group that notes the information events of its files.
class TNotingGroup : public TFileContainer {
 public:
  VCL_DECLARE_CLASS()
  explicit TNotingGroup(vcl::TComponent* owner) : TFileContainer(owner) { AutoProcess = true; }
  void DoInformationEventControl(vcl::TObject* sender, int code, vcl::TObject* po) override {
    // Noted before the inherited handler runs, so the code is on record even if that handler
    // raises an exception or causes further events.
    installFileEvents.push_back(std::to_string(code));
    TFileContainer::DoInformationEventControl(sender, code, po);
  }
};

// The information is built once, on the first call, and shared afterwards. The three engine
// Publish calls correspond to the three properties that kForm assigns to Group1; a further
// property in that text would need publishing here too.
const vcl::TClassInfo& TNotingGroup::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TNotingGroup> b("TNotingGroup", &TFileContainer::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    engine::PublishDestDir(b);
    engine::PublishArchiveFile(b);
    return b.Build();
  }();
  return info;
}

// Root of the stored form. The text refers to the handler by name (OnAfterInstall = AfterInstall),
// so the form has to publish a method under exactly that name and with the event type the property
// expects.
class TFileForm : public sonabird::test::TTestFormBase<> {
 public:
  VCL_DECLARE_CLASS()
  explicit TFileForm(vcl::TComponent* owner) : TTestFormBase(owner) {
    // Needs no captures because it writes to the global list. In kForm only AppFile is connected
    // to it, so HelpFile leaves no "after" entry.
    PublishMethod<engine::TInstallFileNotifyEvent>(
        "AfterInstall", [](TCustomInstallFile* f) { installFileEvents.push_back("after " + f->Name()); });
  }
};
const vcl::TClassInfo& TFileForm::StaticClass() { return FormClass<TFileForm>("TFileForm"); }

// The installation of these tests: the main archive C:\Dist\files.1, a group that
// installs into C:\App from it, and two files with stored numbers.
constexpr std::string_view kForm = R"(object Form: TFileForm
  object Install1: TFakeInstall
    ArchiveFile = 'C:\Dist\files.1'
    DestDir = 'C:\App'
  end
  object Group1: TNotingGroup
    Container = Install1
    DestDir = 'C:\App'
    ArchiveFile = 'C:\Dist\files.1'
  end
  object AppFile: TInstallFile
    Container = Group1
    DestName = 'app.dll'
    FileName = 'app.dll'
    IncludeFromDir = 'C:\Src'
    OverwriteMode = owAlways
    Order = 0
    OnAfterInstall = AfterInstall
    UniqueID = 5
  end
  object HelpFile: TInstallFile
    Container = Group1
    DestName = 'Sonabird.HLP'
    FileName = 'Sonabird.HLP'
    IncludeFromDir = 'C:\Src'
    RegisterAsHelp = True
    Order = 1
    UniqueID = 0
  end
end
)";

// Common ground of the tests here. A test calls Read for a form and, when it needs packed data,
// BuildArchive. Each Read gives an independent set of objects while the archive stays on the disk,
// so a second Read after BuildArchive stands for a machine that has the archive but none of the
// data the build left in its objects.
class InstallFiles : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    installFileEvents.clear();
    // Registration lets the reader find the classes by the names on the object lines of kForm, so
    // it has to come before any Read.
    for (auto* c : classes) vcl::RegisterClass(*c);
  }
  // Takes back what SetUp registered and resets the simulated system, so a Windows version chosen
  // by one test does not carry over into the next one in the same process.
  void TearDown() override {
    for (auto* c : classes) vcl::UnregisterClass(*c);
    win::testing::ResetSystemProfile();
  }
  // Makes a new form from kForm and hands it to the caller. The files belong to the form, so
  // pointers obtained with Get die with it.
  std::unique_ptr<TFileForm> Read() {
    auto form = vcl::CreateRootComponent<TFileForm>(vcl::TFormText{"files.dfm", kForm});
    // The specifiers live on a form of their own, so the stored form cannot name them.
    for (const char* name : {"AppFile", "HelpFile"}) {
      auto* f = form->Get<TInstallFile>(name);
      // With these two specifiers a file takes its folder and archive from Group1. Tests rely on
      // that: a SetArchiveFile or SetDestDir on the group redirects both files without touching
      // them.
      f->SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
      f->SetArchiveFileType(engine::StandardSpecifier<engine::TpsContainerArchiveFile>());
    }
    // Drops whatever reading and the assignments above reported, so a test starts with an empty
    // list.
    installFileEvents.clear();
    return form;
  }
  // The sources, packed into the main archive as a build does.
  void BuildArchive(TFileForm& form) {
    // Existing folders and an existing app.dll are accepted, because a test may call BuildArchive
    // twice, as the one that deletes the archive does before its second installation.
    fs::create_directories(src());
    // A real program is stored under the name app.dll because tests need a source with version
    // information: the header read back later has to say 1.2.3.4.
    fs::copy_file(fs::path(SONABIRD_BINARY_DIR) / "fixtures/version/app32.exe", src() / "app.dll",
                  fs::copy_options::overwrite_existing);
    WriteAll(src() / "Sonabird.HLP", "help text");
    auto* app = form.Get<TInstallFile>("AppFile");
    auto* help = form.Get<TInstallFile>("HelpFile");
    // AppFile is packed first and HelpFile is then added with lzcOnlyAdd, so both entries end up
    // in files.1.
    app->Compress();
    help->AddToArchive = compressor::lzcOnlyAdd;
    help->Compress();
    installFileEvents.clear();
  }
  // A help file large enough for several blocks of progress, packed alone.
  static std::string BigHelp() { return std::string(64 * 1024, 'h'); }
  // Replaces the small help text by 65536 bytes. lzcOverwrite starts the archive anew, so
  // AppFile's entry is gone afterwards and a test that uses this can install only HelpFile from
  // it. The header is read again so that the file object knows the new entry and not the 9-byte
  // one.
  TInstallFile* UseBigHelpFile(TFileForm& form) {
    auto* help = form.Get<TInstallFile>("HelpFile");
    WriteAll(src() / "Sonabird.HLP", BigHelp());
    help->AddToArchive = compressor::lzcOverwrite;
    help->Compress();
    help->ReadInfoFromArchive();
    installFileEvents.clear();
    return help;
  }
  // Directory iteration has no defined order, so the names are sorted to be comparable with a
  // literal list. A missing folder makes the iterator throw; callers that may meet one test for it
  // first.
  std::vector<std::string> NamesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Host paths of the folders that the form text calls C:\Src and C:\App. Tests use them to look
  // at the disk directly, past the engine.
  fs::path src() const { return prefix_.driveC() / "Src"; }
  fs::path appDir() const { return prefix_.driveC() / "App"; }

  // Members are constructed in the order of declaration and destroyed in reverse, so the session
  // exists before the specifiers are made and outlives them. Keep it ahead of specs and made.
  engine::TEngineSession session;
  // The standard specifiers are on a form of their own, as on the main form.
  vcl::TComponent specs{nullptr};
  // The comma expression calls CreateStandardSpecifiers for its effect and stores true. As a
  // member initialiser it runs before SetUp and before any Read, which already asks for standard
  // specifiers. It passes the address of specs, so specs has to be declared above it.
  bool made = (engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, &specs, true), true);
  // SetUp and TearDown both walk this list and dereference each entry. When a class is added,
  // raise the bound by exactly one: a bound that is too large leaves null pointers at the end.
  const vcl::TClassInfo* classes[4] = {&TNotingGroup::StaticClass(), &TFakeInstall::StaticClass(),
                                       &TFileForm::StaticClass(), &TInstallFile::StaticClass()};
};

// ---- File numbers ----

TEST_F(InstallFiles, NewFilesTakeTheLowestFreeNumber) {
  vcl::TComponent owner(nullptr);
  auto* a = new TInstallFile(&owner);
  auto* b = new TInstallFile(&owner);
  auto* c = new TInstallFile(&owner);
  EXPECT_EQ((std::vector<int>{a->UniqueID(), b->UniqueID(), c->UniqueID()}), (std::vector<int>{0, 1, 2}));
  // Leaves 0 and 2 in use. The next file gets the gap, 1, and not 3: numbers are searched from
  // below, not counted upwards.
  delete b;
  EXPECT_EQ((new TInstallFile(&owner))->UniqueID(), 1);
}

TEST_F(InstallFiles, AfterAStoredFormOnlyItsNumbersAndEarlierFilesAreInUse) {
  vcl::TComponent owner(nullptr);
  auto* early = new TInstallFile(&owner);  // number 0, made before any form
  EXPECT_EQ(early->UniqueID(), 0);
  auto form = Read();  // its files are stored with 5 and 0
  EXPECT_EQ(form->Get<TInstallFile>("AppFile")->UniqueID(), 5);
  EXPECT_EQ(form->Get<TInstallFile>("HelpFile")->UniqueID(), 0);
  // The numbers the form's files took while being created are free again. The stored
  // number keys HelpFile's header, so the early file moves off it: no two files share one.
  EXPECT_EQ(early->UniqueID(), 1);
  // In use at this point are 0 (HelpFile), 1 (the early file after its move) and 5 (AppFile), so
  // the next two files get 2 and 3.
  EXPECT_EQ((new TInstallFile(&owner))->UniqueID(), 2);
  EXPECT_EQ((new TInstallFile(&owner))->UniqueID(), 3);
  delete early;  // its number is free again, the stored file's is not
  EXPECT_EQ((new TInstallFile(&owner))->UniqueID(), 1);
  // The file before this one took the freed 1, so 0, 1, 2, 3 and 5 are in use and 4 is the lowest
  // gap. A further file would have to skip 5 and get 6.
  EXPECT_EQ((new TInstallFile(&owner))->UniqueID(), 4);
}

TEST_F(InstallFiles, AFileBeyondTwoThousandIsRefused) {
  vcl::TComponent owner(nullptr);
  // Fills all numbers, 0 to 1999. The files belong to owner, which frees them, and so their
  // numbers, when the test ends.
  for (int i = 0; i < engine::kUniqueIDCount; ++i) new TInstallFile(&owner);
  try {
    new TInstallFile(&owner);
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    EXPECT_STREQ(e.what(), "Cannot create another install file: all 2000 file numbers are in use");
  }
  // The refused file must not stay in the list: its constructor threw, so the object no longer
  // exists and an entry for it would point at freed memory. The equality also shows that no file
  // of another test was still alive at the start.
  EXPECT_EQ(engine::InstallFileList().Count(), engine::kUniqueIDCount);
}

// ---- Rules of the settings ----

TEST_F(InstallFiles, FileNamesDecideHelpActiveXAndLibraryDestinations) {
  auto form = Read();
  auto* f = form->Get<TInstallFile>("AppFile");
  // No source folder exists in this test, so the extension alone decides. Besides switching the
  // help registration on, the new file name is carried over to the destination name.
  f->SetFileName("help.hlp");
  EXPECT_TRUE(f->RegisterAsHelp);
  EXPECT_EQ(f->DestName(), "help.hlp");
  EXPECT_EQ(f->FileType(), TInstallFileType::iftNormal);

  // The same file changes sides: the help registration set by the previous name is withdrawn, and
  // the library rules replace the form's owAlways by owVersionDate.
  f->SetFileName("x.ocx");
  EXPECT_FALSE(f->RegisterAsHelp);
  EXPECT_TRUE(f->ActiveX());
  EXPECT_EQ(f->FileType(), TInstallFileType::iftSystemWideDLL);
  EXPECT_TRUE(f->UpdateDLLCounter);
  EXPECT_EQ(f->OverwriteMode, foundation::owVersionDate);
  // The file's own folder is emptied and the specifier switched from the container to the system
  // folder. The full path is therefore C:\windows\system32 and no longer the group's C:\App.
  EXPECT_EQ(f->DestDir(), "");
  EXPECT_EQ(f->DestDirType(), engine::StandardSpecifier<engine::TpsSystem>());
  EXPECT_EQ(f->GetFullDestDir(), "C:\\windows\\system32");
}

TEST_F(InstallFiles, SelfRegistrationComesFromTheSourcesVersionInformation) {
  auto form = Read();
  auto* f = form->Get<TInstallFile>("AppFile");
  const std::string fixtures = win::ToWindowsPath(fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "version");
  // Only the first fixture counts as self-registering. The others show that a library without the
  // mark, a program without version information and a file that does not exist all give a plain
  // false, not an exception.
  struct Case {
    const char* file;
    bool activeX;
  } cases[] = {{"app32.exe", true}, {"lib64.dll", false}, {"noversion64.exe", false}, {"missing.dll", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TCustomInstallFile::IsOLESelfRegisterFile(fixtures + "\\" + c.file), c.activeX) << c.file;
  }
  // The folder is set before the name, so that naming the file finds the real source on the disk.
  // The result then comes from its contents, since .exe says nothing about self-registration.
  f->SetIncludeFromDir(fixtures);
  f->SetFileName("app32.exe");
  EXPECT_TRUE(f->ActiveX());
  EXPECT_EQ(f->FileType(), TInstallFileType::iftSystemWideDLL);
}

TEST_F(InstallFiles, LibrariesKeepShortNamesAndTheirForcedDestination) {
  auto form = Read();
  auto* f = form->Get<TInstallFile>("AppFile");
  f->SetFileType(TInstallFileType::iftSystemWideDLL);
  // The name has 16 characters, while a library may have 12, the length of an 8.3 name with its
  // dot. The check comes before the assignment, so the old name and the file type survive the
  // refusal.
  EXPECT_THROW(f->SetDestName("longfilename.dll"), engine::IECustomInstallFile);
  EXPECT_EQ(f->DestName(), "app.dll");
  EXPECT_EQ(f->FileType(), TInstallFileType::iftSystemWideDLL);
  f->SetDestName("abcdefgh.dll");  // exactly 12
  EXPECT_EQ(f->DestName(), "abcdefgh.dll");

  f->SetFileType(TInstallFileType::iftVendorSharedDLL);
  // Unlike a name that is too long, a foreign folder raises no error: the rule for vendor shared
  // libraries simply puts \System below the common files folder back.
  f->SetDestDir("\\Elsewhere");
  EXPECT_EQ(f->DestDir(), "\\System");
  EXPECT_EQ(f->DestDirType(), engine::StandardSpecifier<engine::TpsCommonFiles>());
}

TEST_F(InstallFiles, TheWindowsFolderAsksProgramsForTheVersionRule) {
  // The upper-case a.EXE shows that letter case does not matter, and a.dl that the whole extension
  // has to match. The last two rows keep the owAlways that kForm stores.
  struct Case {
    const char* file;
    TOverwriteType mode;
  } cases[] = {{"a.dll", foundation::owVersionDate},
               {"a.EXE", foundation::owVersionDate},
               {"a.txt", foundation::owAlways},
               {"a.dl", foundation::owAlways}};
  for (const auto& c : cases) {
    // A new form for each row, because the rule writes to OverwriteMode and the result of one row
    // would otherwise be the starting value of the next.
    auto form = Read();
    auto* f = form->Get<TInstallFile>("AppFile");
    f->SetFileName(c.file);
    f->SetDestDirType(engine::StandardSpecifier<engine::TpsWindow>());
    EXPECT_EQ(f->OverwriteMode, c.mode) << c.file;
    // The Windows folder changes the overwrite rule alone; it does not turn a program or library
    // into one of the shared library types.
    EXPECT_EQ(f->FileType(), TInstallFileType::iftNormal) << c.file;
  }
}

TEST_F(InstallFiles, ContainersRefuseDuplicatesAndOtherKinds) {
  auto form = Read();
  auto* f = form->Get<TInstallFile>("AppFile");
  auto* help = form->Get<TInstallFile>("HelpFile");
  // Both files have C:\Src as source folder, so APP.DLL names the same source as AppFile's app.dll
  // once letter case is ignored. The refusal comes before the name rules run: the old name and the
  // help registration are both still there.
  EXPECT_THROW(help->SetFileName("APP.DLL"), engine::IEfcDuplicateFile);
  EXPECT_EQ(help->FileName(), "Sonabird.HLP");
  EXPECT_TRUE(help->RegisterAsHelp);

  engine::TInstallObject* notAGroup = nullptr;
  // An install object that reports another registered type. SetContainer has to refuse it and
  // leave the file in the group it was in.
  struct TPlain : engine::TInstallObject {
    using TInstallObject::TInstallObject;
    int GetRegisteredType() const override { return engine::rtShellLink; }
  };
  notAGroup = new TPlain(form.get());
  EXPECT_THROW(f->SetContainer(notAGroup), engine::IECustomInstallFile);
  EXPECT_EQ(f->Container(), form->Get<TNotingGroup>("Group1"));
  // Detaching applies the rules too and drops the container's specifiers.
  f->SetContainer(nullptr);
  EXPECT_EQ(f->Container(), nullptr);
  EXPECT_EQ(f->DestDirType(), nullptr);
}

// ---- Header data ----

TEST_F(InstallFiles, HeaderDataComeFromTheArchiveByNumber) {
  auto form = Read();
  BuildArchive(*form);
  auto* app = form->Get<TInstallFile>("AppFile");
  auto* help = form->Get<TInstallFile>("HelpFile");
  EXPECT_TRUE(app->PackedInBuild);
  EXPECT_EQ(app->PackedArchive, "C:\\Dist\\files.1");

  // A fresh copy of the installation, as on the user's machine.
  auto user = Read();
  auto* userApp = user->Get<TInstallFile>("AppFile");
  auto* userHelp = user->Get<TInstallFile>("HelpFile");
  // One call on the group fills both of its files, each from the archive entry that carries its
  // UniqueID, 5 and 0.
  user->Get<TNotingGroup>("Group1")->ReadArchiveInfo();
  EXPECT_EQ(userApp->Size, static_cast<std::int32_t>(fs::file_size(src() / "app.dll")));
  EXPECT_GT(userApp->CompressedSize, 0);
  EXPECT_EQ(userApp->Version, "1.2.3.4");
  // "help text" is 9 bytes long and has no version information, so the version stays empty.
  EXPECT_EQ(userHelp->Size, 9);
  EXPECT_EQ(userHelp->Version, "");
  EXPECT_TRUE(userApp->ArchiveInfoRead);
  // The header's date is converted to the packed file date before comparing, since FileAge returns
  // that form and it holds whole steps of two seconds only.
  EXPECT_EQ(win::DateTimeToFileDate(userApp->Date), vcl::FileAge("C:\\Src\\app.dll"));
  (void)help;

  // A number without header changes nothing.
  userApp->SetUniqueID(7);
  // The archive has entries for 5 and 0 but none for 7. Flag and size get known values first, so
  // finding them unchanged proves that a failed lookup writes nothing; it raises no error either.
  userApp->ArchiveInfoRead = false;
  userApp->Size = 1;
  userApp->ReadInfoFromArchive();
  EXPECT_FALSE(userApp->ArchiveInfoRead);
  EXPECT_EQ(userApp->Size, 1);
}

TEST_F(InstallFiles, SourceInfoOfAMissingFileNamesIt) {
  auto form = Read();
  try {
    // BuildArchive is not called here, so C:\Src does not exist. The message has to contain the
    // full path, joined from IncludeFromDir and FileName, and not just the file name.
    form->Get<TInstallFile>("AppFile")->ReadSourceFileInfo();
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    EXPECT_NE(std::string(e.what()).find("C:\\Src\\app.dll"), std::string::npos) << e.what();
  }
}

// ---- Placing ----

TEST_F(InstallFiles, TheOverwriteRuleDecidesWhetherTheDestinationIsWritten) {
  struct Case {
    const char* what;
    TOverwriteType mode;
    bool existing;
    bool written;
  } cases[] = {
      {"always over an existing file", foundation::owAlways, true, true},
      {"never over an existing file", foundation::owNever, true, false},
      {"never without a destination", foundation::owNever, false, true},
      // The replace rule writes whenever nothing is at the destination.
      {"version without version text and no destination", foundation::owVersion, false, true},
      {"version against the same empty version", foundation::owVersion, true, false},
  };
  for (const auto& c : cases) {
    auto form = Read();
    BuildArchive(*form);
    auto* help = form->Get<TInstallFile>("HelpFile");
    // Loads the header first, so the version rows compare what the archive says. The help file's
    // version is empty there and "old" has none either: equal versions mean the destination is
    // kept.
    help->ReadInfoFromArchive();
    help->OverwriteMode = c.mode;
    fs::remove_all(appDir());
    // Rows without an existing file start without the C:\App folder as well, so Install also has
    // to create it.
    if (c.existing) WriteAll(appDir() / "Sonabird.HLP", "old");
    help->Install();
    const std::string kept = c.existing ? "old" : "";
    EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), c.written ? "help text" : kept) << c.what;
    // A written file reports 1003 and 1008 between 1002 and 1001, a kept one 1016 in their place.
    // Both sequences end with 1001, so keeping the old file still counts as a regular end.
    const std::vector<std::string> written{"1002", "1003", "1008", "1001"};
    const std::vector<std::string> keptEvents{"1002", "1016", "1001"};
    // Progress events may repeat; compare the distinct sequence.
    std::vector<std::string> distinct;
    // Collapses neighbouring repeats only: 1002, 1003, 1008, 1008, 1001 becomes 1002, 1003, 1008,
    // 1001. A code that came back later, after another one, would still show up as a difference.
    for (const auto& e : installFileEvents)
      if (distinct.empty() || distinct.back() != e) distinct.push_back(e);
    EXPECT_EQ(distinct, c.written ? written : keptEvents) << c.what;
    EXPECT_FALSE(help->ReplaceAtReboot) << c.what;
    installFileEvents.clear();
    // Removes archive and sources, so the BuildArchive of the next row packs into an empty folder
    // and does not add to the old files.1.
    fs::remove_all(prefix_.driveC() / "Dist");
    fs::remove_all(src());
  }
}

TEST_F(InstallFiles, AFailedExtractionGivesBackTheOldCopy) {
  auto form = Read();
  BuildArchive(*form);
  auto* help = form->Get<TInstallFile>("HelpFile");
  WriteAll(appDir() / "Sonabird.HLP", "old");
  // The archive vanishes after packing, so the failure comes while the old copy is already at
  // stake.
  fs::remove(prefix_.driveC() / "Dist" / "files.1");
  EXPECT_THROW(help->Install(), vcl::Exception);
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "old");
  // Exactly one entry: neither a partly written file nor the old copy's temporary name may remain
  // in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(appDir()), fs::directory_iterator()), 1);
  // The state has to return to ifsNone on the way out of the exception too, as the same object is
  // installed again below.
  EXPECT_EQ(help->State(), engine::TInstallFileState::ifsNone);
  // A good extraction leaves no copy behind.
  BuildArchive(*form);
  help->Install();
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
  EXPECT_EQ(std::distance(fs::directory_iterator(appDir()), fs::directory_iterator()), 1);
}

// The replaced file is moved aside in its folder, not copied: it needs no room, and is
// given back when the new copy does not fit.
TEST_F(InstallFiles, TheReplacedFileWaitsAsideWithoutTakingRoom) {
  auto form = Read();
  BuildArchive(*form);
  auto* help = UseBigHelpFile(*form);
  WriteAll(appDir() / "Sonabird.HLP", std::string(30000, 'o'));
  // The old file takes 30000 of the 40000 bytes, which leaves 10000: too little for a second copy
  // of 30000 and for the new file of 65536. A version that copied the old file would fail before
  // the first status call.
  win::testing::SetFolderQuota("C:\\App", 40000);  // no room for a copy of it, nor for the new file
  std::vector<std::string> during;
  help->OnStatus = [&](TCustomInstallFile*, int, int) {
    // Keeps the first view of the folder, taken while the extraction is running. At that moment
    // the old file must stand under its set-aside name and the real name must be free.
    if (during.empty()) during = NamesIn(appDir());
  };
  EXPECT_THROW(help->Install(), compressor::EkcDiskFull);
  // The quota is lifted before the checks; the old file has to be back already, put there by
  // Install itself while there was no room.
  win::testing::ClearFaults();
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), std::string(30000, 'o'));
  EXPECT_EQ(NamesIn(appDir()), std::vector<std::string>{"Sonabird.HLP"});
  ASSERT_FALSE(during.empty());
  EXPECT_NE(std::find(during.begin(), during.end(), "Sonabird.HLP.~ksbkept"), during.end());
  EXPECT_EQ(std::find(during.begin(), during.end(), "Sonabird.HLP"), during.end());
}

// What a crashed run left aside is known by its name: the old copy goes back when
// nothing took its place and is removed otherwise; other files stay.
TEST_F(InstallFiles, ALeftoverOfACrashedRunIsGivenBackOrRemoved) {
  struct Case {
    const char* what;
    bool newCopyInPlace;
    const char* expected;
  } cases[] = {{"crash before the new copy was in place", false, "old"},
               {"crash after the new copy was in place", true, "new"}};
  for (const auto& c : cases) {
    auto form = Read();
    auto* help = form->Get<TInstallFile>("HelpFile");
    // With owNever an existing destination is left alone, which shows the order of steps: the
    // leftover is given back first and then counts as existing. No archive is built here, so a run
    // that judged the rule before the recovery would try to extract and fail.
    help->OverwriteMode = foundation::owNever;
    fs::remove_all(appDir());
    WriteAll(appDir() / "Sonabird.HLP.~ksbkept", "old");
    // Names that merely resemble the marker .~ksbkept. The clean-up must not match them.
    WriteAll(appDir() / "Sonabird.HLP.kept", "a user's file");
    WriteAll(appDir() / "ksb1.tmp", "a user's file");
    if (c.newCopyInPlace) WriteAll(appDir() / "Sonabird.HLP", "new");
    help->Install();
    EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), c.expected) << c.what;
    EXPECT_EQ(NamesIn(appDir()), (std::vector<std::string>{"Sonabird.HLP", "Sonabird.HLP.kept", "ksb1.tmp"})) << c.what;
  }
}

// Files are written privately first; what is placed or copied gets the user's modes,
// as do the folders made for it.
TEST_F(InstallFiles, PlacedAndCopiedFilesGetTheUsersModes) {
  auto form = Read();
  BuildArchive(*form);
  // A mask of 027 turns 0777 into 0750 for folders and 0666 into 0640 for files. The mask applies
  // to the whole process, so it is put back before the checks.
  const mode_t saved = ::umask(027);
  // One file is installed from the archive and the other copied from its source, so both ways of
  // writing are covered. The first also creates the folder whose mode is checked.
  form->Get<TInstallFile>("AppFile")->Install();
  form->Get<TInstallFile>("HelpFile")->Copy();
  ::umask(saved);
  EXPECT_EQ(fs::status(appDir()).permissions(), fs::perms(0750));
  for (const char* name : {"app.dll", "Sonabird.HLP"})
    EXPECT_EQ(fs::status(appDir() / name).permissions(), fs::perms(0640)) << name;
}

TEST_F(InstallFiles, TheMainArchiveIsReadWithTheSharedCompressorOthersWithTheirOwn) {
  auto form = Read();
  BuildArchive(*form);
  auto* app = form->Get<TInstallFile>("AppFile");
  // A marker: if Install uses the shared compressor, this name is replaced by the archive's; if it
  // uses a private one, the name stays.
  engine::GlobalCompressor().SetCompressedFile("C:\\elsewhere.1");
  form->Get<TFakeInstall>("Install1")->SetArchiveFile("c:\\DIST\\FILES.1");  // other letter case
  app->Install();
  EXPECT_TRUE(fs::exists(appDir() / "app.dll"));
  EXPECT_EQ(engine::GlobalCompressor().CompressedFile(), "C:\\Dist\\files.1");
  // The last entry but one: the AfterInstall handler runs before the closing 1001 is reported.
  EXPECT_EQ(installFileEvents.end()[-2], "after AppFile");
  EXPECT_EQ(installFileEvents.back(), "1001");

  fs::copy_file(prefix_.driveC() / "Dist" / "files.1", prefix_.driveC() / "Dist" / "other.1");
  // other.1 is an exact copy of the main archive, so the extraction succeeds just the same. Only
  // the path decides which compressor is used.
  form->Get<TNotingGroup>("Group1")->SetArchiveFile("C:\\Dist\\other.1");
  engine::GlobalCompressor().SetCompressedFile("C:\\elsewhere.1");
  // Removed so that its return proves the second installation really wrote it.
  fs::remove(appDir() / "app.dll");
  app->Install();
  EXPECT_TRUE(fs::exists(appDir() / "app.dll"));
  EXPECT_EQ(engine::GlobalCompressor().CompressedFile(), "C:\\elsewhere.1");
}

TEST_F(InstallFiles, AGroupPlacesItsStoredFilesWithProgressToTheEnd) {
  auto form = Read();
  BuildArchive(*form);
  auto user = Read();  // as on the user's machine: no header data yet
  auto* group = user->Get<TNotingGroup>("Group1");
  std::vector<int> totals;
  group->OnStatus = [&](TCustomInstallFile*, int, int total) { totals.push_back(total); };
  // The test does not call ReadArchiveInfo, so Process has to arrive at correct progress totals
  // from objects that know no sizes yet.
  group->Process();
  EXPECT_EQ(ReadAll(appDir() / "app.dll"), ReadAll(src() / "app.dll"));
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
  EXPECT_TRUE(user->Get<TInstallFile>("AppFile")->Processed);
  ASSERT_FALSE(totals.empty());
  // The total is a percentage across the whole group: it may stand still but not fall back when
  // the second file starts, and it ends at 100.
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
  EXPECT_EQ(totals.back(), 100);
  EXPECT_EQ(group->ProgressDone, group->ProgressTotal);
}

// The copy window's cancel reaches the shared compressor and every private one (any
// archive but the main one, every downloaded archive) and ends the run as a user abort.
TEST_F(InstallFiles, TheUsersCancelEndsEveryExtractionAsAUserAbort) {
  auto form = Read();
  BuildArchive(*form);
  auto* help = UseBigHelpFile(*form);
  fs::copy_file(prefix_.driveC() / "Dist" / "files.1", prefix_.driveC() / "Dist" / "other.1");
  struct Case {
    const char* what;
    const char* archive;
  } cases[] = {{"main archive, shared compressor", "C:\\Dist\\files.1"},
               {"other archive, private compressor", "C:\\Dist\\other.1"}};
  for (const auto& c : cases) {
    // The previous row leaves both the run's cancel and the shared compressor's Abort set, as
    // checked below. Without these two resets the second row would be aborted before its first
    // status call.
    engine::ClearRunAbort();
    engine::GlobalCompressor().Abort = false;
    form->Get<TNotingGroup>("Group1")->SetArchiveFile(c.archive);
    int statuses = 0;
    help->OnStatus = [&](TCustomInstallFile*, int, int) {
      // Counted to show that the cancel works at once. The file is large enough for several
      // reports, so a count above 1 would mean that the extraction went on.
      ++statuses;
      engine::CancelRun();
    };
    EXPECT_THROW(help->Install(), foundation::EAIUserAbort) << c.what;
    EXPECT_EQ(statuses, 1) << c.what;
    EXPECT_FALSE(fs::exists(appDir() / "Sonabird.HLP")) << c.what;
    // Holds for the private row as well: CancelRun marks the shared compressor even when another
    // one is doing the work.
    EXPECT_TRUE(engine::GlobalCompressor().Abort) << c.what;
    // An empty handler converts to false. The exception must not skip the step that takes the
    // file's handlers off the shared compressor.
    EXPECT_FALSE(engine::GlobalCompressor().OnStatus) << c.what;
    EXPECT_FALSE(engine::GlobalCompressor().OnNewDisk) << c.what;
    EXPECT_EQ(help->State(), engine::TInstallFileState::ifsNone) << c.what;
  }
  // A cancel given between extractions is not lost; the start of a new run forgets it.
  help->OnStatus = nullptr;
  // The cancel of the last row is still in force and no handler gives a new one, so this call has
  // to fail because of the earlier cancel alone.
  EXPECT_THROW(help->Install(), foundation::EAIUserAbort);
  engine::ClearRunAbort();
  // Group1 still names other.1, so this run goes through a private compressor.
  help->Install();
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), BigHelp());
}

TEST_F(InstallFiles, ACancelledCopyEndsAsAUserAbort) {
  auto form = Read();
  // No archive is built, since Copy reads the source itself. The large file makes sure that there
  // is progress to report and so a chance to cancel.
  WriteAll(src() / "Sonabird.HLP", BigHelp());
  auto* help = form->Get<TInstallFile>("HelpFile");
  help->OnStatus = [](TCustomInstallFile*, int, int) { engine::CancelRun(); };
  EXPECT_THROW(help->Copy(), foundation::EAIUserAbort);
  // The part already written has to be removed; a cancelled copy leaves no shortened file under
  // the final name.
  EXPECT_FALSE(fs::exists(appDir() / "Sonabird.HLP"));
  EXPECT_EQ(help->State(), engine::TInstallFileState::ifsNone);
}

// The shared compressor outlives every install file: none of its event handlers may still
// point at a file when the file's operation is over.
TEST_F(InstallFiles, TheSharedCompressorKeepsNoHandlerOfAFile) {
  auto form = Read();
  BuildArchive(*form);
  auto* help = form->Get<TInstallFile>("HelpFile");
  // The operations run one after another on the same file and are checked after each, so a handler
  // left behind is reported under the name of the operation that left it.
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"compress", [&] { help->Compress(); }}, {"install", [&] { help->Install(); }}, {"copy", [&] { help->Copy(); }}};
  for (const auto& c : cases) {
    c.run();
    const compressor::TKtrnCompress& shared = engine::GlobalCompressor();
    EXPECT_FALSE(shared.OnStatus) << c.what;
    EXPECT_FALSE(shared.OnAborted) << c.what;
    EXPECT_FALSE(shared.OnNewDisk) << c.what;
  }
}

TEST_F(InstallFiles, ASilentAbortBeforeInstallSkipsTheFile) {
  auto form = Read();
  auto* help = form->Get<TInstallFile>("HelpFile");
  // EAbort is the VCL's silent exception. Install swallows it and treats the file as skipped, so
  // the call returns normally.
  help->OnBeforeInstall = [](TCustomInstallFile*) { throw vcl::EAbort(); };
  help->Install();
  // The sequence stops at 1015 without the usual closing 1001. No folder is created either,
  // because the handler runs before anything is prepared on the disk.
  EXPECT_EQ(installFileEvents, (std::vector<std::string>{"1002", "1015"}));
  EXPECT_FALSE(fs::exists(appDir()));
}

TEST_F(InstallFiles, ABlankDestinationIsRefused) {
  auto form = Read();
  // The file takes its folder from the group, so emptying the group's folder leaves the file
  // without any destination.
  form->Get<TNotingGroup>("Group1")->SetDestDir("");
  EXPECT_THROW(form->Get<TInstallFile>("HelpFile")->Install(), engine::IECustomInstallFile);
}

// The log entry comes before the file gets its name: a log that cannot be written
// leaves nothing placed (an old copy stays), and a placed file is logged once.
TEST_F(InstallFiles, AFileIsLoggedBeforeItIsPlaced) {
  constexpr const char* kFiles = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32\\Files";
  const auto logged = [&](const char* name) {
    std::string value;
    foundation::ReadRegString(foundation::hkLocalMachine, kFiles, name, value, "<none>");
    return value;
  };
  auto form = Read();
  BuildArchive(*form);
  auto* help = form->Get<TInstallFile>("HelpFile");
  help->ReadInfoFromArchive();
  help->OverwriteMode = foundation::owAlways;
  // A null pointer stands for the round without an old copy. The cast is needed because the
  // elements of a braced list must have one type, and nullptr alone has another than "old".
  for (const char* old : {static_cast<const char*>(nullptr), "old"}) {
    SCOPED_TRACE(old ? "over an old copy" : "a new file");
    if (old) WriteAll(appDir() / "Sonabird.HLP", old);
    // Refuses the key above Files, so the log entry cannot be written and Process has to give up.
    win::testing::RefuseKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32");
    EXPECT_THROW(help->Process(), engine::IECustomInstallFile);
    win::testing::ClearRegistryFaults();
    // The folder may or may not have been created, and both are accepted as long as no file is in
    // it. The check for existence comes first because NamesIn throws on a missing folder.
    const std::vector<std::string> left = fs::exists(appDir()) ? NamesIn(appDir()) : std::vector<std::string>{};
    EXPECT_EQ(left, old ? std::vector<std::string>{"Sonabird.HLP"} : std::vector<std::string>{});
    if (old) {
      EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), old);
    }
  }

  std::string duringExtraction;
  // Reads the registry from within the extraction. A value found here proves that the entry was
  // made before the file was complete, which a check after Process could not show.
  help->OnStatus = [&](TCustomInstallFile*, int, int) { duringExtraction = logged("File1"); };
  help->Process();
  EXPECT_EQ(duringExtraction, "C:\\App\\Sonabird.HLP");
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
  // One entry after two refused rounds and a successful one: the refused attempts must not use up
  // numbers in the log.
  EXPECT_EQ(logged("Entries"), "1");
  EXPECT_EQ(logged("File2"), "<none>");
}

// app.dll in use with app.1 beside it: the new copy is written as app.2.
class FilesInUse : public InstallFiles {
 protected:
  // Packs the archive, loads AppFile's header and fills the folder. app.1 occupies the first
  // free-looking name, so the new copy has to go on to app.2. The hold is placed last, once
  // app.dll has been written.
  TInstallFile* PrepareInUse(TFileForm& form) {
    BuildArchive(form);
    auto* f = form.Get<TInstallFile>("AppFile");
    f->ReadInfoFromArchive();
    WriteAll(appDir() / "app.dll", "running");
    WriteAll(appDir() / "app.1", "older copy");
    win::testing::HoldOpen("C:\\App\\app.dll");
    return f;
  }
};

TEST_F(FilesInUse, OnNTTheNewCopyMovesInAtTheRestart) {
  auto form = Read();
  auto* f = PrepareInUse(*form);
  f->Install();
  // Install succeeds without touching app.dll. The file object takes over the name of the waiting
  // copy and asks the installation for a restart.
  EXPECT_TRUE(f->ReplaceAtReboot);
  EXPECT_EQ(f->DestName(), "app.2");
  EXPECT_EQ(ReadAll(appDir() / "app.dll"), "running");
  EXPECT_EQ(ReadAll(appDir() / "app.2"), ReadAll(src() / "app.dll"));
  EXPECT_EQ(ReadAll(appDir() / "app.1"), "older copy");
  EXPECT_TRUE(form->Get<TFakeInstall>("Install1")->reboot);
  // The destination exists at the restart: the move must be allowed to replace it ("!").
  EXPECT_EQ(win::ReadPendingRenames(),
            (std::vector<win::PendingRename>{{"\\??\\C:\\App\\app.2", "!\\??\\C:\\App\\app.dll"}}));
}

// The new copy waits as app.2 and is app.dll after the restart: the uninstall log, the
// help value and the shared count name app.dll, and nothing names app.2.
TEST_F(FilesInUse, TheRegistrationsNameTheFileWhereTheRestartPutsIt) {
  constexpr const char* kUninstall = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
  constexpr const char* kHelp = "\\SOFTWARE\\Microsoft\\Windows\\Help";
  constexpr const char* kShared = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  const auto value = [](const std::string& key, const std::string& name) {
    std::string v;
    foundation::ReadRegString(foundation::hkLocalMachine, key, name, v, "<none>");
    return v;
  };
  // Returns -1 when the key or the value is missing, so "no counter" cannot be mistaken for a
  // count of 0.
  const auto count = [&](const std::string& name) {
    vcl::TRegistry reg;
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    return reg.OpenKeyReadOnly(kShared) && reg.ValueExists(name) ? reg.ReadInteger(name) : -1;
  };
  auto form = Read();
  auto* f = PrepareInUse(*form);
  // Turns on both registrations that kForm leaves off for this file, so one Process writes the log
  // entry, the help value and the shared count.
  f->RegisterAsHelp = true;
  f->UpdateDLLCounter = true;
  f->Process();
  ASSERT_EQ(f->DestName(), "app.2");
  EXPECT_EQ(f->FinalDestName(), "app.dll");
  EXPECT_EQ(value(std::string(kUninstall) + "\\Files", "File1"), "C:\\App\\app.dll");
  EXPECT_EQ(value(std::string(kUninstall) + "\\Files", "Entries"), "1");
  // The help value is named after the file in capitals and holds the folder without the file name.
  EXPECT_EQ(value(kHelp, "APP.DLL"), "C:\\App");
  EXPECT_EQ(value(kHelp, "APP.2"), "<none>");
  EXPECT_EQ(count("C:\\App\\app.dll"), 1);
  EXPECT_EQ(count("C:\\App\\app.2"), -1);

  // A name given afterwards is the file's own again.
  f->SetDestName("other.dll");
  // FinalDestName differs from DestName only while a copy waits for the restart. Setting a name
  // has to drop the remembered one, or later registrations would still use app.dll.
  EXPECT_EQ(f->FinalDestName(), "other.dll");
}

TEST_F(FilesInUse, AReadOnlyDestinationTakesTheSamePath) {
  auto form = Read();
  auto* f = PrepareInUse(*form);
  // Lifts the hold that PrepareInUse placed, so the missing write permission is the only obstacle
  // left.
  win::testing::ClearFaults();
  fs::permissions(appDir() / "app.dll", fs::perms::owner_read);
  f->Install();
  EXPECT_EQ(f->DestName(), "app.2");
  EXPECT_EQ(win::ReadPendingRenames().size(), 1u);
}

TEST_F(FilesInUse, OnThe95FamilyWininitRenamesIt) {
  // Chosen before the installation starts, because the platform decides how a replacement is
  // scheduled.
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  auto form = Read();
  auto* f = PrepareInUse(*form);
  f->Install();
  EXPECT_TRUE(form->Get<TFakeInstall>("Install1")->reboot);
  // The Rename section of WININIT.INI has the destination as key and the waiting file as value.
  // The key is the short path, so the test derives it in the same way before looking it up.
  const std::string shortDest = foundation::GetShortPath("C:\\App\\app.dll");
  EXPECT_EQ(win::GetPrivateProfileString("Rename", shortDest, "", "WININIT.INI"), "C:\\App\\app.2");
  // The registry list belongs to the NT way and must stay empty, otherwise the move would be
  // scheduled twice.
  EXPECT_TRUE(win::ReadPendingRenames().empty());
}

TEST_F(FilesInUse, AWininitThatCannotBeWrittenIsAnError) {
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  auto form = Read();
  auto* f = PrepareInUse(*form);
  // Writing a file fails when a folder has its name, which makes the scheduling step fail after
  // the new copy has been written.
  fs::create_directories(prefix_.driveC() / "windows" / "WININIT.INI");  // a folder in its place
  try {
    f->Install();
    FAIL() << "no error";
  } catch (const engine::IECustomInstallFile& e) {
    EXPECT_NE(std::string(e.what()).find("WININIT.INI"), std::string::npos) << e.what();
  }
  // Since the move could not be scheduled, nothing would ever fetch app.2, so it has to be removed
  // again while the running file stays untouched.
  EXPECT_FALSE(fs::exists(appDir() / "app.2"));
  EXPECT_EQ(ReadAll(appDir() / "app.dll"), "running");
}

// The batch erases the destination and moves the new copy in under the destination's own name:
// a name that is no 8.3 name would otherwise come back as its short name.
TEST_F(FilesInUse, WhenTheDelayedMoveFailsABatchFileRunsOnceAfterTheRestart) {
  const struct {
    const char* destName;
    const char* newName;
  } cases[] = {{"app.dll", "app.2"}, {"my app.dll", "my app.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destName);
    // Refusing this key makes the NT delayed move fail, which leads Install to the batch file. It
    // is refused anew for each row because the end of the loop clears the faults.
    win::testing::RefuseKey("HKLM\\System\\CurrentControlSet\\Control\\Session Manager");
    auto form = Read();
    auto* f = PrepareInUse(*form);
    // PrepareInUse prepares app.dll only, so the row's own name is set, written and held open
    // here. For "my app.dll" no numbered copy exists yet, so its new copy gets .1, while app.dll
    // has to go on to .2.
    f->SetDestName(c.destName);
    WriteAll(appDir() / c.destName, "running");
    win::testing::HoldOpen(std::string("C:\\App\\") + c.destName);
    // Asked for before Install, while the destination certainly exists, since a short name belongs
    // to an existing file.
    const std::string shortDest = win::GetShortPathName(std::string("C:\\App\\") + c.destName);
    f->Install();
    auto* install = form->Get<TFakeInstall>("Install1");
    // The batch file first, then the file's own registration after the restart.
    ASSERT_EQ(install->unfinished.size(), 2u);
    EXPECT_EQ(install->unfinished[1], "AppFile 0");
    // An entry is a name, a space and one digit. Cutting two characters off "<path>.bat 1" leaves
    // the path of the batch file.
    const std::string batch = install->unfinished[0].substr(0, install->unfinished[0].size() - 2);
    EXPECT_EQ(install->unfinished[0].substr(batch.size()), " 1");
    EXPECT_EQ(batch.substr(batch.size() - 4), ".bat");
    // A path with a space is quoted. The erase line needs no quotes, as it uses the short path.
    const std::string move = c.destName == std::string("app.dll")
                                 ? "move C:\\App\\app.2 C:\\App\\app.dll"
                                 : "move \"C:\\App\\my app.1\" \"C:\\App\\my app.dll\"";
    EXPECT_EQ(ReadAll(*win::ResolvePath(batch)), "erase " + shortDest + "\r\n" + move + "\r\n");
    std::string runOnce;
    foundation::ReadRegString(foundation::hkLocalMachine, foundation::RunOnceKey, "KestrineBatFile", runOnce, "");
    EXPECT_EQ(runOnce, batch);
    // Undoes the row for the next one. The RunOnce value in particular has to go, or the value of
    // the first row could stand in for one the second row failed to write.
    form.reset();
    win::RegKey key;
    // The foundation functions take keys with a leading backslash, the registry functions without,
    // so + 1 skips it.
    ASSERT_EQ(key.Open(win::HKEY_LOCAL_MACHINE, foundation::RunOnceKey + 1, win::KEY_ALL_ACCESS), 0);
    win::RegDeleteValue(key.get(), "KestrineBatFile");
    win::testing::ClearFaults();
    win::testing::ClearRegistryFaults();
    fs::remove_all(appDir());
  }
}

// A server that holds the build's archives: a download copies C:\Dist\server.1.
class TArchiveServer : public engine::INetLocationLink {
 public:
  // Puts itself in the place of the engine's current link and remembers that one; the destructor
  // puts it back. Servers must therefore end in the reverse order of their creation, as local
  // variables do.
  TArchiveServer() : saved_(engine::InstallContainerUnit().NetLocationLink) {
    engine::InstallContainerUnit().NetLocationLink = this;
  }
  ~TArchiveServer() override { engine::InstallContainerUnit().NetLocationLink = saved_; }
  const vcl::TClassInfo& LocationClass() const override { return vcl::TComponent::StaticClass(); }
  vcl::TComponent* DefaultNetLocation() const override { return const_cast<vcl::TComponent*>(&location_); }
  bool NetInstallAborted() const override { return false; }
  engine::TNetLoginData LoginInformation(vcl::TComponent&) const override {
    return {true, "files.example", "/files", false};
  }
  void SetDataReceivedHook(vcl::TComponent&, engine::TDataReceivedEvent) override {}
  // Serves the same file whatever name is asked for and notes the name, so a test judges by the
  // list which archive was wanted and how often. ASSERT_TRUE is allowed here because the function
  // returns void.
  void Download(vcl::TComponent&, const std::string& remote, const std::string& local) override {
    downloads.push_back(remote);
    ASSERT_TRUE(win::CopyFile("C:\\Dist\\server.1", local, false));
  }
  // The distribution lists the server's archive under each of these names.
  void Publish(TFakeInstall& install, std::initializer_list<std::string> names) {
    install.installSource = "C:\\Dist";
    engine::TNetDigestList list;
    for (const std::string& name : names) list.Add(name, *win::Sha256OfFile("C:\\Dist\\server.1"));
    list.SaveToFile("C:\\Dist\\netfiles.sha");
  }
  std::vector<std::string> downloads;

 private:
  engine::INetLocationLink* saved_;
  vcl::TComponent location_{nullptr};
};

TEST_F(InstallFiles, OnTheWebTheGroupsArchiveIsFetchedOnceAndReadPrivately) {
  auto form = Read();
  BuildArchive(*form);
  // Renamed, not copied: with no files.1 left, an installation that ignored the download could not
  // succeed.
  fs::rename(prefix_.driveC() / "Dist" / "files.1", prefix_.driveC() / "Dist" / "server.1");
  TArchiveServer server;
  form->Get<TFakeInstall>("Install1")->distributeType = engine::TDistributeType::dtWeb;
  // The group's archive is published under the component's name with the ending .1, and this is
  // the name the download has to ask for.
  server.Publish(*form->Get<TFakeInstall>("Install1"), {"Group1.1"});
  // Only the server holds the archive now.
  auto* group = form->Get<TNotingGroup>("Group1");
  for (const char* name : {"AppFile", "HelpFile"}) {
    auto* f = form->Get<TInstallFile>(name);
    f->ReadInfoFromArchive();  // nothing local yet: the header is read after the download
    // Set again for each file, so that each extraction by itself is shown to leave the shared
    // compressor alone.
    engine::GlobalCompressor().SetCompressedFile("C:\\elsewhere.1");
    f->Install();
    EXPECT_EQ(engine::GlobalCompressor().CompressedFile(), "C:\\elsewhere.1") << name;
  }
  // Two files but one download: the second file finds the group's LocalArchive already filled.
  EXPECT_EQ(server.downloads, (std::vector<std::string>{"Group1.1"}));
  EXPECT_FALSE(group->LocalArchive.empty());
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
  EXPECT_EQ(ReadAll(appDir() / "app.dll"), ReadAll(src() / "app.dll"));
  // Outside the extraction a file names its build archive, not the download.
  EXPECT_EQ(form->Get<TInstallFile>("HelpFile")->GetFullArchiveFile(), "C:\\Dist\\files.1");
}

TEST_F(InstallFiles, WithTraditionalNetOnlyNetFilesAreFetchedAndOwnArchivesByTheirName) {
  auto form = Read();
  BuildArchive(*form);
  // Copied and not renamed, because AppFile still reads the local files.1 below while HelpFile is
  // fetched.
  fs::copy_file(prefix_.driveC() / "Dist" / "files.1", prefix_.driveC() / "Dist" / "server.1");
  TArchiveServer server;
  form->Get<TFakeInstall>("Install1")->distributeType = engine::TDistributeType::dtTraditionalNet;
  server.Publish(*form->Get<TFakeInstall>("Install1"), {"HelpFile.1"});
  auto* help = form->Get<TInstallFile>("HelpFile");
  help->SetNet(true);
  help->OverwriteMode = foundation::owDate;  // the build gives it an archive of its own
  ASSERT_TRUE(help->HasOwnArchive());
  help->Install();
  EXPECT_EQ(server.downloads, (std::vector<std::string>{"HelpFile.1"}));
  // An archive of its own is remembered in the file and not in the group, so other files of the
  // group do not read from it.
  EXPECT_FALSE(help->LocalArchive.empty());
  help->ReadInfoFromArchive();  // now from the download
  EXPECT_EQ(help->Size, 9);

  auto* app = form->Get<TInstallFile>("AppFile");
  app->Install();  // not a net file: the main archive, with the shared compressor
  // Still the single download from before: AppFile is in the same group but is no net file.
  EXPECT_EQ(server.downloads.size(), 1u);
  EXPECT_EQ(engine::GlobalCompressor().CompressedFile(), "C:\\Dist\\files.1");
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
}

TEST_F(InstallFiles, FilesAddedByPathJoinTheirGroupUnderTheRules) {
  auto form = Read();
  auto* group = form->Get<TNotingGroup>("Group1");
  auto* f = new TInstallFile(form.get());
  // Splits the path at the last backslash into source folder and file name, then applies the name
  // rules. The ending .CNT counts as help here, just as .HLP does.
  f->CreateInContainer(group, "C:\\Src\\Tools\\Sonabird.CNT");
  EXPECT_EQ(f->IncludeFromDir(), "C:\\Src\\Tools");
  EXPECT_EQ(f->FileName(), "Sonabird.CNT");
  EXPECT_EQ(f->DestName(), "Sonabird.CNT");
  EXPECT_TRUE(f->RegisterAsHelp);
  EXPECT_EQ(f->Container(), group);
  EXPECT_EQ(group->FindFile("c:\\src\\tools\\sonabird.cnt"), f);
  // The folder comes from the group, which is C:\App here; the source path has no influence on it.
  EXPECT_EQ(f->GetDestFileName(), "C:\\App\\Sonabird.CNT");
  auto* twin = new TInstallFile(form.get());
  EXPECT_THROW(twin->CreateInContainer(group, "C:\\SRC\\TOOLS\\SONABIRD.CNT"), engine::IEfcDuplicateFile);
  // The duplicate is found before the file joins, so the refused twin stays without a container
  // and the group is unchanged.
  EXPECT_EQ(twin->Container(), nullptr);
}

TEST_F(InstallFiles, PackingReportsItsStepsAndSkipsExcludedFiles) {
  auto form = Read();
  WriteAll(src() / "Sonabird.HLP", "help text");
  auto* help = form->Get<TInstallFile>("HelpFile");
  engine::TInstallFileState during = engine::TInstallFileState::ifsNone;
  help->OnBeforeCompress = [&](TCustomInstallFile* f) { during = f->State(); };
  help->Include = false;
  // Setting this state runs the whole packing step before the call returns. That is why the
  // handler sees ifsCompress while the state is ifsNone again afterwards.
  help->SetState(engine::TInstallFileState::ifsCompress);
  EXPECT_EQ(during, engine::TInstallFileState::ifsCompress);
  EXPECT_FALSE(help->PackedInBuild);
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "Dist" / "files.1"));
  // The handler and the first code come before the check of Include, so an excluded file still
  // reports 1004 but no closing 1005, and nothing is packed.
  EXPECT_EQ(installFileEvents, (std::vector<std::string>{"1004"}));

  installFileEvents.clear();
  help->Include = true;
  help->SetState(engine::TInstallFileState::ifsCompress);
  EXPECT_TRUE(help->PackedInBuild);
  EXPECT_EQ(help->State(), engine::TInstallFileState::ifsNone);
  EXPECT_EQ(installFileEvents.front(), "1004");
  EXPECT_EQ(installFileEvents.back(), "1005");
  EXPECT_NE(std::find(installFileEvents.begin(), installFileEvents.end(), "1009"),
            installFileEvents.end());  // packing progress
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "Dist" / "files.1"));
}

TEST_F(InstallFiles, CopyModeCopiesTheSourcePlainly) {
  auto form = Read();
  WriteAll(src() / "Sonabird.HLP", "help text");
  auto* help = form->Get<TInstallFile>("HelpFile");
  // Works without any archive: the file is taken from C:\Src directly, and the state is back at
  // ifsNone afterwards.
  help->Copy();
  EXPECT_EQ(ReadAll(appDir() / "Sonabird.HLP"), "help text");
  EXPECT_EQ(help->State(), engine::TInstallFileState::ifsNone);
  // An excluded file stops silently.
  fs::remove(appDir() / "Sonabird.HLP");
  help->Include = false;
  help->Copy();
  EXPECT_FALSE(fs::exists(appDir() / "Sonabird.HLP"));
}

// ---- Disks and progress ----

TEST_F(InstallFiles, TheNextDiskIsAskedForWhenNoOneAnswers) {
  auto form = Read();
  auto* f = form->Get<TInstallFile>("AppFile");
  std::vector<std::string> asked;
  struct Case {
    bool ok;
    bool aborted;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    // Replaces the question to the user by a recorded one that gives the row's answer. It is set
    // in each round because it refers to that round's c.
    engine::InstallContainerUnit().InsertDiskPrompt = [&](const std::string& text) {
      asked.push_back(text);
      return c.ok;
    };
    // A compressor of its own for each round, so the refusal in the second row marks this one as
    // aborted and not the shared one.
    compressor::TKtrnCompress asking(nullptr);
    std::string path = "ignored";
    f->NewDiskProxy(asking, 2, path);
    EXPECT_EQ(asking.Abort, c.aborted);
    // Whatever the caller passed in is replaced by the folder of the file's archive, C:\Dist,
    // after a refusal too.
    EXPECT_EQ(path, "C:\\Dist");
    EXPECT_EQ(f->Tag, 0);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"Please insert disk #2", "Please insert disk #2"}));

  // A handler of the file answers instead: no question, its path is taken.
  asked.clear();
  f->OnNewDisk = [](TCustomInstallFile*, int, std::string& p) { p = "A:\\"; };
  compressor::TKtrnCompress asking(nullptr);
  std::string path;
  f->NewDiskProxy(asking, 3, path);
  EXPECT_TRUE(asked.empty());
  // The trailing backslash is removed, so "A:\" comes back as "A:", in the same form as C:\Dist
  // above.
  EXPECT_EQ(path, "A:");
  EXPECT_FALSE(asking.Abort);
}

}  // namespace
