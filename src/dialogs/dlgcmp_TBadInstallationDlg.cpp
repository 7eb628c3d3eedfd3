/*
 * Ties the closing-page base to the bad-installation form: the constructor only supplies the form
 * class, manager type and notify code, and the base registers and prepares the page.
 */
#include "dialogs/dlgcmp_TBadInstallationDlg.h"

namespace dialogs {

const vcl::TClassInfo& TBadInstallationDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBadInstallationDlg>("TBadInstallationDlg", &TClosingPageDlg::StaticClass())
          .Creatable()
          .Build();
  return info;
}

TBadInstallationDlg::TBadInstallationDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TBadInstallForm::StaticClass(), TManagerType::dmAfterBadInstall, engine::ncBadInstall) {}

}  // namespace dialogs
