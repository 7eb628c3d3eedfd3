// Class tables of the translatable label and bitmap button.
#include "foundation/cmp_TTranslateControls.h"

namespace foundation {

// GLID is always stored (no default).
const vcl::TClassInfo& TTranslateLabel::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TTranslateLabel>("TTranslateLabel", &vcl::TCustomLabel::StaticClass())
          .Creatable()
          .Integer("GLID", &TTranslateLabel::GLID, &TTranslateLabel::SetGLID)
          .Build();
  return info;
}

const vcl::TClassInfo& TTranslateBitBtn::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TTranslateBitBtn>("TTranslateBitBtn", &vcl::TBitBtn::StaticClass())
          .Creatable()
          .Integer("GLID", &TTranslateBitBtn::GLID, &TTranslateBitBtn::SetGLID)
          .Build();
  return info;
}

}  // namespace foundation
