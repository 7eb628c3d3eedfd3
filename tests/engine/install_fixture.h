// The install component the engine's objects ask for, with what it answers set by each test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/engine_NetDigests.h"
#include "platform/win/digest.h"

namespace sonabird::test {

// The top file container and the install component in one, as the real one is; it is
// the process's install component while it lives. Stored forms name it TFakeInstall.
class TFakeInstall : public engine::TFileContainer, public engine::IInstallComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TFakeInstall(vcl::TComponent* owner = nullptr) : TFileContainer(owner) {
    engine::InstallContainerUnit().TheInstall = this;
  }
  // One whose part as an install object (destination, identity) another object plays.
  explicit TFakeInstall(engine::TInstallContainer& object) : TFakeInstall() { container = &object; }
  ~TFakeInstall() override {
    if (engine::TheInstall() == this) engine::InstallContainerUnit().TheInstall = nullptr;
  }

  bool Running() const override { return running; }
  engine::TDistributeType DistributeType() const override { return distributeType; }
  std::string ProductName() const override { return "Sonabird32"; }
  engine::TFileContainer& AsFileContainer() override { return *this; }
  engine::TInstallContainer& AsContainer() override { return container ? *container : *this; }
  std::string InstallSource() const override { return installSource; }
  bool HasSwitch(char letter) const override { return switches.contains(letter); }
  std::string SwitchValue(char letter) const override {
    auto it = switches.find(letter);
    return it == switches.end() ? std::string() : it->second;
  }
  void SetReboot(bool value) override { reboot = value; }
  void AddUnfinished(const std::string& path, int code) override {
    unfinished.push_back(path + " " + std::to_string(code));
  }

  // What it answers.
  bool running = true;
  engine::TDistributeType distributeType = engine::TDistributeType::dtTraditional;
  std::string installSource = "D:";
  std::map<char, std::string> switches;
  engine::TInstallContainer* container = nullptr;
  // What it was told.
  bool reboot = false;
  std::vector<std::string> unfinished;
};

inline const vcl::TClassInfo& TFakeInstall::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TFakeInstall> b("TFakeInstall", &engine::TFileContainer::StaticClass());
    b.Creatable();
    engine::PublishArchiveFile(b);
    engine::PublishDestDir(b);
    engine::PublishNetLocation(b);
    return b.Build();
  }();
  return info;
}

// The distribution's list of download digests in Folder, as the build writes it, for
// remote files of these contents.
inline void WriteNetDigests(const std::string& Folder,
                            std::initializer_list<std::pair<std::string, std::string>> Files) {
  engine::TNetDigestList list;
  for (const auto& [name, content] : Files) {
    win::Sha256 sha;
    sha.Update(content.data(), content.size());
    list.Add(name, sha.HexDigest());
  }
  win::MakeSureDirectoryPathExists(Folder);
  list.SaveToFile(Folder + "\\" + engine::NetDigestListName);
}

}  // namespace sonabird::test
