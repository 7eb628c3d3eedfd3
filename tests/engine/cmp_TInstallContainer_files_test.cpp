// Install objects, file-related objects, file containers and file groups of the object model.
#include <gtest/gtest.h>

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
#include "foundation/routines_Registry.h"
#include "install_fixture.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/prefix.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using engine::TCustomInstallFile;
using engine::TFileContainer;
using engine::TInstallContainer;
using engine::TInstallFileGroup;
using engine::TInstallFileState;
using sonabird::test::TFakeInstall;
using vcl::TComponent;

// Shared log of the tests. The scripted files, dialogs, event handlers and download link append
// one line per step, in call order, so comparing the whole vector checks both what ran and when.
// It sits at file scope because the published handlers are lambdas without captures.
std::vector<std::string> trail;

// Gives "?" for a null pointer as well as for an object that is not a component, since the cast
// yields null in both cases.
std::string NameOf(vcl::TObject* o) {
  auto* c = dynamic_cast<TComponent*>(o);
  return c ? c->Name() : "?";
}

// An install file whose steps are scripted: Install raises the events a real one would.
class TTestFile : public TCustomInstallFile {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstallFile::TCustomInstallFile;
  // Logs the archive as it resolves at the moment of packing. The Compress test relies on this:
  // the group changes a helper's archive settings just for the pass, and this line is where the
  // temporary choice shows.
  void Compress() override { trail.push_back("pack " + Name() + " into " + GetFullArchiveFile()); }
  void Copy() override { trail.push_back("copy " + Name()); }
  // Both size readers copy StoredSize, so no real archive or source file is needed. Until one of
  // them runs, a StoredSize read from the form has no effect on Size.
  void ReadInfoFromArchive() override { Size = StoredSize; }
  void ReadSourceFileInfo() override { Size = StoredSize; }
  bool HasOwnArchive() override { return false; }
  // Logs first, then fails if asked to, so a failing file leaves its "install" line but no
  // progress lines.
  void Install() override {
    trail.push_back("install " + Name());
    if (Fail) throw foundation::EAIUserAbort();
    // Half the file, then all of it.
    for (int done : {StoredSize / 2, StoredSize}) {
      // FileBytes is the running count within this file, not the step since the last report: a
      // 300-byte file sends 150, then 300. The container adds the files already finished, which is
      // how 300 + 150 becomes the 450 seen for FileB.
      engine::TFileStatusParameter status;
      status.FileBytes = done;
      status.FilePercent = engine::PercentOf(done, StoredSize);
      status.FileName = FileName();
      status.Stats.Done = done == StoredSize;
      status.Stats.FileSize = StoredSize;
      // Position matters: the container expects the file first and the status second, and refuses
      // the list otherwise. Both objects are merely borrowed, since status lives on the stack of
      // this loop pass.
      vcl::TList list{this, &status};
      // TotalBytes and TotalPercent are left unset here. They depend on the container, so its
      // handling supplies them before a dialog reads them.
      Container()->DoInformationEventControl(this, engine::ieInstallProgress, &list);
    }
    // The qualified name bypasses virtual dispatch, so the call does not come back into this
    // override and passes over TCustomInstallFile.
    engine::TFileRelated::Install();  // the object model's part, not the placing
  }
  // StoredSize can be set from the form text, while Fail is not published and has to be set by a
  // test after reading.
  std::int32_t StoredSize = 0;
  bool Fail = false;
};

// A container helper that records the codes its container sends. Placed on both Install1 and Sub1,
// it shows how far up an event travels, because the sender's name is part of the entry.
class TTestDialog : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  using TInstallObject::TInstallObject;
  int GetRegisteredType() const override { return engine::rtDialog; }
  void Notify(vcl::TObject* sender, int code, vcl::TObject* po) override {
    std::string entry = Name() + " " + std::to_string(code) + " from " + NameOf(sender);
    // Totals are appended just for progress reports. A line such as "Dlg1 -998 from Install1
    // 100/17%" reads as 100 bytes done in the whole installation, 17 percent; codes with another
    // parameter or none end after the sender.
    if (auto* s = dynamic_cast<engine::TFileStatusParameter*>(po))
      entry += " " + std::to_string(s->TotalBytes) + "/" + std::to_string(s->TotalPercent) + "%";
    trail.push_back(entry);
  }
};

class TFolder : public engine::TCustomPathSpecifier {
 public:
  VCL_DECLARE_CLASS()
  using TCustomPathSpecifier::TCustomPathSpecifier;
  // Ignores the component that asks and returns the folder without a trailing backslash, so
  // archive names joined to it start with one: "\files.1" gives "C:\Dist\files.1".
  std::string GetPath(TComponent&) override { return "C:\\Dist"; }
};

// Builds the class information for one test type. The optional function adds published properties
// before Build; without it the type publishes nothing beyond what its parent brings.
template <class T>
const vcl::TClassInfo& Creatable(const char* name, const vcl::TClassInfo& parent,
                                 void (*more)(vcl::TClassBuilder<T>&) = nullptr) {
  // A function-local static exists once for each T, so the lambda runs on the first call and later
  // calls return the same object, whatever name, parent or function they pass. The reference stays
  // valid for the rest of the process.
  static const vcl::TClassInfo info = [&] {
    vcl::TClassBuilder<T> b(name, &parent);
    b.Creatable();
    if (more) more(b);
    return b.Build();
  }();
  return info;
}

// Publishes the properties a stored form may name for this type. A property used in the form text
// has to be published here or by a parent class for the reader to find it.
const vcl::TClassInfo& TTestFile::StaticClass() {
  return Creatable<TTestFile>("TTestFile", TCustomInstallFile::StaticClass(), [](vcl::TClassBuilder<TTestFile>& b) {
    engine::PublishContainer(b);
    engine::PublishOrder(b);
    engine::PublishInclude(b);
    engine::PublishInstallTypes(b);
    engine::PublishArchiveFile(b);
    engine::PublishNet(b, false);
    // Reading goes through SetFileName instead of writing the field, so a name from a stored form
    // takes the same path as a later rename. FindFile depends on that, as its tests look files up
    // straight after reading.
    b.String("FileName", &TTestFile::FileName, [](TTestFile& o, const std::string& v) { o.SetFileName(v); });
    b.Integer(
        "StoredSize", [](const TTestFile& o) { return o.StoredSize; },
        [](TTestFile& o, std::int32_t v) { o.StoredSize = v; });
  });
}
const vcl::TClassInfo& TTestDialog::StaticClass() {
  return Creatable<TTestDialog>("TTestDialog", engine::TInstallObject::StaticClass(),
                                [](vcl::TClassBuilder<TTestDialog>& b) { engine::PublishContainer(b); });
}
// Publishes no properties: the tests create TFolder directly, without an owner, and never name it
// in the form text.
const vcl::TClassInfo& TFolder::StaticClass() {
  return Creatable<TFolder>("TFolder", engine::TCustomPathSpecifier::StaticClass());
}

