// The install object model's base: containers with their ordered helper lists,
// processing, install types, broadcasting to dialog helpers, and the unit's
// process-wide objects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"

namespace engine {

class TInstallContainer;
class TCustomPathSpecifier;
class TCustomInstallFile;
class TFileContainer;

enum class TInstallType { itAlways, itDefault, itCompact, itFull, itCustom };
using TInstallTypeSet = vcl::TSet<TInstallType>;
const vcl::TEnumInfo& InstallTypeInfo();

enum class TDistributeType { dtTraditional, dtWeb, dtTraditionalNet };

// The operation a file container or install file is running.
enum class TInstallFileState { ifsNone, ifsCompress, ifsInstall, ifsCopying };

const vcl::TEnumInfo& LzhCommandInfo();

// Registered types: the order of helpers in a container, by kind.
constexpr int rtFileContainer = 1000;
constexpr int rtInstallFile = 2000;
constexpr int rtShellLinkGroup = 7000;
constexpr int rtShellLink = 8000;
constexpr int rtInstallRegistry = 8500;
constexpr int rtDialog = 9000;

// Folder names of net caches whose location has no directory, by protocol.
inline constexpr const char* FTPRootName = "FTP Root directory";
inline constexpr const char* HTTPRootName = "HTTP Root directory";

class IEInstallContainer : public foundation::IException {
 public:
  using IException::IException;
};
class IEContainerList : public foundation::IException {
 public:
  using IException::IException;
};
class IECustomInstallFileList : public foundation::IException {
 public:
  using IException::IException;
};
class IENoKestrinePath : public foundation::IException {
 public:
  using IException::IException;
};
class IEFileRelated : public foundation::IException {
 public:
  using IException::IException;
};
// A net file or container without a network install location.
class IEFileRel_NoNetLocation : public IEFileRelated {
 public:
  using IEFileRelated::IEFileRelated;
};
class IEFileContainer : public foundation::IException {
 public:
  using IException::IException;
};
// The install component's own errors; the path specifiers raise it too.
class IEInstall : public foundation::IException {
 public:
  using IException::IException;
};

using TInstallContainerNotifyEvent = std::function<void(TInstallContainer* Container)>;
using TAfterInstallObjectsEvent = std::function<void(TInstallContainer* Container, bool WasAborted)>;
using TInstallFileNotifyEvent = std::function<void(TCustomInstallFile* InstallFile)>;
using TInstallFileStatusEvent =
    std::function<void(TCustomInstallFile* InstallFile, int FilePercentDone, int TotalPercentDone)>;
using TInstallFileNewDiskEvent = std::function<void(TCustomInstallFile* InstallFile, int NewDisk, std::string& Path)>;
// FileName is the remote name; Buffer holds the chunk only during the call (nil when a
// container passes the progress on); FileSize is what the server announced, 0 for none.
using TDataReceivedEvent = std::function<void(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                              std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer)>;

// What file-related objects need of a network install location and its unit. The
// network install location's unit provides it; until it does, objects find no location.
struct TNetLoginData {
  bool FilledIn = false;  // enough to attempt a login
  std::string Hostname;
  std::string Directory;
  bool FTP = false;  // the protocol is FTP, else HTTP
};
class INetLocationLink {
 public:
  virtual ~INetLocationLink() = default;
  // The class a stored NetLocation must be.
  virtual const vcl::TClassInfo& LocationClass() const = 0;
  // The install component's location; nil for none.
  virtual vcl::TComponent* DefaultNetLocation() const = 0;
  // The user cancelled downloads.
  virtual bool NetInstallAborted() const = 0;
  virtual TNetLoginData LoginInformation(vcl::TComponent& Location) const = 0;
  // The location's data hook: every received chunk is passed to it; empty clears it.
  virtual void SetDataReceivedHook(vcl::TComponent& Location, TDataReceivedEvent Hook) = 0;
  virtual void Download(vcl::TComponent& Location, const std::string& RemoteName, const std::string& LocalName) = 0;
};

// A list of live engine objects in the order they joined; adding nil raises E.
template <class T, class E>
class TEngineList {
 public:
  explicit TEngineList(std::string nilMessage) : nilMessage_(std::move(nilMessage)) {}
  void Add(T* item) {
    if (!item) throw E(nilMessage_);
    if (members_.insert(item).second) items_.push_back(item);
  }
  // Nothing happens for an item that is not in the list.
  void Remove(const T* item) {
    if (members_.erase(const_cast<T*>(item)) == 0) return;
    std::erase(items_, item);
  }
  bool Contains(const T* item) const { return members_.count(const_cast<T*>(item)) != 0; }
  int Count() const { return static_cast<int>(items_.size()); }
  T* Items(int Index) const { return items_.at(static_cast<std::size_t>(Index)); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::string nilMessage_;
  std::vector<T*> items_;
  std::unordered_set<T*> members_;
};

using TInstallContainerList = TEngineList<TInstallContainer, IEContainerList>;
using TCustomInstallFileList = TEngineList<TCustomInstallFile, IECustomInstallFileList>;

// What the object model asks of the one install component, which implements it and
// sets TheInstall.
class IInstallComponent {
 public:
  virtual ~IInstallComponent() = default;
  virtual bool Running() const = 0;
  virtual TDistributeType DistributeType() const = 0;
  virtual std::string ProductName() const = 0;  // of its Information
  // The install component is itself the top file container.
  virtual TFileContainer& AsFileContainer() = 0;
  // The install component as an install object (its destination, identity).
  virtual TInstallContainer& AsContainer() = 0;
  // The folder the installation comes from, without trailing backslash.
  virtual std::string InstallSource() const = 0;
  // The command line's switches by letter (lower case): given, and the text behind it.
  virtual bool HasSwitch(char Letter) const = 0;
  virtual std::string SwitchValue(char Letter) const = 0;
  // The run ends with a restart of Windows.
  virtual void SetReboot(bool Value) = 0;
  // Adds an entry to the install record's after-restart list (code 1: delete the file).
  virtual void AddUnfinished(const std::string& Path, int Code) = 0;
};

// Base of every install object.
class TInstallContainer : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallContainer(vcl::TComponent* AOwner);
  // Tells every other live container first; receivers may destroy themselves then.
  ~TInstallContainer() override;

