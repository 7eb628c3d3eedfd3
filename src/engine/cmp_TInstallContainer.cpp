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
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallContainer>("TInstallContainer", &vcl::TComponent::StaticClass()).Build();
  return info;
}

TInstallContainer::TInstallContainer(vcl::TComponent* AOwner) : vcl::TComponent(PrepareOwner(AOwner)) {
  InstallContainerUnit().ContainerList.Add(this);
}

TInstallContainer::~TInstallContainer() {
  TInstallContainerUnit* u = UnitOrNull();
  if (!u) return;
  // A snapshot walked last to first; an entry that left the list meanwhile (a receiver
  // that destroyed itself or another) is passed over.
  const std::vector<TInstallContainer*> snapshot(u->ContainerList.begin(), u->ContainerList.end());
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    TInstallContainer* other = *it;
    if (other != this && u->ContainerList.Contains(other)) other->ContainerRemoved(this);
  }
  helpers_.clear();
  u->ContainerList.Remove(this);
}

// ---- Helper list ----

int TInstallContainer::GetRegisteredType() const { throw IEInstallContainer("Class must declare a registered type"); }

void TInstallContainer::AddHelper(TInstallContainer* Obj) {
  if (!Obj) throw IEInstallContainer("Cannot add a blank base helper component to %s", Name());
  if (Obj == this) throw IEInstallContainer("Circular reference");
  for (TInstallContainer* up = GetContainer(); up; up = up->GetContainer())
    if (up == Obj) throw IEInstallContainer("Circular reference");

  const int type = Obj->GetRegisteredType();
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
  if (!IsReading()) RenumberOrders();
}

void TInstallContainer::RemoveHelper(TInstallContainer* Obj) {
  if (!Obj) return;
  auto it = std::find_if(helpers_.begin(), helpers_.end(), [Obj](const Helper& h) { return h.obj == Obj; });
  if (it == helpers_.end()) return;
  helpers_.erase(it);
  if (!IsReading()) RenumberOrders();
}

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
  return currentInstallType_ == TInstallType::itAlways || currentInstallType_ == TInstallType::itCustom ||
         installTypes_.Contains(TInstallType::itAlways) || installTypes_.Contains(currentInstallType_);
}

bool TInstallContainer::IsSelected() const { return Include && SelectedByInstallType(); }

void TInstallContainer::Process() {
  try {
    if (OnBeforeProcess) OnBeforeProcess(this);
    Broadcast(this, ncBeforeProcess, nullptr);
    if (!Include) return;
    Broadcast(this, ncProcess, nullptr);
    if (!SelectedByInstallType()) return;
    uninstallLogged_ = false;
    Install();
    Processed = true;
    LogForUninstall();
    if (OnAfterProcess) OnAfterProcess(this);
    Broadcast(this, ncAfterProcess, nullptr);
  } catch (const vcl::EAbort&) {
    // The silent abort skips this object; its container goes on with the next.
  }
}

void TInstallContainer::LogForUninstall() {
  if (uninstallLogged_) return;
  IInstallComponent* install = TheInstall();
  if (!install) return;
  WriteUninstallInformation(UninstallKeyPrefix + install->ProductName());
  uninstallLogged_ = true;
}

void TInstallContainer::Install() {
  Processed = true;
  const int count = HelperCount();
  for (int i = 0; i < count; ++i) {
    TInstallContainer* h = Helpers(i);
    if (h->AutoProcess) h->Process();
  }
}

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
  destDirTypeSet_ = false;
  DesignDefaultDestDirType = true;
}

void TInstallContainer::SetDestDirType(TCustomPathSpecifier* Value) {
  destDirTypeSet_ = true;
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
  for (std::size_t i = 0; i < helpers_.size(); ++i)
    if (helpers_[i].registeredType == rtDialog) helpers_[i].obj->Notify(Sender, Code, PO);
}

void TInstallContainer::PushStatusMessage(const std::string& Text) {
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
  if (Value == container_) return;
  if (Value) Value->AddHelper(this);
  if (container_) container_->RemoveHelper(this);
  container_ = Value;
  if (IsReading()) return;
  if (Value) {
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
    container_->RemoveHelper(this);
    Order = Value;
    container_->AddHelper(this);
  }
}

void TInstallObject::ContainerRemoved(TInstallContainer* Obj) {
  TInstallContainer::ContainerRemoved(Obj);
  if (Obj == container_) SetContainer(nullptr);
}

