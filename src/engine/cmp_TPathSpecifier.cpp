#include "engine/cmp_TPathSpecifier.h"

namespace engine {

const vcl::TClassInfo& TCustomPathSpecifier::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomPathSpecifier>("TCustomPathSpecifier", &vcl::TComponent::StaticClass()).Build();
  return info;
}

}  // namespace engine