  // Plain run data; the setters that apply rules are below.
  bool AutoProcess = false;
  bool Include = true;
  bool Processed = false;
  std::int32_t Order = -1;
  TInstallContainerNotifyEvent OnAfterProcess;
  TInstallContainerNotifyEvent OnBeforeProcess;

  TInstallTypeSet InstallTypes() const { return installTypes_; }
  void SetInstallTypes(TInstallTypeSet Value);
  TInstallType CurrentInstallType() const { return currentInstallType_; }
  // Sets the type of every helper, depth first, then of this object.
  void SetCurrentInstallType(TInstallType Value);
  const std::string& DestDir() const { return destDir_; }
  virtual void SetDestDir(const std::string& Value);
  TCustomPathSpecifier* DestDirType() const { return destDirType_; }
  virtual void SetDestDirType(TCustomPathSpecifier* Value);
  bool DestDirTypeSet() const { return destDirTypeSet_; }

  // The install object this one belongs to; nullptr here, install objects answer it.
  virtual TInstallContainer* GetContainer() const { return nullptr; }
  // What path specifiers ask of the classes below: an install object (one that can
  // name a container), a file-related one with its archive, and the name that
  // describes a container (a file container's group name).
  virtual bool IsInstallObject() const { return false; }
  virtual bool IsFileRelated() const { return false; }
  virtual std::string GetFullArchiveFile() { return std::string(); }
  virtual std::string ContainerDescriptionName() const { return Name(); }

