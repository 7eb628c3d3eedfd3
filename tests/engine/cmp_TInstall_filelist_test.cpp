/*
 * Checks how the install component reads the remote list of files, filelist.lst, and how it writes
 * that list in a build. A Python script produces and decodes the lists, so the engine's format is
 * measured against a second implementation. TListServer takes the place of the download link and
 * TListDialog listens to the component's broadcasts; both append to fileListTrail, which gives one
 * common order of events. A list must have its digest published in C:\Dist before ReadArchiveInfo
 * is called, or the reading stops at the digest check.
 */
#include "engine/cmp_TInstall_filelist.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/engine_Startup.h"
#include "engine/install_fixture.h"
#include "foundation/exceptions_Kestrine.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/local_server.h"
#include "support/run_program.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// Shared by the dialog and the server. SetUp empties it, and tests that look at it after reading a
// form may clear it again to drop earlier broadcasts.
std::vector<std::string> fileListTrail;

// Records the broadcasts a dialog helper of the install component hears.
class TListDialog : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  using TInstallObject::TInstallObject;
  int GetRegisteredType() const override { return engine::rtDialog; }
  // Writes the code alone, or the code and a text when the parameter is a TMessageParameter. The
  // dynamic_cast gives null for a null or different parameter, so both are recorded as a bare
  // number.
  void Notify(vcl::TObject*, int code, vcl::TObject* po) override {
    std::string entry = std::to_string(code);
    if (auto* m = dynamic_cast<engine::TMessageParameter*>(po)) entry += " " + m->Text;
    fileListTrail.push_back(entry);
  }
};
const vcl::TClassInfo& TListDialog::StaticClass() {
  // Built on the first call and kept for the whole run, so later calls return the same
  // description.
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TListDialog> b("TListDialog", &engine::TInstallObject::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    return b.Build();
  }();
  return info;
}

// The root class that the form texts name; it adds nothing to the base but its class description.
class TListForm : public sonabird::test::TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
const vcl::TClassInfo& TListForm::StaticClass() { return FormClass<TListForm>("TListForm"); }

// COMCTL32update sits in a group and FileA directly in the install component, so both depths are
// covered. The component names differ from the FileName values, which shows that list records are
// matched by component name.
constexpr std::string_view kWebForm = R"(object Main: TListForm
  object NetLocation: TNetInstallLocation
    LoginInformation.Directory = '/files'
    LoginInformation.Hostname = 'files.example'
  end
  object Install1: TInstall
    DistributeType = dtWeb
    NetLocation = NetLocation
    RunAutomatic = False
  end
  object Dlg1: TListDialog
    Container = Install1
  end
  object FileA: TInstallFile
    Container = Install1
    FileName = 'a.exe'
    Order = 0
    UniqueID = 0
  end
  object Group1: TInstallFileGroup
    Container = Install1
    Order = 0
  end
  object COMCTL32update: TInstallFile
    Container = Group1
    FileName = '40comupd.exe'
    Order = 0
    UniqueID = 1
  end
end
)";