class TTestForm : public sonabird::test::TTestFormBase<> {
 public:
  // The constructor publishes the handlers under the names the form text uses, such as "OnStatus =
  // Status". They have to exist before the properties are read, because that is when the names are
  // looked up.
  VCL_DECLARE_CLASS()
  explicit TTestForm(TComponent* owner) : TTestFormBase(owner) {
    // Group1 and Sub1 both use this handler, so one report from a file in Sub1 can log two lines,
    // with the same file percentage but a different total for each container.
    PublishMethod<engine::TInstallFileStatusEvent>("Status", [](TCustomInstallFile* f, int file, int total) {
      trail.push_back("status " + f->Name() + " " + std::to_string(file) + "% total " + std::to_string(total) + "%");
    });
    PublishMethod<engine::TInstallContainerNotifyEvent>(
        "BeforeObjects", [](TInstallContainer* c) { trail.push_back("before objects " + c->Name()); });
    // The flag is written out just when true, which lets the failure test tell an aborted run from
    // one that merely failed.
    PublishMethod<engine::TAfterInstallObjectsEvent>("AfterObjects", [](TInstallContainer* c, bool aborted) {
      trail.push_back("after objects " + c->Name() + (aborted ? " aborted" : ""));
    });
  }
};
const vcl::TClassInfo& TTestForm::StaticClass() { return FormClass<TTestForm>("TTestForm"); }

// The installation the tests share: a group with a sub-group, files in both, and a
// dialog helper on each container.
constexpr std::string_view kInstallForm = R"(object Form: TTestForm
  object Install1: TFakeInstall
  end
  object Dlg1: TTestDialog
    Container = Install1
  end
  object Group1: TInstallFileGroup
    Container = Install1
    GroupName = 'Program files'
    Description.Strings = ('The program' 'and its help')
    Order = 0
    OnStatus = Status
    OnBeforeInstallObjects = BeforeObjects
    OnAfterInstallObjects = AfterObjects
  end
  object FileB: TTestFile
    Container = Group1
    FileName = 'B.DLL'
    StoredSize = 300
    Order = 1
  end
  object Sub1: TInstallFileGroup
    Container = Group1
    Order = 0
    OnStatus = Status
  end
  object DlgSub: TTestDialog
    Container = Sub1
  end
  object FileA: TTestFile
    Container = Group1
    FileName = 'A.EXE'
    StoredSize = 100
    Order = 0
  end
  object FileC: TTestFile
    Container = Sub1
    FileName = 'C.HLP'
    StoredSize = 200
    Order = 0
  end
end
)";

// Base fixture for the object model tests. The engine session and the standard specifiers exist
// before any form is read, and a form made in a test body is destroyed before them, because the
// fixture's members outlive the body's locals.
class FileObjects : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    trail.clear();
    // The form reader creates components from the class names in the text, so the test classes
    // must be registered before Read.
    for (auto* c : classes) vcl::RegisterClass(*c);
  }
  // Takes back the registrations, since the class information is static and the next test
  // registers the same five classes again.
  void TearDown() override {
    for (auto* c : classes) vcl::UnregisterClass(*c);
  }
  // The default text lists objects out of order on purpose of the checks: Dlg1 comes before
  // Group1, and FileB with Order 1 before FileA with Order 0. A helper list in the right order
  // therefore shows sorting, not reading order. The caller owns the returned form.
  std::unique_ptr<TTestForm> Read(std::string_view text = kInstallForm) {
    auto form = vcl::CreateRootComponent<TTestForm>(vcl::TFormText{"install.dfm", text});
    // Drops whatever was logged while reading, so a test's trail starts with its own first action.
    trail.clear();
    return form;
  }
  // The standard specifier of class T; the first call makes all fourteen on Owner.
  template <class T>
  static T& StandardOn(TComponent& Owner) {
    // Has to come before the lookup below, whose result is dereferenced without a check.
    engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, &Owner, true);
    return *engine::StandardSpecifier<T>();
  }
  // Lists helpers by index, so the result is the order in which the container keeps them, which is
  // also the order in which it processes them.
  static std::vector<std::string> HelperNames(const TInstallContainer& c) {
    std::vector<std::string> names;
    for (int i = 0; i < c.HelperCount(); ++i) names.push_back(c.Helpers(i)->Name());
    return names;
  }

  // Declared first, so it is built before the members below and destroyed after them. The
  // specifiers need a running session, and destSpec and archiveSpec in turn need specs to exist as
  // their owner.
  engine::TEngineSession session;
  // The process's standard specifiers, made before any form is read, so forms bring none.
  TComponent specs{nullptr};
  engine::TpsContainerDestDir& destSpec = StandardOn<engine::TpsContainerDestDir>(specs);
  engine::TpsContainerArchiveFile& archiveSpec = StandardOn<engine::TpsContainerArchiveFile>(specs);
  // The bound has to match the entries: with too few, the remaining pointers would be null, and
  // SetUp and TearDown dereference each one.
  const vcl::TClassInfo* classes[5] = {&TTestFile::StaticClass(), &TFakeInstall::StaticClass(),
                                       &TTestDialog::StaticClass(), &TTestForm::StaticClass(), &TFolder::StaticClass()};
};

// ---- Stored forms ----

TEST_F(FileObjects, StoredFormBuildsGroupsWithSubGroupsInHelperOrder) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* sub = form->Get<TInstallFileGroup>("Sub1");
  // Dlg1 is stored before Group1 yet ends up behind it: groups and files take the front of the
  // helper list, dialogs the back.
  EXPECT_EQ(HelperNames(*install), (std::vector<std::string>{"Group1", "Dlg1"}));
  // Sub-containers first, then install files by their stored Order.
  EXPECT_EQ(HelperNames(*group), (std::vector<std::string>{"Sub1", "FileA", "FileB"}));
  EXPECT_EQ(HelperNames(*sub), (std::vector<std::string>{"FileC", "DlgSub"}));
  EXPECT_EQ(group->GroupName, "Program files");
  // The text has a line break after the last line too, not just between lines.
  EXPECT_EQ(group->Description().Text(), "The program\r\nand its help\r\n");
  // Sub1 stores no GroupName, so this is the name a group starts with.
  EXPECT_EQ(sub->GroupName, "Unnamed File Group");
  // Files and FileContainers are separate views of the helpers with their own numbering. Files(1)
  // is FileB, although index 1 among the helpers is FileA, because Sub1 is not counted as a file.
  EXPECT_EQ(group->FileCount(), 2);
  EXPECT_EQ(group->Files(1)->Name(), "FileB");
  EXPECT_EQ(group->FileContainerCount(), 1);
  EXPECT_EQ(group->FileContainers(0), sub);
  // The list spans containers: FileA and FileB from Group1 and FileC from Sub1.
  EXPECT_EQ(engine::InstallFileList().Count(), 3);
  // Reading sets no default specifiers: the stored data says what they are.
  EXPECT_EQ(group->DestDirType(), nullptr);
  EXPECT_EQ(group->ArchiveFileType(), nullptr);
  // Neither object stores Net, so these two lines show the differing defaults: false for a file of
  // this type, true for a group.
  EXPECT_FALSE(form->Get<TTestFile>("FileA")->Net());
  EXPECT_TRUE(group->Net());
}

