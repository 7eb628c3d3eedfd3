#include "dialogs/ordlg_License.h"

#include "dialogs/ordlg_License.dfm.h"

namespace dialogs {

const vcl::TClassInfo& TLicenseForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TLicenseForm>("TLicenseForm", &TButtonPage::StaticClass()).Creatable().Build();
  return info;
}

TLicenseForm::TLicenseForm(vcl::TComponent* AOwner) : TButtonPage(AOwner) {
  ReadPage(forms::ordlg_License);
  Agreement = Control<vcl::TRichEdit>("Agreement");
  DM = FindDialogManager(TManagerType::dmBeforeInstall);
  Order = 20;
}

}  // namespace dialogs