void TInstallObject::Loaded() {
  if (DesignDefaultContainer && !containerSet_) SetContainer(nullptr);
  DesignDefaultContainer = false;
  TInstallContainer::Loaded();
}

// ---- File-related objects ----

namespace {

// What the network install location's unit provides; raises while it is not there.
INetLocationLink& NetLink() {
  INetLocationLink* link = InstallContainerUnit().NetLocationLink;
  if (!link) throw vcl::Exception("The network install location is not available");
  return *link;
}

// Sums of sizes stay within the 32-bit counters instead of wrapping round.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool NamesWholeArchive(const TCustomPathSpecifier* Specifier) {
  return IsSpecifier<TpsContainerArchiveFile>(Specifier) || IsSpecifier<TpsMainArchiveFile>(Specifier);
}

// The install record's key of a component, or empty while no install record is known.
std::string LocalFileKey(const std::string& Name) {
  const std::string& record = InstallContainerUnit().InstallRecordKey;
  if (vcl::Trim(record).empty()) return {};
  return foundation::AddBackslash(record) + Name;
}

}  // namespace

const vcl::TEnumInfo& LzhCommandInfo() {
  static const vcl::TEnumInfo info{"TlzhCommand", {"lzcOverwrite", "lzcOnlyAdd"}};
  return info;
}

const vcl::TClassInfo& NetLocationClass() {
  TInstallContainerUnit* u = UnitOrNull();
  if (u && u->NetLocationLink) return u->NetLocationLink->LocationClass();
  return vcl::TComponent::StaticClass();
}

const vcl::TClassInfo& TFileRelated::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFileRelated>("TFileRelated", &TInstallObject::StaticClass()).Build();
  return info;
}

TFileRelated::TFileRelated(vcl::TComponent* AOwner) : TInstallObject(AOwner) { AutoProcess = true; }

void TFileRelated::SetContainer(TInstallContainer* Value) {
  if (Value == Container()) {
    MarkContainerSet();
    return;
  }
  TInstallObject::SetContainer(Value);
  if (IsReading()) return;
  if (dynamic_cast<TFileRelated*>(Value)) {
    SetArchiveFileType(StandardSpecifier<TpsContainerArchiveFile>());
    SetArchiveFile("");
  } else if (IsSpecifier<TpsContainerArchiveFile>(archiveFileType_)) {
    SetArchiveFileType(nullptr);
  }
}

void TFileRelated::SetArchiveFile(const std::string& Value) {
  // Those specifiers name the archive completely.
  if (!IsReading() && NamesWholeArchive(archiveFileType_))
    archiveFile_.clear();
  else
    archiveFile_ = Value;
}

void TFileRelated::SetArchiveFileType(TCustomPathSpecifier* Value) {
  archiveFileTypeSet_ = true;
  if (!IsReading() && Value) {
    Value->Validate(*this);
    if (NamesWholeArchive(Value)) archiveFile_.clear();
  }
  archiveFileType_ = Value;
  if (Value) FreeNotification(Value);
}

void TFileRelated::SetNet(bool Value) { net_ = Value; }

void TFileRelated::SetNetLocation(vcl::TComponent* Value) {
  netLocation_ = Value;
  if (Value) FreeNotification(Value);
}

std::string TFileRelated::GetFullArchiveFile() {
  return foundation::RemoveBackslash(archiveFileType_ ? archiveFileType_->GetPath(*this) + archiveFile_ : archiveFile_);
}

vcl::TComponent* TFileRelated::FindNetLocation() {
  if (netLocation_) return netLocation_;
  if (dynamic_cast<TCustomInstallFile*>(this) && Container()) {
    auto* group = dynamic_cast<TFileContainer*>(Container());
    return group ? group->FindNetLocation() : nullptr;
  }
  INetLocationLink* link = InstallContainerUnit().NetLocationLink;
  return link ? link->DefaultNetLocation() : nullptr;
}

// Without a known install record there is nothing to look in: the record's key would
// otherwise be the component's bare name at the root of the machine's hive.
bool TFileRelated::FindLocalArchive(std::string& Path) {
  Path.clear();
  if (vcl::Trim(Name()).empty()) return false;
  const std::string key = LocalFileKey(Name());
  if (key.empty()) return false;
  std::string value;
  foundation::ReadRegString(foundation::hkLocalMachine, key, "LocalFile", value, "");
  if (vcl::Trim(value).empty() || !vcl::FileExists(value)) return false;
  Path = value;
  return true;
}