// The installation is 600 bytes: 200 in FileC, 100 in FileA, 300 in FileB. FileC at half is 100
// bytes, which is 50% of Sub1 but 100/600, rounded to 17%, for Group1 and Install1. FileA at half
// gives 200 + 50 = 250, or 42%. Within one report the inner container's handler and dialog come
// first, then the outer ones.
TEST_F(FileObjects, ProcessingInstallsInHelperOrderAndProgressClimbsThroughEveryRunningContainer) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  // Setting the state carries out the installation before it returns, so the whole trail can be
  // compared on the next line.
  install->SetState(TInstallFileState::ifsInstall);
  // The group's codes reach only the group's dialog helpers (it has none); the
  // install component's dialog sees its own totals.
  EXPECT_EQ(trail, (std::vector<std::string>{
                       "Dlg1 -990 from Install1",
                       "Dlg1 -999 from Install1",
                       "Dlg1 -992 from Install1",
                       "before objects Group1",
                       "DlgSub -990 from Sub1",
                       "DlgSub -999 from Sub1",
                       "DlgSub -992 from Sub1",
                       "install FileC",
                       "status FileC 50% total 50%",
                       "DlgSub -998 from Sub1 100/50%",
                       "status FileC 50% total 17%",
                       "Dlg1 -998 from Install1 100/17%",
                       "status FileC 100% total 100%",
                       "DlgSub -998 from Sub1 200/100%",
                       "status FileC 100% total 33%",
                       "Dlg1 -998 from Install1 200/33%",
                       "DlgSub -996 from Sub1",
                       "DlgSub -989 from Sub1",
                       "install FileA",
                       "status FileA 50% total 42%",
                       "Dlg1 -998 from Install1 250/42%",
                       "status FileA 100% total 50%",
                       "Dlg1 -998 from Install1 300/50%",
                       "install FileB",
                       "status FileB 50% total 75%",
                       "Dlg1 -998 from Install1 450/75%",
                       "status FileB 100% total 100%",
                       "Dlg1 -998 from Install1 600/100%",
                       "after objects Group1",
                       "Dlg1 -996 from Install1",
                       "Dlg1 -989 from Install1",
                   }));
  // The state falls back to ifsNone by itself at the end of the run, for the containers inside as
  // well.
  EXPECT_EQ(install->State(), TInstallFileState::ifsNone);
  EXPECT_EQ(form->Get<TInstallFileGroup>("Group1")->State(), TInstallFileState::ifsNone);
  EXPECT_TRUE(form->Get<TTestFile>("FileC")->Processed);
}

// ---- Information events ----

// Sub1 runs on its own: its container is idle, so nothing goes past Group1.
TEST_F(FileObjects, IdleContainersNeitherHandleNorPassEvents) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* sub = form->Get<TInstallFileGroup>("Sub1");
  auto* file = form->Get<TTestFile>("FileC");
  engine::TFileStatusParameter status;
  status.FileBytes = 10;
  vcl::TList list{file, &status};
  // Sub1 has both a status handler and a dialog, so an empty trail means the idle check comes
  // before either is called.
  sub->DoInformationEventControl(file, engine::ieInstallProgress, &list);
  EXPECT_TRUE(trail.empty());
  // A running sub-group under an idle group: handled once, and stopped at the group.
  sub->SetState(TInstallFileState::ifsInstall);
  // Group1 has the same status handler as Sub1. Were the event passed on, each report would log a
  // second "status" line with another total.
  EXPECT_EQ(trail, (std::vector<std::string>{
                       "DlgSub -990 from Sub1", "DlgSub -999 from Sub1", "DlgSub -992 from Sub1", "install FileC",
                       "status FileC 50% total 50%", "DlgSub -998 from Sub1 100/50%", "status FileC 100% total 100%",
                       "DlgSub -998 from Sub1 200/100%", "DlgSub -996 from Sub1", "DlgSub -989 from Sub1"}));
  // A running sub-group does not set its container running.
  EXPECT_EQ(group->State(), TInstallFileState::ifsNone);
}

// Skip and keep count the whole file as done, each container with its own parameter.
TEST_F(FileObjects, SkippedFilesCountAsDone) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  auto* b = form->Get<TTestFile>("FileB");
  // The skip event below carries just the file and no byte count: these 100 bytes out of 400 give
  // the 25%.
  a->Size = 100;
  // A group with files of 100 and 300 bytes, the first skipped.
  group->OnBeforeInstallObjects = [&](TInstallContainer*) {
    // Clearing inside the callback removes the entries from the start of the run. The event also
    // has to be raised here, as an idle group would ignore it.
    trail.clear();
    // Made up of 100 for FileA and 300 for FileB. The value holds because the group does not work
    // out its total again after this callback.
    group->ProgressTotal = 400;
    group->DoInformationEventControl(a, engine::ieSkipped, a);
    // Keeps the run from installing FileA, whose bytes were just counted as skipped, and Sub1,
    // whose 200 bytes are not in the total set above.
    a->AutoProcess = false;
    form->Get<TInstallFileGroup>("Sub1")->AutoProcess = false;
  };
  // Removes the handler named in the form, so the trail holds nothing but progress and installs.
  group->OnAfterInstallObjects = nullptr;
  group->SetState(TInstallFileState::ifsInstall);
  EXPECT_EQ(trail, (std::vector<std::string>{"status FileA 100% total 25%", "install FileB",
                                             "status FileB 50% total 62%", "status FileB 100% total 100%"}));
  // 250 of 400 is 62.5: a half goes to the even neighbour.
  EXPECT_EQ(group->ProgressDone, 400);
  (void)b;
}

TEST_F(FileObjects, ZeroTotalGivesZeroPercent) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  a->Size = 0;
  group->OnBeforeInstallObjects = [&](TInstallContainer*) {
    trail.clear();
    group->ProgressTotal = 0;
    // A kept file reports 100% of itself whatever its size. The overall figure cannot be worked
    // out from a total of 0, so the expected result is 0% and not a division error.
    group->DoInformationEventControl(a, engine::ieKept, a);
    // EAbort ends the run quietly: SetState returns normally and no helper is installed, which
    // leaves just the event under test in the trail.
    throw vcl::EAbort();
  };
  group->OnAfterInstallObjects = nullptr;
  group->SetState(TInstallFileState::ifsInstall);
  EXPECT_EQ(trail, (std::vector<std::string>{"status FileA 100% total 0%"}));
}

