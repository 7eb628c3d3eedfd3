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
#include <unordered_map>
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
// What SetState of a file container or install file runs for each operation.
struct TStateOperations {
  std::function<void()> Compress;
  std::function<void()> Install;
  std::function<void()> Copy;
};
// Runs the operation of Value; State is ifsNone afterwards, also on failure.
void RunStateOperation(TInstallFileState Value, TInstallFileState& State, const TStateOperations& Operations);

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
  // Writes the uninstall information once per processing; an object that places
  // something calls it before, so that nothing placed is ever left out of the log.
  void LogForUninstall();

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
  bool uninstallLogged_ = false;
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
  // The install file of this container with that source path, compared without regard
  // to case; nullptr for none.
  virtual TCustomInstallFile* FindFile(const std::string& SourcePath);
  // A helper install file's source path changed: FindFile answers by the new one.
  void SourceNameChanged(TCustomInstallFile& File);
  virtual std::int32_t GetCompressedSize(bool IncludeAll);
  virtual void GetLocalArchive(std::string& Path);
  virtual std::int32_t GetOwnFilesSize(bool IncludeAll) { return GetFilesSize(IncludeAll, false); }
  virtual std::int32_t GetTotalSize(bool IncludeAll) { return GetFilesSize(IncludeAll, true); }
  virtual void ReadArchiveInfo();
  virtual void ReadSourceFileInfo();
  virtual bool NeedsNetLocation();

  void AddHelper(TInstallContainer* Obj) override;
  void RemoveHelper(TInstallContainer* Obj) override;
  void Install() override;

 private:
  void IndexFile(TCustomInstallFile& File);
  void UnindexFile(const TInstallContainer* Obj);
  void ProgressStep(vcl::TObject* PO);
  void NewDiskStep(vcl::TObject* PO);
  void DownloadStep(vcl::TObject* PO);
  void SkipStep(vcl::TObject* PO);
  void ReportStatus(TCustomInstallFile* File, TFileStatusParameter& P);
  void CompressSteps(TCompressOptions Options);
  void PackHelper(TFileRelated& R, TCompressOptions Options, const std::string& ArchiveDir);
  void EndOperation(const std::function<void()>& Steps);
  void RunOperation(TInstallFileState Operation, const std::function<void()>& Steps);

  vcl::TStringList description_;
  TInstallFileState state_ = TInstallFileState::ifsNone;
  // The helper install files by source path in upper case (code page 1252), and each
  // one's key; files read from a stored form may share a path.
  std::unordered_map<std::string, std::vector<TInstallContainer*>> filesBySource_;
  std::unordered_map<const TInstallContainer*, std::string> sourceKeys_;
};

// A file group of the stored installation.
class TInstallFileGroup : public TFileContainer {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallFileGroup(vcl::TComponent* AOwner);
  // Destroys every install file whose source file does not exist.
  virtual void RemoveMissingFiles();
};

// ---- The unit's process-wide objects ----

struct TUniqueIDTable {
  std::array<bool, 2000> used{};
  // The live file that last took each number; it may have moved on since.
  std::array<TCustomInstallFile*, 2000> holder{};
  bool cleared = false;  // cleared since start-up
};

inline constexpr int kUniqueIDCount = 2000;

inline constexpr const char* DefaultLibrarySettingsKey = "\\Software\\Kestrine\\Library";

// The engine directory that this project's build lays out; empty for a build without one.
std::string BuiltEngineDirectory();

// Answers the engine's one question to the user during an extraction, the next disk:
// true for OK. Without one the question counts as cancelled.
using TInsertDiskPrompt = std::function<bool(const std::string& Text)>;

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
  // The program ends during the run (EndInstallRun): its abort ends it without a tail.
  bool ProgramEnding = false;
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
  // The engine directory (a Linux folder) when that key gives no search path.
  std::string DefaultEngineDirectory = BuiltEngineDirectory();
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
// The product's uninstall key (below HKEY_LOCAL_MACHINE), as the processing of every install
// object passes it on; empty without an install component.
std::string ProductUninstallKey();

// The start of an installation run: failed COM registrations wait in
// RetryRegistrationList instead of raising.
void BeginRegistrationRetries();
// The end of a run: registers every waiting file again, in the order of failure; the
// first failure raises.
void RetryFailedRegistrations();
// The self-registrations of a run's files, from its first file to its last retry: Wine
// starts ahead for all of them (it takes seconds) while the files are copied.
class TRunRegistrations {
 public:
  TRunRegistrations();
  ~TRunRegistrations();
  TRunRegistrations(const TRunRegistrations&) = delete;
  TRunRegistrations& operator=(const TRunRegistrations&) = delete;
};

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