  // The helpers that are file containers.
  virtual int FileContainerCount() const;
  virtual TFileContainer* FileContainers(int Index) const;
  virtual void ContainerRemoved(TInstallContainer* Obj);
  virtual void PushStatusMessage(const std::string& Text);
  void PopStatusMessage();
  virtual void DoInformationEventControl(vcl::TObject* Sender, int Code, vcl::TObject* PO);
  virtual void Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO);
  // Calls Notify of every helper of registered type 9000, in list order.
  void Broadcast(vcl::TObject* Sender, int Code, vcl::TObject* PO);
  virtual std::string GetFullDestDir();
  // Raises in the base: a class that joins a container declares its own.
  virtual int GetRegisteredType() const;

  virtual void AddHelper(TInstallContainer* Obj);
  virtual void RemoveHelper(TInstallContainer* Obj);
  int HelperCount() const { return static_cast<int>(helpers_.size()); }
  TInstallContainer* Helpers(int Index) const;
  int CompCount(const vcl::TClassInfo& ComponentType) const;
  TInstallContainer* Comp(int Index, const vcl::TClassInfo& ComponentType) const;
  void FreeHelpers(const vcl::TClassInfo& ComponentType);
  void RenumberOrders();

  virtual void Process();
  virtual void Install();
  virtual bool IsSelected() const;
  virtual void ResumeAfterReboot() {}
  virtual void RefreshTranslation() {}
  virtual void WriteUninstallInformation(const std::string& UninstallKey) { (void)UninstallKey; }

  void Loaded() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 protected:
  // The constructor gave DestDirType a default that goes when the stored data sets none.
  bool DesignDefaultDestDirType = false;
  // A constructor's DestDirType: kept only when the stored data names one too.
  void SetDesignDefaultDestDirType(TCustomPathSpecifier* Value);
  // Sets DestDirType without asking the specifier to validate this object.
  void AssignDestDirType(TCustomPathSpecifier* Value);

 private:
  bool SelectedByInstallType() const;

  struct Helper {
    TInstallContainer* obj;
    int registeredType;  // kept, so a helper being destroyed is never asked again
  };
  std::vector<Helper> helpers_;
  TInstallTypeSet installTypes_{TInstallType::itAlways};
  TInstallType currentInstallType_ = TInstallType::itAlways;
  std::string destDir_;
  TCustomPathSpecifier* destDirType_ = nullptr;
  bool destDirTypeSet_ = false;
};

// An install container that belongs to another: every install object but the install
// component.
class TInstallObject : public TInstallContainer {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallObject(vcl::TComponent* AOwner);

  TInstallContainer* Container() const { return container_; }
  TInstallContainer* GetContainer() const override { return container_; }
  bool IsInstallObject() const override { return true; }
  bool ContainerSet() const { return containerSet_; }
  // Joins Value's helper list (raising on a cycle, with nothing changed) and leaves the
  // old one; outside reading the destination follows the container.
  virtual void SetContainer(TInstallContainer* Value);
  // Outside reading the object moves to its sorted place and the container renumbers.
  void SetOrder(std::int32_t Value);

  void ContainerRemoved(TInstallContainer* Obj) override;
  void Loaded() override;

 protected:
  // The designer attached the object to the install component; dropped when the stored
  // data names no container.
  bool DesignDefaultContainer = false;
  void MarkContainerSet() { containerSet_ = true; }

 private:
  bool containerSet_ = false;
  TInstallContainer* container_ = nullptr;
};

