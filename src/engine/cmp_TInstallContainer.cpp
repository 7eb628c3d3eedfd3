/*
 * Keeps a tree of install objects, each holding a helper list sorted by registered type and then
 * by Order, and walks that tree to install it. A Process call raises events and broadcasts to the
 * dialog helpers, checks the selection, then runs Install, which calls Process on the helpers in
 * list order. Live objects are recorded in one process-wide unit, so StartInstallContainerUnit has
 * to run before any object is constructed. A dying object uses that record to tell the others,
 * which then drop it as helper or container. The unit also holds the abort flag that the
 * compressors share.
 */
#include "engine/cmp_TInstallContainer.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_NetDigests.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"

namespace engine {

namespace {

// Made at start-up and freed at the end; a constant-initialised pointer, so no static
// constructor runs for it.
std::unique_ptr<TInstallContainerUnit> unit;

TInstallContainerUnit* UnitOrNull() { return unit.get(); }

const char* const UninstallKeyPrefix = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The owner is prepared before the component joins it: the standard path specifiers
// come first on a form.
vcl::TComponent* PrepareOwner(vcl::TComponent* AOwner) {
  // Raises when the engine has not been started. As this runs before the base constructor, no
  // object can come to life outside the unit's record.
  auto& u = InstallContainerUnit();
  if (AOwner && u.CreateStandardSpecifiers) u.CreateStandardSpecifiers(*AOwner);
  return AOwner;
}

}  // namespace

const vcl::TEnumInfo& InstallTypeInfo() {
  static const vcl::TEnumInfo info{"TInstallType", {"itAlways", "itDefault", "itCompact", "itFull", "itCustom"}};
  return info;
}

const vcl::TClassInfo& TInstallContainer::StaticClass() {
  // Built at the first call. Asking the parent for its class inside the initialiser makes sure the
  // parent's record exists first, whatever the order of use.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallContainer>("TInstallContainer", &vcl::TComponent::StaticClass()).Build();
  return info;
}

TInstallContainer::TInstallContainer(vcl::TComponent* AOwner) : vcl::TComponent(PrepareOwner(AOwner)) {
  InstallContainerUnit().ContainerList.Add(this);
}

TInstallContainer::~TInstallContainer() {
  TInstallContainerUnit* u = UnitOrNull();
  // After StopInstallContainerUnit there is no list left to consult, so an object destroyed that
  // late tells nobody.
  if (!u) return;
  // A snapshot walked last to first; an entry that left the list meanwhile (a receiver
  // that destroyed itself or another) is passed over.
  const std::vector<TInstallContainer*> snapshot(u->ContainerList.begin(), u->ContainerList.end());
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    TInstallContainer* other = *it;
    if (other != this && u->ContainerList.Contains(other)) other->ContainerRemoved(this);
  }
  helpers_.clear();
  // Leaves the list last: should a receiver destroy another object during the walk above, that
  // object's own destructor still finds this one here and has itself taken out of helpers_.
  u->ContainerList.Remove(this);
}

// ---- Helper list ----

int TInstallContainer::GetRegisteredType() const { throw IEInstallContainer("Class must declare a registered type"); }

void TInstallContainer::AddHelper(TInstallContainer* Obj) {
  if (!Obj) throw IEInstallContainer("Cannot add a blank base helper component to %s", Name());
  if (Obj == this) throw IEInstallContainer("Circular reference");
  // Walks up from this object to the root. If A contains B, then B.AddHelper(A) meets A on the way
  // up and raises before the list is touched.
  for (TInstallContainer* up = GetContainer(); up; up = up->GetContainer())
    if (up == Obj) throw IEInstallContainer("Circular reference");

  const int type = Obj->GetRegisteredType();
  // The default place is the end. With types 1000, 2000 (Order 0), 2000 (Order 1) and 8000 in the
  // list, a new 2000 with Order 1 goes to index 2, ahead of its equal; with Order -1 it goes to
  // index 3, behind all of its type. There is no check for an object already listed, so callers
  // must remove it first.
  std::size_t place = helpers_.size();
  for (std::size_t i = 0; i < helpers_.size(); ++i) {
    const Helper& h = helpers_[i];
    if (h.registeredType > type || (h.registeredType == type && Obj->Order != -1 && h.obj->Order >= Obj->Order)) {
      place = i;
      break;
    }
  }
  // A class of an older engine always went first; no class here bears the name.
  if (vcl::SameText(Obj->ClassName(), "TINSTALLBDE")) place = 0;
  helpers_.insert(helpers_.begin() + static_cast<std::ptrdiff_t>(place), Helper{Obj, type});
  // During reading the Order values come from the stored data. Renumbering then would turn a
  // stored 3 that arrives first into 0 and spoil the sorting of the helpers that follow.
  if (!IsReading()) RenumberOrders();
}

