/*
 * Keeps what a file-related install object knows about its archive: the specifier and name that
 * locate it, and the local copy that a net install brings to the machine. DownloadArchive is the
 * main path: it takes a copy recorded by an earlier run or finds a net location, downloads into a
 * reserved temporary name, checks the result and records it under the install record's registry
 * key. Loaded picks that record up again when a form is read. The install container unit supplies
 * the shared state, namely the record key, the net link and the run's abort flag.
 */
#include "engine/cmp_TInstallContainer.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_internal.h"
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

// ---- File-related objects ----

namespace {

// What the network install location's unit provides; raises while it is not there.
INetLocationLink& NetLink() {
  INetLocationLink* link = InstallContainerUnit().NetLocationLink;
  if (!link) throw vcl::Exception("The network install location is not available");
  return *link;
}

// Callers clear archiveFile_ when this holds, because GetFullArchiveFile appends that field to the
// specifier's path and a leftover name would spoil it.
bool NamesWholeArchive(const TCustomPathSpecifier* Specifier) {
  return IsSpecifier<TpsContainerArchiveFile>(Specifier) || IsSpecifier<TpsMainArchiveFile>(Specifier);
}

// The install record's key of a component, or empty while no install record is known.
std::string LocalFileKey(const std::string& Name) {
  const std::string& record = InstallContainerUnit().InstallRecordKey;
  if (vcl::Trim(record).empty()) return {};
  // A record key Software\Demo and the name Files1 give Software\Demo\Files1.
  return foundation::AddBackslash(record) + Name;
}

}  // namespace

const vcl::TEnumInfo& LzhCommandInfo() {
  static const vcl::TEnumInfo info{"TlzhCommand", {"lzcOverwrite", "lzcOnlyAdd"}};
  return info;
}

const vcl::TClassInfo& NetLocationClass() {
  TInstallContainerUnit* u = InstallContainerUnitOrNull();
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
  // Setting the present container again just notes that it was set, so an archive chosen by hand
  // is not reset by the rules below.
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
  // Noted for null and while reading too: Loaded uses it to tell a stored empty type from one that
  // was not stored.
  archiveFileTypeSet_ = true;
  if (!IsReading() && Value) {
    // Validation comes before the assignment, so a specifier it refuses by raising leaves the old
    // one in place.
    Value->Validate(*this);
    if (NamesWholeArchive(Value)) archiveFile_.clear();
  }
  archiveFileType_ = Value;
  // Asks for a call to Notification when the specifier is destroyed; without it archiveFileType_
  // could dangle.
  if (Value) FreeNotification(Value);
}

void TFileRelated::SetNet(bool Value) { net_ = Value; }

void TFileRelated::SetNetLocation(vcl::TComponent* Value) {
  netLocation_ = Value;
  if (Value) FreeNotification(Value);
}

std::string TFileRelated::GetFullArchiveFile() {
  // The two parts are joined without a separator, so the specifier's path or archiveFile_ has to
  // bring the backslash. Without a specifier archiveFile_ is the whole path.
  return foundation::RemoveBackslash(archiveFileType_ ? archiveFileType_->GetPath(*this) + archiveFile_ : archiveFile_);
}

vcl::TComponent* TFileRelated::FindNetLocation() {
  if (netLocation_) return netLocation_;
  // An install file in a container asks its group, which may in turn answer with the default. In a
  // container that is no TFileContainer it gets null, not the default.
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
  // The recorded file may have been removed since, so the entry counts just when the file still
  // exists; otherwise Path stays empty.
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
    // Caught inside, so that a failed write still reaches CloseKey.
    try {
      registry.WriteString("LocalFile", Path);
    } catch (const vcl::Exception&) {
    }
    registry.CloseKey();
  } catch (const vcl::ERegistryException&) {
  }
}

namespace {

// The archive takes the name of a reserved temporary file with the extension ".1", made at
// once so that no later reservation picks it; the empty reservation itself then goes, or it
// would stay in the temporary folder for good.
std::string NewLocalArchiveName() {
  constexpr int kAttempts = 64;
  // CreateNew fails on a name that exists, so a taken name costs one attempt and brings a new
  // reservation. The limit ends the loop in a folder where nothing can be created.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string reserved = foundation::GetTempFile(true);
    const std::string name = vcl::ChangeFileExt(reserved, ".1");
    win::File made = win::File::Open(name, win::OpenMode::CreateNew);
    const bool free = made.IsOpen() && made.Close();
    win::DeleteFile(reserved);
    if (free) return name;
  }
  throw foundation::EAPIRoutines("Cannot create a temporary file");
}

}  // namespace

void TFileRelated::DownloadArchive() {
  std::string found;
  if (FindLocalArchive(found)) {
    LocalArchive = found;
    return;
  }
  vcl::TComponent* location = FindNetLocation();
  if (!location) throw vcl::Exception(vcl::Format("Could not find a net install location for %s", Name()));
  INetLocationLink& link = NetLink();
  // Checked before a temporary file is made. The message depends on whether this object has a
  // NetLocation of its own.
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
  LocalArchive = NewLocalArchiveName();
  // The hook captures this object, so it must be gone before the method leaves; that is why a
  // failed download is held in failure and rethrown after the hook is cleared.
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
  // Tested before failure, so that a cancel which also broke the transfer is reported as the
  // user's abort and not as a transfer error.
  if (link.NetInstallAborted()) {
    win::DeleteFile(LocalArchive);
    LocalArchive.clear();
    throw foundation::EAIUserAbort();
  }
  if (failure) {
    // Nothing records a download that failed: the next run fetches it anew.
    win::DeleteFile(LocalArchive);
    LocalArchive.clear();
    std::rethrow_exception(failure);
  }
  // Downloaded code is used only as the build made it; a refused download is deleted.
  try {
    CheckDownload(remoteName, LocalArchive);
  } catch (...) {
    LocalArchive.clear();
    throw;
  }
  // Recorded last, after the check has passed, so the next run does not find a refused or partial
  // file. At design time nothing is recorded.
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
  // status lives on the stack: listeners and the container may read it during these calls but must
  // not keep the pointer.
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
  // archiveFileTypeSet_ is still false when the form stored no type, which here means none instead
  // of the design default.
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

}  // namespace engine