// An install object that has an archive: where its files are packed, whether it is
// fetched from the network and from which location, and the local copy of a download.
class TFileRelated : public TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TFileRelated(vcl::TComponent* AOwner);

  std::string LocalArchive;
  compressor::TlzhCommand AddToArchive = compressor::lzcOverwrite;
  bool ArchiveInfoRead = false;
  TDataReceivedEvent OnDataReceived;

  bool ArchiveFileTypeSet() const { return archiveFileTypeSet_; }
  const std::string& ArchiveFile() const { return archiveFile_; }
  TCustomPathSpecifier* ArchiveFileType() const { return archiveFileType_; }
  bool Net() const { return net_; }
  bool IsFileRelated() const override { return true; }
  vcl::TComponent* NetLocation() const { return netLocation_; }

  // The progress hook of a download: tells this object's events, dialog helpers and
  // container.
  virtual void DoDataReceived(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                              std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer);
  // Fetches the archive (Name with ".1") into a kept temporary file and records it;
  // an archive recorded by an earlier run is used again instead.
  virtual void DownloadArchive();
  virtual bool HasLocalArchive();
  virtual void SaveLocalArchive(const std::string& Path);
  virtual void SetArchiveFile(const std::string& Value);
  virtual void SetArchiveFileType(TCustomPathSpecifier* Value);
  virtual void SetNet(bool Value);
  virtual void SetNetLocation(vcl::TComponent* Value);
  std::string GetFullArchiveFile() override;
  // Own location, else the container's (for install files), else the default one.
  vcl::TComponent* FindNetLocation();
  // The archive the install record names for this object, when it still exists.
  bool FindLocalArchive(std::string& Path);
  // The folder of this object's location's net archives, relative to the build folder.
  std::string GetNetCachePath();

  void SetContainer(TInstallContainer* Value) override;
  void Loaded() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 protected:
  bool DesignDefaultArchiveFileType = false;

 private:
  bool archiveFileTypeSet_ = false;
  std::string archiveFile_;
  TCustomPathSpecifier* archiveFileType_ = nullptr;
  bool net_ = true;
  vcl::TComponent* netLocation_ = nullptr;
};

// The class a stored NetLocation must be: the location class once the network unit
// runs, any component before.
const vcl::TClassInfo& NetLocationClass();

enum class TInstallFileType { iftNormal, iftJustADLL, iftApplicationSpecificDLL, iftVendorSharedDLL, iftSystemWideDLL };
const vcl::TEnumInfo& InstallFileTypeInfo();

class IECustomInstallFile : public foundation::IException {
 public:
  using IException::IException;
};
// A second file with the same source path in one container.
class IEfcDuplicateFile : public IEFileContainer {
 public:
  using IEFileContainer::IEFileContainer;
};

// Answers the engine's one question to the user during an extraction, the next disk:
// true for OK. Without one the question counts as cancelled.
using TInsertDiskPrompt = std::function<bool(const std::string& Text)>;

// One file of the installation: its source, destination and replace rule, the header
// data of its archive, and placing, packing and copying it.
class TCustomInstallFile : public TFileRelated {
 public:
  VCL_DECLARE_CLASS()
  // Takes the lowest free UniqueID.
  explicit TCustomInstallFile(vcl::TComponent* AOwner);
  ~TCustomInstallFile() override;
  int GetRegisteredType() const override { return rtInstallFile; }

  // Header data: from the archive on the user's machine, from the source when building.
  std::int32_t Size = 0;
  std::int32_t CompressedSize = 0;
  win::TDateTime Date = 0;
  std::string Version;  // at most 20 characters
  // The destination was in use; the new copy moves in at the restart.
  bool ReplaceAtReboot = false;
  // Build state: packed in this build, into which archive, with an archive of its own.
  bool PackedInBuild = false;
  std::string PackedArchive;
  bool OwnNetArchive = false;

  // Stored plain settings.
  foundation::TOverwriteType OverwriteMode = foundation::owAlways;
  bool RegisterAsHelp = false;
  bool RunAfterInstall = false;
  bool UpdateDLLCounter = false;
  TInstallFileNotifyEvent OnAfterCompress;
  TInstallFileNotifyEvent OnAfterCopy;
  TInstallFileNotifyEvent OnAfterInstall;
  TInstallFileNotifyEvent OnBeforeCompress;
  TInstallFileNotifyEvent OnBeforeCopy;
  TInstallFileNotifyEvent OnBeforeInstall;
  TInstallFileStatusEvent OnStatus;
  TInstallFileNewDiskEvent OnNewDisk;
  TInstallFileNotifyEvent OnReplacing;