bool TFileRelated::HasLocalArchive() {
  if (!vcl::Trim(LocalArchive).empty()) return true;
  std::string found;
  return FindLocalArchive(found);
}

void TFileRelated::SaveLocalArchive(const std::string& Path) {
  if (vcl::Trim(Name()).empty() || vcl::Trim(Path).empty()) return;
  const std::string key = LocalFileKey(Name());
  if (key.empty()) return;
  // The record is a convenience for the next run: a failure to keep it is no error.
  try {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, true)) return;
    try {
      registry.WriteString("LocalFile", Path);
    } catch (const vcl::Exception&) {
    }
    registry.CloseKey();
  } catch (const vcl::ERegistryException&) {
  }
}

void TFileRelated::DownloadArchive() {
  std::string found;
  if (FindLocalArchive(found)) {
    LocalArchive = found;
    return;
  }
  vcl::TComponent* location = FindNetLocation();
  if (!location) throw vcl::Exception(vcl::Format("Could not find a net install location for %s", Name()));
  INetLocationLink& link = NetLink();
  if (!link.LoginInformation(*location).FilledIn) {
    if (netLocation_)
      throw IEFileRelated(
          "%s could not install itself because the TNetLocation component's properties, in the NetLocation "
          "property, have not been filled in",
          Name());
    throw IEFileRelated(
        "%s could not install itself because the LoginInformation property of the TInstall component has not been "
        "properly filled in",
        Name());
  }
  // The user's cancel holds for the whole run: a later download does not even begin.
  if (InstallContainerUnit().RunAborted || link.NetInstallAborted()) throw foundation::EAIUserAbort();
  LocalArchive = vcl::ChangeFileExt(foundation::GetTempFile(true), ".1");
  link.SetDataReceivedHook(*location, [this](vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                             std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer) {
    DoDataReceived(Sender, FileName, Bytes, TotalBytes, FileSize, Buffer);
  });
  const std::string remoteName = vcl::ChangeFileExt(Name(), ".1");
  std::exception_ptr failure;
  try {
    link.Download(*location, remoteName, LocalArchive);
  } catch (...) {
    failure = std::current_exception();
  }
  link.SetDataReceivedHook(*location, nullptr);
  if (link.NetInstallAborted()) {
    win::DeleteFile(LocalArchive);
    LocalArchive.clear();
    throw foundation::EAIUserAbort();
  }
  if (failure) std::rethrow_exception(failure);
  // Downloaded code is used only as the build made it; a refused download is deleted.
  try {
    CheckDownload(remoteName, LocalArchive);
  } catch (...) {
    LocalArchive.clear();
    throw;
  }
  if (!engine::IsDesigning(*this)) SaveLocalArchive(LocalArchive);
}

void TFileRelated::DoDataReceived(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                  std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer) {
  (void)Sender;
  TDownloadStatusParameter status;
  status.Bytes = Clamp32(Bytes);
  status.FileName = FileName;
  status.FileSize = Clamp32(FileSize);
  status.TotalBytes = Clamp32(TotalBytes);
  status.Percent = PercentOf(TotalBytes, FileSize);
  if (OnDataReceived) OnDataReceived(this, FileName, Bytes, TotalBytes, FileSize, Buffer);
  Broadcast(this, ncDownloadStatus, &status);
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieDownloadProgress, &status);
}

std::string TFileRelated::GetNetCachePath() {
  vcl::TComponent* location = FindNetLocation();
  if (!location) throw IEFileRel_NoNetLocation("Could not find a net install location for %s", Name());
  const TNetLoginData login = NetLink().LoginInformation(*location);
  const std::string host = foundation::MakeValidFileName(login.Hostname);
  if (vcl::Trim(login.Directory).empty()) return host + "\\" + (login.FTP ? FTPRootName : HTTPRootName);
  return host + "\\" + foundation::MakeValidFileName(login.Directory);
}

void TFileRelated::Loaded() {
  if (DesignDefaultArchiveFileType && !archiveFileTypeSet_) SetArchiveFileType(nullptr);
  DesignDefaultArchiveFileType = false;
  TInstallObject::Loaded();
  std::string found;
  if (FindLocalArchive(found)) LocalArchive = found;
}

void TFileRelated::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TInstallObject::Notification(AComponent, Operation);
  if (Operation != vcl::TOperation::opRemove || !AComponent) return;
  if (AComponent == netLocation_) SetNetLocation(nullptr);
  if (AComponent == archiveFileType_) archiveFileType_ = nullptr;
}