TEST_F(FileObjects, NewDiskDownloadAndReplacingSteps) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  // The path comes by reference, so the handler can send the engine to another drive. The change
  // shows up afterwards in the disk parameter of the code that raised the event.
  group->OnNewDisk = [](TCustomInstallFile* f, int disk, std::string& path) {
    trail.push_back("new disk " + f->Name() + " " + std::to_string(disk) + " " + path);
    path = "B:";
  };
  group->OnReplacing = [](TCustomInstallFile* f) { trail.push_back("replacing " + f->Name()); };
  group->OnBeforeInstallObjects = [&](TInstallContainer*) {
    // Group1 has started by now and so has Install1, so the events below are handled by the group
    // and then passed up to Dlg1.
    trail.clear();
    engine::TDiskParameter disk;
    disk.DiskNumber = 2;
    disk.Path = "A:";
    vcl::TList list{a, &disk};
    group->DoInformationEventControl(a, engine::ieNextDisk, &list);
    trail.push_back("path " + disk.Path + " tag " + std::to_string(a->Tag));
    group->DoInformationEventControl(a, engine::ieReplacing, a);
    // A download report is passed as it stands, not wrapped in a list with a file, and its sender
    // is the group that owns the archive.
    engine::TDownloadStatusParameter download(10, "Group1.1", 0, 10);
    group->DoInformationEventControl(group, engine::ieDownloadProgress, &download);
    trail.push_back("percent " + std::to_string(download.Percent));
    throw vcl::EAbort();
  };
  group->OnAfterInstallObjects = nullptr;
  // Started from Install1 and not from the group, because a report stops at the first idle
  // container and Dlg1 would hear nothing.
  install->SetState(TInstallFileState::ifsInstall);
  // The EAbort stops at Group1, so Install1 carries on and ends as a normal run does, with -996
  // and then -989.
  EXPECT_EQ(trail, (std::vector<std::string>{
                       "new disk FileA 2 A:",
                       "Dlg1 -993 from Install1",
                       "path B: tag 1",
                       "replacing FileA",
                       "Dlg1 -997 from Install1",
                       // No OnDataReceived on the group: the code still goes out and up.
                       "Dlg1 -988 from Install1",
                       "percent 0",
                       "Dlg1 -996 from Install1",
                       "Dlg1 -989 from Install1",
                   }));
}

TEST_F(FileObjects, BadParametersAreRefusedWithoutPassingOn) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  engine::TFileStatusParameter status;
  engine::TDiskParameter disk;
  // Each list is wrong in one way: this one is too short, and the four below have a wrong object
  // in either the first or the second place.
  vcl::TList one{a};
  vcl::TList statusWrongFirst{group, &status};
  vcl::TList statusWrongSecond{a, &disk};
  vcl::TList diskWrongFirst{group, &disk};
  vcl::TList diskWrongSecond{a, &status};
  struct Case {
    int code;
    vcl::TObject* po;
    std::string message;
  };
  // The codes cover the different parameter shapes: a plain file, a list of file and status, a
  // list of file and disk, and a download report. Messages are compared in full, so they must
  // match the engine's text to the letter.
  const Case cases[] = {
      {engine::ieReplacing, nullptr, "Group1 got a nil PO parameter"},
      {engine::ieKept, nullptr, "Group1 got a nil PO parameter"},
      {engine::ieReplacing, group, "DoInformationEventControl parameter is not TInstallFile"},
      {engine::ieInstallProgress, a, "DoInformationEventControl--PO is not a TList object"},
      {engine::ieCopyProgress, &one, "DoInformationEventControl--Not engouh parameters for status event"},
      {engine::ieCompressProgress, &statusWrongFirst, "DoInformationEventControl says bad first parameter"},
      {engine::ieInstallProgress, &statusWrongSecond, "DoInformationEventControl says bad second parameter"},
      {engine::ieSkipped, group, "DoInformationEventControl says bad first parameter"},
      {engine::ieNextDisk, &diskWrongFirst, "DoInformationEventControl says bad 1 parameter"},
      {engine::ieNextDisk, &diskWrongSecond, "DoInformationEventControl says bad 2 parameter"},
      {engine::ieDownloadProgress, &status, "The PO object passed to Group1 is not a TDownloadStatusParameter object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The bad event is raised from inside a run, since an idle group returns before it looks at
    // the parameter.
    group->OnBeforeInstallObjects = [&](TInstallContainer*) {
      trail.clear();
      group->DoInformationEventControl(a, c.code, c.po);
    };
    group->OnAfterInstallObjects = nullptr;
    // Unlike EAbort, an IEFileContainer leaves SetState and reaches the caller. A case that throws
    // nothing would fail at the line after the call.
    try {
      group->SetState(TInstallFileState::ifsInstall);
      ADD_FAILURE() << "no error";
    } catch (const engine::IEFileContainer& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The state is reset on the way out of an exception too, so the next case starts from an idle
    // group.
    EXPECT_EQ(group->State(), TInstallFileState::ifsNone);
  }
  // Codes that carry nothing to check pass without a parameter.
  group->OnBeforeInstallObjects = [&](TInstallContainer*) {
    // A null parameter is refused for ieReplacing and ieKept but accepted for ieInstalled, so the
    // check depends on the code.
    group->DoInformationEventControl(a, engine::ieInstalled, nullptr);
    throw vcl::EAbort();
  };
  EXPECT_NO_THROW(group->SetState(TInstallFileState::ifsInstall));
}

// ---- Install and its failure ----

TEST_F(FileObjects, FailedHelperStillEndsTheOperation) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  // FileC sits in Sub1, so its exception has to pass through Sub1, Group1 and Install1, and each
  // has to close its own run.
  form->Get<TTestFile>("FileC")->Fail = true;
  // The same exception is thrown in both passes. What changes is the compressor's flag, so the
  // "aborted" argument is shown to follow that flag and not the exception type.
  for (bool aborted : {false, true}) {
    engine::GlobalCompressor().Abort = aborted;
    trail.clear();
    EXPECT_THROW(install->SetState(TInstallFileState::ifsInstall), foundation::EAIUserAbort);
    // A failed run still sends -996 but stops there. The -989 that follows it in a successful run
    // is missing.
    EXPECT_EQ(trail.back(), "Dlg1 -996 from Install1");
    EXPECT_EQ(trail[trail.size() - 2], aborted ? "after objects Group1 aborted" : "after objects Group1");
    EXPECT_EQ(group->State(), TInstallFileState::ifsNone);
    EXPECT_EQ(install->State(), TInstallFileState::ifsNone);
  }
}

