/*
 * Checks how install objects form a tree: how they sort their helpers, run through Process, are
 * chosen by install type, send notices to dialogs and leave the engine's lists when destroyed.
 * Small test classes write each call they trace into one shared trail, so a single comparison
 * covers both which calls came and in what order. Trees are built in code or read from form text,
 * which needs the classes registered by the fixture and a live engine session. The later tests do
 * without that fixture and cover starting and stopping the engine, finding its folder through the
 * registry, and the parameter objects that carry progress figures.
 */
#include "engine/cmp_TInstallContainer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/cmp_TTranslateControls.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Registry.h"
#include "install_fixture.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/sysutils.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using engine::TInstallContainer;
using engine::TInstallType;
using engine::TInstallTypeSet;
using sonabird::test::TFakeInstall;
using vcl::TComponent;

// Shared by the test classes and the form's event handlers. SetUp empties it, and Read empties it
// again once a form is loaded, so that entries made during loading do not count.
std::vector<std::string> trail;

// An install object as the other units make them.
class TTestObject : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TTestObject(TComponent* owner) : TInstallObject(owner) { AutoProcess = true; }
  // The registered type decides where a helper stands among the others. A plain TInstallContainer
  // has none and is refused by AddHelper.
  int GetRegisteredType() const override { return engine::rtInstallFile; }
  // The entry is written before the inherited step, so a container shows up in the trail ahead of
  // its helpers.
  void Install() override {
    trail.push_back("install " + Name());
    TInstallContainer::Install();
  }
  void WriteUninstallInformation(const std::string& key) override { trail.push_back("log " + Name() + " " + key); }
};

// Differs from its parent in the registered type alone, which puts it before files in a helper
// list.
class TTestGroup : public TTestObject {
 public:
  VCL_DECLARE_CLASS()
  using TTestObject::TTestObject;
  int GetRegisteredType() const override { return engine::rtFileContainer; }
};

// Sorts after files and before dialogs; otherwise it behaves like its parent.
class TTestLink : public TTestObject {
 public:
  VCL_DECLARE_CLASS()
  using TTestObject::TTestObject;
  int GetRegisteredType() const override { return engine::rtShellLink; }
};

// With AutoProcess off, a container's Process does not install it; a dialog appears in the trail
// through the notices it receives. It sorts last.
class TTestDialog : public TTestObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TTestDialog(TComponent* owner) : TTestObject(owner) { AutoProcess = false; }
  int GetRegisteredType() const override { return engine::rtDialog; }
  void Notify(vcl::TObject* sender, int code, vcl::TObject* po) override {
    // The cast is unchecked, so a sender has to be a component. In these tests the senders are
    // containers.
    std::string entry =
        "notify " + Name() + " " + std::to_string(code) + " from " + static_cast<TComponent*>(sender)->Name();
    // The parameter may be null or of another type; the cast then gives null and the entry goes
    // without a text.
    if (auto* m = dynamic_cast<engine::TMessageParameter*>(po)) entry += " '" + m->Text + "'";
    trail.push_back(entry);
  }
};

// Returns the builder unfinished, so the caller can publish properties before calling Build.
// Creatable lets the form reader make an instance from the class name.
template <class T>
vcl::TClassBuilder<T> Describe(const char* name, const vcl::TClassInfo& parent) {
  vcl::TClassBuilder<T> b(name, &parent);
  b.Creatable();
  return b;
}

// Built once, on the first call, so the reference stays valid for registration and comparison. The
// properties published here are those the form texts may set; the derived test classes get them
// through their parent.
const vcl::TClassInfo& TTestObject::StaticClass() {
  static const vcl::TClassInfo info = [] {
    auto b = Describe<TTestObject>("TTestObject", engine::TInstallObject::StaticClass());
    engine::PublishContainer(b);
    engine::PublishOrder(b);
    engine::PublishInclude(b);
    engine::PublishInstallTypes(b);
    engine::PublishDestDir(b);
    engine::PublishDestDirType(b);
    engine::PublishProcessEvents(b);
    return b.Build();
  }();
  return info;
}
const vcl::TClassInfo& TTestGroup::StaticClass() {
  static const vcl::TClassInfo info = Describe<TTestGroup>("TTestGroup", TTestObject::StaticClass()).Build();
  return info;
}
const vcl::TClassInfo& TTestLink::StaticClass() {
  static const vcl::TClassInfo info = Describe<TTestLink>("TTestLink", TTestObject::StaticClass()).Build();
  return info;
}
const vcl::TClassInfo& TTestDialog::StaticClass() {
  static const vcl::TClassInfo info = Describe<TTestDialog>("TTestDialog", TTestObject::StaticClass()).Build();
  return info;
}