// ---- File containers ----

const vcl::TClassInfo& TFileContainer::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFileContainer>("TFileContainer", &TFileRelated::StaticClass()).Build();
  return info;
}

TFileContainer::TFileContainer(vcl::TComponent* AOwner) : TFileRelated(AOwner) {}

TFileContainer::~TFileContainer() { FreeFiles(); }

int TInstallContainer::FileContainerCount() const { return CompCount(TFileContainer::StaticClass()); }

TFileContainer* TInstallContainer::FileContainers(int Index) const {
  return static_cast<TFileContainer*>(Comp(Index, TFileContainer::StaticClass()));
}

int TFileContainer::FileCount() const { return CompCount(TCustomInstallFile::StaticClass()); }

TCustomInstallFile* TFileContainer::Files(int Index) const {
  return static_cast<TCustomInstallFile*>(Comp(Index, TCustomInstallFile::StaticClass()));
}

bool TFileContainer::HasNetFiles() const {
  for (int i = 0; i < HelperCount(); ++i)
    if (auto* f = dynamic_cast<TCustomInstallFile*>(Helpers(i)); f && f->Net()) return true;
  return false;
}

void TFileContainer::FreeFiles() { FreeHelpers(TCustomInstallFile::StaticClass()); }

// -- Information events --

void TFileContainer::DoInformationEventControl(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  (void)Sender;
  if (state_ == TInstallFileState::ifsNone) return;
  switch (Code) {
    case ieReplacing:
    case ieInstallProgress:
    case ieCompressProgress:
    case ieCopyProgress:
    case ieNextDisk:
    case ieDownloadProgress:
    case ieSkipped:
    case ieKept:
      if (!PO) throw IEFileContainer("%s got a nil PO parameter", Name());
      break;
    default:
      break;
  }
  switch (Code) {
    case ieReplacing: {
      auto* file = dynamic_cast<TCustomInstallFile*>(PO);
      if (!file) throw IEFileContainer("DoInformationEventControl parameter is not TInstallFile");
      DoReplacing(file);
      break;
    }
    case ieInstallProgress:
    case ieCompressProgress:
    case ieCopyProgress:
      ProgressStep(PO);
      break;
    case ieNextDisk:
      NewDiskStep(PO);
      break;
    case ieDownloadProgress:
      DownloadStep(PO);
      break;
    case ieSkipped:
    case ieKept:
      SkipStep(PO);
      break;
    default:
      break;
  }
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, Code, PO);
}

namespace {

const vcl::TList& StatusList(vcl::TObject* PO) {
  auto* list = dynamic_cast<vcl::TList*>(PO);
  if (!list) throw IEFileContainer("DoInformationEventControl--PO is not a TList object");
  if (list->Count() < 2) throw IEFileContainer("DoInformationEventControl--Not engouh parameters for status event");
  return *list;
}

}  // namespace

void TFileContainer::ReportStatus(TCustomInstallFile* File, TFileStatusParameter& P) {
  P.TotalBytes = Clamp32(std::int64_t{ProgressDone} + P.FileBytes);
  P.TotalPercent = PercentOf(P.TotalBytes, ProgressTotal);
  DoStatus(File, P);
}

void TFileContainer::ProgressStep(vcl::TObject* PO) {
  const vcl::TList& list = StatusList(PO);
  auto* file = dynamic_cast<TCustomInstallFile*>(list.Items(0));
  if (!file) throw IEFileContainer("DoInformationEventControl says bad first parameter");
  auto* status = dynamic_cast<TFileStatusParameter*>(list.Items(1));
  if (!status) throw IEFileContainer("DoInformationEventControl says bad second parameter");
  ReportStatus(file, *status);
  if (status->Stats.Done) ProgressDone = Clamp32(std::int64_t{ProgressDone} + status->Stats.FileSize);
}

void TFileContainer::NewDiskStep(vcl::TObject* PO) {
  const vcl::TList& list = StatusList(PO);
  auto* file = dynamic_cast<TCustomInstallFile*>(list.Items(0));
  if (!file) throw IEFileContainer("DoInformationEventControl says bad %d parameter", 1);
  auto* disk = dynamic_cast<TDiskParameter*>(list.Items(1));
  if (!disk) throw IEFileContainer("DoInformationEventControl says bad %d parameter", 2);
  DoNewDisk(file, *disk);
  Broadcast(this, ncNewDisk, PO);
}

