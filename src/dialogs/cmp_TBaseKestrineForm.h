// The engine's translatable form: its translation settings, the language its texts are in, and
// the hooks that fill it before it is shown and translate it.
#pragma once

#include "engine/cmp_TInstallContainer.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/forms.h"

namespace dialogs {

class TBaseKestrineForm : public vcl::TForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBaseKestrineForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}
  ~TBaseKestrineForm() override;

  // Not stored with the form; a dialog component hands them over.
  bool AutoSetFont = false;
  bool AutoTranslate = false;
  engine::TInstallContainer* Container = nullptr;
  foundation::TKtrnLanguage CurrentLanguage = foundation::klChineseSimplified;
  bool OverrideMainTranslator = false;
  foundation::TKtrnLanguage TranslateIntoLanguage = foundation::klChineseSimplified;

  // After the stored layout and the creation handler: the settings get their start values, the
  // font the ANSI character set, and the form joins BaseFormList.
  void AfterConstruction() override;

  virtual void RefreshTranslation() { Translate(); }
  // Fills the controls from the install objects; nothing here.
  virtual void UpdateForm() {}
  // Applies the target language's font and texts, as the settings say.
  virtual void Translate();
};

}  // namespace dialogs
