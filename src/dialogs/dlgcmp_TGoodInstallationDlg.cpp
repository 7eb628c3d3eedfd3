/*
 * Ties the closing-page base to the good-installation form: the constructor only supplies the form
 * class, manager type and notify code, and the base registers and prepares the page.
 */
#include "dialogs/dlgcmp_TGoodInstallationDlg.h"

namespace dialogs {

const vcl::TClassInfo& TGoodInstallationDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TGoodInstallationDlg>("TGoodInstallationDlg", &TClosingPageDlg::StaticClass())
          .Creatable()
          .Build();
  return info;
}

TGoodInstallationDlg::TGoodInstallationDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TGoodInstallForm::StaticClass(), TManagerType::dmAfterGoodInstall,
                      engine::ncGoodInstall) {}

}  // namespace dialogs
