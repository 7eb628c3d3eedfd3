// Path specifiers: components that name the folder an install object's paths extend.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/classes.h"

namespace engine {

class TInstallContainer;

class TCustomPathSpecifier : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TComponent::TComponent;
  // The folder for Obj, without trailing backslash.
  virtual std::string GetPath(TInstallContainer& Obj) = 0;
  // Raises when this specifier cannot serve Obj.
  virtual void Validate(TInstallContainer& Obj) { (void)Obj; }
};

// Standard specifier classes that install objects recognise and take as defaults.
inline constexpr const char* TpsContainerDestDirName = "TpsContainerDestDir";
inline constexpr const char* TpsContainerArchiveFileName = "TpsContainerArchiveFile";
inline constexpr const char* TpsMainArchiveFileName = "TpsMainArchiveFile";
inline constexpr const char* TpsInstallSourceName = "TpsInstallSource";

// Specifier is of the named class or descends from it; false for nil.
bool IsSpecifierClass(const TCustomPathSpecifier* Specifier, std::string_view ClassName);
// The standard specifier of the named class, found in the process's specifier list;
// nil while no specifier unit has registered its lookup.
TCustomPathSpecifier* FindStandardSpecifier(std::string_view ClassName);

}  // namespace engine
