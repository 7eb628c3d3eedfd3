/*
 * Gives a form its language settings and applies them to its font and texts. AfterConstruction
 * sets the start values and enters the form in the install unit's BaseFormList, and the destructor
 * takes it out again. Settings have to be changed between construction and Translate to have an
 * effect on it.
 */
#include "dialogs/cmp_TBaseKestrineForm.h"

#include <algorithm>

namespace dialogs {

using namespace foundation;

const vcl::TClassInfo& TBaseKestrineForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBaseKestrineForm>("TBaseKestrineForm", &vcl::TForm::StaticClass()).Build();
  return info;
}

void TBaseKestrineForm::AfterConstruction() {
  vcl::TForm::AfterConstruction();  // the creation handler sees the settings before their start values
  // This runs after the constructors, so values they gave these fields are overwritten here.
  AutoSetFont = true;
  AutoTranslate = true;
  Container = nullptr;
  CurrentLanguage = klEnglish;
  OverrideMainTranslator = false;
  TranslateIntoLanguage = klUser;
  Font().Charset = vcl::ANSI_CHARSET;
  Font().Changed();
  if (auto* unit = engine::InstallContainerUnitOrNull()) unit->BaseFormList.push_back(this);
}

TBaseKestrineForm::~TBaseKestrineForm() {
  if (auto* unit = engine::InstallContainerUnitOrNull()) std::erase(unit->BaseFormList, this);
}

void TBaseKestrineForm::Translate() {
  if (AutoSetFont) {
    if (OverrideMainTranslator)
      TranslateFormFontInto(TranslateIntoLanguage, this, false);
    else
      TranslateFormFont(this, false);
  }
  if (AutoTranslate) {
    // The result is the starting language of the next call, so a repeated Translate works from the
    // texts now shown.
    CurrentLanguage = OverrideMainTranslator ? TranslateFormInto(CurrentLanguage, TranslateIntoLanguage, this)
                                             : TranslateForm(CurrentLanguage, this);
  }
  // Pending messages are handled here, so event handlers may run before Translate returns.
  vcl::Application().ProcessMessages();
}

}  // namespace dialogs