// A path specifier with a fixed answer and no trailing backslash, for the test that joins it with
// DestDir.
class TFolder : public engine::TCustomPathSpecifier {
 public:
  VCL_DECLARE_CLASS()
  using TCustomPathSpecifier::TCustomPathSpecifier;
  std::string GetPath(TComponent&) override { return "C:\\Program Files"; }
};
const vcl::TClassInfo& TFolder::StaticClass() {
  static const vcl::TClassInfo info = Describe<TFolder>("TFolder", engine::TCustomPathSpecifier::StaticClass()).Build();
  return info;
}

class TTestForm : public sonabird::test::TTestFormBase<> {
 public:
  VCL_DECLARE_CLASS()
  explicit TTestForm(TComponent* owner) : TTestFormBase(owner) {
    using Event = engine::TInstallContainerNotifyEvent;
    PublishMethod<vcl::TNotifyEvent>("FormCreate", [](vcl::TObject*) { trail.push_back("FormCreate"); });
    PublishMethod<Event>("Skip", [](TInstallContainer* c) {
      trail.push_back("skip " + c->Name());
      // Raises the silent exception after the entry is written, so the trail proves the handler
      // ran even though the object is then skipped.
      vcl::Abort();
    });
    PublishMethod<Event>("Before", [](TInstallContainer* c) { trail.push_back("before " + c->Name()); });
    PublishMethod<Event>("After", [](TInstallContainer* c) { trail.push_back("after " + c->Name()); });
  }
};
const vcl::TClassInfo& TTestForm::StaticClass() { return FormClass<TTestForm>("TTestForm"); }

// Registers the test classes for the length of one test. TFragile is not among them, because it is
// made in code and never read from a form text.
class InstallContainer : public ::testing::Test {
 protected:
  // The form reader finds classes by name, so they have to be registered before the first Read.
  void SetUp() override {
    trail.clear();
    for (auto* c : classes) vcl::RegisterClass(*c);
  }
  // Class registration is shared by the whole program, so the names are taken out again for the
  // tests that follow.
  void TearDown() override {
    for (auto* c : classes) vcl::UnregisterClass(*c);
  }
  // The caller owns the form, and the form owns the objects read with it.
  std::unique_ptr<TTestForm> Read(std::string_view text) {
    auto form = vcl::CreateRootComponent<TTestForm>(vcl::TFormText{"install.dfm", text});
    trail.clear();
    return form;
  }
  // Gives "name:Order" in list order, so an expectation shows a wrong position and a wrong number
  // alike.
  static std::vector<std::string> HelperNames(const TInstallContainer& c) {
    std::vector<std::string> names;
    for (int i = 0; i < c.HelperCount(); ++i)
      names.push_back(c.Helpers(i)->Name() + ":" + std::to_string(c.Helpers(i)->Order));
    return names;
  }

  engine::TEngineSession session;
  const vcl::TClassInfo* classes[5] = {&TTestObject::StaticClass(), &TTestGroup::StaticClass(),
                                       &TTestLink::StaticClass(), &TTestDialog::StaticClass(), &TFolder::StaticClass()};
};