void TFileContainer::DownloadStep(vcl::TObject* PO) {
  auto* status = dynamic_cast<TDownloadStatusParameter*>(PO);
  if (!status) throw IEFileContainer("The PO object passed to %s is not a TDownloadStatusParameter object", Name());
  if (OnDataReceived)
    OnDataReceived(this, status->FileName, status->Bytes, status->TotalBytes, status->FileSize, nullptr);
  Broadcast(this, ncDownloadStatus, status);
}

// A skipped or kept file counts as done, so the totals still reach 100 percent.
void TFileContainer::SkipStep(vcl::TObject* PO) {
  auto* file = dynamic_cast<TCustomInstallFile*>(PO);
  if (!file) throw IEFileContainer("DoInformationEventControl says bad first parameter");
  TFileStatusParameter status;
  status.FileBytes = file->Size;
  status.FilePercent = 100;
  status.FileName = file->FileName();
  ReportStatus(file, status);
  ProgressDone = Clamp32(std::int64_t{ProgressDone} + file->Size);
}

void TFileContainer::DoReplacing(TCustomInstallFile* File) {
  if (OnReplacing) OnReplacing(File);
  Broadcast(this, ncReplacing, File);
}

void TFileContainer::DoStatus(TCustomInstallFile* File, TFileStatusParameter& StatusParameter) {
  if (OnStatus) OnStatus(File, StatusParameter.FilePercent, StatusParameter.TotalPercent);
  Broadcast(this, ncFileStatus, &StatusParameter);
}

void TFileContainer::DoNewDisk(TCustomInstallFile* File, TDiskParameter& DiskParameter) {
  std::string path = DiskParameter.Path;
  if (OnNewDisk) {
    OnNewDisk(File, DiskParameter.DiskNumber, path);
    File->Tag = 1;
  }
  DiskParameter.Path = path;
}

// -- Sizes and lookups --

namespace {

// A size summed over the selected helpers (all with IncludeAll): of each install file,
// of each file container.
std::int32_t SumOverHelpers(const TInstallContainer& Container, bool IncludeAll,
                            const std::function<std::int64_t(const TCustomInstallFile&)>& OfFile,
                            const std::function<std::int64_t(TFileContainer&)>& OfGroup) {
  std::int64_t sum = 0;
  const int count = Container.HelperCount();
  for (int i = 0; i < count; ++i) {
    TInstallContainer* h = Container.Helpers(i);
    if (!IncludeAll && !h->IsSelected()) continue;
    if (auto* file = dynamic_cast<TCustomInstallFile*>(h))
      sum += OfFile(*file);
    else if (auto* group = dynamic_cast<TFileContainer*>(h))
      sum += OfGroup(*group);
  }
  return Clamp32(sum);
}

}  // namespace

std::int32_t TFileContainer::GetFilesSize(bool IncludeAll, bool Recurse) {
  return SumOverHelpers(
      *this, IncludeAll, [](const TCustomInstallFile& f) { return f.Size; },
      [&](TFileContainer& g) { return Recurse ? g.GetTotalSize(IncludeAll) : 0; });
}

std::int32_t TFileContainer::GetCompressedSize(bool IncludeAll) {
  return SumOverHelpers(
      *this, IncludeAll, [](const TCustomInstallFile& f) { return f.CompressedSize; },
      [&](TFileContainer& g) { return g.GetCompressedSize(IncludeAll); });
}

// Every install file's rules ask this, so it must not walk the helpers.
TCustomInstallFile* TFileContainer::FindFile(const std::string& SourcePath) {
  auto it = filesBySource_.find(vcl::AnsiUpperCase(SourcePath));
  if (it == filesBySource_.end()) return nullptr;
  const std::vector<TInstallContainer*>& same = it->second;
  if (same.size() == 1) return static_cast<TCustomInstallFile*>(same.front());
  // Of files that share the path, the first helper answers.
  const int count = HelperCount();
  for (int i = 0; i < count; ++i)
    if (std::ranges::find(same, Helpers(i)) != same.end()) return static_cast<TCustomInstallFile*>(Helpers(i));
  return nullptr;
}

void TFileContainer::AddHelper(TInstallContainer* Obj) {
  TFileRelated::AddHelper(Obj);
  if (auto* file = dynamic_cast<TCustomInstallFile*>(Obj)) IndexFile(*file);
}

// Obj may be in its destructor: it is found by address alone.
void TFileContainer::RemoveHelper(TInstallContainer* Obj) {
  TFileRelated::RemoveHelper(Obj);
  UnindexFile(Obj);
}

