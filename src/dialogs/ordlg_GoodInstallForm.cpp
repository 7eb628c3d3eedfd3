#include "dialogs/ordlg_GoodInstallForm.h"

#include "dialogs/ordlg_GoodInstallForm.dfm.h"

namespace dialogs {

const vcl::TClassInfo& TGoodInstallForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TGoodInstallForm>("TGoodInstallForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TGoodInstallForm::TGoodInstallForm(vcl::TComponent* AOwner)
    : TClosingPageForm(AOwner, TManagerType::dmAfterGoodInstall) {
  ReadLayout(forms::ordlg_GoodInstallForm);
}

}  // namespace dialogs
