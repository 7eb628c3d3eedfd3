// Install objects, an install component and a form for the path-specifier and meta-variable tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/prefix.h"
#include "support/temp_prefix.h"

namespace sonabird::test {

// An install object as the later classes answer path specifiers: it names its container,
// may have an archive and a group name.
class TPathTestObject : public engine::TInstallContainer {
 public:
  VCL_DECLARE_CLASS()
  explicit TPathTestObject(vcl::TComponent* owner) : TInstallContainer(owner) { AutoProcess = true; }
  int GetRegisteredType() const override { return engine::rtFileContainer; }
  TInstallContainer* GetContainer() const override { return container; }
  bool IsInstallObject() const override { return true; }
  bool IsFileRelated() const override { return fileRelated; }
  std::string GetFullArchiveFile() override { return archiveFile; }
  std::string ContainerDescriptionName() const override { return groupName.empty() ? Name() : groupName; }
  void SetContainer(TInstallContainer* value) {
    if (value == container) return;
    if (value) value->AddHelper(this);
    if (container) container->RemoveHelper(this);
    container = value;
  }
  void ContainerRemoved(TInstallContainer* obj) override {
    TInstallContainer::ContainerRemoved(obj);
    if (obj == container) SetContainer(nullptr);
  }

  TInstallContainer* container = nullptr;
  bool fileRelated = false;
  std::string archiveFile;
  std::string groupName;
};

inline const vcl::TClassInfo& TPathTestObject::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TPathTestObject> b("TPathTestObject", &engine::TInstallContainer::StaticClass());
    b.Creatable();
    b.Component<engine::TInstallContainer>(
        "Container", [](const TPathTestObject& o) { return o.container; }, &TPathTestObject::SetContainer);
    engine::PublishDestDir(b);
    engine::PublishDestDirType(b);
    return b.Build();
  }();
  return info;
}

// The install component as path specifiers see it.
class TFakeInstall : public engine::IInstallComponent {
 public:
  explicit TFakeInstall(engine::TInstallContainer& object) : object_(object) {
    engine::InstallContainerUnit().TheInstall = this;
  }
  ~TFakeInstall() override { engine::InstallContainerUnit().TheInstall = nullptr; }
  bool Running() const override { return false; }
  engine::TDistributeType DistributeType() const override { return engine::TDistributeType::dtTraditional; }
  std::string ProductName() const override { return "Sonabird32"; }
  engine::TFileContainer& AsFileContainer() override { throw std::logic_error("not asked in these tests"); }
  engine::TInstallContainer& AsContainer() override { return object_; }
  std::string InstallSource() const override { return installSource; }
  bool HasSwitch(char letter) const override { return switches.count(letter) != 0; }
  std::string SwitchValue(char letter) const override {
    auto it = switches.find(letter);
    return it == switches.end() ? std::string() : it->second;
  }
  void SetReboot(bool value) override { reboot = value; }
  void AddUnfinished(const std::string& path, int code) override {
    unfinished.push_back(path + " " + std::to_string(code));
  }
  bool reboot = false;
  std::vector<std::string> unfinished;

  std::string installSource = "D:";
  std::map<char, std::string> switches;

 private:
  engine::TInstallContainer& object_;
};

class TPathTestForm : public vcl::TDataModule {
 public:
  VCL_DECLARE_CLASS()
  explicit TPathTestForm(vcl::TComponent* owner) : TDataModule(owner) {
    PublishMethod<engine::TGetPathEvent>(
        "GetToolsPath", [](vcl::TComponent* c, std::string& path) { path = "E:\\Tools\\" + c->Name(); });
  }
  template <class T>
  T* Get(const char* name) const {
    return dynamic_cast<T*>(FindComponent(name));
  }
};

inline const vcl::TClassInfo& TPathTestForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TPathTestForm>("TPathTestForm", &vcl::TDataModule::StaticClass()).Build();
  return info;
}

// Each test: its own prefix, the engine started, the test classes known to stored forms.
class PathTest : public PrefixTest {
 protected:
  void SetUp() override { vcl::RegisterClass(TPathTestObject::StaticClass()); }
  void TearDown() override { vcl::UnregisterClass(TPathTestObject::StaticClass()); }

  static std::string UserProfile() { return "C:\\users\\" + win::Prefix::UserName(); }
  static std::string StartMenu() { return UserProfile() + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"; }

  engine::TEngineSession session_;
};

}  // namespace sonabird::test