void TFileContainer::SourceNameChanged(TCustomInstallFile& File) {
  if (sourceKeys_.contains(&File)) IndexFile(File);
}

void TFileContainer::IndexFile(TCustomInstallFile& File) {
  UnindexFile(&File);
  std::string key = vcl::AnsiUpperCase(File.GetSourceFileName());
  filesBySource_[key].push_back(&File);
  sourceKeys_.emplace(&File, std::move(key));
}

void TFileContainer::UnindexFile(const TInstallContainer* Obj) {
  auto it = sourceKeys_.find(Obj);
  if (it == sourceKeys_.end()) return;
  auto bucket = filesBySource_.find(it->second);
  std::erase(bucket->second, Obj);
  if (bucket->second.empty()) filesBySource_.erase(bucket);
  sourceKeys_.erase(it);
}

void TFileContainer::GetLocalArchive(std::string& Path) {
  if (!FindLocalArchive(Path))
    throw IEFileContainer(
        "%s has not yet downloaded the archive file and therefore cannot retrieve the path of the archive file",
        Name());
}

bool TFileContainer::NeedsNetLocation() {
  if (GetDistributeType() == TDistributeType::dtTraditional) return false;
  const int count = FileCount();
  for (int i = 0; i < count; ++i) {
    TCustomInstallFile* file = Files(i);
    if (file->Net() && file->Include && !file->NetLocation()) return true;
  }
  return false;
}

// -- Operations --

void RunStateOperation(TInstallFileState Value, TInstallFileState& State, const TStateOperations& Operations) {
  vcl::TryFinally(
      [&] {
        switch (Value) {
          case TInstallFileState::ifsCompress:
            Operations.Compress();
            break;
          case TInstallFileState::ifsInstall:
            Operations.Install();
            break;
          case TInstallFileState::ifsCopying:
            Operations.Copy();
            break;
          case TInstallFileState::ifsNone:
            break;
        }
      },
      [&State] { State = TInstallFileState::ifsNone; });
}

void TFileContainer::SetState(TInstallFileState Value) {
  RunStateOperation(Value, state_, {[this] { Compress({}); }, [this] { Process(); }, [this] { CopyFiles(); }});
}

// The operation's closing steps: the idle state comes back even when they fail.
void TFileContainer::EndOperation(const std::function<void()>& Steps) {
  vcl::TryFinally(Steps, [this] { state_ = TInstallFileState::ifsNone; });
}

void TFileContainer::ReadArchiveInfo() {
  vcl::TCursorScope cursor(vcl::crHourGlass);
  const int files = FileCount();
  for (int i = 0; i < files; ++i) Files(i)->ReadInfoFromArchive();
  const int groups = FileContainerCount();
  for (int i = 0; i < groups; ++i) FileContainers(i)->ReadArchiveInfo();
  ArchiveInfoRead = true;
}

void TFileContainer::ReadSourceFileInfo() {
  vcl::TCursorScope cursor(vcl::crHourGlass);
  const int files = FileCount();
  for (int i = 0; i < files; ++i) Files(i)->ReadSourceFileInfo();
  const int groups = FileContainerCount();
  for (int i = 0; i < groups; ++i) FileContainers(i)->ReadSourceFileInfo();
}

void TFileContainer::Install() {
  state_ = TInstallFileState::ifsInstall;
  vcl::TryFinally(
      [this] {
        vcl::TCursorScope cursor(vcl::crHourGlass);
        std::string found;
        if (FindLocalArchive(found)) LocalArchive = found;
        ReadArchiveInfo();
        Broadcast(this, ncInstallFileGroup, nullptr);
        if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
        ProgressTotal = GetTotalSize(false);
        ProgressDone = 0;
        if (OnBeforeInstallObjects) OnBeforeInstallObjects(this);
        TFileRelated::Install();
        if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
      },
      [this] {
        EndOperation([this] {
          const bool wasAborted = GlobalCompressor().Abort;
          Broadcast(this, ncOperationDone, nullptr);
          if (OnAfterInstallObjects) OnAfterInstallObjects(this, wasAborted);
        });
      });
}

// A copying or packing run: the idle state comes back and the dialogs hear of the end
// whatever happens.
void TFileContainer::RunOperation(TInstallFileState Operation, const std::function<void()>& Steps) {
  state_ = Operation;
  vcl::TryFinally(Steps, [this] {
    state_ = TInstallFileState::ifsNone;
    Broadcast(this, ncOperationDone, nullptr);
  });
}