// Serves the remote files from C:\Server; the distribution lists their digests.
class TListServer : public engine::INetLocationLink {
 public:
  // Puts itself in the engine's global link and keeps the old one, which still answers the
  // questions about locations and logins. The destructor restores it, so a server must not outlive
  // the link it saved.
  TListServer() : saved_(engine::InstallContainerUnit().NetLocationLink) {
    engine::InstallContainerUnit().NetLocationLink = this;
  }
  ~TListServer() override { engine::InstallContainerUnit().NetLocationLink = saved_; }
  const vcl::TClassInfo& LocationClass() const override { return saved_->LocationClass(); }
  vcl::TComponent* DefaultNetLocation() const override { return saved_->DefaultNetLocation(); }
  bool NetInstallAborted() const override { return aborted; }
  engine::TNetLoginData LoginInformation(vcl::TComponent& location) const override {
    return saved_->LoginInformation(location);
  }
  void SetDataReceivedHook(vcl::TComponent&, engine::TDataReceivedEvent) override {}
  void Download(vcl::TComponent& location, const std::string& remote, const std::string& local) override {
    fileListTrail.push_back("download " + remote + " from " + location.Name());
    // Noted before anything can fail, so a test can check that the local file is gone after an
    // error too.
    downloadedTo = local;
    if (cancelDuringDownload) {
      // The user's Cancel while the transfer waits: part of the file, then the transfer's end.
      aborted = true;
      // Leaves a real partial file behind, which the engine has to delete.
      WriteAll(*win::ResolvePath(local), "part");
      // A cancelled transfer may end with an exception or with a plain return; the engine has to
      // recognise both by NetInstallAborted.
      if (cancelEndsWithError) throw vcl::Exception("The operation was cancelled");
      return;
    }
    if (!win::CopyFile("C:\\Server\\" + remote, local, false))
      throw vcl::Exception("Could not find the file " + remote + " on the server");
  }
  std::string downloadedTo;
  bool cancelDuringDownload = false;
  bool cancelEndsWithError = false;
  bool aborted = false;

 private:
  engine::INetLocationLink* saved_;
};

class RemoteFileList : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    fileListTrail.clear();
    vcl::testing::ResetApplication();
    // The source folder C:\Dist is where PublishList puts the digests.
    vcl::Application().SetCommandLine("C:\\Setup\\setup.exe", {"-sC:\\Dist"});
    // Registered before a form is read, since the reader has to find the class by the name in the
    // text. TearDown removes it again.
    vcl::RegisterClass(TListDialog::StaticClass());
  }
  void TearDown() override {
    vcl::UnregisterClass(TListDialog::StaticClass());
    vcl::testing::ResetApplication();
  }
  std::unique_ptr<TListForm> Read(std::string_view text = kWebForm) {
    return vcl::CreateRootComponent<TListForm>(vcl::TFormText{"setup.dfm", text});
  }
  std::filesystem::path server() const { return prefix_.driveC() / "Server"; }
  // The server's list as Python's struct writes it; the distribution lists its digest.
  void PublishList(int count, const std::vector<std::string>& fields) {
    std::vector<std::string> args = {sonabird::test::kSystemPython, Script(), "write",
                                     (server() / "filelist.lst").string(), std::to_string(count)};
    args.insert(args.end(), fields.begin(), fields.end());
    std::filesystem::create_directories(server());
    sonabird::test::RunProgram(args);
    // The digest is taken from the file just written, so even a damaged list passes the digest
    // check and its error comes from the reading itself.
    sonabird::test::WriteNetDigests("C:\\Dist", {{"filelist.lst", ReadAll(server() / "filelist.lst")}});
  }
  static std::string Script() { return std::string(SONABIRD_SOURCE_DIR) + "/tests/engine/file_list.py"; }

  // Being a member, it exists before SetUp runs and is destroyed after TearDown, so each test gets
  // its own.
  engine::TEngineSession session;
};

// What the install files hold: name, size, date and version.
std::string Values(const TListForm& form) {
  std::string out;
  for (const char* name : {"FileA", "COMCTL32update"}) {
    auto* f = form.Get<engine::TInstallFile>(name);
    std::ostringstream line;
    line.precision(17);
    line << name << " " << f->Size << " " << f->Date << " " << f->Version << ";";
    out += line.str();
  }
  return out;
}

