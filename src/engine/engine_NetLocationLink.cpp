/*
 * Adapts the engine's link interface to the network install locations of the process. Calls that
 * receive a component cast it to the location class first and then hand the work on; the default
 * location and the abort flag come straight from the netlocation functions.
 */
#include "engine/engine_NetLocationLink.h"

#include "netlocation/cmp_TNetInstallLocation.h"

namespace engine {
namespace {

// The interface speaks of plain components, so the class is tested here: one of another class
// raises with its name.
netlocation::TCustomNetInstallLocation& AsLocation(vcl::TComponent& Location) {
  auto* location = dynamic_cast<netlocation::TCustomNetInstallLocation*>(&Location);
  if (!location) throw vcl::Exception(Location.Name() + " is not a network install location");
  return *location;
}

class TNetInstallLocationLink final : public INetLocationLink {
 public:
  const vcl::TClassInfo& LocationClass() const override {
    return netlocation::TCustomNetInstallLocation::StaticClass();
  }

  vcl::TComponent* DefaultNetLocation() const override { return netlocation::DefaultNetLocation(); }

  bool NetInstallAborted() const override { return netlocation::NetInstallAborted(); }

  TNetLoginData LoginInformation(vcl::TComponent& Location) const override {
    const auto& login = AsLocation(Location).LoginInformation();
    return TNetLoginData{login.IsFilledIn(), login.Hostname, login.Directory, login.Protocol == netlocation::ipFTP};
  }

  void SetDataReceivedHook(vcl::TComponent& Location, TDataReceivedEvent Hook) override {
    AsLocation(Location).DataReceivedHook = std::move(Hook);
  }

  void Download(vcl::TComponent& Location, const std::string& RemoteName, const std::string& LocalName) override {
    AsLocation(Location).Download(RemoteName, LocalName);
  }
};

}  // namespace

INetLocationLink& NetInstallLocationLink() {
  // Made at the first call and kept until the process ends, so a pointer stored at start-up stays
  // valid.
  static TNetInstallLocationLink link;
  return link;
}

}  // namespace engine
