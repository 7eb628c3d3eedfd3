// The dialog components' stored settings, as templates: each published class picks the ones it
// publishes.
#pragma once

#include "dialogs/cmp_TDialogManager.h"
#include "engine/cmp_TInstallContainer_publish.h"

namespace dialogs {

// Font and translation settings, the theme picture and Container: what every dialog publishes.
template <class T>
void PublishTranslationSettings(vcl::TClassBuilder<T>& b) {
  b.Field("AutoSetFont", &T::AutoSetFont, true).Field("AutoTranslate", &T::AutoTranslate, true);
  engine::PublishContainer(b);
  b.Field("OverrideMainTranslator", &T::OverrideMainTranslator);
  b.Picture("ThemeBitmap", [](T& d, const vcl::TPictureData& v) { d.ThemeBitmap().LoadFromData(v); });
  b.Field("TranslateIntoLanguage", foundation::TKtrnLanguageInfo, &T::TranslateIntoLanguage,
          static_cast<int>(foundation::klUser));
}

template <class T>
void PublishDialogManager(vcl::TClassBuilder<T>& b) {
  b.template Component<TDialogManager>("DialogManager", &T::DialogManager, &T::SetDialogManager);
}

}  // namespace dialogs
