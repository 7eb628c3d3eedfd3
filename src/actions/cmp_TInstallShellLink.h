// Shortcut groups (the installation's Start-menu folders) and shortcuts: shell links,
// internet shortcuts and Program Manager items, logged for the uninstaller.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TPathSpecifier.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"

namespace actions {

enum TMethodType { mtAutoDetect, mtShellLinkInterface, mtProgramManager };
const vcl::TEnumInfo& MethodTypeInfo();

class IEInstallShellLink : public foundation::IException {
 public:
  using IException::IException;
};
class IEShellLinkGroup : public foundation::IException {
 public:
  using IException::IException;
};
class IEInstallShellLinkList : public foundation::IException {
 public:
  using IException::IException;
};

// The installed place of a shortcut's ObjectLink: an install file's destination file,
// any other object's destination folder.
class TpsObjectLink : public engine::TStandardPathSpecifier {
 public:
  VCL_DECLARE_CLASS()
  explicit TpsObjectLink(vcl::TComponent* AOwner);
  void Validate(vcl::TComponent& Component) override;
  std::string GetPath(vcl::TComponent& Component) override;
};

class TCustomShellLinkGroup : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomShellLinkGroup(vcl::TComponent* AOwner);
  int GetRegisteredType() const override { return engine::rtShellLinkGroup; }
  // The group goes with its container.
  void ContainerRemoved(engine::TInstallContainer* Obj) override;
  // Makes the folder, then its sub groups and shortcuts.
  void Install() override;
};

// The one main group: the product's folder in the Programs menu.
class TMainLinkGroup : public TCustomShellLinkGroup {
 public:
  VCL_DECLARE_CLASS()
  explicit TMainLinkGroup(vcl::TComponent* AOwner);
  ~TMainLinkGroup() override;
  // Always the Programs menu.
  void SetDestDirType(engine::TCustomPathSpecifier* Value) override;
};

// A folder inside the main group.
class TSubLinkGroup : public TCustomShellLinkGroup {
 public:
  VCL_DECLARE_CLASS()
  explicit TSubLinkGroup(vcl::TComponent* AOwner);
  ~TSubLinkGroup() override;
  // Only the main group.
  void SetContainer(engine::TInstallContainer* Value) override;
  // Always the container's folder.
  void SetDestDirType(engine::TCustomPathSpecifier* Value) override;
};

class TCustomInstallShellLink : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  // Joins ShellLinkList; a form or data module gets a TpsObjectLink when the process has none.
  explicit TCustomInstallShellLink(vcl::TComponent* AOwner);
  ~TCustomInstallShellLink() override;

  bool ComInitialized = false;
  TMethodType Method = mtAutoDetect;
  std::uint16_t HotKey = 0;
  std::string Parameters;

  const std::string& LinkName() const { return linkName_; }
  engine::TInstallContainer* ObjectLink() const { return objectLink_; }
  const std::string& ObjectLocation() const { return objectLocation_; }
  engine::TCustomPathSpecifier* ObjectLocationType() const { return objectLocationType_; }

  virtual void InitializeShellLink();
  virtual void CreateProgramManagerItem();
  virtual void CreateShellLink();
  virtual void CreateInternetShortcut();
  virtual void SetLinkName(const std::string& Value);
  virtual void SetObjectLocation(const std::string& Value);
  virtual void SetObjectLocationType(engine::TCustomPathSpecifier* Value);
  virtual void SetObjectLink(engine::TInstallContainer* Value);
  // The target: ObjectLocationType's path followed by ObjectLocation.
  virtual std::string GetObjectPath();
  std::string GetLinkFileName();
  bool IsInternetShortcut() const;

  int GetRegisteredType() const override { return engine::rtShellLink; }
  void Install() override;
  // Logs the shortcut's file in the uninstall key's "Files" list.
  void WriteUninstallInformation(const std::string& UninstallKey) override;
  // The shortcut goes with its target and with its container.
  void ContainerRemoved(engine::TInstallContainer* Obj) override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  std::string linkName_;
  engine::TInstallContainer* objectLink_ = nullptr;
  std::string objectLocation_;
  engine::TCustomPathSpecifier* objectLocationType_ = nullptr;
};

// A shortcut anywhere a path specifier points.
class TInstallShellLink : public TCustomInstallShellLink {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstallShellLink::TCustomInstallShellLink;
};

// A shortcut in the main group; joins MainLinkList.
class TInstallMainLink : public TCustomInstallShellLink {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallMainLink(vcl::TComponent* AOwner);
  ~TInstallMainLink() override;
  void SetContainer(engine::TInstallContainer* Value) override;
  void SetDestDirType(engine::TCustomPathSpecifier* Value) override;
};

// A shortcut in a sub group.
class TInstallSubLink : public TCustomInstallShellLink {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallSubLink(vcl::TComponent* AOwner);
  void SetContainer(engine::TInstallContainer* Value) override;
  void SetDestDirType(engine::TCustomPathSpecifier* Value) override;
};

using TInstallShellLinkList = engine::TEngineList<TCustomInstallShellLink, IEInstallShellLinkList>;
using TShellLinkGroupList = engine::TEngineList<TCustomShellLinkGroup, IEInstallShellLinkList>;

struct TShellLinkUnit {
  TMainLinkGroup* MainLinkGroup = nullptr;
  TInstallShellLinkList ShellLinkList{"Cannot add a blank entry to the shell link list"};
  TInstallShellLinkList MainLinkList{"Cannot add a blank entry to the shell link list"};
  TShellLinkGroupList SubLinkGroupList{"Cannot add a blank entry to the shell link group list"};
};

// Makes the lists and registers the stored classes; raises when already started.
void StartShellLinkUnit();
// Harmless when not started.
void StopShellLinkUnit();
// Raises vcl::Exception when the unit has not been started.
TShellLinkUnit& ShellLinkUnit();

inline TMainLinkGroup* MainLinkGroup() { return ShellLinkUnit().MainLinkGroup; }
inline TInstallShellLinkList& ShellLinkList() { return ShellLinkUnit().ShellLinkList; }
inline TInstallShellLinkList& MainLinkList() { return ShellLinkUnit().MainLinkList; }
inline TShellLinkGroupList& SubLinkGroupList() { return ShellLinkUnit().SubLinkGroupList; }

}  // namespace actions