void TInstallContainer::RemoveHelper(TInstallContainer* Obj) {
  if (!Obj) return;
  auto it = std::find_if(helpers_.begin(), helpers_.end(), [Obj](const Helper& h) { return h.obj == Obj; });
  if (it == helpers_.end()) return;
  helpers_.erase(it);
  if (!IsReading()) RenumberOrders();
}

// Numbers from 0 within each type, so types 1000, 2000, 2000, 8000 receive 0, 0, 1, 0. This relies
// on helpers of one type standing next to each other.
void TInstallContainer::RenumberOrders() {
  std::optional<int> previousType;
  std::int32_t count = 0;
  for (const Helper& h : helpers_) {
    if (h.registeredType != previousType) count = 0;
    previousType = h.registeredType;
    h.obj->Order = count++;
  }
}

TInstallContainer* TInstallContainer::Helpers(int Index) const {
  if (Index < 0 || Index >= HelperCount())
    throw IEInstallContainer(
        "Tried to reference a helper component in the following component: %s. The following index was used: %d",
        Name(), Index);
  return helpers_[static_cast<std::size_t>(Index)].obj;
}

int TInstallContainer::CompCount(const vcl::TClassInfo& ComponentType) const {
  int count = 0;
  for (const Helper& h : helpers_)
    if (h.obj->InheritsFrom(ComponentType)) ++count;
  return count;
}

// Index counts only the helpers of the given class, not places in the whole list: Comp(1, X) is
// the second X, wherever it stands. A negative or too large Index matches nothing and ends in the
// exception.
TInstallContainer* TInstallContainer::Comp(int Index, const vcl::TClassInfo& ComponentType) const {
  int seen = 0;
  for (const Helper& h : helpers_)
    if (h.obj->InheritsFrom(ComponentType) && seen++ == Index) return h.obj;
  throw IEInstallContainer(
      "Bad call to the Comp procedure which returns a TInstallObject for a TInstallContainer component. The "
      "parameters are probably reversed. Index: %d, ComponentType: %s",
      Index, ComponentType.name);
}

void TInstallContainer::FreeHelpers(const vcl::TClassInfo& ComponentType) {
  // Each destruction takes the helper out of this list (ContainerRemoved), and its
  // receivers may take others with it, so the index is kept inside the list.
  for (int i = HelperCount() - 1; i >= 0; --i) {
    if (i >= HelperCount()) continue;
    TInstallContainer* h = helpers_[static_cast<std::size_t>(i)].obj;
    if (h->InheritsFrom(ComponentType)) delete h;
  }
}

void TInstallContainer::ContainerRemoved(TInstallContainer* Obj) { RemoveHelper(Obj); }

// ---- Processing ----

bool TInstallContainer::SelectedByInstallType() const {
  // A current type of itAlways or itCustom selects every object, whatever its own set says;
  // otherwise the set must hold itAlways or the current type.
  return currentInstallType_ == TInstallType::itAlways || currentInstallType_ == TInstallType::itCustom ||
         installTypes_.Contains(TInstallType::itAlways) || installTypes_.Contains(currentInstallType_);
}

bool TInstallContainer::IsSelected() const { return Include && SelectedByInstallType(); }

void TInstallContainer::Process() {
  try {
    if (OnBeforeProcess) OnBeforeProcess(this);
    Broadcast(this, ncBeforeProcess, nullptr);
    // Tested only after the event and the broadcast, so a handler can still switch Include off.
    // The install type is tested later, which means dialogs get ncProcess even for an object that
    // its install type leaves out.
    if (!Include) return;
    Broadcast(this, ncProcess, nullptr);
    if (!SelectedByInstallType()) return;
    // Cleared on each pass, so processing the object again writes its uninstall information again.
    uninstallLogged_ = false;
    Install();
    Processed = true;
    // Does nothing when an Install override has already logged during this pass.
    LogForUninstall();
    if (OnAfterProcess) OnAfterProcess(this);
    Broadcast(this, ncAfterProcess, nullptr);
  } catch (const vcl::EAbort&) {
    // The silent abort skips this object; its container goes on with the next.
  }
}

std::string ProductUninstallKey() {
  IInstallComponent* install = TheInstall();
  return install ? UninstallKeyPrefix + install->ProductName() : std::string();
}

void TInstallContainer::LogForUninstall() {
  if (uninstallLogged_) return;
  const std::string key = ProductUninstallKey();
  // Returns with the flag still false, so a later call can write once an install component exists.
  // The flag is likewise set only after the write, and a write that raises does not count as done.
  if (key.empty()) return;
  WriteUninstallInformation(key);
  uninstallLogged_ = true;
}