// Helpers join while references are resolved, after their Order was read.
TEST_F(InstallContainer, ReadingSortsHelpersByTypeAndStoredOrderWithoutRenumbering) {
  // Install1 comes last, so each Container is a forward reference, resolved after the objects have
  // been read. The files are stored out of order, and F1 gives its Order before its Container,
  // which must make no difference.
  auto form = Read(R"(object Form: TTestForm
  object D1: TTestDialog
    Container = Install1
  end
  object L1: TTestLink
    Container = Install1
  end
  object F0: TTestObject
    Container = Install1
    Order = 0
  end
  object F1: TTestObject
    Order = 1
    Container = Install1
  end
  object F3: TTestObject
    Container = Install1
    Order = 3
  end
  object F2: TTestObject
    Container = Install1
    Order = 2
  end
  object F7: TTestObject
    Container = Install1
    Order = 7
  end
  object F6: TTestObject
    Container = Install1
    Order = 6
  end
  object F5: TTestObject
    Container = Install1
    Order = 5
  end
  object F4: TTestObject
    Container = Install1
    Order = 4
  end
  object L2: TTestLink
    Container = Install1
  end
  object G1: TTestGroup
    Container = Install1
    Order = 9
  end
  object Install1: TTestGroup
  end
end)");
  auto* install = form->Get<TTestGroup>("Install1");
  // Stored numbers survive: G1 keeps 9 although it is the one group. L1 and L2 have no stored
  // Order, stay at -1 and keep the order of the text.
  EXPECT_EQ(HelperNames(*install), (std::vector<std::string>{"G1:9", "F0:0", "F1:1", "F2:2", "F3:3", "F4:4", "F5:5",
                                                             "F6:6", "F7:7", "L1:-1", "L2:-1", "D1:-1"}));

  // Outside reading a change of Order re-sorts and renumbers every run.
  form->Get<TTestObject>("F5")->SetOrder(0);
  // F5 takes 0 and stands before F0, which moves to 1; F1 to F4 become 2 to 5, while F6 and F7
  // keep 6 and 7. Each type has its own numbering from 0, so G1 drops from 9 to 0 and the links
  // get 0 and 1.
  EXPECT_EQ(HelperNames(*install), (std::vector<std::string>{"G1:0", "F5:0", "F0:1", "F1:2", "F2:3", "F3:4", "F4:5",
                                                             "F6:6", "F7:7", "L1:0", "L2:1", "D1:0"}));
}

TEST_F(InstallContainer, HelpersOfEveryKindStandInTypeOrderWhateverTheJoiningOrder) {
  TTestForm form(nullptr);
  auto* install = new TTestGroup(&form);
  install->SetName("Install1");
  // Joined in the reverse of the type order, so the expected list cannot come from merely
  // appending.
  const std::vector<std::pair<const char*, TTestObject*>> joins = {{"Dialog", new TTestDialog(&form)},
                                                                   {"Link", new TTestLink(&form)},
                                                                   {"File", new TTestObject(&form)},
                                                                   {"Group", new TTestGroup(&form)}};
  for (auto& [name, obj] : joins) {
    obj->SetName(name);
    obj->SetContainer(install);
  }
  // Each helper is the one object of its type, so each gets the number 0.
  EXPECT_EQ(HelperNames(*install), (std::vector<std::string>{"Group:0", "File:0", "Link:0", "Dialog:0"}));

  // Joining outside reading with a taken Order goes before the holder of it.
  auto* second = new TTestObject(&form);
  second->SetName("Second");
  // Written to the field directly, before the object has a container, so no list is sorted until
  // SetContainer runs.
  second->Order = 0;
  second->SetContainer(install);
  // Second asked for 0, which File held, so File moves to 1. The other types keep their numbers.
  EXPECT_EQ(HelperNames(*install), (std::vector<std::string>{"Group:0", "Second:0", "File:1", "Link:0", "Dialog:0"}));
}