  // Settings whose setters apply the file's rules outside form reading.
  bool ActiveX() const { return activeX_; }
  virtual void SetActiveX(bool Value);
  const std::string& DestName() const { return destName_; }
  virtual void SetDestName(const std::string& Value);
  const std::string& FileName() const { return fileName_; }
  virtual void SetFileName(const std::string& Value);
  TInstallFileType FileType() const { return fileType_; }
  virtual void SetFileType(TInstallFileType Value);
  const std::string& IncludeFromDir() const { return includeFromDir_; }
  virtual void SetIncludeFromDir(const std::string& Value);
  void SetDestDir(const std::string& Value) override;
  void SetDestDirType(TCustomPathSpecifier* Value) override;
  void SetContainer(TInstallContainer* Value) override;
  // Applies the rules with these as the new values; a refusal changes nothing.
  void SetFileProperties(TInstallContainer* NewContainer, const std::string& NewIncludeFromDir,
                         const std::string& NewFileName, const std::string& NewDestDir, const std::string& NewDestName,
                         TCustomPathSpecifier* NewDestDirType, TInstallFileType NewFileType, bool NewActiveX);

  // The key of the file's header in its archive, 0 to 1999.
  std::int32_t UniqueID() const { return uniqueID_; }
  void SetUniqueID(std::int32_t Value);

  TInstallFileState State() const { return state_; }
  // Runs the operation of Value; State is ifsNone afterwards, also on failure.
  virtual void SetState(TInstallFileState Value);

  // IncludeFromDir and FileName: also the file's name inside its archive.
  std::string GetSourceFileName() const;
  std::string GetDestFileName();
  std::string GetFullArchiveFile() override;

  // Further set-up after construction, for tools that add files by path.
  virtual void CreateFromFile(const std::string& Path);
  virtual void CreateInContainer(TInstallContainer* Container, const std::string& Path);

  // Packs the file into its archive.
  virtual void Compress();
  // Copies the file plainly from its source to its destination.
  virtual void Copy();
  // Size, date and version from the file's header in its archive.
  virtual void ReadInfoFromArchive();
  // Size, date and version from the source file.
  virtual void ReadSourceFileInfo();
  // The file is packed into an archive of its own rather than its container's.
  virtual bool HasOwnArchive();
  // The source file's version information asks for self-registration.
  virtual bool IsOLESelfRegister();
  static bool IsOLESelfRegisterFile(const std::string& Path);
  // The compressor's cancel: raises EAIUserAbort.
  virtual void AbortOperation(vcl::TObject* Sender);
  // Prepares the destination for writing: deletes it, or when it is in use renames
  // this file and arranges the move at the restart.
  virtual void ReplaceFile();
  virtual void ExtractFromArchive(compressor::TKtrnCompress& Compressor);
  void NewDiskProxy(compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path);
  void StatusProxy(compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats);
  // Registrations after the file is placed or kept (help, shared count, ActiveX).
  virtual void PostInstall();
  // Registers the file as a COM server: a program by " /REGSERVER", a library by its
  // DllRegisterServer. Failures raise.
  virtual void RegisterSelf();
  virtual void RegisterDLLServer();
  virtual void RegisterEXEServer();
  // Adds one to the file's count of users under "SharedDLLs"; true when the key opened.
  virtual bool IncrementSharedDLLCount();
  // A COM server that waited for the restart registers now; failures raise.
  void ResumeAfterReboot() override;
  // Logs the file under the product's uninstall key: "ActiveX" for COM servers, else "Files".
  void WriteUninstallInformation(const std::string& UninstallKey) override;

  void Install() override;
  void Loaded() override;

 private:
  void SendInformation(int Code, vcl::TObject* PO);
  void ReadHeaderFrom(const std::string& Archive);
  void ArrangeMoveAtRestart(const std::string& Dest, const std::string& NewName, const std::string& NewPath);
  void MoveWithBatchFile(const std::string& ShortDest, const std::string& ShortNew);
  void CompressSteps();
  void CopySteps();
  void WriteDestination();
  void ReleaseHolder();
  void ReleaseGlobalCompressor();
  bool KeepReplacedCopy(const std::string& Dest);
  void EndReplacedCopy(bool Restore);
  void RecoverReplacedCopy();

