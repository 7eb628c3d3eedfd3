/*
 * Registers a closing page that can be created from its class info; its constructor picks the
 * after-bad-install manager and reads the layout once the base has published its handlers.
 */
#include "dialogs/ordlg_BadInstallForm.h"

#include "dialogs/ordlg_BadInstallForm.dfm.h"

namespace dialogs {

const vcl::TClassInfo& TBadInstallForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBadInstallForm>("TBadInstallForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TBadInstallForm::TBadInstallForm(vcl::TComponent* AOwner) : TClosingPageForm(AOwner, TManagerType::dmAfterBadInstall) {
  ReadLayout(forms::ordlg_BadInstallForm);
}

}  // namespace dialogs