TEST_F(FileObjects, SizesCountSelectedFilesAndGroups) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  // Fills Size from StoredSize: 100 for FileA, 300 for FileB and 200 for FileC.
  for (const char* n : {"FileA", "FileB", "FileC"}) form->Get<TTestFile>(n)->ReadSourceFileInfo();
  form->Get<TTestFile>("FileA")->CompressedSize = 7;
  form->Get<TTestFile>("FileC")->CompressedSize = 5;
  // Two ways of being left out: FileB by its own Include, and Sub1 because it belongs to the full
  // install type while the current type is the default one.
  form->Get<TTestFile>("FileB")->Include = false;
  form->Get<TInstallFileGroup>("Sub1")->SetInstallTypes({engine::TInstallType::itFull});
  form->Get<TFakeInstall>("Install1")->SetCurrentInstallType(engine::TInstallType::itDefault);
  struct Case {
    std::int32_t got, want;
  };
  // The argument asks for everything, selected or not. With true the total is 100 + 300 + 200 =
  // 600, the group's own files 100 + 300 = 400 and the compressed size 7 + 5 = 12, as FileB has
  // none set. With false just FileA is left: 100, and 7 compressed.
  const Case cases[] = {
      {group->GetTotalSize(false), 100},    {group->GetTotalSize(true), 600},     {group->GetOwnFilesSize(true), 400},
      {group->GetOwnFilesSize(false), 100}, {group->GetCompressedSize(false), 7}, {group->GetCompressedSize(true), 12},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST_F(FileObjects, FindFileMatchesTheSourcePathWithoutRegardToCase) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  // The path searched for is the source folder joined with the file name, so both parts have to
  // match, here in a different case from the stored ones.
  a->SetIncludeFromDir("C:\\SRC");
  a->SetFileName("A.DLL");
  EXPECT_EQ(group->FindFile("c:\\src\\a.dll"), a);
  EXPECT_EQ(group->FindFile("c:\\src\\b.dll"), nullptr);
  // A file of a sub-group is not the group's own.
  EXPECT_EQ(group->FindFile("C.HLP"), nullptr);
}

// The group finds its files through an index: it must follow names read from the form,
// renames, moves and destruction, with code page 1252 letters folded as the file
// system folds them.
TEST_F(FileObjects, FindFileFollowsFilesThatAreRenamedMovedOrDestroyed) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* sub = form->Get<TInstallFileGroup>("Sub1");
  auto* a = form->Get<TTestFile>("FileA");
  EXPECT_EQ(group->FindFile("a.exe"), a);
  EXPECT_EQ(sub->FindFile("c.hlp"), form->Get<TTestFile>("FileC"));

  // In code page 1252, E9 is the small e with an acute accent and C9 the capital one. A hex escape
  // takes in all hex digits that follow it, so the full stop after it matters: a letter from A to
  // F there would become part of the number.
  a->SetFileName("Caf\xE9.DLL");
  EXPECT_EQ(group->FindFile("A.EXE"), nullptr);
  EXPECT_EQ(group->FindFile("CAF\xC9.dll"), a);
  // A new folder changes the search path just as a new name does: the bare name stops matching and
  // the full path takes over.
  a->SetIncludeFromDir("C:\\Src");
  EXPECT_EQ(group->FindFile("CAF\xC9.dll"), nullptr);
  EXPECT_EQ(group->FindFile("c:\\src\\caf\xE9.dll"), a);

  a->SetContainer(sub);
  EXPECT_EQ(group->FindFile("c:\\src\\caf\xE9.dll"), nullptr);
  EXPECT_EQ(sub->FindFile("c:\\src\\caf\xE9.dll"), a);
  // The form owns this file, but a component may be deleted directly: it leaves its owner and its
  // container as it goes. The group must drop it from the index then, or the next search would
  // return a dead object.
  delete a;
  EXPECT_EQ(sub->FindFile("c:\\src\\caf\xE9.dll"), nullptr);
}

// A stored form may hold two files with one source path: the first helper answers,
// and the other once the first is gone.
TEST_F(FileObjects, FindFileOfASharedPathAnswersTheFirstHelper) {
  std::string text(kInstallForm);
  // The last "end" in the text closes the form itself, so inserting before it adds FileD as one
  // more component. Its name differs from FileB's just in case, and Order 2 places it behind
  // FileB.
  text.insert(text.rfind("end"),
              "  object FileD: TTestFile\n    Container = Group1\n    FileName = 'b.dll'\n    Order = 2\n  end\n");
  auto form = Read(text);
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* b = form->Get<TTestFile>("FileB");
  EXPECT_EQ(group->FindFile("B.DLL"), b);
  // The index has to keep or find the second file with the same path. If removing FileB cleared
  // the whole entry, FileD would be lost to the search below.
  delete b;
  EXPECT_EQ(group->FindFile("B.DLL"), form->Get<TTestFile>("FileD"));
}

TEST_F(FileObjects, RemoveMissingFilesKeepsSubGroups) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  // The folder is made as "src" while the files name "C:\Src": paths of the emulated drive are
  // looked up without regard to case.
  const auto src = prefix_.driveC() / "src";
  // Just A.EXE is created, so FileB is the missing one.
  sonabird::test::WriteAll(src / "A.EXE", "a");
  for (const char* n : {"FileA", "FileB"}) form->Get<TTestFile>(n)->SetIncludeFromDir("C:\\Src");
  group->RemoveMissingFiles();
  EXPECT_EQ(HelperNames(*group), (std::vector<std::string>{"Sub1", "FileA"}));
  // A missing file is destroyed, not merely taken out of the group, so the form and the global
  // list lose it too. The two left in the list are FileA and FileC.
  EXPECT_EQ(form->FindComponent("FileB"), nullptr);
  EXPECT_EQ(engine::InstallFileList().Count(), 2);
}

// ---- Containers and defaults ----

TEST_F(FileObjects, MovingAnObjectTakesTheContainersDefaults) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* sub = form->Get<TInstallFileGroup>("Sub1");
  auto* c = form->Get<TTestFile>("FileC");
  // Settings of its own, given before the move to show that the new container's defaults replace
  // them.
  c->SetDestDir("\\Help");
  c->SetArchiveFile("help.1");
  c->SetContainer(group);
  EXPECT_EQ(HelperNames(*sub), (std::vector<std::string>{"DlgSub"}));
  // Its Order 0 equals FileA's: it goes before, and the run is renumbered.
  EXPECT_EQ(HelperNames(*group), (std::vector<std::string>{"Sub1", "FileC", "FileA", "FileB"}));
  // The file that moved in keeps 0, which pushes FileA to 1 and FileB to 2.
  EXPECT_EQ(c->Order, 0);
  EXPECT_EQ(form->Get<TTestFile>("FileB")->Order, 2);
  EXPECT_EQ(c->DestDirType(), &destSpec);
  // The folder set before the move is cleared, so the file now goes straight into the group's
  // destination.
  EXPECT_EQ(c->DestDir(), "");
  EXPECT_EQ(c->ArchiveFileType(), &archiveSpec);
  // The container-archive specifier names the archive completely.
  c->SetArchiveFile("other.1");
  // The name just assigned is not kept, because a specifier that already gives the full archive
  // path leaves no room for one.
  EXPECT_EQ(c->ArchiveFile(), "");
  // Into a container that has no archive: the container-archive specifier goes.
  auto* dlg = form->Get<TTestDialog>("Dlg1");
  (void)dlg;
  sub->SetContainer(nullptr);
  EXPECT_EQ(sub->DestDirType(), nullptr);
  EXPECT_EQ(sub->ArchiveFileType(), nullptr);
  // Another DestDirType stays when the container goes.
  TFolder folder(nullptr);
  c->SetDestDirType(&folder);
  c->SetContainer(nullptr);
  EXPECT_EQ(c->DestDirType(), &folder);
  EXPECT_EQ(c->ArchiveFileType(), nullptr);
  // Clears the reference while folder still exists. Locals are destroyed in reverse order, so
  // folder goes before the form that holds this file.
  c->SetDestDirType(nullptr);
  (void)install;
}