  // The uninstaller file sets its names directly while being designed.
  friend class TUninstallEXE;
  std::string fileName_;
  std::string includeFromDir_;
  std::string destName_;
  TInstallFileType fileType_ = TInstallFileType::iftNormal;
  bool activeX_ = false;
  std::int32_t uniqueID_ = 0;
  bool storedUniqueID_ = false;  // the number came from a stored form
  TInstallFileState state_ = TInstallFileState::ifsNone;
  bool applyingRules_ = false;
  // The replaced destination, moved aside, until the new copy is in place.
  std::string replacedCopy_;
  std::string replacedDest_;
};

// The install file of stored installations: publishes the settings.
class TInstallFile : public TCustomInstallFile {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstallFile::TCustomInstallFile;
};

// Options of a build's Compress, by bit.
enum class TCompressOption { coBit0, coRelocateArchives, coBit2, coForceNetFilesLocal, coForceFilesNet, coIncludeAll };
using TCompressOptions = vcl::TSet<TCompressOption>;

// An install object whose helpers are install files and other file containers; it
// installs them as one group, keeps the group's progress and owns its install files.
class TFileContainer : public TFileRelated {
 public:
  VCL_DECLARE_CLASS()
  explicit TFileContainer(vcl::TComponent* AOwner);
  ~TFileContainer() override;
  int GetRegisteredType() const override { return rtFileContainer; }
  std::string ContainerDescriptionName() const override { return GroupName; }

  std::int32_t ProgressTotal = 0;
  std::int32_t ProgressDone = 0;
  bool AllowChangeDir = true;
  bool AllowChoice = true;
  std::string GroupName;
  TInstallFileStatusEvent OnStatus;
  TInstallFileNewDiskEvent OnNewDisk;
  TInstallFileNotifyEvent OnReplacing;
  TAfterInstallObjectsEvent OnAfterInstallObjects;
  TInstallContainerNotifyEvent OnBeforeInstallObjects;

  vcl::TStrings& Description() { return description_; }
  const vcl::TStrings& Description() const { return description_; }
  void SetDescription(const vcl::TStrings& Value) { description_.Assign(Value); }
  TInstallFileState State() const { return state_; }

  int FileCount() const;
  TCustomInstallFile* Files(int Index) const;
  bool HasNetFiles() const;

  // Handles 1001..1016 while an operation runs and passes them on to the container.
  void DoInformationEventControl(vcl::TObject* Sender, int Code, vcl::TObject* PO) override;
  virtual void DoNewDisk(TCustomInstallFile* File, TDiskParameter& DiskParameter);
  virtual void DoReplacing(TCustomInstallFile* File);
  virtual void DoStatus(TCustomInstallFile* File, TFileStatusParameter& StatusParameter);
  virtual std::int32_t GetFilesSize(bool IncludeAll, bool Recurse);
  // Runs the operation of Value; State is ifsNone afterwards, also on failure.
  virtual void SetState(TInstallFileState Value);
  virtual void CopyFiles();
  virtual void FreeFiles();
  virtual void Compress(TCompressOptions Options);
  virtual TCustomInstallFile* FindFile(const std::string& SourcePath);
  virtual std::int32_t GetCompressedSize(bool IncludeAll);
  virtual void GetLocalArchive(std::string& Path);
  virtual std::int32_t GetOwnFilesSize(bool IncludeAll) { return GetFilesSize(IncludeAll, false); }
  virtual std::int32_t GetTotalSize(bool IncludeAll) { return GetFilesSize(IncludeAll, true); }
  virtual void ReadArchiveInfo();
  virtual void ReadSourceFileInfo();
  virtual bool NeedsNetLocation();

  void Install() override;

