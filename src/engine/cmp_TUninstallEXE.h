// The uninstaller file: installs the uninstall program and registers it with Windows as
// the way to remove the product.
#pragma once

#include <string>

#include "engine/cmp_TInstallContainer_installfile.h"

namespace engine {

class IEUninstallEXE : public foundation::IException {
 public:
  using IException::IException;
};

// The uninstall program "uninstall.exe", started with the product name as its only
// argument; it does not list itself in the uninstall log.
class TUninstallEXE : public TCustomInstallFile {
 public:
  VCL_DECLARE_CLASS()
  // Net is on; while designing, the engine directory's "uninstall.exe" is the source.
  explicit TUninstallEXE(vcl::TComponent* AOwner);

  // "DisplayName" and "UninstallString" under the product's uninstall key.
  void WriteUninstallInformation(const std::string& UninstallKey) override;
  // The command that starts the uninstall program for the product.
  std::string GetUninstallString();
};

}  // namespace engine
