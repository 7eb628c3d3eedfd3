// Install objects and a form for the path-specifier and meta-variable tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "install_fixture.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/prefix.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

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
  // Falls back to the component's name while no group name is set.
  std::string ContainerDescriptionName() const override { return groupName.empty() ? Name() : groupName; }
  // Keeps both sides in step: the pointer here and the helper list of the container. Setting the
  // same container again changes nothing, so the object is not added twice. The new container is
  // joined before the old one is left, so an error from AddHelper leaves the object where it was.
  void SetContainer(TInstallContainer* value) {
    if (value == container) return;
    if (value) value->AddHelper(this);
    if (container) container->RemoveHelper(this);
    container = value;
  }
  // Lets go of a container that is going away, as the plain pointer would otherwise dangle.
  void ContainerRemoved(TInstallContainer* obj) override {
    TInstallContainer::ContainerRemoved(obj);
    if (obj == container) SetContainer(nullptr);
  }

  // Not owned. Change it through SetContainer, or the helper lists no longer match.
  TInstallContainer* container = nullptr;
  bool fileRelated = false;
  std::string archiveFile;
  std::string groupName;
};

inline const vcl::TClassInfo& TPathTestObject::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TPathTestObject> b("TPathTestObject", &engine::TInstallContainer::StaticClass());
    b.Creatable();
    // Reading goes straight to the field, but writing uses SetContainer, so a Container named in a
    // stored form also gains its helper.
    b.Component<engine::TInstallContainer>(
        "Container", [](const TPathTestObject& o) { return o.container; }, &TPathTestObject::SetContainer);
    engine::PublishDestDir(b);
    engine::PublishDestDirType(b);
    return b.Build();
  }();
  return info;
}

class TPathTestForm : public TTestFormBase<> {
 public:
  VCL_DECLARE_CLASS()
  explicit TPathTestForm(vcl::TComponent* owner) : TTestFormBase(owner) {
    // Stored forms can name this handler for a path event. A component named Data gets
    // E:\Tools\Data.
    PublishMethod<engine::TGetPathEvent>(
        "GetToolsPath", [](vcl::TComponent* c, std::string& path) { path = "E:\\Tools\\" + c->Name(); });
  }
};

inline const vcl::TClassInfo& TPathTestForm::StaticClass() { return FormClass<TPathTestForm>("TPathTestForm"); }

// Each test: its own prefix, the engine started, the test classes known to stored forms.
class PathTest : public PrefixTest {
 protected:
  void SetUp() override { vcl::RegisterClass(TPathTestObject::StaticClass()); }
  // The class registry outlives a single test, so a fixture that overrides this must still call
  // it.
  void TearDown() override { vcl::UnregisterClass(TPathTestObject::StaticClass()); }

  static std::string UserProfile() { return "C:\\users\\" + win::Prefix::UserName(); }
  static std::string StartMenu() { return UserProfile() + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"; }

  // The prefix belongs to the base class, so it is there before the engine starts and until after
  // it ends.
  engine::TEngineSession session_;
};

}  // namespace sonabird::test