void TFileContainer::CopyFiles() {
  RunOperation(TInstallFileState::ifsCopying, [this] {
    if (OnBeforeProcess) OnBeforeProcess(this);
    if (!Include) return;
    if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
    ReadSourceFileInfo();
    ProgressTotal = GetTotalSize(false);
    ProgressDone = 0;
    const int files = FileCount();
    for (int i = 0; i < files; ++i) Files(i)->Copy();
    const int groups = FileContainerCount();
    for (int i = 0; i < groups; ++i) FileContainers(i)->CopyFiles();
    if (OnAfterProcess) OnAfterProcess(this);
    if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
  });
}

namespace {

void DeleteArchive(const TFileContainer& group, const std::string& file) {
  if (!win::DeleteFile(file)) throw IEFileContainer("%s cannot delete the archive file %s", group.Name(), file);
}

}  // namespace

void TFileContainer::Compress(TCompressOptions Options) {
  using enum TCompressOption;
  if (Options.Contains(coForceNetFilesLocal) && Options.Contains(coForceFilesNet))
    throw IEFileContainer("Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress");
  RunOperation(TInstallFileState::ifsCompress, [&] { CompressSteps(Options); });
}

void TFileContainer::CompressSteps(TCompressOptions Options) {
  using enum TCompressOption;
  if (OnBeforeProcess) OnBeforeProcess(this);
  if (!Include) return;
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
  ReadSourceFileInfo();
  ProgressTotal = GetTotalSize(Options.Contains(coIncludeAll));
  ProgressDone = 0;
  const std::string archiveDir = foundation::RemoveBackslash(vcl::ExtractFilePath(GetFullArchiveFile()));
  try {
    LocalArchive = archiveDir + "\\" + GetNetCachePath() + "\\" + Name() + ".1";
  } catch (const IEFileRel_NoNetLocation&) {
    if (!Options.Contains(coForceNetFilesLocal)) throw;
  }
  if (AddToArchive == compressor::lzcOverwrite) {
    const std::string own = vcl::ChangeFileExt(GetFullArchiveFile(), ".1");
    if (vcl::FileExists(own)) DeleteArchive(*this, own);
  }
  if ((HasNetFiles() || (Options.Contains(coForceFilesNet) && FileCount() > 0)) && vcl::FileExists(LocalArchive))
    DeleteArchive(*this, LocalArchive);
  const int count = HelperCount();
  for (int i = 0; i < count; ++i)
    if (auto* r = dynamic_cast<TFileRelated*>(Helpers(i))) PackHelper(*r, Options, archiveDir);
  if (OnAfterProcess) OnAfterProcess(this);
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
}

// Packs one helper into the archive this build gives it, and gives back its own
// archive settings afterwards, also when packing failed.
void TFileContainer::PackHelper(TFileRelated& R, TCompressOptions Options, const std::string& ArchiveDir) {
  using enum TCompressOption;
  auto* file = dynamic_cast<TCustomInstallFile*>(&R);
  const bool isNet = file && !Options.Contains(coForceNetFilesLocal) && (R.Net() || Options.Contains(coForceFilesNet));
  const compressor::TlzhCommand addToArchive = R.AddToArchive;
  const std::string archiveFile = R.ArchiveFile();
  TCustomPathSpecifier* const archiveFileType = R.ArchiveFileType();
  const bool include = R.Include;
  vcl::TryFinally(
      [&] {
        if (!R.Include && Options.Contains(coIncludeAll)) R.Include = true;
        const auto ownNetArchive = [&] { return ArchiveDir + "\\" + R.GetNetCachePath() + "\\" + R.Name() + ".1"; };
        if (isNet && R.NetLocation()) {
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(ownNetArchive());
        } else if (isNet) {
          R.AddToArchive = compressor::lzcOnlyAdd;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(file->HasOwnArchive() ? ownNetArchive() : LocalArchive);
        } else if (IsSpecifier<TpsContainerArchiveFile>(archiveFileType)) {
          R.AddToArchive = compressor::lzcOnlyAdd;
        } else if (IsSpecifier<TpsInstallSource>(archiveFileType)) {
          IInstallComponent* install = TheInstall();
          const std::string base = install ? install->AsFileContainer().GetFullArchiveFile() : GetFullArchiveFile();
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(foundation::RemoveBackslash(vcl::ExtractFilePath(base)) + archiveFile);
        } else if (Options.Contains(coRelocateArchives)) {
          const std::string full = R.GetFullArchiveFile();
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(ArchiveDir + foundation::TextAfterColon(full));
        }
        if (auto* group = dynamic_cast<TFileContainer*>(&R))
          group->Compress(Options);
        else if (file)
          file->Compress();
      },
      [&] {
        R.AddToArchive = addToArchive;
        R.SetArchiveFileType(archiveFileType);
        R.SetArchiveFile(archiveFile);
        R.Include = include;
      });
}

