// Class tables of the translatable label and bitmap button.
#include "foundation/cmp_TTranslateControls.h"

namespace foundation {

namespace {

// The properties both controls publish; GLID is always stored (no default).
template <class T>
vcl::TClassBuilder<T> Published(const char* className) {
  vcl::TClassBuilder<T> b(className, &vcl::TComponent::StaticClass());
  b.Creatable()
      .String("Caption", &T::Caption, &T::SetCaption)
      .Boolean("Visible", &T::Visible, &T::SetVisible, true)
      .Persistent("Font", [](T& c) -> TFontData& { return c.Font(); })
      .Integer("GLID", &T::GLID, &T::SetGLID);
  return b;
}

}  // namespace

const vcl::TClassInfo& TTranslateLabel::StaticClass() {
  static const vcl::TClassInfo info =
      Published<TTranslateLabel>("TTranslateLabel")
          .Boolean("AutoSize", &TTranslateLabel::AutoSize, &TTranslateLabel::SetAutoSize, true)
          .Build();
  return info;
}

const vcl::TClassInfo& TTranslateBitBtn::StaticClass() {
  static const vcl::TClassInfo info = Published<TTranslateBitBtn>("TTranslateBitBtn").Build();
  return info;
}

}  // namespace foundation