 protected:
 private:
  void ProgressStep(vcl::TObject* PO);
  void NewDiskStep(vcl::TObject* PO);
  void DownloadStep(vcl::TObject* PO);
  void SkipStep(vcl::TObject* PO);
  void ReportStatus(TCustomInstallFile* File, TFileStatusParameter& P);
  void CompressSteps(TCompressOptions Options);
  void PackHelper(TFileRelated& R, TCompressOptions Options, const std::string& ArchiveDir);
  void EndOperation(const std::function<void()>& Steps);

  vcl::TStringList description_;
  TInstallFileState state_ = TInstallFileState::ifsNone;
};

// A file group of the stored installation.
class TInstallFileGroup : public TFileContainer {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallFileGroup(vcl::TComponent* AOwner);
  // Destroys every install file whose source file does not exist.
  virtual void RemoveMissingFiles();
};

// The container's stored properties; each published class picks the ones it publishes.
template <class T>
void PublishInclude(vcl::TClassBuilder<T>& b) {
  b.Boolean(
      "Include", [](const T& o) { return o.Include; }, [](T& o, bool v) { o.Include = v; }, true);
}
template <class T>
void PublishInstallTypes(vcl::TClassBuilder<T>& b) {
  b.Set("InstallTypes", InstallTypeInfo(), &T::InstallTypes, &T::SetInstallTypes,
        TInstallTypeSet{TInstallType::itAlways}.Bits());
}
template <class T>
void PublishDestDir(vcl::TClassBuilder<T>& b) {
  b.String(
      "DestDir", &T::DestDir, [](T& o, const std::string& v) { o.SetDestDir(v); }, std::string());
}
template <class T>
void PublishDestDirType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("DestDirType", &T::DestDirType,
                                             [](T& o, TCustomPathSpecifier* v) { o.SetDestDirType(v); });
}
template <class T>
void PublishContainer(vcl::TClassBuilder<T>& b) {
  b.template Component<TInstallContainer>("Container", &T::Container,
                                          [](T& o, TInstallContainer* v) { o.SetContainer(v); });
}
// Always stored: no default.
template <class T>
void PublishOrder(vcl::TClassBuilder<T>& b) {
  b.Integer(
      "Order", [](const T& o) { return o.Order; }, [](T& o, std::int32_t v) { o.SetOrder(v); });
}
// The file-related object's stored properties.
template <class T>
void PublishAddToArchive(vcl::TClassBuilder<T>& b) {
  b.Enum(
      "AddToArchive", LzhCommandInfo(), [](const T& o) { return o.AddToArchive; },
      [](T& o, compressor::TlzhCommand v) { o.AddToArchive = v; }, compressor::lzcOverwrite);
}
template <class T>
void PublishArchiveFile(vcl::TClassBuilder<T>& b) {
  b.String(
      "ArchiveFile", &T::ArchiveFile, [](T& o, const std::string& v) { o.SetArchiveFile(v); }, std::string());
}
template <class T>
void PublishArchiveFileType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("ArchiveFileType", &T::ArchiveFileType,
                                             [](T& o, TCustomPathSpecifier* v) { o.SetArchiveFileType(v); });
}
template <class T>
void PublishNet(vcl::TClassBuilder<T>& b, bool def) {
  b.Boolean(
      "Net", &T::Net, [](T& o, bool v) { o.SetNet(v); }, def);
}
template <class T>
void PublishNetLocation(vcl::TClassBuilder<T>& b) {
  b.ComponentOf("NetLocation", &NetLocationClass, &T::NetLocation,
                [](T& o, vcl::TComponent* v) { o.SetNetLocation(v); });
}
template <class T>
void PublishProcessEvents(vcl::TClassBuilder<T>& b) {
  b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
  b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
}

// ---- The unit's process-wide objects ----

class TCustomInstallFile;
struct TUniqueIDTable {
  std::array<bool, 2000> used{};
  // The live file that last took each number; it may have moved on since.
  std::array<TCustomInstallFile*, 2000> holder{};
  bool cleared = false;  // cleared since start-up
};

inline constexpr int kUniqueIDCount = 2000;

inline constexpr const char* DefaultLibrarySettingsKey = "\\Software\\Kestrine\\Library";