TEST_F(InstallContainer, AddHelperRefusesNilItselfAndItsOwnContainerAndChangesNothing) {
  TTestForm form(nullptr);
  auto* outer = new TTestGroup(&form);
  outer->SetName("Outer");
  auto* inner = new TTestGroup(&form);
  inner->SetName("Inner");
  // With inner inside outer, adding outer to inner would close a ring; that is the third case
  // below.
  inner->SetContainer(outer);
  struct Case {
    TInstallContainer* obj;
    const char* message;
  } cases[] = {{nullptr, "Cannot add a blank base helper component to Inner"},
               {inner, "Circular reference"},
               {outer, "Circular reference"}};
  // The count is checked after each refusal, so a helper that was added before the error would be
  // noticed.
  for (const auto& c : cases) {
    try {
      inner->AddHelper(c.obj);
      ADD_FAILURE() << c.message;
    } catch (const engine::IEInstallContainer& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(inner->HelperCount(), 0);
  }
  // Declared after the form and therefore destroyed first, while its owner still exists.
  TInstallContainer bare(&form);
  try {
    outer->AddHelper(&bare);
    ADD_FAILURE();
  } catch (const engine::IEInstallContainer& e) {
    EXPECT_EQ(e.Message(), "Class must declare a registered type");
  }
  EXPECT_EQ(HelperNames(*outer), (std::vector<std::string>{"Inner:0"}));
  try {
    // Outer has one helper, so 1 is the first index out of range.
    outer->Helpers(1);
    ADD_FAILURE();
  } catch (const engine::IEInstallContainer& e) {
    EXPECT_EQ(
        e.Message(),
        "Tried to reference a helper component in the following component: Outer. The following index was used: 1");
  }
  // Comp counts objects of derived classes too: inner is a TTestGroup and is also found as a
  // TTestObject. An index past the last match raises instead of giving null.
  EXPECT_EQ(outer->CompCount(TTestGroup::StaticClass()), 1);
  EXPECT_EQ(outer->Comp(0, TTestObject::StaticClass()), inner);
  EXPECT_THROW(outer->Comp(1, TTestGroup::StaticClass()), engine::IEInstallContainer);
}

TEST_F(InstallContainer, ProcessHonoursIncludeInstallTypesAndTheSilentAbort) {
  auto form = Read(R"(object Form: TTestForm
  object Install1: TTestGroup
    InstallTypes = [itFull, itDefault]
    OnBeforeProcess = Before
    OnAfterProcess = After
  end
  object Dlg1: TTestDialog
    Container = Install1
  end
  object Kept: TTestObject
    Container = Install1
    Order = 0
  end
  object Excluded: TTestObject
    Container = Install1
    Order = 1
    Include = False
    OnBeforeProcess = Before
  end
  object FullOnly: TTestObject
    Container = Install1
    Order = 2
    InstallTypes = [itFull]
  end
  object Skipped: TTestObject
    Container = Install1
    Order = 3
    OnBeforeProcess = Skip
  end
  object Last: TTestObject
    Container = Install1
    Order = 4
  end
  object Link: TTestLink
    Container = Install1
  end
  object Dlg2: TTestDialog
    Container = Install1
  end
end)");
  TFakeInstall fake;
  fake.distributeType = engine::TDistributeType::dtWeb;
  auto* install = form->Get<TTestGroup>("Install1");
  // Set on the container and passed down to its helpers, as the check on Last shows.
  install->SetCurrentInstallType(TInstallType::itDefault);
  EXPECT_EQ(form->Get<TTestObject>("Last")->CurrentInstallType(), TInstallType::itDefault);
  install->Process();
  const std::string key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";
  // Both dialogs are told before the installation starts and again after it has ended. Excluded
  // still runs its before-handler but is neither installed nor logged. FullOnly has no handler and
  // leaves no entry. The abort in Skipped ends that object alone, so Last and Link follow.
  // Install1 is logged after its helpers.
  EXPECT_EQ(trail, (std::vector<std::string>{"before Install1", "notify Dlg1 -990 from Install1",
                                             "notify Dlg2 -990 from Install1", "notify Dlg1 -999 from Install1",
                                             "notify Dlg2 -999 from Install1",         //
                                             "install Install1",                       //
                                             "install Kept", "log Kept " + key,        //
                                             "before Excluded",                        //
                                             "skip Skipped",                           //
                                             "install Last", "log Last " + key,        //
                                             "install Link", "log Link " + key,        //
                                             "log Install1 " + key, "after Install1",  //
                                             "notify Dlg1 -989 from Install1", "notify Dlg2 -989 from Install1"}));
  // Processed is set just for objects that were really installed; an excluded, unselected or
  // aborted object and a dialog stay false.
  for (auto [name, processed] : {std::pair{"Kept", true},
                                 {"Excluded", false},
                                 {"FullOnly", false},
                                 {"Skipped", false},
                                 {"Last", true},
                                 {"Dlg1", false}})
    EXPECT_EQ(form->Get<TTestObject>(name)->Processed, processed) << name;
}

TEST_F(InstallContainer, InstallTypeSelection) {
  using S = TInstallTypeSet;
  // With itCustom or itAlways as the current type an object is selected whatever its own types
  // are. Otherwise its set must contain the current type or itAlways: itDefault against {itFull}
  // fails, itCompact against {itAlways} passes.
  struct Case {
    TInstallType current;
    S types;
    bool selected;
  } cases[] = {
      {TInstallType::itCustom, S{TInstallType::itFull}, true},
      {TInstallType::itAlways, S{TInstallType::itFull}, true},
      {TInstallType::itDefault, S{TInstallType::itFull}, false},
      {TInstallType::itDefault, S{TInstallType::itFull, TInstallType::itDefault}, true},
      {TInstallType::itCompact, S{TInstallType::itAlways}, true},
  };
  TTestForm form(nullptr);
  auto* obj = new TTestObject(&form);
  for (const auto& c : cases) {
    // What SetInstallTypes stores depends on the set already there, so each case starts from the
    // same one.
    obj->SetInstallTypes(TInstallTypeSet{TInstallType::itAlways});
    obj->SetInstallTypes(c.types);
    obj->SetCurrentInstallType(c.current);
    EXPECT_EQ(obj->IsSelected(), c.selected);
  }
  // The last case left the object selected, so the change to false is due to Include alone.
  obj->Include = false;
  EXPECT_FALSE(obj->IsSelected());
}

TEST_F(InstallContainer, SetInstallTypesKeepsAlwaysApartFromTheOthers) {
  using S = TInstallTypeSet;
  const auto A = TInstallType::itAlways, F = TInstallType::itFull, D = TInstallType::itDefault;
  // Whichever side is newly added wins. {F} given {F, A} becomes {A}, while {A} given {A, F}
  // becomes {F}. An empty set leaves {A} in place, and sets without A are stored as given.
  struct Case {
    S before, value, after;
  } cases[] = {
      {S{A}, S{}, S{A}}, {S{F}, S{F, A}, S{A}}, {S{A}, S{A, F}, S{F}}, {S{A}, S{A}, S{A}}, {S{F}, S{F, D}, S{F, D}},
  };
  TTestForm form(nullptr);
  auto* obj = new TTestObject(&form);
  for (const auto& c : cases) {
    obj->SetInstallTypes(S{A});
    obj->SetInstallTypes(c.before);
    // Stops the test if the starting set was not reached, since the result would then say nothing
    // about the transition.
    ASSERT_EQ(obj->InstallTypes(), c.before);
    obj->SetInstallTypes(c.value);
    EXPECT_EQ(obj->InstallTypes().Bits(), c.after.Bits());
  }
}

TEST_F(InstallContainer, BroadcastReachesOnlyTheSendersOwnDialogsInListOrder) {
  TTestForm form(nullptr);
  // Returns the type it was given, so the result can be used directly as the container of the next
  // object. The name is set before joining.
  auto make = [&](auto* obj, const char* name, TTestObject* container) {
    obj->SetName(name);
    if (container) obj->SetContainer(container);
    return obj;
  };
  auto* install = make(new TTestGroup(&form), "Install1", nullptr);
  make(new TTestDialog(&form), "Manager1", install);
  make(new TTestObject(&form), "File", install);
  make(new TTestDialog(&form), "Manager2", install);
  auto* group = make(new TTestGroup(&form), "Group", install);
  make(new TTestDialog(&form), "GroupDialog", group);

  // GroupDialog alone hears this; the dialogs of the outer Install1 do not.
  group->Broadcast(group, engine::ncInstallFileGroup, nullptr);
  // Pushing sends a notice with the text, popping one without it. File stands in the same
  // container and receives neither.
  install->PushStatusMessage("Reading archive");
  install->PopStatusMessage();
  EXPECT_EQ(trail, (std::vector<std::string>{
                       "notify GroupDialog -992 from Group", "notify Manager1 -974 from Install1 'Reading archive'",
                       "notify Manager2 -974 from Install1 'Reading archive'", "notify Manager1 -973 from Install1",
                       "notify Manager2 -973 from Install1"}));
  trail.clear();
  TInstallContainer lonely(&form);
  // A container without dialogs is a valid sender; the notice simply reaches nobody.
  lonely.Broadcast(&lonely, engine::ncGoodInstall, nullptr);
  EXPECT_TRUE(trail.empty());
}

TEST_F(InstallContainer, FullDestDirJoinsTheSpecifierAndDropsOneTrailingBackslash) {
  TTestForm form(nullptr);
  auto* obj = new TTestObject(&form);
  // "C:\\Target\\" loses its last backslash, and an empty DestDir stays empty rather than failing
  // on a missing last character.
  obj->SetDestDir("C:\\Target\\");
  EXPECT_EQ(obj->GetFullDestDir(), "C:\\Target");
  obj->SetDestDir("");
  EXPECT_EQ(obj->GetFullDestDir(), "");
  {
    // This form ends with the block and destroys the folder while obj still refers to it, so obj
    // has to be told or it would keep a dangling pointer.
    TTestForm other(nullptr);
    auto* folder = new TFolder(&other);
    obj->SetDestDirType(folder);
    obj->SetDestDir("\\Quorvane\\");
    // The specifier gives "C:\\Program Files" and DestDir adds "\\Quorvane\\"; the joint gets no
    // second backslash and the last one is dropped.
    EXPECT_EQ(obj->GetFullDestDir(), "C:\\Program Files\\Quorvane");
  }
  // The specifier's form went away and told the object.
  EXPECT_EQ(obj->DestDirType(), nullptr);
  // DestDir kept its value, so without a specifier it stands alone.
  EXPECT_EQ(obj->GetFullDestDir(), "\\Quorvane");
}

TEST_F(InstallContainer, EngineWideQueriesAndLists) {
  // With no install present the queries fall back to fixed answers instead of raising.
  EXPECT_EQ(engine::GetDistributeType(), engine::TDistributeType::dtTraditionalNet);
  EXPECT_FALSE(engine::IsResumingInstall());
  {
    // The fake answers for the length of this block and is gone again at its end.
    TFakeInstall fake;
    fake.distributeType = engine::TDistributeType::dtWeb;
    EXPECT_EQ(engine::GetDistributeType(), engine::TDistributeType::dtWeb);
    EXPECT_TRUE(engine::IsResumingInstall());
  }

  try {
    engine::ContainerList().Add(nullptr);
    ADD_FAILURE();
  } catch (const engine::IEContainerList& e) {
    EXPECT_EQ(e.Message(), "Cannot add a blank entry to the TInstallContainerList object");
  }
  // The list of install files reports a null entry with an exception class of its own.
  EXPECT_THROW(engine::InstallFileList().Add(nullptr), engine::IECustomInstallFileList);
  {
    TTestForm form(nullptr);
    new TTestObject(&form);
    // Constructing an install object enters it in the list, and destroying the form that owns it
    // takes it out. The path specifiers that come with it are not counted here.
    EXPECT_EQ(engine::ContainerList().Count(), 1);
  }
  EXPECT_EQ(engine::ContainerList().Count(), 0);
  EXPECT_TRUE(engine::InstallContainerUnit().RaiseRegistrationErrors);
}

// Told that its container is gone, it destroys itself and perhaps another container.
class TFragile : public TTestObject {
 public:
  VCL_DECLARE_CLASS()
  using TTestObject::TTestObject;
  void ContainerRemoved(TInstallContainer* obj) override {
    // Decided before the inherited call, so the answer does not depend on what that call leaves in
    // Container.
    const bool mine = obj == Container();
    TTestObject::ContainerRemoved(obj);
    if (!mine) return;
    // Destroying the victim sends another round of removals while the first is still running. That
    // one names the victim and not this object's container, so it returns early above and does not
    // recurse. A null victim is fine for delete.
    delete victim;
    // Has to be the last statement, since no member may be touched afterwards.
    delete this;
  }
  TInstallContainer* victim = nullptr;
};
const vcl::TClassInfo& TFragile::StaticClass() {
  static const vcl::TClassInfo info = Describe<TFragile>("TFragile", TTestObject::StaticClass()).Build();
  return info;
}

TEST_F(InstallContainer, DestructionTellsEveryLiveContainerWhileReceiversDestroyThemselves) {
  TTestForm form(nullptr);
  std::vector<TTestObject*> survivors;
  survivors.push_back(new TTestObject(&form));
  auto* box = new TTestGroup(&form);
  std::vector<TTestObject*> victims;
  // Makes 12 fragile helpers, victims at 0, 3, 6 and 9, and survivors at 1, 5 and 9. With the one
  // made before the loop and the late one below, five objects have to remain.
  for (int i = 0; i < 12; ++i) {
    if (i % 3 == 0) victims.push_back(new TTestObject(&form));
    auto* fragile = new TFragile(&form);
    fragile->SetContainer(box);
    if (i % 4 == 1) survivors.push_back(new TTestObject(&form));
  }
  // Victims stand before and after the receivers that destroy them.
  for (std::size_t i = 0; i < victims.size(); ++i) {
    // Takes the helpers at 0, 2, 4 and 6, which leaves index 1 free for the last victim.
    auto* fragile = dynamic_cast<TFragile*>(box->Helpers(static_cast<int>(i * 2)));
    fragile->victim = victims[i];
  }
  auto* late = new TTestObject(&form);
  survivors.push_back(late);
  // Created last of all, so an early receiver destroys an object from the far end while the
  // notices are still going round.
  auto* lastVictim = new TTestObject(&form);
  dynamic_cast<TFragile*>(box->Helpers(1))->victim = lastVictim;

  // One delete removes the box, its 12 helpers and the 5 victims, leaving 5 of 23 install objects.
  delete box;
  EXPECT_EQ(engine::ContainerList().Count(), static_cast<int>(survivors.size()));
  // The form's first install object brought the standard path specifiers.
  EXPECT_EQ(form.ComponentCount(), static_cast<int>(survivors.size() + engine::StandardSpecifierClasses().size()));
  for (auto* s : survivors) EXPECT_TRUE(engine::ContainerList().Contains(s));
}

TEST_F(InstallContainer, FreeHelpersDestroysOneKindLastFirst) {
  TTestForm form(nullptr);
  auto* box = new TTestGroup(&form);
  for (int i = 0; i < 3; ++i) (new TTestObject(&form))->SetContainer(box);
  (new TTestLink(&form))->SetContainer(box);
  // The links go first because TTestLink descends from TTestObject; the count of 3 then shows that
  // freeing one kind spares the others.
  box->FreeHelpers(TTestLink::StaticClass());
  EXPECT_EQ(box->HelperCount(), 3);
  box->FreeHelpers(TTestObject::StaticClass());
  EXPECT_EQ(box->HelperCount(), 0);
  // What remains is the box itself and the standard specifiers.
  EXPECT_EQ(form.ComponentCount(), static_cast<int>(1 + engine::StandardSpecifierClasses().size()));
}

TEST(EngineStartup, StartsOnceAndStopsCleanly) {
  engine::StartEngine();
  // A second start raises instead of nesting, so each start needs its own stop.
  EXPECT_THROW(engine::StartEngine(), vcl::Exception);
  // Without an owner the compressor is not freed by any form; it lasts until the engine stops.
  EXPECT_EQ(engine::GlobalCompressor().Owner(), nullptr);
  EXPECT_FALSE(engine::GlobalCompressor().Abort);
  EXPECT_EQ(vcl::FindClass("TKtrnCompress"), &compressor::TKtrnCompress::StaticClass());
  // Spelled in lower case on purpose: class names are found without regard to case.
  EXPECT_EQ(vcl::FindClass("tversionresource"), &foundation::TVersionResource::StaticClass());
  EXPECT_EQ(vcl::FindClass("TTranslator"), &foundation::TTranslator::StaticClass());
  EXPECT_EQ(vcl::FindClass("TTranslateBitBtn"), &foundation::TTranslateBitBtn::StaticClass());
  EXPECT_EQ(vcl::FindClass("TNetInstallLocation"), &netlocation::TNetInstallLocation::StaticClass());
  EXPECT_FALSE(netlocation::NetInstallAborted());
  EXPECT_EQ(vcl::FindClass("TpsMainArchiveFile"), &engine::TpsMainArchiveFile::StaticClass());
  EXPECT_EQ(vcl::FindClass("TPathSpecifier"), &engine::TPathSpecifier::StaticClass());
  // Starting registers the specifier classes but creates no specifier yet.
  EXPECT_EQ(engine::StandardPathSpecList().Count(), 0);
  engine::StopEngine();
  // After the stop the global lists raise when asked for, and the class names are no longer found.
  EXPECT_THROW(engine::ContainerList(), vcl::Exception);
  EXPECT_THROW(engine::PathSpecifierList(), vcl::Exception);
  EXPECT_EQ(vcl::FindClass("TpsWindow"), nullptr);
  EXPECT_THROW(engine::GlobalCompressor(), vcl::Exception);
  EXPECT_EQ(vcl::FindClass("TKtrnCompress"), nullptr);
  EXPECT_EQ(vcl::FindClass("TNetInstallLocation"), nullptr);
  // A second stop must do nothing and raise nothing.
  engine::StopEngine();
}

// The shared reader is made at start-up and freed at the end; a test that re-points
// it leaves nothing behind for the next.
TEST(EngineStartup, SharedVersionReaderLivesWithTheEngine) {
  {
    engine::TEngineSession session;
    foundation::SharedVersionResource().SetFileName("C:\\elsewhere.dll");
  }
  EXPECT_NE(foundation::SharedVersionResource().FileName(), "C:\\elsewhere.dll");
  // The check above asked for a reader outside any session, so no engine stop would free it.
  foundation::ResetSharedVersionResource();
}

class EngineDirectory : public sonabird::test::PrefixTest {
 protected:
  // The engine folder is looked up through this value of the current user's registry, which lies
  // in the test prefix.
  void SetSearchPath(const std::string& path) {
    foundation::WriteRegString(foundation::hkCurrentUser, engine::DefaultLibrarySettingsKey, "SearchPath", path);
  }
  // The marker counts by its presence; its content is empty.
  void Mark(const std::string& folder) { sonabird::test::WriteAll(*win::ResolvePath(folder) / "Morvil.TXT", ""); }
  engine::TEngineSession session;
};

TEST_F(EngineDirectory, FirstFolderOnTheSearchPathWithTheMarker) {
  Mark("C:\\b");
  Mark("C:\\c");
  // An existing folder without the marker, which the search has to pass over.
  vcl::ForceDirectories("C:\\a");
  // The order of the path decides, not that of the names: c is found before b in the second row. A
  // trailing backslash is dropped, outer blanks and empty entries are skipped, and the folder is
  // returned as the path spells it, so "c:\\B" stays as written though the folder is b.
  struct Case {
    const char* searchPath;
    const char* dir;
  } cases[] = {
      {"C:\\a;C:\\b", "C:\\b"},
      {"C:\\a;C:\\c\\;C:\\b", "C:\\c"},
      {"  C:\\a;;c:\\B  ", "c:\\B"},
      {"C:\\b;", "C:\\b"},
  };
  for (const auto& c : cases) {
    SetSearchPath(c.searchPath);
    // Starts with a wrong value, so a result that was never assigned is noticed.
    std::string dir = "stale";
    engine::KestrineInfo::GetEngineDirectory(true, dir);
    EXPECT_EQ(dir, c.dir) << c.searchPath;
  }
}

TEST_F(EngineDirectory, MissingPathOrMarkerRaisesOnlyWhenAsked) {
  Mark("C:\\b");
  // The null entry stands for a missing value and has to come first, because the later entries
  // leave theirs in the registry. The last one names the marker file itself, which is no folder to
  // search.
  const char* const paths[] = {nullptr, "", "   ", "C:\\a;C:\\nowhere", "C:\\b\\Morvil.TXT"};
  for (const char* path : paths) {
    if (path) SetSearchPath(path);
    std::string dir = "stale";
    try {
      engine::KestrineInfo::GetEngineDirectory(true, dir);
      ADD_FAILURE() << (path ? path : "no value");
    } catch (const engine::IENoKestrinePath& e) {
      EXPECT_STREQ(e.what(), "Cannot find the the Kestrine directory on the VCL library search path");
    }
    // The result is cleared even when the call raises.
    EXPECT_EQ(dir, "");
    dir = "stale";
    engine::KestrineInfo::GetEngineDirectory(false, dir);
    EXPECT_EQ(dir, "") << (path ? path : "no value");
  }
}

TEST(ParameterObjects, FileStatusCarriesItsOwnCopyOfTheCompressorRecord) {
  engine::TFileStatusParameter skipped;
  EXPECT_EQ(skipped.Stats.FileSize, 0);
  EXPECT_EQ(skipped.Stats.Header, compressor::THeaderBytes{});

  compressor::TFileHeader header;
  header.FileName = "C:\\src\\a.dll";
  header.FileSize = 300;
  header.CompressedSize = 120;
  compressor::TlzhFileStats stats;
  header.GetStats(stats);
  engine::TFileStatusParameter progress;
  progress.Stats = stats;
  // Changes the source after the copy; a parameter that shared the text would lose its file name.
  stats.FileName.clear();
  EXPECT_EQ(progress.Stats.FileName, "C:\\src\\a.dll");
  // 120 of 300 bytes are 40 percent.
  EXPECT_EQ(progress.Stats.Ratio, 40);
  // The record also carries the header in its byte form, and loading that gives the original size
  // back.
  EXPECT_EQ(compressor::TFileHeader::Load(progress.Stats.Header).FileSize, 300);
}

TEST(ParameterObjects, DownloadPercentRoundsHalfToEvenAndIsZeroForAnEmptyFile) {
  struct Case {
    // An exact half goes to the even neighbour: 1 of 200 is 0.5 and gives 0, 3 of 200 is 1.5 and
    // gives 2. A size of 0 gives 0 instead of a division by zero, even when 5 bytes have arrived.
    std::int32_t total, size, percent;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 200, 0}, {3, 200, 2}, {1, 3, 33}, {2, 3, 67}, {10, 10, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(engine::TDownloadStatusParameter(1, "f.1", c.size, c.total).Percent, c.percent)
        << c.total << "/" << c.size;
}

}  // namespace