// The standard container specifiers ask the objects what they are: install object,
// file-related container with its archive, a group's name.
TEST_F(FileObjects, ContainerSpecifiersServeFileObjectsAndRefuseTheRest) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  TFolder dist(nullptr);
  group->SetArchiveFileType(&dist);
  group->SetArchiveFile("\\files.1");
  // The file now takes its archive from its container, so its full path is the group's: the folder
  // "C:\Dist" followed by "\files.1".
  a->SetArchiveFileType(&archiveSpec);
  EXPECT_EQ(a->GetFullArchiveFile(), "C:\\Dist\\files.1");
  EXPECT_EQ(destSpec.GetComponentDescription(*a), "Path of the <Program files> group");
  struct Refusal {
    engine::TCustomPathSpecifier& specifier;
    TComponent& component;
    std::string message;
  };
  // The second message starts with a space because it opens with the component's name, and specs
  // was never given one.
  const Refusal refusals[] = {
      {archiveSpec, *form->Get<TFakeInstall>("Install1"),
       "Cannot use ddContainerArchiveFile for Install1 unless you assign a Container"},
      {archiveSpec, specs, " must be a TInstallObject to use the psContainerArchiveFile path specifier"},
      {destSpec, *form->Get<TFakeInstall>("Install1"),
       "Cannot use ddContainerDestDir for Install1 unless you assign a Container"},
  };
  // Validate reports a refusal by throwing, so a call that returns is itself the failure.
  for (const Refusal& r : refusals) {
    try {
      r.specifier.Validate(r.component);
      ADD_FAILURE() << r.message;
    } catch (const engine::IEPathSpecifier& e) {
      EXPECT_EQ(e.Message(), r.message);
    }
  }
  // Describing never refuses: a component that is no install object gets general wording in place
  // of a group's name.
  EXPECT_EQ(destSpec.GetComponentDescription(specs), "Path of the group (container)");
}

TEST_F(FileObjects, SetOrderMovesOnlyOnChange) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* b = form->Get<TTestFile>("FileB");
  b->SetOrder(1);
  EXPECT_EQ(HelperNames(*group), (std::vector<std::string>{"Sub1", "FileA", "FileB"}));
  // Order counts places among the install files, not among the helpers. FileB with Order 0 goes
  // ahead of FileA, yet Sub1 stays in front of both.
  b->SetOrder(0);
  EXPECT_EQ(HelperNames(*group), (std::vector<std::string>{"Sub1", "FileB", "FileA"}));
  EXPECT_EQ(b->Order, 0);
  EXPECT_EQ(form->Get<TTestFile>("FileA")->Order, 1);
  // Without a container the value is kept as it is.
  TTestFile loose(nullptr);
  // With no container there is no position to take, so the 5 is dropped and Order stays at its
  // starting value of -1.
  loose.SetOrder(5);
  EXPECT_EQ(loose.Order, -1);
}

TEST_F(FileObjects, DestroyingAGroupFreesItsFilesButNotItsSubGroups) {
  auto form = Read();
  // Deleting the group directly has to tidy up in three places: the form that owns it, the
  // container that lists it and the helpers that point to it.
  delete form->Get<TInstallFileGroup>("Group1");
  EXPECT_EQ(form->FindComponent("FileA"), nullptr);
  EXPECT_EQ(form->FindComponent("FileB"), nullptr);
  auto* sub = form->Get<TInstallFileGroup>("Sub1");
  ASSERT_NE(sub, nullptr);
  // The sub-group survives without a container, and its pointer is cleared so it does not refer to
  // the destroyed group.
  EXPECT_EQ(sub->Container(), nullptr);
  EXPECT_EQ(engine::InstallFileList().Count(), 1);
  EXPECT_EQ(HelperNames(*form->Get<TFakeInstall>("Install1")), (std::vector<std::string>{"Dlg1"}));
}

TEST_F(FileObjects, NeedsNetLocationOnlyForNetDistributions) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  // One net file in the group is enough for HasNetFiles. Whether a location is then needed depends
  // on the distribution type of the install component above and on that file being included.
  form->Get<TTestFile>("FileA")->SetNet(true);
  EXPECT_TRUE(group->HasNetFiles());
  install->distributeType = engine::TDistributeType::dtTraditional;
  EXPECT_FALSE(group->NeedsNetLocation());
  install->distributeType = engine::TDistributeType::dtTraditionalNet;
  EXPECT_TRUE(group->NeedsNetLocation());
  // FileA is the one net file, so leaving it out removes the need even though the distribution
  // type still uses the net.
  form->Get<TTestFile>("FileA")->Include = false;
  EXPECT_FALSE(group->NeedsNetLocation());
}

// ---- Archives, net locations and downloads ----

// A network install location unit that serves files from a table.
class TFakeNetLink : public engine::INetLocationLink {
 public:
  // Names the base component class, so plain named components can stand for servers in these
  // tests.
  const vcl::TClassInfo& LocationClass() const override { return vcl::TComponent::StaticClass(); }
  vcl::TComponent* DefaultNetLocation() const override { return defaultLocation; }
  bool NetInstallAborted() const override { return aborted; }
  engine::TNetLoginData LoginInformation(vcl::TComponent&) const override { return login; }
  void SetDataReceivedHook(vcl::TComponent&, engine::TDataReceivedEvent newHook) override {
    // Has to be read before the move below empties newHook. Setting an empty hook makes this
    // false, which is how the tests see that the engine took its hook off again.
    hooked = static_cast<bool>(newHook);
    hook = std::move(newHook);
  }
  // The local file is written and the hook called before the flags are looked at, so a cancelled
  // or failed download has already left data behind that the engine must deal with.
  void Download(vcl::TComponent& location, const std::string& remote, const std::string& local) override {
    trail.push_back("download " + remote + " from " + location.Name());
    sonabird::test::WriteAll(*win::ResolvePath(local), "archive");
    // The hook is called without a check, so one has to be set before the download. The 7 bytes
    // are the length of "archive"; the size of 14 differs from them so that swapped arguments
    // would show in the log.
    hook(&location, remote, 7, 7, 14, "archive");
    // Set before the exception below, so with both flags on the engine sees a failure and a cancel
    // together and has to decide between them.
    if (abortDuring) aborted = true;
    if (fail) throw vcl::Exception("server gone");
  }
  vcl::TComponent* defaultLocation = nullptr;
  engine::TNetLoginData login{true, "www.sonabird.example", "/files", false};
  engine::TDataReceivedEvent hook;
  bool hooked = false;
  bool aborted = false;
  bool abortDuring = false;
  bool fail = false;
};