void TInstallContainer::Install() {
  Processed = true;
  const int count = HelperCount();
  for (int i = 0; i < count; ++i) {
    TInstallContainer* h = Helpers(i);
    // Helpers take part only when AutoProcess is set, which it is not by default. Process leads
    // back to Install, so each helper's subtree is finished before the next helper starts.
    if (h->AutoProcess) h->Process();
  }
}

// Keeps the set non-empty and itAlways alone in it. An empty Value becomes {itAlways}; adding
// itAlways to {itCompact} gives {itAlways}; adding itFull to {itAlways} gives {itFull}, since the
// newly added choice wins.
void TInstallContainer::SetInstallTypes(TInstallTypeSet Value) {
  const TInstallTypeSet always{TInstallType::itAlways};
  if (Value.Empty())
    Value = always;
  else if (Value.Contains(TInstallType::itAlways) && !installTypes_.Contains(TInstallType::itAlways))
    Value = always;
  else if (!(Value - always).Empty())
    Value = Value - always;
  installTypes_ = Value;
}

void TInstallContainer::SetCurrentInstallType(TInstallType Value) {
  for (const Helper& h : helpers_) h.obj->SetCurrentInstallType(Value);
  currentInstallType_ = Value;
}

// ---- Destination ----

void TInstallContainer::SetDestDir(const std::string& Value) { destDir_ = Value; }

void TInstallContainer::SetDesignDefaultDestDirType(TCustomPathSpecifier* Value) {
  SetDestDirType(Value);
  // SetDestDirType has just marked the type as set. The mark is taken back so that Loaded can tell
  // this default from a specifier named by the stored data.
  destDirTypeSet_ = false;
  DesignDefaultDestDirType = true;
}

void TInstallContainer::SetDestDirType(TCustomPathSpecifier* Value) {
  destDirTypeSet_ = true;
  // Runs before the assignment, so the former specifier stays if validation raises. Reading skips
  // it, as the object's other properties may not have arrived yet.
  if (Value && !IsReading()) Value->Validate(*this);
  destDirType_ = Value;
  // A specifier on another form tells this object when it goes.
  if (Value) FreeNotification(Value);
}

void TInstallContainer::AssignDestDirType(TCustomPathSpecifier* Value) {
  destDirTypeSet_ = true;
  destDirType_ = Value;
  if (Value) FreeNotification(Value);
}

std::string TInstallContainer::GetFullDestDir() {
  // The specifier's path and destDir_ are joined as they are, with no separator added here.
  // Without a specifier destDir_ stands alone.
  return foundation::RemoveBackslash(destDirType_ ? destDirType_->GetPath(*this) + destDir_ : destDir_);
}

// ---- Broadcasting ----

void TInstallContainer::Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  (void)Sender;
  (void)Code;
  (void)PO;
}

void TInstallContainer::DoInformationEventControl(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  (void)Sender;
  (void)Code;
  (void)PO;
}

void TInstallContainer::Broadcast(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  // Goes by index and asks for the size each time, because a receiver may change the list during
  // Notify and iterators would not survive that.
  for (std::size_t i = 0; i < helpers_.size(); ++i)
    if (helpers_[i].registeredType == rtDialog) helpers_[i].obj->Notify(Sender, Code, PO);
}

void TInstallContainer::PushStatusMessage(const std::string& Text) {
  // The message lives only for the duration of the broadcast; a receiver that needs the text later
  // must copy it.
  TMessageParameter message;
  message.Text = Text;
  Broadcast(this, ncPushStatus, &message);
}

void TInstallContainer::PopStatusMessage() { Broadcast(this, ncPopStatus, nullptr); }

// ---- Reading ----

void TInstallContainer::Loaded() {
  if (DesignDefaultDestDirType && !destDirTypeSet_) SetDestDirType(nullptr);
  DesignDefaultDestDirType = false;
  vcl::TComponent::Loaded();
}

void TInstallContainer::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TComponent::Notification(AComponent, Operation);
  // Answers the FreeNotification request made when the specifier was assigned. Without it
  // GetFullDestDir would call into a destroyed specifier.
  if (Operation == vcl::TOperation::opRemove && AComponent && AComponent == destDirType_) destDirType_ = nullptr;
}

// ---- Install objects ----

const vcl::TClassInfo& TInstallObject::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallObject>("TInstallObject", &TInstallContainer::StaticClass()).Build();
  return info;
}

// No component of this program is made in a designer, so the designer's default
// container is never applied here; Loaded still honours the flag.
TInstallObject::TInstallObject(vcl::TComponent* AOwner) : TInstallContainer(AOwner) {}