// ---- File groups ----

const vcl::TClassInfo& TInstallFileGroup::StaticClass() {
  using T = TInstallFileGroup;
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TInstallFileGroup", &TFileContainer::StaticClass());
    b.Creatable();
    PublishAddToArchive(b);
    b.Field("AllowChangeDir", &T::AllowChangeDir, true);
    b.Field("AllowChoice", &T::AllowChoice, true);
    PublishArchiveFile(b);
    PublishArchiveFileType(b);
    PublishContainer(b);
    b.Strings("Description", [](T& o) -> vcl::TStrings& { return o.Description(); });
    PublishDestDir(b);
    PublishDestDirType(b);
    b.Field("GroupName", &T::GroupName, std::string());
    PublishInclude(b);
    PublishInstallTypes(b);
    PublishNetLocation(b);
    PublishOrder(b);
    b.Event("OnAfterInstallObjects", static_cast<TAfterInstallObjectsEvent T::*>(&T::OnAfterInstallObjects));
    b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
    b.Event("OnBeforeInstallObjects", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeInstallObjects));
    b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
    b.Event("OnDataReceived", static_cast<TDataReceivedEvent T::*>(&T::OnDataReceived));
    b.Event("OnNewDisk", static_cast<TInstallFileNewDiskEvent T::*>(&T::OnNewDisk));
    b.Event("OnReplacing", static_cast<TInstallFileNotifyEvent T::*>(&T::OnReplacing));
    b.Event("OnStatus", static_cast<TInstallFileStatusEvent T::*>(&T::OnStatus));
    return b.Build();
  }();
  return info;
}

// Only a designer attaches a new group to a container at once (it would be numbered
// "Group #n"); here a group starts unattached, and the stored GroupName replaces this.
TInstallFileGroup::TInstallFileGroup(vcl::TComponent* AOwner) : TFileContainer(AOwner) {
  AutoProcess = true;
  Include = true;
  GroupName = "Unnamed File Group";
}

void TInstallFileGroup::RemoveMissingFiles() {
  for (int i = FileCount() - 1; i >= 0; --i) {
    if (i >= FileCount()) continue;
    TCustomInstallFile* file = Files(i);
    if (!vcl::FileExists(foundation::AddBackslash(file->IncludeFromDir()) + file->FileName())) delete file;
  }
}

// ---- Unit ----

void StartInstallContainerUnit() {
  if (unit) throw vcl::Exception("The install container unit is already started");
  unit = std::make_unique<TInstallContainerUnit>();
  unit->GlobalCompressor.SetSharedAbort(&unit->RunAborted);
}

void StopInstallContainerUnit() { unit.reset(); }

TInstallContainerUnit& InstallContainerUnit() {
  if (!unit) throw vcl::Exception("The install engine has not been started");
  return *unit;
}

TInstallContainerUnit* InstallContainerUnitOrNull() { return unit.get(); }

void CancelRun() { InstallContainerUnit().RunAborted = true; }

void ClearRunAbort() { InstallContainerUnit().RunAborted = false; }

std::unique_ptr<compressor::TKtrnCompress> NewPrivateCompressor() {
  auto own = std::make_unique<compressor::TKtrnCompress>(nullptr);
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
  if (const std::string& built = InstallContainerUnit().DefaultEngineDirectory; searchPath.empty() && !built.empty())
    searchPath = win::ToWindowsPath(built);
  if (searchPath.empty() && RaiseIfMissing) throw IENoKestrinePath(NotFound);
  vcl::TStringList folders;
  foundation::SplitString(searchPath, ";", folders);
  for (int i = 0; i < folders.Count(); ++i) {
    if (vcl::FileExists(foundation::AddBackslash(folders[i]) + "Morvil.TXT")) {
      Dir = foundation::RemoveBackslash(folders[i]);
      return;
    }
  }
  if (RaiseIfMissing) throw IENoKestrinePath(NotFound);
}

}  // namespace engine