class NetObjects : public FileObjects {
 protected:
  // The base SetUp runs first. The engine is handed the address of link, a fixture member, which
  // stays valid through the whole test body.
  void SetUp() override {
    FileObjects::SetUp();
    engine::InstallContainerUnit().NetLocationLink = &link;
    engine::InstallContainerUnit().InstallRecordKey = "\\SOFTWARE\\Kestrine\\Install\\Install1";
  }
  // Returns an empty string when nothing is recorded, which the tests use as the sign that no
  // record was written. The subkey carries the component's name, so each object has a record of
  // its own.
  std::string RecordedLocalFile(const std::string& name) {
    std::string value;
    foundation::ReadRegString(foundation::hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1\\" + name,
                              "LocalFile", value, "");
    return value;
  }
  TFakeNetLink link;
  // Declared before the two servers because members are initialised in order and Named needs this
  // owner. The owner frees the servers, so the tests hold plain references.
  TComponent locations{nullptr};
  TComponent& ServerA = Named("ServerA");
  TComponent& ServerB = Named("ServerB");

 private:
  TComponent& Named(const char* name) {
    auto* c = new TComponent(&locations);
    c->SetName(name);
    return *c;
  }
};

TEST_F(NetObjects, FilesFindTheirLocationThroughTheirGroupThenTheDefault) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  // With nothing set on the file, its group or the link, the search ends in null and not in an
  // exception. The steps below add the default, the group's own and the file's own location, each
  // taking over from the one before.
  EXPECT_EQ(a->FindNetLocation(), nullptr);
  link.defaultLocation = &ServerA;
  EXPECT_EQ(a->FindNetLocation(), &ServerA);
  group->SetNetLocation(&ServerB);
  EXPECT_EQ(a->FindNetLocation(), &ServerB);
  a->SetNetLocation(&ServerA);
  EXPECT_EQ(a->FindNetLocation(), &ServerA);
  // A location that goes is dropped.
  delete &ServerB;
  // The group clears its pointer when the location is destroyed, so it holds no reference to a
  // dead component. ServerB must not be used after this point.
  EXPECT_EQ(group->NetLocation(), nullptr);
}

TEST_F(NetObjects, NetCachePathNamesHostAndFolder) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  try {
    group->GetNetCachePath();
    ADD_FAILURE();
  } catch (const engine::IEFileRel_NoNetLocation& e) {
    EXPECT_EQ(e.Message(), "Could not find a net install location for Group1");
  }
  group->SetNetLocation(&ServerA);
  // The slash in "/files" becomes a dash, so the remote folder turns into a single folder name
  // below the host.
  EXPECT_EQ(group->GetNetCachePath(), "www.sonabird.example\\-files");
  // A blank folder counts as none, and the name then says which kind of root is meant, depending
  // on the FTP flag.
  link.login.Directory = " ";
  link.login.FTP = true;
  EXPECT_EQ(group->GetNetCachePath(), "www.sonabird.example\\FTP Root directory");
  link.login.FTP = false;
  EXPECT_EQ(group->GetNetCachePath(), "www.sonabird.example\\HTTP Root directory");
}

TEST_F(NetObjects, DownloadRecordsTheArchiveAndTheNextRunUsesItAgain) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  install->installSource = "C:\\Dist";
  // The digest is made for the same text, "archive", that the fake link writes as the downloaded
  // file.
  sonabird::test::WriteNetDigests("C:\\Dist", {{"Group1.1", "archive"}});
  auto* group = form->Get<TInstallFileGroup>("Group1");
  group->SetNetLocation(&ServerA);
  group->OnDataReceived = [](vcl::TObject* sender, const std::string& name, std::int64_t bytes, std::int64_t total,
                             std::int64_t size, const void* buffer) {
    trail.push_back("data " + NameOf(sender) + " " + name + " " + std::to_string(bytes) + "/" + std::to_string(total) +
                    "/" + std::to_string(size) + (buffer ? " with buffer" : ""));
  };
  // The download is started from within a run, so that Install1 is active and its dialog hears
  // about it. Group1's own helpers are never installed, as the EAbort ends the run here.
  install->OnBeforeInstallObjects = [&](TInstallContainer*) {
    trail.clear();
    group->DownloadArchive();
    throw vcl::EAbort();
  };
  install->SetState(TInstallFileState::ifsInstall);
  // The -996 is sent but not the -989, since the run was cut short in Install1's own callback.
  EXPECT_EQ(trail,
            (std::vector<std::string>{"download Group1.1 from ServerA", "data Group1 Group1.1 7/7/14 with buffer",
                                      "Dlg1 -988 from Install1", "Dlg1 -996 from Install1"}));
  EXPECT_FALSE(link.hooked);
  // The local name is chosen by the engine, so the test checks its ending and then uses it to
  // compare with the registry record.
  const std::string local = group->LocalArchive;
  EXPECT_TRUE(local.ends_with(".1")) << local;
  EXPECT_EQ(RecordedLocalFile("Group1"), local);
  // The next run finds it through the install record and downloads nothing.
  trail.clear();
  // A second form stands for the next run. It gets LocalArchive while being read, from the record
  // the first one left in the registry.
  auto again = Read();
  EXPECT_EQ(again->Get<TInstallFileGroup>("Group1")->LocalArchive, local);
  std::string path;
  again->Get<TInstallFileGroup>("Group1")->GetLocalArchive(path);
  EXPECT_EQ(path, local);
  again->Get<TInstallFileGroup>("Group1")->DownloadArchive();
  // No "download" line means the link was not called, although the group in this form has no net
  // location of its own.
  EXPECT_TRUE(trail.empty());
}

