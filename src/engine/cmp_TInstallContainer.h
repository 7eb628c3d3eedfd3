// The install object model's base: containers with their ordered helper lists,
// processing, install types, broadcasting to dialog helpers, and the unit's
// process-wide objects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"

namespace engine {

class TInstallContainer;
class TCustomPathSpecifier;
class TCustomInstallFile;

enum class TInstallType { itAlways, itDefault, itCompact, itFull, itCustom };
using TInstallTypeSet = vcl::TSet<TInstallType>;
const vcl::TEnumInfo& InstallTypeInfo();

enum class TDistributeType { dtTraditional, dtWeb, dtTraditionalNet };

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
// The install component's own errors; the path specifiers raise it too.
class IEInstall : public foundation::IException {
 public:
  using IException::IException;
};

using TInstallContainerNotifyEvent = std::function<void(TInstallContainer* Container)>;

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
  // The install component as an install object (its destination, identity).
  virtual TInstallContainer& AsContainer() = 0;
  // The folder the installation comes from, without trailing backslash.
  virtual std::string InstallSource() const = 0;
  // The command line's switches by letter (lower case): given, and the text behind it.
  virtual bool HasSwitch(char Letter) const = 0;
  virtual std::string SwitchValue(char Letter) const = 0;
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

// The container's stored properties; each published class picks the ones it publishes.
template <class T>
void PublishInclude(vcl::TClassBuilder<T>& b) {
  b.Boolean("Include", [](const T& o) { return o.Include; }, [](T& o, bool v) { o.Include = v; }, true);
}
template <class T>
void PublishInstallTypes(vcl::TClassBuilder<T>& b) {
  b.Set("InstallTypes", InstallTypeInfo(), &T::InstallTypes, &T::SetInstallTypes,
        TInstallTypeSet{TInstallType::itAlways}.Bits());
}
template <class T>
void PublishDestDir(vcl::TClassBuilder<T>& b) {
  b.String("DestDir", &T::DestDir, [](T& o, const std::string& v) { o.SetDestDir(v); }, std::string());
}
template <class T>
void PublishDestDirType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("DestDirType", &T::DestDirType,
                                             [](T& o, TCustomPathSpecifier* v) { o.SetDestDirType(v); });
}
template <class T>
void PublishProcessEvents(vcl::TClassBuilder<T>& b) {
  b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
  b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
}

// ---- The unit's process-wide objects ----

struct TUniqueIDTable {
  std::array<bool, 2000> used{};
  bool cleared = false;  // cleared since start-up
};

inline constexpr const char* DefaultLibrarySettingsKey = "\\Software\\Kestrine\\Library";

// Made by StartInstallContainerUnit in member order, freed in reverse.
struct TInstallContainerUnit {
  TUniqueIDTable UniqueIDTable;
  bool RaiseRegistrationErrors = true;
  TCustomInstallFileList RetryRegistrationList{"Cannot add a blank entry to the TCustomInstallFileList object"};
  std::string InstallRecordKey;
  std::vector<vcl::TComponent*> BaseFormList;
  TCustomInstallFileList InstallFileList{"Cannot add a blank entry to the TCustomInstallFileList object"};
  // The shared archive compressor, without owner; its Abort is the run-wide abort flag.
  compressor::TKtrnCompress GlobalCompressor{nullptr};
  TInstallContainerList ContainerList{"Cannot add a blank entry to the TInstallContainerList object"};
  // Set by the install component while it lives.
  IInstallComponent* TheInstall = nullptr;
  // Set by the path-specifier unit: makes the standard specifiers on a new object's owner.
  std::function<void(vcl::TComponent& Owner)> CreateStandardSpecifiers;
  // The build machine's key (under HKEY_CURRENT_USER) that holds the development
  // library's "SearchPath"; where it lies depends on the development environment.
  std::string LibrarySettingsKey = DefaultLibrarySettingsKey;
};

void StartInstallContainerUnit();
void StopInstallContainerUnit();
// Raises vcl::Exception when the engine has not been started.
TInstallContainerUnit& InstallContainerUnit();

inline TInstallContainerList& ContainerList() { return InstallContainerUnit().ContainerList; }
inline TCustomInstallFileList& InstallFileList() { return InstallContainerUnit().InstallFileList; }
inline IInstallComponent* TheInstall() { return InstallContainerUnit().TheInstall; }
inline compressor::TKtrnCompress& GlobalCompressor() { return InstallContainerUnit().GlobalCompressor; }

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
