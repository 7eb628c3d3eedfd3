#include "dialogs/ordlg_WelcomeDlg.h"

#include "dialogs/ordlg_WelcomeDlg.dfm.h"

namespace dialogs {

const vcl::TClassInfo& TWelcomeForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TWelcomeForm>("TWelcomeForm", &TButtonPage::StaticClass()).Creatable().Build();
  return info;
}

TWelcomeForm::TWelcomeForm(vcl::TComponent* AOwner) : TButtonPage(AOwner) {
  ReadPage(forms::ordlg_WelcomeDlg);
  DM = FindDialogManager(TManagerType::dmBeforeInstall);
  Order = 5;
}

}  // namespace dialogs
