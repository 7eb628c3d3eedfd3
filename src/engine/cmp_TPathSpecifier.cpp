#include "engine/cmp_TPathSpecifier.h"

#include "engine/cmp_TInstallContainer.h"
#include "platform/win/codepage.h"

namespace engine {

const vcl::TClassInfo& TCustomPathSpecifier::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomPathSpecifier>("TCustomPathSpecifier", &vcl::TComponent::StaticClass()).Build();
  return info;
}

bool IsSpecifierClass(const TCustomPathSpecifier* Specifier, std::string_view ClassName) {
  if (!Specifier) return false;
  for (const vcl::TClassInfo* c = &Specifier->ClassType(); c; c = c->parent)
    if (win::SameText(c->name, ClassName)) return true;
  return false;
}

TCustomPathSpecifier* FindStandardSpecifier(std::string_view ClassName) {
  const auto& find = InstallContainerUnit().FindStandardSpecifier;
  return find ? find(ClassName) : nullptr;
}

}  // namespace engine
