// Path specifiers: components that name the folder an install object's paths extend.
#pragma once

#include <string>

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

}  // namespace engine