// Lists written by Python are applied by the engine: each record goes to the first
// install file of its name in any letter case, its version whole up to 20 characters.
// A list that ends early keeps what it applied, names the list in its error and leaves
// the information unread, so that the next Process tries again.
TEST_F(RemoteFileList, ListsWrittenByPythonAreAppliedUpToTheirEnd) {
  struct Case {
    const char* what;
    int count;
    std::vector<std::string> fields;  // name, size, date, version per record
    const char* values;
    bool damaged;
  };
  // With count 3 and two records both are applied before the missing third raises the error. The
  // count 0x7FFFFFFF likewise keeps its one record, so the count can't be used to reserve memory
  // up front. A count of -1 is refused before the first record, and the values stay at 0.
  const Case cases[] = {
      {"count 0", 0, {}, "FileA 0 0 ;COMCTL32update 0 0 ;", false},
      {"a short list",
       2,
       {"FileA", "1234", "36526.5", "1.0.0.1", "COMCTL32update", "99", "36000.25", "5.80"},
       "FileA 1234 36526.5 1.0.0.1;COMCTL32update 99 36000.25 5.80;",
       false},
      {"names in other letter case",
       2,
       {"COMCTL32UPDATE", "7", "2", "4.72", "filea", "8", "3", "2.0"},
       "FileA 8 3 2.0;COMCTL32update 7 2 4.72;",
       false},
      {"a version of 20 characters and no zero",
       1,
       {"FileA", "5", "1", "12345678901234567890"},
       "FileA 5 1 12345678901234567890;COMCTL32update 0 0 ;",
       false},
      {"a record of no install file", 1, {"Nobody", "5", "1", "1.0"}, "FileA 0 0 ;COMCTL32update 0 0 ;", false},
      {"count 3 and two records",
       3,
       {"FileA", "1", "2", "3", "COMCTL32update", "4", "5", "6"},
       "FileA 1 2 3;COMCTL32update 4 5 6;",
       true},
      {"a count larger than any file holds",
       0x7FFFFFFF,
       {"FileA", "1", "2", "3"},
       "FileA 1 2 3;COMCTL32update 0 0 ;",
       true},
      {"a negative count", -1, {"FileA", "1", "2", "3"}, "FileA 0 0 ;COMCTL32update 0 0 ;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishList(c.count, c.fields);
    auto form = Read();
    TListServer listServer;
    auto* install = form->Get<engine::TInstall>("Install1");
    // Reading the form may already have caused broadcasts; the comparison below wants those of
    // ReadArchiveInfo alone.
    fileListTrail.clear();
    try {
      install->ReadArchiveInfo();
      EXPECT_FALSE(c.damaged);
    } catch (const engine::IEInstall& e) {
      EXPECT_TRUE(c.damaged) << e.Message();
      EXPECT_EQ(e.Message(), "Cannot read the remote list of files: " + listServer.downloadedTo);
    }
    EXPECT_EQ(Values(*form), c.values);
    EXPECT_EQ(install->ArchiveInfoRead, !c.damaged);
    // Code -973 comes after a damaged list as well, while -983 follows only a complete one.
    std::vector<std::string> events = {"-984", "-974 Reading file information...",
                                       "download filelist.lst from NetLocation", "-973"};
    if (!c.damaged) events.push_back("-983");
    EXPECT_EQ(fileListTrail, events);
    EXPECT_FALSE(vcl::FileExists(listServer.downloadedTo)) << "the list is gone after the read";
    // Once per program run, when it was read.
    fileListTrail.clear();
    // The second call must produce neither a broadcast nor a download. It is made for good lists
    // only, because a damaged one would be downloaded again.
    if (!c.damaged) install->ReadArchiveInfo();
    EXPECT_TRUE(fileListTrail.empty());
  }
}

TEST_F(RemoteFileList, ListWithoutItsCountIsAnError) {
  WriteAll(server() / "filelist.lst", std::string(3, '\0'));
  // The digest matches the three bytes, so the failure is that of a file too short for its count.
  sonabird::test::WriteNetDigests("C:\\Dist", {{"filelist.lst", std::string(3, '\0')}});
  auto form = Read();
  TListServer listServer;
  try {
    form->Get<engine::TInstall>("Install1")->ReadArchiveInfo();
    ADD_FAILURE() << "read";
  } catch (const engine::IEInstall& e) {
    EXPECT_EQ(e.Message(), "Cannot read the remote list of files: " + listServer.downloadedTo);
  }
}

// A Cancel while the list downloads ends the run as the user's cancel, not as a list the
// build did not make, however the transfer ended.
TEST_F(RemoteFileList, ACancelDuringTheListsDownloadIsTheUsersCancel) {
  PublishList(1, {"FileA", "1", "2", "3"});
  // The partial file can't match the published digest. The abort therefore has to be noticed
  // before the digest is compared, or the user would see a digest error in place of EAIUserAbort.
  for (const bool withError : {false, true}) {
    SCOPED_TRACE(withError ? "the transfer fails" : "the transfer returns");
    auto form = Read();
    TListServer listServer;
    listServer.cancelDuringDownload = true;
    listServer.cancelEndsWithError = withError;
    auto* install = form->Get<engine::TInstall>("Install1");
    EXPECT_THROW(install->ReadArchiveInfo(), foundation::EAIUserAbort);
    EXPECT_EQ(Values(*form), "FileA 0 0 ;COMCTL32update 0 0 ;");
    EXPECT_FALSE(install->ArchiveInfoRead);
    EXPECT_FALSE(vcl::FileExists(listServer.downloadedTo));
  }
}

// The list is downloaded code's data: it is applied only as the build made it.
TEST_F(RemoteFileList, ListOtherThanTheBuildsIsRefusedBeforeItIsRead) {
  PublishList(1, {"FileA", "1", "2", "3"});
  // The byte is added after the digest was published. The record in front of it is intact, so
  // FileA staying at 0 shows that the digest is compared before any record is applied.
  WriteAll(server() / "filelist.lst", ReadAll(server() / "filelist.lst") + "x");
  auto form = Read();
  TListServer listServer;
  auto* install = form->Get<engine::TInstall>("Install1");
  try {
    install->ReadArchiveInfo();
    ADD_FAILURE() << "read";
  } catch (const engine::IENetDigest& e) {
    EXPECT_EQ(e.Message(),
              "The download filelist.lst is not the file of this distribution (its SHA-256 digest differs)");
  }
  EXPECT_EQ(Values(*form), "FileA 0 0 ;COMCTL32update 0 0 ;");
  EXPECT_FALSE(install->ArchiveInfoRead);
  EXPECT_FALSE(vcl::FileExists(listServer.downloadedTo));
}

TEST_F(RemoteFileList, TraditionalDistributionsDownloadNothing) {
  auto form = Read(R"(object Main: TListForm
  object NetLocation: TNetInstallLocation
    LoginInformation.Hostname = 'files.example'
  end
  object Install1: TInstall
    NetLocation = NetLocation
  end
  object Dlg1: TListDialog
    Container = Install1
  end
end
)");
  TListServer listServer;
  auto* install = form->Get<engine::TInstall>("Install1");
  int events = 0;
  // Counts a call only when the sender is the install component, so the total of 2 below covers
  // both events and their senders.
  install->OnBeforeReadArchiveInfo = [&](vcl::TObject* sender) { events += sender == install; };
  install->OnAfterReadArchiveInfo = [&](vcl::TObject* sender) { events += sender == install; };
  install->ReadArchiveInfo();
  EXPECT_EQ(events, 2);
  // The same broadcasts as for a web distribution, without the download between them.
  EXPECT_EQ(fileListTrail, (std::vector<std::string>{"-984", "-974 Reading file information...", "-973", "-983"}));
  EXPECT_TRUE(install->ArchiveInfoRead);
}

// Two install files of one name: the first of the engine-wide list gets the values.
TEST_F(RemoteFileList, OnlyTheFirstFileOfANameGetsTheRecord) {
  PublishList(1, {"FileA", "1", "2", "3"});
  auto form = Read();
  // A separate owner allows a second component named FileA. It is created after the form, so it
  // comes later in the engine-wide list, and it is destroyed before the form.
  vcl::TComponent other(nullptr);
  auto* twin = new engine::TInstallFile(&other);
  twin->SetName("FileA");
  TListServer listServer;
  form->Get<engine::TInstall>("Install1")->ReadArchiveInfo();
  EXPECT_EQ(Values(*form), "FileA 1 2 3;COMCTL32update 0 0 ;");
  EXPECT_EQ(twin->Size, 0);
  // Here the version comes before the numbers, unlike in the list's records. A direct call follows
  // the same rule of the first match in any letter case.
  form->Get<engine::TInstall>("Install1")->ApplyFileRecord("filea", "9.9", 9, 9);
  EXPECT_EQ(Values(*form), "FileA 9 9 9.9;COMCTL32update 0 0 ;");
}

// The build's list, read by Python's struct: the files packed in this build, in the
// order of the engine-wide list, in the net folder of the install component's location.
TEST_F(RemoteFileList, ListWrittenByTheEngineIsReadByPython) {
  auto form = Read();
  auto* install = form->Get<engine::TInstall>("Install1");
  install->SetArchiveFileType(nullptr);
  // The net folder is placed beside this archive: C:\Build, then the host name, then /files as
  // -files.
  install->SetArchiveFile("C:\\Build\\files.1");
  auto* a = form->Get<engine::TInstallFile>("FileA");
  auto* c = form->Get<engine::TInstallFile>("COMCTL32update");
  vcl::TComponent other(nullptr);
  // Its PackedInBuild is left unset, so it must be missing from the list and from the count of 2.
  auto* unpacked = new engine::TInstallFile(&other);
  unpacked->SetName("NotPacked");
  a->PackedInBuild = c->PackedInBuild = true;
  // The values try the edges of the fields: a size above 16 bits, a version of the full 20
  // characters, a negative size and a date that is a small fraction.
  a->Size = 70000;
  a->Date = 36526.75;
  a->Version = "12345678901234567890";
  c->Size = -1;
  c->Date = 1e-3;
  c->Version = "5.80";
  install->WriteFileList();
  const auto list = prefix_.driveC() / "Build" / "files.example" / "-files" / "filelist.lst";
  EXPECT_EQ(sonabird::test::RunProgram({sonabird::test::kSystemPython, Script(), "read", list.string()}),
            "2\nFileA|70000|36526.75|12345678901234567890\nCOMCTL32update|-1|0.001|5.80\n");
}

// A name the record cannot hold is refused rather than cut, before anything is written.
TEST_F(RemoteFileList, NamesTheRecordCannotHoldAreRefused) {
  auto form = Read();
  auto* install = form->Get<engine::TInstall>("Install1");
  install->SetArchiveFileType(nullptr);
  install->SetArchiveFile("C:\\Build\\files.1");
  auto* a = form->Get<engine::TInstallFile>("FileA");
  a->PackedInBuild = true;
  // 39 characters is the longest name that fits, and Python has to read it back whole. One more
  // letter makes 40 and must be refused.
  const std::string longest(39, 'N');
  a->SetName(longest);
  install->WriteFileList();
  const auto list = prefix_.driveC() / "Build" / "files.example" / "-files" / "filelist.lst";
  EXPECT_EQ(sonabird::test::RunProgram({sonabird::test::kSystemPython, Script(), "read", list.string()}),
            "1\n" + longest + "|0|0.0|\n");
  // Without this the file from the first call would still be there, and the last check could not
  // show that the refused call wrote nothing.
  std::filesystem::remove(list);
  a->SetName(longest + "N");
  try {
    install->WriteFileList();
    ADD_FAILURE() << "written";
  } catch (const engine::IEInstall& e) {
    EXPECT_EQ(e.Message(), "The install file " + longest +
                               "N has a name of 40 characters; the remote list of files holds names of at most 39");
  }
  EXPECT_FALSE(std::filesystem::exists(list));
}

}  // namespace