// Made by StartInstallContainerUnit in member order, freed in reverse.
struct TInstallContainerUnit {
  TUniqueIDTable UniqueIDTable;
  bool RaiseRegistrationErrors = true;
  TCustomInstallFileList RetryRegistrationList{"Cannot add a blank entry to the TCustomInstallFileList object"};
  std::string InstallRecordKey;
  std::vector<vcl::TComponent*> BaseFormList;
  TCustomInstallFileList InstallFileList{"Cannot add a blank entry to the TCustomInstallFileList object"};
  // The user's cancel of a run (CancelRun). The shared and every private compressor
  // consult it between blocks; no operation clears it, the start of a run does.
  bool RunAborted = false;
  // The shared archive compressor, without owner; its Abort is the run-wide abort flag.
  compressor::TKtrnCompress GlobalCompressor{nullptr};
  TInstallContainerList ContainerList{"Cannot add a blank entry to the TInstallContainerList object"};
  // Set by the install component while it lives.
  IInstallComponent* TheInstall = nullptr;
  // Set by the path-specifier unit: makes the standard specifiers on a new object's owner.
  std::function<void(vcl::TComponent& Owner)> CreateStandardSpecifiers;
  // Set by the network install location's unit while it runs; not owned.
  INetLocationLink* NetLocationLink = nullptr;
  // Asks for the next disk of an archive; tests and the dialogs set it.
  TInsertDiskPrompt InsertDiskPrompt;
  // The build machine's key (under HKEY_CURRENT_USER) that holds the development
  // library's "SearchPath"; where it lies depends on the development environment.
  std::string LibrarySettingsKey = DefaultLibrarySettingsKey;
};

void StartInstallContainerUnit();
void StopInstallContainerUnit();
// Raises vcl::Exception when the engine has not been started.
TInstallContainerUnit& InstallContainerUnit();
// nullptr when the engine has not been started (or has been stopped).
TInstallContainerUnit* InstallContainerUnitOrNull();

inline TInstallContainerList& ContainerList() { return InstallContainerUnit().ContainerList; }
inline TCustomInstallFileList& InstallFileList() { return InstallContainerUnit().InstallFileList; }
inline IInstallComponent* TheInstall() { return InstallContainerUnit().TheInstall; }
inline compressor::TKtrnCompress& GlobalCompressor() { return InstallContainerUnit().GlobalCompressor; }
inline TCustomInstallFileList& RetryRegistrationList() { return InstallContainerUnit().RetryRegistrationList; }

// The user's cancel (the copy window's Cancel): every extraction, packing and copy of
// the engine stops at its next block and the run ends as a user abort.
void CancelRun();
// The start of a run: a cancel of an earlier run no longer counts.
void ClearRunAbort();
// A compressor of an install file's own, for one archive; it heeds the run's cancel.
std::unique_ptr<compressor::TKtrnCompress> NewPrivateCompressor();

// Logs Path as "File" + n under the uninstall key's "Files", or the first numbered
// "Files" key after it that takes the entry; false when none within the bound does.
// A failed write of the taking key's "Entries" raises.
bool LogUninstallFile(const std::string& UninstallKey, const std::string& Path);

// The start of an installation run: failed COM registrations wait in
// RetryRegistrationList instead of raising.
void BeginRegistrationRetries();
// The end of a run: registers every waiting file again, in the order of failure; the
// first failure raises.
void RetryFailedRegistrations();

// DistributeType of the install component; dtTraditionalNet without one.
TDistributeType GetDistributeType();
bool IsDesigning(const vcl::TComponent& Component);
// The install component's Running flag; false without one.
bool IsResumingInstall();

// Where the engine's own files lie on the build machine.
class KestrineInfo {
 public:
  // The first folder of the development library's search path that holds "Morvil.TXT",
  // without trailing backslash. When there is none: IENoKestrinePath with RaiseIfMissing,
  // else Dir stays empty.
  static void GetEngineDirectory(bool RaiseIfMissing, std::string& Dir);
};

}  // namespace engine