void TInstallObject::SetContainer(TInstallContainer* Value) {
  containerSet_ = true;
  // Also keeps the object from being listed twice in the same container, which AddHelper does not
  // check.
  if (Value == container_) return;
  // Joins the new container before leaving the old one: if AddHelper raises, container_ and the
  // old helper list are as before.
  if (Value) Value->AddHelper(this);
  if (container_) container_->RemoveHelper(this);
  container_ = Value;
  if (IsReading()) return;
  if (Value) {
    // A newly joined object installs straight into its container's destination. On leaving, only
    // this container-relative specifier is cleared; any other one remains valid without a
    // container and is kept.
    SetDestDirType(StandardSpecifier<TpsContainerDestDir>());
    SetDestDir("");
  } else if (IsSpecifier<TpsContainerDestDir>(DestDirType())) {
    SetDestDirType(nullptr);
  }
}

void TInstallObject::SetOrder(std::int32_t Value) {
  if (IsReading()) {
    Order = Value;
  } else if (Value != Order && container_) {
    // The order of these steps matters: RemoveHelper renumbers the others, and AddHelper then
    // sorts by the new Order. For A, B, C numbered 0, 1, 2, SetOrder(1) on A leaves B 0 and C 1,
    // puts A before C, and the result is B, A, C.
    container_->RemoveHelper(this);
    Order = Value;
    container_->AddHelper(this);
  }
}

void TInstallObject::ContainerRemoved(TInstallContainer* Obj) {
  TInstallContainer::ContainerRemoved(Obj);
  // Obj is still being destroyed here, but its helper list is cleared only after all receivers
  // were told, so the RemoveHelper call inside SetContainer still works on it.
  if (Obj == container_) SetContainer(nullptr);
}

void TInstallObject::Loaded() {
  if (DesignDefaultContainer && !containerSet_) SetContainer(nullptr);
  DesignDefaultContainer = false;
  TInstallContainer::Loaded();
}

// ---- Unit ----

void StartInstallContainerUnit() {
  if (unit) throw vcl::Exception("The install container unit is already started");
  unit = std::make_unique<TInstallContainerUnit>();
  // The compressor gets the flag's address, so a later CancelRun reaches it without a further
  // call.
  unit->GlobalCompressor.SetSharedAbort(&unit->RunAborted);
}

void StopInstallContainerUnit() { unit.reset(); }

TInstallContainerUnit& InstallContainerUnit() {
  if (!unit) throw vcl::Exception("The install engine has not been started");
  return *unit;
}

TInstallContainerUnit* InstallContainerUnitOrNull() { return unit.get(); }

void CancelRun() { InstallContainerUnit().RunAborted = true; }

void ClearRunAbort() {
  InstallContainerUnit().RunAborted = false;
  InstallContainerUnit().ProgramEnding = false;
}

std::unique_ptr<compressor::TKtrnCompress> NewPrivateCompressor() {
  auto own = std::make_unique<compressor::TKtrnCompress>(nullptr);
  // Points into the unit, so a private compressor must not be used once the unit has been stopped.
  own->SetSharedAbort(&InstallContainerUnit().RunAborted);
  return own;
}

TDistributeType GetDistributeType() {
  IInstallComponent* install = TheInstall();
  return install ? install->DistributeType() : TDistributeType::dtTraditionalNet;
}

bool IsDesigning(const vcl::TComponent& Component) { return Component.IsDesigning(); }

bool IsResumingInstall() {
  IInstallComponent* install = TheInstall();
  return install && install->Running();
}

#ifndef SONABIRD_ENGINE_DIR
#define SONABIRD_ENGINE_DIR ""
#endif
std::string BuiltEngineDirectory() { return SONABIRD_ENGINE_DIR; }

void KestrineInfo::GetEngineDirectory(bool RaiseIfMissing, std::string& Dir) {
  static constexpr const char* NotFound = "Cannot find the the Kestrine directory on the VCL library search path";
  Dir.clear();
  std::string searchPath;
  foundation::ReadRegString(foundation::hkCurrentUser, InstallContainerUnit().LibrarySettingsKey, "SearchPath",
                            searchPath, "");
  searchPath = vcl::Trim(searchPath);
  // The registry value takes precedence; the built directory steps in only when that value is
  // missing or blank.
  if (const std::string& built = InstallContainerUnit().DefaultEngineDirectory; searchPath.empty() && !built.empty())
    searchPath = win::ToWindowsPath(built);
  if (searchPath.empty() && RaiseIfMissing) throw IENoKestrinePath(NotFound);
  vcl::TStringList folders;
  foundation::SplitString(searchPath, ";", folders);
  for (int i = 0; i < folders.Count(); ++i) {
    // The first folder holding the file wins: with "C:\A;C:\B" and the file in both, Dir becomes
    // "C:\A".
    if (vcl::FileExists(foundation::AddBackslash(folders[i]) + "Morvil.TXT")) {
      Dir = foundation::RemoveBackslash(folders[i]);
      return;
    }
  }
  if (RaiseIfMissing) throw IENoKestrinePath(NotFound);
}

}  // namespace engine