TEST_F(NetObjects, CancelledDownloadLeavesNoArchiveAndNoRecord) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  group->SetNetLocation(&ServerA);
  for (bool fail : {false, true}) {
    // Download leaves aborted set, and a set flag keeps the next one from starting, so it has to
    // be cleared for each pass.
    link.aborted = false;
    link.abortDuring = true;
    link.fail = fail;
    // One pass returns normally with the cancel flag set, the other throws as well. Both have to
    // reach the caller as a user abort.
    EXPECT_THROW(group->DownloadArchive(), foundation::EAIUserAbort);
    EXPECT_EQ(group->LocalArchive, "");
    EXPECT_FALSE(link.hooked);
    EXPECT_EQ(RecordedLocalFile("Group1"), "");
  }
  // A plain failure goes on as it is and records nothing.
  link.aborted = link.abortDuring = false;
  // The fail flag is still true from the last pass, and with the cancel flags off the link's own
  // exception comes through unchanged.
  EXPECT_THROW(group->DownloadArchive(), vcl::Exception);
  EXPECT_EQ(RecordedLocalFile("Group1"), "");
  std::string path;
  EXPECT_THROW(group->GetLocalArchive(path), engine::IEFileContainer);
}

// The copy window's cancel, given during an earlier extraction or download of the run,
// keeps every later download from starting.
TEST_F(NetObjects, NoDownloadStartsAfterTheUsersCancel) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  group->SetNetLocation(&ServerA);
  // There are two separate sources of a cancel, the run's and the download link's. Both are
  // cleared at the top of each pass so that each is shown to be enough by itself.
  const struct Case {
    const char* what;
    std::function<void()> cancel;
  } cases[] = {{"the run's cancel", [] { engine::CancelRun(); }},
               {"the download's cancel", [&] { link.aborted = true; }}};
  for (const Case& c : cases) {
    engine::ClearRunAbort();
    link.aborted = false;
    trail.clear();
    c.cancel();
    EXPECT_THROW(group->DownloadArchive(), foundation::EAIUserAbort) << c.what;
    // An empty trail shows that the check comes before the link is called, not after a download
    // that is then thrown away.
    EXPECT_TRUE(trail.empty()) << c.what;
    EXPECT_EQ(group->LocalArchive, "") << c.what;
    EXPECT_FALSE(link.hooked) << c.what;
  }
  // The run's cancel is not held by this fixture, so it is cleared here and does not carry over
  // into later tests.
  engine::ClearRunAbort();
}

TEST_F(NetObjects, DownloadRefusals) {
  auto form = Read();
  auto* group = form->Get<TInstallFileGroup>("Group1");
  struct Case {
    vcl::TComponent* own;
    vcl::TComponent* fallback;
    bool filledIn;
    std::string message;
  };
  // When the login is not filled in, the message depends on where the location came from: the
  // group's own property in the second case, the default in the third. With neither, the search
  // itself fails and the login is not reached.
  const Case cases[] = {
      {nullptr, nullptr, true, "Could not find a net install location for Group1"},
      {&ServerA, nullptr, false,
       "Group1 could not install itself because the TNetLocation component's properties, in the NetLocation "
       "property, have not been filled in"},
      {nullptr, &ServerB, false,
       "Group1 could not install itself because the LoginInformation property of the TInstall component has not "
       "been properly filled in"},
  };
  for (const Case& c : cases) {
    // Assigning null in the first and third case also removes a location set by the case before.
    group->SetNetLocation(c.own);
    link.defaultLocation = c.fallback;
    link.login.FilledIn = c.filledIn;
    try {
      group->DownloadArchive();
      ADD_FAILURE() << c.message;
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Options 46 pack everything locally, excluded files too; 54 sends every file to a net archive.
TEST_F(NetObjects, CompressChoosesEachHelpersArchiveAndGivesItBack) {
  auto form = Read();
  auto* install = form->Get<TFakeInstall>("Install1");
  auto* group = form->Get<TInstallFileGroup>("Group1");
  auto* a = form->Get<TTestFile>("FileA");
  auto* b = form->Get<TTestFile>("FileB");
  TFolder dist(nullptr);
  group->SetArchiveFileType(&dist);
  group->SetArchiveFile("\\files.1");
  group->SetNetLocation(&ServerA);
  // The group's folder takes the place of the drive: "C:\Build\a.1" is packed into
  // "C:\Dist\Build\a.1".
  a->SetArchiveFile("C:\\Build\\a.1");
  a->SetNet(true);
  // FileB and Sub1 are both left out of the installation but are still expected among the packed
  // files for both option sets.
  b->Include = false;
  b->SetArchiveFileType(&archiveSpec);
  form->Get<TInstallFileGroup>("Sub1")->Include = false;
  form->Get<TInstallFileGroup>("Sub1")->SetArchiveFileType(&archiveSpec);
  form->Get<TTestFile>("FileC")->SetArchiveFileType(&archiveSpec);
  link.defaultLocation = &ServerB;
  group->OnBeforeProcess = [](TInstallContainer* c) { trail.push_back("before " + c->Name()); };
  // Put together from the group's folder, the cache path of its net location and the component's
  // name with ".1". FileC sits in Sub1 and so goes to "Sub1.1" beside it.
  const std::string net = "C:\\Dist\\www.sonabird.example\\-files\\Group1.1";
  struct Case {
    std::uint64_t options;
    std::vector<std::string> packed;
  };
  // 46 is 2 + 4 + 8 + 32 and 54 is 2 + 4 + 16 + 32, so the two differ in having 8 or 16. FileA
  // keeps its own archive name in the first set, while in the second it shares the net archive.
  const Case cases[] = {
      {46,
       {"before Group1", "pack FileC into C:\\Dist\\files.1", "pack FileA into C:\\Dist\\Build\\a.1",
        "pack FileB into C:\\Dist\\files.1"}},
      {54,
       {"before Group1", "pack FileC into C:\\Dist\\www.sonabird.example\\-files\\Sub1.1", "pack FileA into " + net,
        "pack FileB into " + net}},
  };
  for (const Case& c : cases) {
    trail.clear();
    group->Compress(engine::TCompressOptions::FromBits(c.options));
    // Both dialogs have names starting with "Dlg", so this leaves the packing steps and the
    // group's own event.
    std::erase_if(trail, [](const std::string& t) { return t.starts_with("Dlg"); });
    EXPECT_EQ(trail, c.packed) << c.options;
    // Packing changes the archive settings and Include of the helpers for a while. These lines
    // check that they are given back, so the second case starts from the same settings as the
    // first.
    EXPECT_EQ(a->ArchiveFile(), "C:\\Build\\a.1");
    EXPECT_EQ(a->ArchiveFileType(), nullptr);
    EXPECT_EQ(b->ArchiveFileType(), &archiveSpec);
    EXPECT_FALSE(b->Include);
    EXPECT_EQ(group->State(), TInstallFileState::ifsNone);
  }
  // Asks for 8 and 16 together, the two bits that tell the sets above apart, and this is refused.
  EXPECT_THROW(group->Compress(engine::TCompressOptions::FromBits(8 | 16)), engine::IEFileContainer);
  // An excluded group only says it starts and ends.
  trail.clear();
  group->Include = false;
  group->Compress({});
  // The handler for the start is still called, but no "pack" line follows.
  EXPECT_EQ(trail, (std::vector<std::string>{"before Group1"}));
  (void)install;
}

}  // namespace
